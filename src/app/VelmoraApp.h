#pragma once

#include <QObject>

#include <memory>

class AppDelegate;
class ContentView;
class SessionStore;
class TerminalSessionRegistry;
class UserDefaults;

// What lives as long as the process: the defaults, the one session store, the registry of
// running terminals, the application delegate, the windows.
class VelmoraApp : public QObject
{
    Q_OBJECT
public:
    // Registers the bundled fonts and loads the stored session list.
    explicit VelmoraApp(QObject *parent = nullptr);
    ~VelmoraApp() override;

    SessionStore &store() { return *m_store; }
    UserDefaults &defaults() { return *m_defaults; }
    TerminalSessionRegistry &registry() { return *m_registry; }
    AppDelegate &appDelegate() { return *m_appDelegate; }

    ContentView *openWindow();

    // Runs each time a window's content is shown.
    void contentAppeared();

private:
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<TerminalSessionRegistry> m_registry;
    std::unique_ptr<AppDelegate> m_appDelegate;
};
