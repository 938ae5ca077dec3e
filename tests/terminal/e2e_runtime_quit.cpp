// Quitting ends every shell: the host window runs three sessions, each with a program in
// the foreground; closing the last window or the Quit command must leave no process of any
// of the sessions behind.
#include "RuntimeTestSupport.h"
#include "XServer.h"

#include <QDirIterator>
#include <QTest>
#include <QThread>

using namespace RuntimeTest;

namespace {

// Processes (not zombies) whose session id is one of the given ones.
QList<qint64> processesInSessions(const QList<qint64> &sessions)
{
    QList<qint64> found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readAll(it.filePath() + QStringLiteral("/stat"));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, ppid, pgrp, session.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 3 && fields[0] != "Z" && sessions.contains(fields[3].toLongLong()))
            found.append(pid);
    }
    return found;
}

} // namespace

class TestE2eRuntimeQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitEndsEverySession_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("closing the last window") << "ctrl+shift+w";
        QTest::newRow("the Quit command") << "ctrl+shift+q";
    }

    void quitEndsEverySession()
    {
        QFETCH(QString, keys);
        XServer x;
        if (!x.start(1200, 600))
            QFAIL(qPrintable(x.error()));
        Sandbox sandbox;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
        env.insert(QStringLiteral("TMPDIR"), sandbox.tmp());

        QStringList args;
        for (int i = 0; i < 3; ++i) {
            // A foreground program that shrugs off the interrupt, so only the hang-up ends it.
            args << sandbox.home()
                 << QStringLiteral("sh -c 'trap \"\" INT; echo $$ > \"$TMPDIR/child-%1\"; exec sleep 1000'").arg(i);
        }
        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(XServer::binary(QStringLiteral("velmora-runtime-host")), args);
        QVERIFY(host.waitForStarted());

        QList<qint64> shells;
        const auto readShells = [&] {
            while (host.canReadLine()) {
                const QByteArray line = host.readLine().trimmed();
                if (line.startsWith("PID "))
                    shells.append(line.mid(4).toLongLong());
            }
            return shells.size() == 3;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readShells(), 30000);
        QList<qint64> children;
        for (int i = 0; i < 3; ++i) {
            const QString file = sandbox.file(QStringLiteral("child-%1").arg(i));
            QTRY_VERIFY_WITH_TIMEOUT(!readAll(file).trimmed().isEmpty(), 30000);
            children.append(readAll(file).trimmed().toLongLong());
        }
        for (qint64 pid : shells + children)
            QVERIFY(processExists(pid));
        QCOMPARE(processesInSessions(shells).size(), 6);

        const QString window = x.waitForWindow(QStringLiteral("runtime-host"));
        QVERIFY(!window.isEmpty());
        x.xdotool({QStringLiteral("windowfocus"), window});
        QThread::msleep(200);
        x.xdotool({QStringLiteral("key"), keys});
        QVERIFY2(host.waitForFinished(30000), "the host did not quit");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(processesInSessions(shells).isEmpty(), 30000);
        for (qint64 pid : shells + children)
            QVERIFY(!processExists(pid));
    }
};

QTEST_GUILESS_MAIN(TestE2eRuntimeQuit)
#include "e2e_runtime_quit.moc"
