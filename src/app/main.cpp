#include "PtyReaper.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "VelmoraApp.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QtTranslations::install(application);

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
