// PtyProcess and the reaper against real programs on real pseudo-terminals.
#include "PtyProcess.h"
#include "PtyReaper.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Children of this test process that are zombies now.
int zombieChildren()
{
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype paren = line.lastIndexOf(')');
        if (paren < 0)
            continue;
        const QList<QByteArray> f = line.mid(paren + 2).split(' ');
        if (f.size() > 1 && f.at(0) == "Z" && f.at(1) == self.toLatin1())
            ++count;
    }
    return count;
}

struct Capture
{
    QByteArray data;
    void attach(PtyProcess &p)
    {
        p.setOutputHandler([this](const char *s, qsizetype n) { data.append(s, n); });
    }
};

PtyProcess::Options shell(const QString &script)
{
    PtyProcess::Options o;
    o.executable = QStringLiteral("/bin/sh");
    o.arguments = {QStringLiteral("-c"), script};
    o.environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8")};
    return o;
}

} // namespace

class TestPtyProcess : public QObject
{
    Q_OBJECT

private slots:
    void exitCodes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("code");
        QTest::newRow("exit 0") << "exit 0" << 0;
        QTest::newRow("exit 3") << "exit 3" << 3;
        QTest::newRow("kill -9") << "kill -9 $$" << 137;
        QTest::newRow("kill -TERM") << "kill -TERM $$" << 143;
    }
    void exitCodes()
    {
        QFETCH(QString, script);
        QFETCH(int, code);
        PtyProcess p;
        QSignalSpy finished(&p, &PtyProcess::finished);
        QVERIFY(p.start(shell(script)));
        QVERIFY(p.isRunning());
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toInt(), code);
        QVERIFY(!p.isRunning());
        QCOMPARE(zombieChildren(), 0);
    }

    void writeReachesChildAndOutputComesBack()
    {
        PtyProcess p;
        Capture out;
        out.attach(p);
        QSignalSpy finished(&p, &PtyProcess::finished);
        QVERIFY(p.start(shell(QStringLiteral("stty -echo; read line; echo \"got:$line\""))));
        p.write(QByteArray("hello wörld\r"));
        QVERIFY(finished.wait(20000));
        QVERIFY2(out.data.contains("got:hello w\xc3\xb6rld"), out.data.constData());
    }
};

QTEST_GUILESS_MAIN(TestPtyProcess)
#include "tst_ptyprocess.moc"
