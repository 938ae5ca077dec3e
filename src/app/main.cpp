#include "PtyReaper.h"
#include "SingleInstance.h"
#include "VelmoraApp.h"
#include "WriterLock.h"

#include <QApplication>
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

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
