#pragma once

#include "AttentionRules.h"
#include "NotificationClient.h"
#include "Session.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ContentView;
class QAction;
class QTimer;
class SessionStore;
class StatusClock;
class TerminalSessionController;
class TerminalSessionRegistry;
class UserDefaults;

// Tells the user which session needs them: desktop notifications by the attention rules,
// the urgency hint and the count of waiting sessions in every window's title, the waiting
// queue, and taking the user to a session when a notification is clicked.
class AttentionCenter : public QObject
{
    Q_OBJECT
public:
    using WindowList = std::function<QList<ContentView *>()>;

    AttentionCenter(SessionStore &store, TerminalSessionRegistry &registry, UserDefaults &defaults,
                    WindowList windows, std::unique_ptr<NotificationClient> client,
                    const StatusClock &clock, QObject *parent = nullptr);
    ~AttentionCenter() override;

    static constexpr const char *notificationsKey = "Velmora.notifications";

    // Stored in the settings, on by default.
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool enabled);
    // The checkable Window-menu item that turns them on and off.
    QAction *notificationsAction() const { return m_notificationsAction; }

    // A window to keep in step: its title's count, its urgency, its selection as focus.
    void watchWindow(ContentView *window);

    // The waiting sessions, the one that has waited longest first (ties in list order).
    QList<QUuid> waitingQueue() const;
    int waitingCount() const { return int(waitingQueue().size()); }
    // The waiting session after `current` in the queue (wrapping), or the first when
    // `current` is not waiting; none when none waits.
    std::optional<QUuid> nextWaiting(const std::optional<QUuid> &current) const;

    // Raises a window (one that shows the session if any), selects the session and gives
    // its terminal the keyboard.
    void activate(QUuid id);

    // Shows what is due now that time has passed (run by a timer; tests call it).
    void tick();
    // Re-reads which session the user is looking at (run on every change of focus or
    // selection; tests call it).
    void refreshFocus();

    NotificationClient &client() const { return *m_client; }
    const AttentionRules::Track *track(const QUuid &id) const;
    quint32 shownHandle(const QUuid &id) const { return m_handles.value(id); }

    // What a notification says for a session and an alert, before plain-text cleaning.
    static NotificationClient::Notification notificationFor(const Session &session,
                                                            const AttentionRules::Alert &alert,
                                                            qint64 workedMs = 0);

signals:
    void waitingChanged(int count);
    // A session was brought forward from its notification.
    void activated(const QUuid &id);

private:
    void attach(const QUuid &id);
    void detach(const QUuid &id);
    void transitioned(const QUuid &id, SessionStatus from, SessionStatus to);
    void programNotified(const QUuid &id, const QString &title, const QString &body);
    void apply(const QUuid &id, const AttentionRules::Outcome &outcome, qint64 workedMs = 0);
    AttentionRules::Context contextFor(const QUuid &id) const;
    std::optional<Session> sessionFor(const QUuid &id) const;
    void scheduleTick();
    void updateWindows();
    void notificationClicked(quint32 handle);
    void notificationClosed(quint32 handle);

    SessionStore &m_store;
    TerminalSessionRegistry &m_registry;
    UserDefaults &m_defaults;
    WindowList m_windows;
    std::unique_ptr<NotificationClient> m_client;
    const StatusClock &m_clock;
    QHash<QUuid, AttentionRules::Track> m_tracks;
    QHash<QUuid, quint32> m_handles;
    QAction *m_notificationsAction;
    QTimer *m_due;
    QPointer<ContentView> m_lastActive;
};
