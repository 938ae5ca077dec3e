// One running instance per user and settings location: the hand-over, stale sockets and
// requests that are not ours.
#include "SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchHandsOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.sock"));
        SingleInstance first(path);
        QCOMPARE(first.start(), SingleInstance::Outcome::Listening);
        QSignalSpy requests(&first, &SingleInstance::newWindowRequested);

        // The second launch blocks on its answer, so it runs on a thread of its own while
        // this one serves.
        std::atomic<bool> done = false;
        std::atomic<bool> forwarded = false;
        std::thread second([&] {
            forwarded = SingleInstance(path).handOver(10000);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 15000);
        second.join();
        QVERIFY(forwarded.load());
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

        SingleInstance instance(path);
        QVERIFY(!instance.handOver(500));
        QCOMPARE(instance.start(), SingleInstance::Outcome::Listening);
    }

    void foreignRequestsAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.sock"));
        SingleInstance instance(path);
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

        SingleInstance instance(a);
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
