#pragma once

#include "TerminalSessionRegistry.h"

#include <QObject>
#include <QPointer>

// Ends every running session when the application quits. Holds the registry weakly: the
// application owns it.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Connects to the application's aboutToQuit and makes closing the last window quit.
    explicit AppDelegate(QObject *parent = nullptr);

    void setRegistry(TerminalSessionRegistry *registry) { m_registry = registry; }
    TerminalSessionRegistry *registry() const { return m_registry.data(); }

    // Asks every shell to end (control-C at once; the later steps only if time allows).
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

private:
    QPointer<TerminalSessionRegistry> m_registry;
};
