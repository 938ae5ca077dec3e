#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDBusConnection;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Desktop notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Every call is asynchronous and has a
// timeout, so a slow, absent or failing service never holds up the event loop; where no
// service answers, nothing is shown and nothing is reported. Text goes out as plain text:
// escaped where the service would read markup, stripped of control characters, cut short.
class NotificationClient : public QObject
{
    Q_OBJECT
public:
    enum class Urgency { Low = 0, Normal = 1, Critical = 2 };

    struct Notification
    {
        QString summary;
        QString body;
        Urgency urgency = Urgency::Normal;
        // Shown by services that group by application; empty to leave it out.
        QString desktopEntry = QStringLiteral("velmora");
    };

    // The session bus named by DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus. Without
    // either, nothing is connected: starting a bus just to show notifications no service
    // would display helps nobody, and autolaunching one would block.
    explicit NotificationClient(QObject *parent = nullptr);
    // A given bus address (tests use a private bus); empty means no bus.
    NotificationClient(const QString &busAddress, QObject *parent = nullptr);
    ~NotificationClient() override;

    // The address the default constructor connects to, or empty.
    static QString sessionBusAddress();

    // Shows a notification; the handle names it for replace(), withdraw() and the signals.
    // Handles are never 0.
    quint32 show(const Notification &notification);
    // Updates a notification in place when it is still shown, else shows it anew.
    quint32 replace(quint32 handle, const Notification &notification);
    // Takes a notification down (also one whose Notify call has not been answered yet).
    void withdraw(quint32 handle);
    // Takes down everything shown and waits (at most timeoutMs in all) for the service to
    // take it: for the end of the process, when an asynchronous call would never leave.
    void withdrawAllBeforeExit(int timeoutMs = 500);
    // Whether the handle names a notification that has not been withdrawn or closed.
    bool isShown(quint32 handle) const;

    // Milliseconds a call may take before it counts as failed.
    void setCallTimeout(int ms) { m_timeoutMs = ms; }
    int callTimeout() const { return m_timeoutMs; }

    // Connected to a bus (on a worker thread; false until that is done).
    bool isConnected() const;
    // The service's capabilities as last read, empty before the first answer.
    QStringList capabilities() const { return m_capabilities.value_or(QStringList()); }

    static constexpr int maximumLength = 200;
    static constexpr int defaultTimeoutMs = 5000;

    // Plain text as the service should get it: control characters (line breaks included)
    // become spaces, runs of spaces one, cut to maximumLength characters on a character
    // boundary with an ellipsis.
    static QString plainText(const QString &text, int maximum = maximumLength);
    // &, < and > written as entities, for services that read markup in the body.
    static QString escapedMarkup(const QString &text);

signals:
    // The bus connection was made (or failed: connected is false).
    void connectionReady(bool connected);
    // The user clicked the notification (its default action).
    void activated(quint32 handle);
    // The service took it down (expired, dismissed, or withdrawn).
    void closed(quint32 handle);
    // A Notify call has been answered, with the id the service gave (0 when it failed).
    void delivered(quint32 handle, quint32 serviceId);

private slots:
    // Signals of the service; the slots' signatures match the D-Bus signals.
    void serviceActionInvoked(uint id, const QString &actionKey);
    void serviceNotificationClosed(uint id, uint reason);

private:
    struct Entry
    {
        quint32 serviceId = 0;
        bool withdrawn = false;
        bool answered = false;
    };
    struct Pending
    {
        quint32 handle;
        quint32 replacesHandle;
        Notification notification;
    };

    void connectTo(const QString &address);
    void connected(const std::shared_ptr<QDBusConnection> &connection);
    void requestCapabilities();
    void flushPending();
    void send(const Pending &pending);
    void serviceOwnerChanged();
    std::optional<quint32> handleForServiceId(quint32 serviceId) const;

    std::unique_ptr<QDBusConnection> m_connection;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_connecting = false;
    bool m_capabilitiesAsked = false;
    std::optional<QStringList> m_capabilities;
    QList<Pending> m_pending;
    QHash<quint32, Entry> m_entries;
    quint32 m_nextHandle = 1;
    int m_timeoutMs = defaultTimeoutMs;
    quint64 m_generation = 0;
};
