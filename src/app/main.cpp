#include "AppBundle.h"
#include "PtyReaper.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "VelmoraApp.h"
#include "WriterLock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QStyleFactory>

#include <cstdio>

namespace {

// Another instance writes the stored list but did not take the request for a window
// (stopped, or busy): this launch says so and leaves the list alone.
void tellAlreadyRunning()
{
    const QString text = QStringLiteral("Velmora は既に起動しています");
    const QString detail = QStringLiteral("起動中の Velmora が応答しないため、新しいウインドウを開けませんでした。"
                                          "しばらく待ってから、もう一度お試しください。");
    std::fprintf(stderr, "velmora: %s\n", text.toUtf8().constData());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(detail);
    box.exec();
}

// The options of our own, in the usual form; the toolkit's (-platform, -display ...) are taken
// by QApplication before these are read.
void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Runs several terminal sessions at once, one at a time or side by side as tiles, with a live "
        "status for each. A second start opens a new window in the running one."));
    parser.addHelpOption();
    parser.addVersionOption();
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(AppBundle::infoValue(QLatin1String(AppBundle::shortVersionKey)).toString());

    // --help and --version are answered before the toolkit starts, so they need no display.
    // Words with one dash are read whole here, so that a toolkit option such as -reverse is
    // not taken for -v.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser early;
        early.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        describeOptions(early);
        early.parse(arguments);
        if (early.isSet(QStringLiteral("version")))
            early.showVersion();
        if (early.isSet(QStringLiteral("help"))) {
            // Without an application object the parser does not know the program's name.
            std::fputs(qPrintable(early.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("velmora"))),
                       stdout);
            return 0;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QtTranslations::install(application);
    // What the toolkit left is refused, with the reason.
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(application);

    // One process writes the stored list: it holds the writer lock until it exits. A second
    // launch opens a window in it, or says it is running, and leaves the list alone.
    SingleInstance instance(SingleInstance::defaultSocketPath(), WriterLock::defaultPath());
    switch (instance.start()) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::AlreadyRunning:
        tellAlreadyRunning();
        return 1;
    case SingleInstance::Outcome::Listening:
    case SingleInstance::Outcome::NotListening:
        break;
    }

    VelmoraApp app;
    // A desktop logging out or `kill` ends the app through its quit path, so every shell is
    // asked to end and then hung up, rather than left running. Until then no shell runs, and
    // the signal's own default ends the process at once.
    PtyReaper::quitOnTerminationSignals();
    QObject::connect(&instance, &SingleInstance::newWindowRequested, &app, &VelmoraApp::openWindow);
    app.openWindow();
    return application.exec();
}
