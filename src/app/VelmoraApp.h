#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AppDelegate;
class AttentionCenter;
class AppearanceSetting;
class ContentView;
class FontCommands;
class SessionContinuity;
class SessionStore;
class TerminalSessionController;
class TerminalSessionRegistry;
class UserDefaults;

// What lives as long as the process: the defaults, the one session store, the registry of
// running terminals, the application delegate, the appearance setting, the font commands
// the attention centre (notifications, the waiting queue) and the windows. Every window
// shares the store and the registry.
class VelmoraApp : public QObject
{
    Q_OBJECT
public:
    // Registers the bundled fonts and loads the stored session list.
    explicit VelmoraApp(QObject *parent = nullptr);
    // Used by tests: the defaults are kept in the given file.
    explicit VelmoraApp(std::unique_ptr<UserDefaults> defaults, QObject *parent = nullptr);
    ~VelmoraApp() override;

    SessionStore &store() { return *m_store; }
    UserDefaults &defaults() { return *m_defaults; }
    TerminalSessionRegistry &registry() { return *m_registry; }
    AppDelegate &appDelegate() { return *m_appDelegate; }
    AppearanceSetting &appearance() { return *m_appearance; }
    FontCommands &fontCommands() { return *m_fontCommands; }
    SessionContinuity &continuity() { return *m_continuity; }
    AttentionCenter &attention() { return *m_attention; }

    // Opens one more main window, with its own state, and shows it.
    ContentView *openWindow();
    QList<ContentView *> windows() const;

    // Runs each time a window's content is shown.
    void contentAppeared();

    // The controller the active main window publishes, if any.
    TerminalSessionController *activeFontController() const;

private:
    VelmoraApp(std::unique_ptr<UserDefaults> defaults, bool standardPlaces, QObject *parent);
    void installMenus(ContentView *window);
    void screensUnavailable(const QString &reason);

    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<SessionContinuity> m_continuity;
    std::unique_ptr<TerminalSessionRegistry> m_registry;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<AppearanceSetting> m_appearance;
    std::unique_ptr<FontCommands> m_fontCommands;
    std::unique_ptr<AttentionCenter> m_attention;
    QList<QPointer<ContentView>> m_windows;
    bool m_placed = false;
};
