#include "AppBundle.h"
#include "PtyReaper.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "VelmoraApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyleFactory>

#include <cstdio>

namespace {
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

    // A second launch opens a window in the running one and leaves the stored list alone.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (instance.start() == SingleInstance::Outcome::Forwarded)
        return 0;

    VelmoraApp app;
    // A desktop logging out or `kill` ends the app through its quit path, so every shell is
    // asked to end and then hung up, rather than left running.
    PtyReaper::quitOnTerminationSignals();
    QObject::connect(&instance, &SingleInstance::newWindowRequested, &app, &VelmoraApp::openWindow);
    app.openWindow();
    return application.exec();
}
