#pragma once

// A stand-in for the desktop's notification service on a test bus: it records every call,
// answers as told (at once, late, never, or with an error) and can be made to report a
// click or a dismissal, as a real service does.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationService(QObject *parent = nullptr) : QObject(parent) {}

    // Connects to the bus and takes the service's name; false when either fails.
    bool registerOn(const QString &address, const QString &connectionName)
    {
        m_connection = QDBusConnection::connectToBus(address, connectionName);
        if (!m_connection.isConnected())
            return false;
        if (!m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                         QDBusConnection::ExportScriptableContents))
            return false;
        return m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void unregister()
    {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<Call> notifies;
    QList<uint> closes;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    int replyDelayMs = 0;
    bool neverReply = false;
    bool failNotify = false;

    // What a click on the notification makes the service say.
    void click(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }
    void dismiss(uint id) { emit NotificationClosed(id, 2); }

public slots:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &icon,
                             const QString &summary, const QString &body, const QStringList &actions,
                             const QVariantMap &hints, int timeout, const QDBusMessage &message)
    {
        Call c{appName, replacesId, icon, summary, body, actions, hints, timeout, 0};
        c.id = replacesId != 0 ? replacesId : ++m_lastId;
        notifies.append(c);
        emit recorded();
        if (failNotify) {
            message.setDelayedReply(true);
            m_connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                       QStringLiteral("refused")));
            return 0;
        }
        if (neverReply || replyDelayMs > 0) {
            message.setDelayedReply(true);
            if (!neverReply) {
                const QDBusMessage reply = message.createReply(QVariant::fromValue(c.id));
                QDBusConnection connection = m_connection;
                QTimer::singleShot(replyDelayMs, this, [connection, reply]() mutable { connection.send(reply); });
            }
        }
        return c.id;
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return capabilities; }
    Q_SCRIPTABLE void CloseNotification(uint id)
    {
        closes.append(id);
        emit recorded();
        emit NotificationClosed(id, 3);
    }
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Velmora tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

signals:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString &action_key);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    // Not on the bus: a call was recorded.
    void recorded();

private:
    QDBusConnection m_connection{QString()};
    uint m_lastId = 0;
};
