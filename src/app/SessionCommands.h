#pragma once

#include <QList>
#include <QObject>

class AttentionCenter;
class ContentView;
class QAction;
class QMenu;

// One window's commands for getting between sessions without the mouse: the waiting queue
// ("次の入力待ちへ"), sessions 1…9 in sidebar order, the previous and next session, single
// and tile view, and the sheet that types one line into every running session. Every key
// here has Ctrl+Shift (Command on macOS), which a terminal never takes for its program.
class SessionCommands : public QObject
{
    Q_OBJECT
public:
    SessionCommands(ContentView &window, AttentionCenter &attention);

    // Adds the commands to the Window menu.
    void addTo(QMenu *menu);

    QAction *nextWaitingAction() const { return m_nextWaiting; }
    QAction *previousAction() const { return m_previous; }
    QAction *nextAction() const { return m_next; }
    QAction *tileModeAction() const { return m_tileMode; }
    QAction *broadcastAction() const { return m_broadcast; }
    // Session 1…9.
    const QList<QAction *> &sessionActions() const { return m_sessionActions; }

    void goToNextWaiting();
    // Steps through the sidebar order, wrapping at either end.
    void step(int delta);
    // The session at this place of the sidebar (0-based), if there is one.
    void goToIndex(int index);
    void openBroadcastSheet();

    static constexpr int numberedSessions = 9;

    // A title as a menu shows it: '&' is not a mnemonic, a tab starts no shortcut text, a
    // long one is cut.
    static QString menuText(const QString &title);

private:
    void guard(QAction *action);
    void refresh();

    ContentView &m_window;
    AttentionCenter &m_attention;
    QAction *m_nextWaiting;
    QAction *m_previous;
    QAction *m_next;
    QAction *m_tileMode;
    QAction *m_broadcast;
    QList<QAction *> m_sessionActions;
};
