#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Owned by this user and closed to everyone else. A directory of ours with a wider mode is
// narrowed when `narrow` (one we made ourselves); anything else is refused, symbolic links
// included.
bool isPrivateDirectory(const QString &dir, bool narrow)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    if (!narrow || ::chmod(path.constData(), 0700) != 0)
        return false;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

// A directory of ours: made with mode 0700 when missing, and used only if it is private.
QString ownDirectory(const QString &dir)
{
    if (dir.isEmpty())
        return {};
    QDir().mkpath(QFileInfo(dir).absolutePath());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return isPrivateDirectory(dir, true) ? dir : QString();
}

QString socketName()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(config), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("velmora-") + QString::number(::getuid()) + QLatin1Char('-')
           + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

// Whether the process at the other end of the connection runs as this user.
bool peerIsThisUser(const QLocalSocket &socket)
{
    const int fd = int(socket.socketDescriptor());
    if (fd < 0)
        return false;
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#endif
}

// Whether the launch at the other end has hung up. One that gave up waiting has told its
// user that no window comes; a request it left behind is not acted on later.
bool peerHasGone(const QLocalSocket &socket)
{
    if (socket.state() != QLocalSocket::ConnectedState)
        return true;
    const int fd = int(socket.socketDescriptor());
    if (fd < 0)
        return true;
    char next = 0;
    return ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

} // namespace

QString SingleInstance::defaultSocketPath()
{
    const QString name = socketName();
    const QString uid = QString::number(::getuid());
    const auto usable = [&name](const QString &dir) {
        return !dir.isEmpty()
               && QFile::encodeName(dir + QLatin1Char('/') + name).size() < qsizetype(sizeof(sockaddr_un::sun_path));
    };
    // A shared or foreign runtime directory would let another user plant the socket.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usable(runtime) && isPrivateDirectory(runtime, false))
        return runtime + QLatin1Char('/') + name;
    // Someone else may have made ours in the shared temporary directory first.
    for (const QString &base : {QDir::tempPath(), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)}) {
        if (base.isEmpty())
            continue;
        const QString dir = base + QStringLiteral("/velmora-") + uid;
        if (usable(dir) && !ownDirectory(dir).isEmpty())
            return dir + QLatin1Char('/') + name;
    }
    return {};
}

SingleInstance::SingleInstance(const QString &socketPath, const QString &lockPath, QObject *parent)
    : QObject(parent), m_path(socketPath), m_lock(lockPath)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::handOver(int timeoutMs, bool waitForServer) const
{
    if (m_path.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // Only an instance of this very user gets the request, and only its answer counts.
            if (!peerIsThisUser(socket))
                return false;
            socket.write(request);
            if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            QByteArray answer;
            while (!answer.endsWith('\n') && answer.size() < 64
                   && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                answer += socket.readAll();
            return answer == reply;
        }
        const bool notYet = socket.error() == QLocalSocket::ServerNotFoundError
                            || socket.error() == QLocalSocket::ConnectionRefusedError;
        if (!waitForServer || !notYet || deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    if (m_path.isEmpty())
        return false;
    // A server closing removes the path, so the old one goes before the new one listens.
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Nobody answered on it, so the socket is a leftover of an instance that is gone.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    struct stat st {};
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0) {
        m_socketDevice = quint64(st.st_dev);
        m_socketInode = quint64(st.st_ino);
    }
    // The directory is watched rather than the socket: a removed directory takes its watch
    // with it, and the socket's removal shows as a change of the directory.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::keepSocket);
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!m_watcher->directories().contains(dir))
        m_watcher->addPath(dir);
    return true;
}

void SingleInstance::keepSocket()
{
    if (!m_server)
        return;
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {};
    const bool present = ::lstat(path.constData(), &st) == 0;
    if (present && quint64(st.st_dev) == m_socketDevice && quint64(st.st_ino) == m_socketInode)
        return;
    // Without the writer lock, whatever now sits there may be another instance's to keep.
    if (present && !m_lock.isHeld())
        return;
    // The directory is made again only as one of ours; one someone else put in its place
    // is never listened in.
    const QString dir = QFileInfo(m_path).absolutePath();
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    if (!isPrivateDirectory(dir, false)) {
        m_watcher->removePath(dir);
        return;
    }
    listen();
}

SingleInstance::Outcome SingleInstance::start(int handOverTimeoutMs)
{
    switch (m_lock.tryLock()) {
    case WriterLock::State::Held:
        // No one else writes the list, so whatever socket is there has no instance behind it.
        return listen() ? Outcome::Listening : Outcome::NotListening;
    case WriterLock::State::HeldElsewhere:
        // The writer may be stopped or busy: without an answer this launch must not write.
        return handOver(handOverTimeoutMs, true) ? Outcome::Forwarded : Outcome::AlreadyRunning;
    case WriterLock::State::Unavailable:
        break;
    }
    // No lock to be had here: the socket alone decides, as it always did.
    if (handOver(handOverTimeoutMs))
        return Outcome::Forwarded;
    return listen() ? Outcome::Listening : Outcome::NotListening;
}

void SingleInstance::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer or different is not ours and is dropped.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line != request || peerHasGone(*socket)) {
                socket->abort();
                return;
            }
            emit newWindowRequested();
            socket->write(reply);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}
