/*
 * Sends desktop notifications over a bus connection that a worker thread opens. Requests are
 * queued under local handles until the bus is connected and the service has listed its
 * capabilities; then each goes out as a Notify call, whose answer ties the handle to the service's
 * id. Signals from the service are mapped back from id to handle. When the service changes owner,
 * a generation counter rises so that answers to calls made before the change are discarded.
 */
#include "NotificationClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QThread>

#include <atomic>

#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

// Characters that would let a text steer how the service lays it out or what it reads:
// controls, and the bidirectional overrides and embeddings (the isolates stay, they are
// what keeps a right-to-left title from reordering the text around it).
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) || c == 0x2028 || c == 0x2029
        || c == 0xFEFF;
}

} // namespace

NotificationClient::NotificationClient(QObject *parent) : NotificationClient(sessionBusAddress(), parent) {}

NotificationClient::NotificationClient(const QString &busAddress, QObject *parent) : QObject(parent)
{
    connectTo(busAddress);
}

NotificationClient::~NotificationClient()
{
    if (m_connection) {
        // The name is copied and our reference released first, since the bus library closes a
        // connection only when no QDBusConnection object refers to it any more.
        const QString name = m_connection->name();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }
}

// An address in the environment wins. Otherwise a runtime directory of /run/user/1000 gives
// "unix:path=/run/user/1000/bus", provided that the socket passes the checks below.
QString NotificationClient::sessionBusAddress()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString address = env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!address.isEmpty())
        return address;
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty())
        return {};
    const QString socket = runtime + QStringLiteral("/bus");
    const QFileInfo info(socket);
    // The user's own socket only.
    if (!info.exists() || info.isDir() || info.ownerId() != ::getuid())
        return {};
    return QStringLiteral("unix:path=") + socket;
}

void NotificationClient::connectTo(const QString &address)
{
    if (address.isEmpty()) {
        // Queued because this runs inside the constructor, before a caller has had a chance to
        // connect to the signal.
        QMetaObject::invokeMethod(this, [this] { emit connectionReady(false); }, Qt::QueuedConnection);
        return;
    }
    // The bus library keeps connections by name and returns the existing one when a name is
    // reused, so each client needs its own.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("velmora-notifications-") + QString::number(++counter);
    // Lets show() queue notifications during the connection attempt instead of dropping them.
    m_connecting = true;
    // Connecting says hello to the bus and waits for its answer: done off the main thread so
    // a bus that is slow to answer holds nothing up.
    auto result = std::make_shared<std::shared_ptr<QDBusConnection>>();
    // The worker captures copies and a shared result but never this object, so it does not depend
    // on the client staying alive.
    QThread *worker = QThread::create([address, name, result] {
        *result = std::make_shared<QDBusConnection>(QDBusConnection::connectToBus(address, name));
    });
    // With this object as context, the handler runs on the client's own thread, and not at all
    // once the client is gone.
    connect(worker, &QThread::finished, this, [this, result] { connected(*result); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void NotificationClient::connected(const std::shared_ptr<QDBusConnection> &connection)
{
    m_connecting = false;
    if (!connection || !connection->isConnected()) {
        // A failed connection stays registered under its name until it is removed.
        if (connection)
            QDBusConnection::disconnectFromBus(connection->name());
        // What was queued while connecting is dropped without a closed() or delivered() signal;
        // isShown() turns false for those handles.
        m_pending.clear();
        m_entries.clear();
        emit connectionReady(false);
        return;
    }
    m_connection = std::make_unique<QDBusConnection>(*connection);
    // Naming the service makes the bus library take these signals only from the service's
    // current owner, never from any other peer on the bus.
    m_connection->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                          SLOT(serviceActionInvoked(uint, QString)));
    m_connection->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                          SLOT(serviceNotificationClosed(uint, uint)));
    m_watcher = new QDBusServiceWatcher(service, *m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NotificationClient::serviceOwnerChanged);
    emit connectionReady(true);
    // Sends what was queued during the connection attempt on its way. If a slot of the signal
    // above has already called show(), the request is under way and this call does nothing.
    if (!m_pending.isEmpty())
        requestCapabilities();
}

bool NotificationClient::isConnected() const
{
    return m_connection && m_connection->isConnected();
}

quint32 NotificationClient::show(const Notification &notification)
{
    // The counter skips 0 when it wraps, because 0 in a pending item's replacesHandle means that
    // it replaces nothing.
    const quint32 handle = m_nextHandle++;
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    // With no connection and none being made, the caller still gets a handle, but no entry exists
    // and isShown() is false for it.
    if (!m_connection && !m_connecting)
        return handle;
    // The entry exists from the moment of queuing, so isShown() is already true and withdraw() can
    // find it before anything is sent.
    m_entries.insert(handle, Entry{});
    m_pending.append(Pending{handle, 0, notification});
    // With known capabilities the item goes out now. With only a connection they are asked for
    // first, and while still connecting the item waits for connected().
    if (m_capabilities)
        flushPending();
    else if (m_connection)
        requestCapabilities();
    return handle;
}

quint32 NotificationClient::replace(quint32 handle, const Notification &notification)
{
    const auto it = m_entries.constFind(handle);
    // An update in place needs an id from the service. Without one, for instance while the first
    // Notify is unanswered, the old notification is withdrawn and a new one shown, so callers must
    // keep the returned handle: it may differ from the one passed in.
    if (it == m_entries.cend() || it->withdrawn || !it->answered || it->serviceId == 0) {
        withdraw(handle);
        return show(notification);
    }
    m_pending.append(Pending{handle, handle, notification});
    if (m_capabilities)
        flushPending();
    else
        requestCapabilities();
    return handle;
}

void NotificationClient::withdraw(quint32 handle)
{
    const auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return;
    bool neverSent = false;
    // Runs backwards so that removing an item does not shift the ones still to be checked.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        if (m_pending[i].handle == handle) {
            // An item that replaces nothing is the first showing. If it was still in the queue,
            // the service has never heard of this handle and there is nothing to take down.
            neverSent |= m_pending[i].replacesHandle == 0;
            m_pending.removeAt(i);
        }
    }
    if (!it->answered) {
        // Sent but not answered yet: it is taken down as soon as its id is known.
        if (neverSent || !m_connection)
            m_entries.erase(it);
        else
            it->withdrawn = true;
        return;
    }
    const quint32 id = it->serviceId;
    // The entry goes before the call, so the NotificationClosed signal that follows finds no
    // handle and closed() is not emitted for a withdrawal.
    m_entries.erase(it);
    if (id != 0 && m_connection) {
        QDBusMessage message = call(QStringLiteral("CloseNotification"));
        message << id;
        m_connection->asyncCall(message, m_timeoutMs);
    }
}

void NotificationClient::withdrawAllBeforeExit(int timeoutMs)
{
    const QHash<quint32, Entry> entries = std::exchange(m_entries, {});
    m_pending.clear();
    if (!m_connection)
        return;
    QElapsedTimer clock;
    clock.start();
    for (const Entry &entry : entries) {
        // The limit covers the whole loop: of 500 ms, a first call that takes 120 leaves 380 for
        // the next. Entries without an id are skipped, as the service could not be told which one
        // is meant.
        const int left = timeoutMs - int(clock.elapsed());
        if (!entry.answered || entry.serviceId == 0 || left <= 0)
            continue;
        QDBusMessage message = call(QStringLiteral("CloseNotification"));
        message << entry.serviceId;
        // Stops at the first error, so a service that does not answer is not tried again for each
        // remaining entry.
        if (m_connection->call(message, QDBus::Block, left).type() == QDBusMessage::ErrorMessage)
            break;
    }
}

bool NotificationClient::isShown(quint32 handle) const
{
    const auto it = m_entries.constFind(handle);
    return it != m_entries.cend() && !it->withdrawn;
}

void NotificationClient::requestCapabilities()
{
    // Only one request is in flight at a time; everything queued meanwhile is served by its
    // answer.
    if (m_capabilitiesAsked || !m_connection)
        return;
    m_capabilitiesAsked = true;
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(
        m_connection->asyncCall(call(QStringLiteral("GetCapabilities")), m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Checked before the flag is cleared: after a change of owner the flag may already belong
        // to a newer request, which this late answer must not disturb.
        if (generation != m_generation)
            return;
        m_capabilitiesAsked = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            // No service (or a broken one): what waited is not shown; the next notification
            // asks again, so a service started later is found.
            for (const Pending &p : std::as_const(m_pending))
                m_entries.remove(p.handle);
            m_pending.clear();
            return;
        }
        m_capabilities = reply.value();
        flushPending();
    });
}

void NotificationClient::flushPending()
{
    // The queue is emptied before sending, so no item can go out twice.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending)
        send(p);
}

void NotificationClient::send(const Pending &pending)
{
    if (!m_connection)
        return;
    const QStringList caps = capabilities();
    const Notification &n = pending.notification;
    // Cleaned and cut first, escaped second. The other way round, the cut could fall inside an
    // entity such as "&amp;", and entities would count towards the length.
    QString body = plainText(n.body);
    if (caps.contains(QStringLiteral("body-markup")))
        body = escapedMarkup(body);
    QStringList actions;
    // The key is the one serviceActionInvoked() checks for; a service without this capability is
    // offered no action.
    if (caps.contains(QStringLiteral("actions")))
        actions << defaultAction << QStringLiteral("開く");
    QVariantMap hints;
    // The service expects a byte here; a plain int would travel as a different D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(n.urgency)));
    if (!n.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), n.desktopEntry);

    // The id is looked up at the time of sending; 0 asks the service for a new notification.
    quint32 replacesId = 0;
    if (pending.replacesHandle != 0) {
        const auto it = m_entries.constFind(pending.replacesHandle);
        if (it != m_entries.cend())
            replacesId = it->serviceId;
    }

    QDBusMessage message = call(QStringLiteral("Notify"));
    // The order and exact integer types must match the Notify signature. The final -1 leaves the
    // display time to the service.
    message << QStringLiteral("Velmora") << replacesId << QStringLiteral("velmora") << plainText(n.summary)
            << body << actions << hints << qint32(-1);
    const quint32 handle = pending.handle;
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(m_connection->asyncCall(message, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, handle, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        const quint32 id = reply.isError() ? 0 : reply.value();
        const auto it = m_entries.find(handle);
        // The answer comes from before a change of owner, or the entry has been removed since;
        // either way the id is of no use and 0 is reported.
        if (generation != m_generation || it == m_entries.end()) {
            emit delivered(handle, 0);
            return;
        }
        if (id == 0) {
            m_entries.erase(it);
            emit delivered(handle, 0);
            return;
        }
        // Must be set before the withdraw() call below: only for an answered entry does it send
        // CloseNotification, rather than just marking the entry again.
        it->answered = true;
        it->serviceId = id;
        const bool withdrawn = it->withdrawn;
        emit delivered(handle, id);
        if (withdrawn) {
            it->withdrawn = false;
            withdraw(handle);
        }
    });
}

void NotificationClient::serviceOwnerChanged()
{
    // A new service knows nothing of the old one's notifications; what was not sent yet
    // goes to the new one, once its capabilities are known.
    ++m_generation;
    m_capabilities.reset();
    m_capabilitiesAsked = false;
    QList<quint32> gone;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        bool waiting = false;
        // An entry with an item still in the queue is kept, since the new service will receive
        // that item.
        for (const Pending &p : std::as_const(m_pending))
            waiting |= p.handle == it.key();
        if (waiting) {
            ++it;
            continue;
        }
        gone.append(it.key());
        it = m_entries.erase(it);
    }
    // An update refers to an id that the old service gave, which means nothing to the new one.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        if (m_pending[i].replacesHandle != 0)
            m_pending.removeAt(i);
    }
    if (!m_pending.isEmpty())
        requestCapabilities();
    // Emitted last, when entries and queue are settled, because a slot may call show() or
    // replace() straight away.
    for (quint32 handle : std::as_const(gone))
        emit closed(handle);
}

std::optional<quint32> NotificationClient::handleForServiceId(quint32 serviceId) const
{
    // Entries not answered yet also hold 0, so 0 must never be matched.
    if (serviceId == 0)
        return std::nullopt;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->answered && it->serviceId == serviceId)
            return it.key();
    }
    return std::nullopt;
}

void NotificationClient::serviceActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != defaultAction)
        return;
    // An id that belongs to no entry is ignored; the service's signals may concern other programs'
    // notifications.
    if (const auto handle = handleForServiceId(id))
        emit activated(*handle);
}

void NotificationClient::serviceNotificationClosed(uint id, uint)
{
    if (const auto handle = handleForServiceId(id)) {
        // Removed before the signal, so isShown() is already false inside the slots.
        m_entries.remove(*handle);
        emit closed(*handle);
    }
}

QString NotificationClient::plainText(const QString &text, int maximum)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), qsizetype(maximum) * 4));
    bool space = false;
    // Works on whole code points, so a character outside the basic plane is tested once instead of
    // as two surrogate halves.
    const auto codePoints = text.toUcs4();
    for (char32_t c : codePoints) {
        const bool blank = isControl(c) || QChar::isSpace(c);
        if (blank) {
            // A blank is only remembered here and written when the next visible character arrives.
            // Leading and trailing blanks thus vanish, and " a\n\n b " becomes "a b".
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        // Enough has been read to cut: a long text is not copied whole.
        if (out.size() > qsizetype(maximum) * 4)
            break;
    }
    if (out.size() <= maximum)
        return out;
    // Cut on the last character boundary that leaves room for the ellipsis; a single
    // cluster longer than that is cut between code points.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
    // With a maximum of 200 the cut is at 199 or before, which leaves one place for the ellipsis.
    // Lengths count UTF-16 units.
    finder.setPosition(maximum - 1);
    qsizetype cut = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    if (cut <= 0) {
        cut = maximum - 1;
        // If the last unit kept is a high surrogate, the cut moves back by one so that the pair is
        // not split: 199 becomes 198.
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return out.left(cut) + QChar(0x2026);
}

QString NotificationClient::escapedMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // A single pass over the input never sees its own output, so no ampersand is escaped twice:
    // "a<b&c" becomes "a&lt;b&amp;c".
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}
