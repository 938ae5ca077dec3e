// One running instance per user and settings location: the writer lock, the hand-over,
// stale sockets, requests that are not ours, and sockets and directories of other users.
#include "ForkedProgram.h"
#include "SingleInstance.h"
#include "WriterLock.h"

#include <QDir>
#include <QTimer>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QDeadlineTimer>

#include <cstring>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A second local user for the tests that need someone else, made only when running as root.
struct OtherUser
{
    static constexpr const char *name = "velmora-test-peer";
    uid_t uid = 0;
    gid_t gid = 0;
    bool made = false;

    OtherUser()
    {
        if (::getuid() != 0)
            return;
        if (!::getpwnam(name)) {
            made = ForkedProgram::run(QStringLiteral("useradd"),
                                      {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                       QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                                       QLatin1String(name)})
                   == 0;
        }
        if (const passwd *pw = ::getpwnam(name)) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
    }
    ~OtherUser()
    {
        if (made)
            ForkedProgram::run(QStringLiteral("userdel"), {QLatin1String(name)});
    }
    bool isValid() const { return uid != 0; }
};

// A server run by another user that answers "ok" to anything, as a planted one would.
pid_t plantServer(const OtherUser &user, const QString &path)
{
    const QByteArray where = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::alarm(30);
    if (::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
        ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, where.constData(), sizeof(addr.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(fd, 8) != 0)
        ::_exit(2);
    ::chmod(where.constData(), 0777);
    for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0)
            continue;
        (void)::write(client, "ok\n", 3);
        ::close(client);
    }
}

// A later launch, on a thread of its own: it blocks on its answer while this thread serves.
SingleInstance::Outcome laterLaunch(const QString &path, const QString &lock)
{
    std::atomic<bool> done = false;
    std::atomic<int> outcome = -1;
    std::thread later([&] {
        outcome = int(SingleInstance(path, lock).start(10000));
        done = true;
    });
    QDeadlineTimer deadline(15000);
    while (!done.load() && !deadline.hasExpired())
        QTest::qWait(10);
    later.join();
    return SingleInstance::Outcome(outcome.load());
}

bool waitForFile(const QString &path)
{
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    return QFile::exists(path);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchHandsOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.sock"));
        SingleInstance first(path, dir.filePath(QStringLiteral("v.lock")));
        QCOMPARE(first.start(), SingleInstance::Outcome::Listening);
        QSignalSpy requests(&first, &SingleInstance::newWindowRequested);

        // The second launch blocks on its answer, so it runs on a thread of its own while
        // this one serves.
        std::atomic<bool> done = false;
        std::atomic<bool> forwarded = false;
        std::thread second([&] {
            forwarded = SingleInstance(path, QString()).handOver(10000);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 15000);
        second.join();
        QVERIFY(forwarded.load());
        QCOMPARE(requests.count(), 1);
    }

    void removedSocketIsMadeAgain_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::newRow("the socket") << QStringLiteral("socket");
        QTest::newRow("its directory") << QStringLiteral("directory");
        QTest::newRow("its directory, a link put in its place") << QStringLiteral("link");
    }

    void removedSocketIsMadeAgain()
    {
        // A cleaner of the temporary directory takes the socket: the instance listens again,
        // so a later launch still reaches it rather than being told it is running.
        QFETCH(QString, removed);
        QTemporaryDir base;
        const QString dir = base.filePath(QStringLiteral("run"));
        const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(dir) && QDir().mkpath(elsewhere));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
        const QString path = dir + QStringLiteral("/v.sock");
        const QString lock = base.filePath(QStringLiteral("v.lock"));
        SingleInstance first(path, lock);
        QCOMPARE(first.start(), SingleInstance::Outcome::Listening);
        QSignalSpy requests(&first, &SingleInstance::newWindowRequested);

        if (removed == QLatin1String("socket")) {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(QDir(dir).removeRecursively());
            if (removed == QLatin1String("link"))
                QVERIFY(QFile::link(elsewhere, dir));
        }
        if (removed == QLatin1String("link")) {
            // Not a directory of ours: nothing is made there, or through it.
            QTest::qWait(200);
            QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
            QVERIFY(QFileInfo(dir).isSymLink());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 10000);
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(dir).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));

        QCOMPARE(laterLaunch(path, lock), SingleInstance::Outcome::Forwarded);
        QCOMPARE(requests.count(), 1);
    }

    void leftoverSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stale.sock"));
        // A socket file whose owner has gone: bound, then closed without removing it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(path));

        SingleInstance instance(path, dir.filePath(QStringLiteral("stale.lock")));
        QVERIFY(!instance.handOver(500));
        QCOMPARE(instance.start(), SingleInstance::Outcome::Listening);
        QVERIFY(instance.holdsWriterLock());
    }

    void foreignRequestsAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.sock"));
        SingleInstance instance(path, QString());
        QVERIFY(instance.listen());
        QSignalSpy requests(&instance, &SingleInstance::newWindowRequested);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        socket.write("rm -rf /\n");
        socket.flush();
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(requests.count(), 0);
    }

    void writerWhoDoesNotAnswerKeepsASecondLaunchOut()
    {
        // The first instance cannot serve (stopped, or busy loading): the second must neither
        // take its socket nor write the list.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.sock"));
        const QString lock = dir.filePath(QStringLiteral("v.lock"));
        SingleInstance first(path, lock);
        QCOMPARE(first.start(), SingleInstance::Outcome::Listening);
        {
            SingleInstance second(path, lock);
            QCOMPARE(second.start(400), SingleInstance::Outcome::AlreadyRunning);
            QVERIFY(!second.holdsWriterLock());
        }
        // The first still owns its socket and answers once it serves again.
        QSignalSpy requests(&first, &SingleInstance::newWindowRequested);
        QCOMPARE(laterLaunch(path, lock), SingleInstance::Outcome::Forwarded);
        // The request the second left when it gave up is not acted on: it told its user no
        // window comes. Only this launch's opens one.
        QCOMPARE(requests.count(), 1);
    }

    void writerStillStartingIsWaitedFor()
    {
        // The lock is taken before the socket listens; a launch in between waits for it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.sock"));
        const QString lock = dir.filePath(QStringLiteral("v.lock"));
        WriterLock held(lock);
        QCOMPARE(held.tryLock(), WriterLock::State::Held);
        SingleInstance first(path, QString());
        QTimer::singleShot(300, &first, [&] { QVERIFY(first.listen()); });
        QCOMPARE(laterLaunch(path, lock), SingleInstance::Outcome::Forwarded);
    }

    void lockGoesWithItsHolder()
    {
        QTemporaryDir dir;
        const QString lock = dir.filePath(QStringLiteral("v.lock"));
        {
            WriterLock first(lock);
            QCOMPARE(first.tryLock(), WriterLock::State::Held);
            WriterLock second(lock);
            QCOMPARE(second.tryLock(), WriterLock::State::HeldElsewhere);
        }
        // A holder that dies however it dies lets go as well.
        const QByteArray where = QFile::encodeName(lock);
        const pid_t child = ::fork();
        if (child == 0) {
            // Only plain system calls after fork in a threaded process.
            const int fd = ::open(where.constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(3);
            ::pause();
            ::_exit(0);
        }
        QDeadlineTimer deadline(10000);
        WriterLock probe(lock);
        while (!deadline.hasExpired()) {
            WriterLock attempt(lock);
            if (attempt.tryLock() == WriterLock::State::HeldElsewhere)
                break;
            QThread::msleep(10);
        }
        QCOMPARE(probe.tryLock(), WriterLock::State::HeldElsewhere);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QCOMPARE(probe.tryLock(), WriterLock::State::Held);
        QCOMPARE(QFileInfo(lock).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(WriterLock(QString()).tryLock(), WriterLock::State::Unavailable);
    }

    void serverOfAnotherUserIsNeverAsked()
    {
        OtherUser other;
        if (!other.isValid())
            QSKIP("needs root to run a server as another user");
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString path = dir.filePath(QStringLiteral("planted.sock"));
        const pid_t server = plantServer(other, path);
        QVERIFY(waitForFile(path));
        // It answers "ok" to anyone...
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        QVERIFY(socket.waitForReadyRead(2000));
        QCOMPARE(socket.readAll(), QByteArray("ok\n"));
        // ...but this user's launch does not take it for its own instance.
        QVERIFY(!SingleInstance(path, QString()).handOver(2000));
        WriterLock held(dir.filePath(QStringLiteral("v.lock")));
        QCOMPARE(held.tryLock(), WriterLock::State::Held);
        QCOMPARE(SingleInstance(path, dir.filePath(QStringLiteral("v.lock"))).start(500),
                 SingleInstance::Outcome::AlreadyRunning);
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }

    void socketDirectoryMustBeTheUsersAlone()
    {
        OtherUser other;
        QTemporaryDir base;
        const QString tmp = base.filePath(QStringLiteral("tmp"));
        const QString cache = base.filePath(QStringLiteral("cache"));
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(cache) && QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString ours = tmp + QStringLiteral("/velmora-") + QString::number(::getuid());
        const auto dirOf = [] { return QFileInfo(SingleInstance::defaultSocketPath()).path(); };
        const auto isPrivate = [](const QString &dir) {
            struct stat st {};
            return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)
                   && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
        };

        // A runtime directory open to others is not used (nor changed).
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0755) == 0);
        QCOMPARE(dirOf(), ours);
        QVERIFY(isPrivate(ours));
        QCOMPARE(QFileInfo(runtime).permissions() & QFile::ReadOther, QFile::ReadOther);
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QCOMPARE(dirOf(), runtime);
        qunsetenv("XDG_RUNTIME_DIR");

        // Ours, left open by someone: narrowed before use.
        QVERIFY(::chmod(QFile::encodeName(ours).constData(), 0777) == 0);
        QCOMPARE(dirOf(), ours);
        QVERIFY(isPrivate(ours));

        // A link in its place, even to a directory of ours, is refused.
        QVERIFY(QDir(ours).removeRecursively());
        QVERIFY(QFile::link(runtime, ours));
        QCOMPARE(dirOf(), cache + QStringLiteral("/velmora-") + QString::number(::getuid()));
        QVERIFY(isPrivate(dirOf()));
        QVERIFY(QFile::remove(ours));

        if (other.isValid()) {
            // Made first by another user: not ours, whatever its mode.
            QVERIFY(QDir().mkpath(ours));
            QVERIFY(::chown(QFile::encodeName(ours).constData(), other.uid, other.gid) == 0);
            for (int mode : {0700, 0777}) {
                QVERIFY(::chmod(QFile::encodeName(ours).constData(), mode_t(mode)) == 0);
                QCOMPARE(dirOf(), cache + QStringLiteral("/velmora-") + QString::number(::getuid()));
            }
            // A runtime directory of another user's is not used either.
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            QVERIFY(::chown(QFile::encodeName(runtime).constData(), other.uid, other.gid) == 0);
            QVERIFY(dirOf() != runtime);
            qunsetenv("XDG_RUNTIME_DIR");
        }
        qunsetenv("TMPDIR");
        qunsetenv("XDG_CACHE_HOME");
    }

    void socketIsPerConfigurationAndPrivate()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("XDG_CONFIG_HOME", "/tmp/velmora-config-a");
        const QString a = SingleInstance::defaultSocketPath();
        qputenv("XDG_CONFIG_HOME", "/tmp/velmora-config-b");
        const QString b = SingleInstance::defaultSocketPath();
        QVERIFY(a.startsWith(runtime.path() + QLatin1Char('/')));
        QVERIFY(a != b);

        SingleInstance instance(a, QString());
        QVERIFY(instance.listen());
        QFileInfo info(a);
        QVERIFY(info.exists());
        QCOMPARE(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup
                                        | QFile::WriteGroup), QFile::Permissions());

        // Without a runtime directory: a directory of the user's own in the temporary one.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString fallback = SingleInstance::defaultSocketPath();
        QVERIFY(!fallback.isEmpty());
        QFileInfo dirInfo(QFileInfo(fallback).path());
        QCOMPARE(dirInfo.ownerId(), ::getuid());
        QCOMPARE(dirInfo.permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                           | QFile::ExeGroup), QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
