/*
 * Hooks into the running application object, so that closing the last window quits and quitting
 * calls terminateAll on the registry.
 */
#include "AppDelegate.h"

#include "TerminalSessionRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::applicationWillTerminate()
{
    // Null when no registry was set or it has already been destroyed; nothing is terminated then.
    if (TerminalSessionRegistry *registry = m_registry.data())
        registry->terminateAll();
}
