// PtyProcess and the reaper against real programs on real pseudo-terminals.
#include "PtyProcess.h"
#include "poll_until.h"
#include "reader_threads.h"
#include "PtyReaper.h"
#include "PtyThreadScheduling.h"
#include "TerminalScreenMutex.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

#include <csignal>
#include <sched.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Children of this test process that are zombies now.
int zombieChildren()
{
    int count = 0;
    const QByteArray self = QByteArray::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype paren = line.lastIndexOf(')');
        if (paren < 0)
            continue;
        const QList<QByteArray> f = line.mid(paren + 2).split(' ');
        if (f.size() > 1 && f.at(0) == "Z" && f.at(1) == self)
            ++count;
    }
    return count;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Scheduling policy and nice value from a /proc/.../stat line.
struct Scheduling
{
    int policy = -1;
    int nice = 99;
};

Scheduling schedulingFromStat(const QByteArray &line)
{
    const qsizetype paren = line.lastIndexOf(')');
    if (paren < 0)
        return {};
    // The fields after the name start with the state (field 3); nice is field 19, policy 41.
    const QList<QByteArray> f = line.mid(paren + 2).trimmed().split(' ');
    if (f.size() < 39)
        return {};
    return {f.at(38).toInt(), f.at(16).toInt()};
}

Scheduling schedulingOf(const QString &statPath)
{
    QFile stat(statPath);
    return stat.open(QIODevice::ReadOnly) ? schedulingFromStat(stat.readAll()) : Scheduling{};
}

bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

// A child on a pty whose output is collected on the reader thread, under a lock as the
// terminal view takes it.
struct Run
{
    PtyProcess process;
    mutable TerminalScreenMutex lock;
    QByteArray received; // under lock
    qint64 receivedBytes = 0; // under lock; all of it, also what a bounded run let go
    std::optional<int> exitCode;

    // A bounded run keeps only the last `keep` bytes or so (a flood without end).
    explicit Run(qsizetype keep = -1)
    {
        process.setOutputHandler([this, keep](const char *s, qsizetype n) {
            received.append(s, n);
            receivedBytes += n;
            if (keep >= 0 && received.size() > 2 * keep)
                received.remove(0, received.size() - keep);
        }, &lock);
        QObject::connect(&process, &PtyProcess::finished, [this](int code) { exitCode = code; });
    }
    // A copy of its own (not shared with the reader's), so ThreadSanitizer follows it.
    QByteArray output() const
    {
        std::lock_guard<TerminalScreenMutex> guard(lock);
        return QByteArray(received.constData(), received.size());
    }
    bool start(const QString &program, const QStringList &args,
               QStringList env = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8")})
    {
        PtyProcess::Options o;
        o.executable = program;
        o.arguments = args;
        o.environment = env;
        return process.start(o);
    }
    bool sh(const QString &script) { return start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}); }
    bool waitFinished(int ms = 30000)
    {
        return pollUntil([this] { return exitCode.has_value(); }, ms);
    }
    bool waitOutput(const QByteArray &needle, int ms = 30000)
    {
        return pollUntil([&] { return output().contains(needle); }, ms);
    }
    QString text() const { return QString::fromUtf8(output()); }
    qint64 bytes() const
    {
        std::lock_guard<TerminalScreenMutex> guard(lock);
        return receivedBytes;
    }
};

// Policy and nice of each of this process's session threads (reader and parser), by thread id.
std::map<QString, Scheduling> sessionThreads()
{
    std::map<QString, Scheduling> found;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "velmora-pty" || name == "velmora-parse")
            found[tid] = schedulingOf(tasks + tid + QStringLiteral("/stat"));
    }
    return found;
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
        QTest::newRow("exit 255") << "exit 255" << 255;
        QTest::newRow("kill -9") << "kill -9 $$" << 137;
        QTest::newRow("kill -TERM") << "kill -TERM $$" << 143;
    }
    void exitCodes()
    {
        QFETCH(QString, script);
        QFETCH(int, code);
        Run run;
        QVERIFY(run.sh(script));
        QVERIFY(run.process.isRunning());
        QVERIFY(run.process.pid() > 0);
        QVERIFY(run.waitFinished());
        QCOMPARE(*run.exitCode, code);
        QVERIFY(!run.process.isRunning());
        QCOMPARE(run.process.pid(), 0);
        QCOMPARE(zombieChildren(), 0);
    }

    void writeReachesChildAndAllOutputArrivesBeforeExit()
    {
        Run run;
        QVERIFY(run.sh(QStringLiteral("stty -echo; read line; echo \"got:$line\"; seq 1 20000")));
        run.process.write(QByteArray("hello w\xc3\xb6rld\r"));
        QVERIFY(run.waitFinished());
        QVERIFY2(run.output().contains("got:hello w\xc3\xb6rld\r\n"), run.output().constData());
        // Output still in the terminal when the child ended is delivered before the exit.
        QVERIFY(run.output().endsWith("19999\r\n20000\r\n"));
    }

    void largeWritesAreQueuedNotLost()
    {
        Run run;
        QVERIFY(run.sh(QStringLiteral("stty raw -echo; echo ready; head -c 1000000 | wc -c")));
        QVERIFY(run.waitOutput("ready"));
        QByteArray big(1000000, 'x');
        run.process.write(big);
        QVERIFY(run.process.pendingWriteBytes() > 0); // far more than a terminal buffers
        QVERIFY(run.waitFinished());
        QVERIFY2(run.output().contains("1000000"), run.output().constData());
    }

    void childInheritsOnlyItsTerminal()
    {
        // Descriptors the child must not see: a plain open, a pipe, and a close-on-exec one.
        const int plain = ::open("/dev/null", O_RDONLY);
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        Run run;
        // ls opens the directory it lists as descriptor 3.
        QVERIFY(run.start(QStringLiteral("/bin/ls"), {QStringLiteral("-1"), QStringLiteral("/proc/self/fd")}));
        QVERIFY(run.waitFinished());
        ::close(plain);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const QStringList fds = run.text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QCOMPARE(fds, (QStringList{"0", "1", "2", "3"}));
    }

    void childHasDefaultSignalsAndEmptyMask()
    {
        // Dispositions and a mask the child must not inherit.
        struct sigaction ignore = {}, oldPipe = {}, oldUsr2 = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &oldPipe);
        ::sigaction(SIGUSR2, &ignore, &oldUsr2);
        sigset_t block, oldMask;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        sigaddset(&block, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &block, &oldMask);
        Run run;
        const bool started = run.start(QStringLiteral("/bin/grep"), {QStringLiteral("^Sig"), QStringLiteral("/proc/self/status")});
        ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        ::sigaction(SIGPIPE, &oldPipe, nullptr);
        ::sigaction(SIGUSR2, &oldUsr2, nullptr);
        QVERIFY(started);
        QVERIFY(run.waitFinished());
        QVERIFY2(run.output().contains("SigBlk:\t0000000000000000"), run.output().constData());
        QVERIFY2(run.output().contains("SigIgn:\t0000000000000000"), run.output().constData());
    }

    // A quiet session's reader and parser run as this thread does, and so do one flood's alone;
    // once two sessions flood at once their threads step back for good: to the lowest weight
    // where the system schedules our children apart from us, else to batch work at their weight.
    // A quiet session beside them keeps its weight. The child gets what this thread has.
    void sessionThreadsStepBackOnceSeveralFloodAndTheChildKeepsOurScheduling()
    {
        const Scheduling ours = schedulingOf(QStringLiteral("/proc/thread-self/stat"));
        QCOMPARE(ours.policy, SCHED_OTHER);
        const auto atOurs = [&](const Scheduling &thread) { return thread.policy == ours.policy && thread.nice == ours.nice; };
        const bool apart = PtyThreadScheduling::childrenScheduledApart();
        const auto steppedBack = [&](const Scheduling &thread) {
            return thread.policy == (apart ? SCHED_OTHER : SCHED_BATCH) && thread.nice == (apart ? 19 : ours.nice);
        };
        const QString flood = QStringLiteral("read x; exec yes 'a line of output that scrolls by, again and again'");

        Run first(64 * 1024);
        QVERIFY(first.sh(QStringLiteral("cat /proc/self/stat; ") + flood));
        QVERIFY(pollUntil([&] { return first.output().count('\n') >= 1; }, 30000));
        const Scheduling child = schedulingFromStat(first.output());
        QCOMPARE(child.policy, ours.policy);
        QCOMPARE(child.nice, ours.nice);
        const auto quiet = sessionThreads();
        QCOMPARE(quiet.size(), size_t(2));
        for (const auto &[tid, thread] : quiet)
            QVERIFY2(atOurs(thread), qPrintable(tid));

        // One flood, well past what makes one (a quarter of a MiB within a second).
        first.process.write(QByteArray("\r"));
        QVERIFY(pollUntil([&] { return first.bytes() >= 8 * 1024 * 1024; }, 60000));
        const auto alone = sessionThreads();
        QCOMPARE(alone.size(), size_t(2));
        for (const auto &[tid, thread] : alone)
            QVERIFY2(atOurs(thread), qPrintable(tid));

        // The threads a session adds to those there were.
        const auto added = [](const std::map<QString, Scheduling> &before) {
            std::vector<QString> tids;
            for (const auto &[tid, thread] : sessionThreads()) {
                if (!before.count(tid))
                    tids.push_back(tid);
            }
            return tids;
        };
        Run second(64 * 1024);
        QVERIFY(second.sh(flood));
        const std::vector<QString> secondThreads = added(alone);
        QCOMPARE(secondThreads.size(), size_t(2));
        const auto beforeBystander = sessionThreads();
        Run bystander;
        QVERIFY(bystander.sh(QStringLiteral("echo ready; read x")));
        QVERIFY(bystander.waitOutput("ready"));
        const std::vector<QString> bystanderThreads = added(beforeBystander);
        QCOMPARE(bystanderThreads.size(), size_t(2));

        // Two floods at once.
        second.process.write(QByteArray("\r"));
        std::vector<QString> floods = secondThreads;
        for (const auto &[tid, thread] : alone)
            floods.push_back(tid);
        QVERIFY(pollUntil([&] {
            const auto now = sessionThreads();
            return std::all_of(floods.begin(), floods.end(), [&](const QString &tid) { return now.count(tid) && steppedBack(now.at(tid)); });
        }, 60000));
        const auto after = sessionThreads();
        for (const QString &tid : bystanderThreads)
            QVERIFY2(after.count(tid) && atOurs(after.at(tid)), qPrintable(tid));

        // Ctrl+C ends each.
        first.process.write(QByteArray("\x03"));
        second.process.write(QByteArray("\x03"));
        bystander.process.write(QByteArray("\r"));
        QVERIFY(first.waitFinished());
        QVERIFY(second.waitFinished());
        QVERIFY(bystander.waitFinished());
    }

    void terminalSettingsAndControllingTerminal()
    {
        Run run;
        // Fields 6 and 7 of /proc/PID/stat: the session id and the controlling terminal.
        // /dev/tty opens only for a process with a controlling terminal.
        QVERIFY(run.sh(QStringLiteral("stty -a; : < /dev/tty && echo ctty-ok; echo $(cut -d' ' -f6 /proc/$$/stat) $$ $(tty)")));
        QVERIFY(run.waitFinished());
        const QString out = run.text();
        QVERIFY2(out.contains(QLatin1String(" iutf8")) && !out.contains(QLatin1String("-iutf8")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("erase = ^?")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("ctty-ok")), qPrintable(out));
        // The shell leads its own session with the pty as its controlling terminal.
        const QStringList ps = out.section(QLatin1Char('\n'), -2).simplified().split(QLatin1Char(' '));
        QCOMPARE(ps.size(), 3);
        QCOMPARE(ps.at(0), ps.at(1));
        QVERIFY2(ps.at(2).startsWith(QLatin1String("/dev/pts/")), qPrintable(out));
    }

    void oneEraseRemovesOneUtf8Character()
    {
        Run run;
        QVERIFY(run.sh(QStringLiteral("stty -echo; echo ready; head -n 1 | od -An -c")));
        QVERIFY(run.waitOutput("ready"));
        run.process.write(QByteArray("x\xc3\xa9\x7fy\r"));
        QVERIFY(run.waitFinished());
        // "é" is gone whole: only x, y and the newline reach the program.
        QVERIFY2(run.text().simplified().endsWith(QLatin1String("x y \\n")), run.output().constData());
    }

    void sizeAndResize()
    {
        Run run;
        PtyProcess::Options o;
        o.executable = QStringLiteral("/bin/sh");
        o.arguments = {QStringLiteral("-c"), QStringLiteral("stty size; trap 'stty size; exit 0' WINCH; echo waiting; while :; do sleep 0.05; done")};
        o.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
        o.columns = 91;
        o.rows = 33;
        QVERIFY(run.process.start(o));
        QVERIFY(run.waitOutput("waiting"));
        QVERIFY2(run.output().startsWith("33 91\r\n"), run.output().constData());
        run.process.resize(120, 40);
        QVERIFY(run.waitFinished());
        QVERIFY2(run.output().contains("40 120\r\n"), run.output().constData());
    }

    void execFailureIsShownAndExits127_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing path") << "/nonexistent/x" << "No such file or directory";
        QTest::newRow("not in PATH") << "velmora-no-such-program" << "No such file or directory";
        QTest::newRow("not executable") << "@notexec" << "Permission denied";
        QTest::newRow("a directory") << "/" << "Permission denied";
    }
    void execFailureIsShownAndExits127()
    {
        QFETCH(QString, program);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (program == QLatin1String("@notexec")) {
            program = dir.filePath(QStringLiteral("script"));
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho hi\n");
        }
        Run run;
        QVERIFY(run.start(program, {}));
        QVERIFY(run.waitFinished());
        QCOMPARE(*run.exitCode, 127);
        QCOMPARE(run.text(), QStringLiteral("velmora: cannot run ") + program + QStringLiteral(": ") + reason + QStringLiteral("\r\n"));
    }

    void nameIsSearchedInTheChildsPath()
    {
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("velmora-probe-tool"));
        QFile f(tool);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"probe:$0:$1\"\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        Run run;
        QVERIFY(run.start(QStringLiteral("velmora-probe-tool"), {QStringLiteral("arg")},
                          {QStringLiteral("PATH=/nonexistent::") + dir.path()}));
        QVERIFY(run.waitFinished());
        QCOMPARE(*run.exitCode, 0);
        QVERIFY2(run.output().contains(QFile::encodeName(tool) + ":arg"), run.output().constData());
    }

    void argv0EnvironmentAndWorkingDirectory()
    {
        QTemporaryDir dir;
        Run run;
        PtyProcess::Options o;
        o.executable = QStringLiteral("/bin/sh");
        o.arguments = {QStringLiteral("-c"), QStringLiteral("echo \"[$0][$(pwd)][$ONLY]\"; env | wc -l")};
        o.environment = {QStringLiteral("ONLY=this one")};
        o.argv0 = QStringLiteral("-custom");
        o.workingDirectory = dir.path();
        QVERIFY(run.process.start(o));
        QVERIFY(run.waitFinished());
        const QString expected = QStringLiteral("[-custom][") + QDir(dir.path()).canonicalPath() + QStringLiteral("][this one]");
        QVERIFY2(run.text().contains(expected), qPrintable(run.text()));
    }

    void missingWorkingDirectoryIsReportedAndTheChildStillRuns()
    {
        Run run;
        PtyProcess::Options o;
        o.executable = QStringLiteral("/bin/sh");
        o.arguments = {QStringLiteral("-c"), QStringLiteral("echo ran")};
        o.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
        o.workingDirectory = QStringLiteral("/nonexistent/dir");
        QVERIFY(run.process.start(o));
        QVERIFY(run.waitFinished());
        QCOMPARE(*run.exitCode, 0);
        QCOMPARE(run.text(), QStringLiteral("velmora: cannot change to directory /nonexistent/dir: No such file or directory\r\nran\r\n"));
    }

    void secondStartWhileRunningIsRefused()
    {
        Run run;
        QVERIFY(run.sh(QStringLiteral("read x")));
        const pid_t first = run.process.pid();
        QVERIFY(!run.sh(QStringLiteral("exit 0")));
        QCOMPARE(run.process.pid(), first);
        run.process.write(QByteArray("\r"));
        QVERIFY(run.waitFinished());
        QVERIFY(run.sh(QStringLiteral("exit 4")));
        run.exitCode.reset();
        QVERIFY(run.waitFinished());
        QCOMPARE(*run.exitCode, 4);
    }

    void outputIsHandedOverInBoundedPiecesAndReadAheadWhileLocked()
    {
        Run run;
        qsizetype largest = 0; // under run.lock
        run.process.setOutputHandler(
            [&](const char *s, qsizetype n) {
                run.received.append(s, n);
                largest = qMax(largest, n);
            },
            &run.lock);
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("written"));
        // Far more than a terminal buffers, written while this thread holds the lock: the
        // reader takes it in meanwhile, so the child gets to its end.
        std::unique_lock<TerminalScreenMutex> held(run.lock);
        QVERIFY(run.sh(QStringLiteral("stty -echo -opost; head -c 600000 /dev/zero | tr '\\0' x; touch '") + marker
                       + QStringLiteral("'; read x")));
        const bool childGotThrough = pollUntil([&] { return QFile::exists(marker); }, 30000);
        QCOMPARE(run.received.size(), 0);
        held.unlock();
        QVERIFY(childGotThrough);
        QVERIFY(pollUntil([&] { return run.output().size() >= 600000; }, 30000));
        run.process.write(QByteArray("\r"));
        QVERIFY(run.waitFinished());
        QCOMPARE(run.output(), QByteArray(600000, 'x'));
        QVERIFY(largest <= PtyProcess::maxHandover);
    }

    // A reader that read far ahead gives those pages back after a quiet spell; reading far
    // ahead again afterwards loses nothing and brings back no stale bytes.
    void readAheadAfterAQuietSpellIsExact()
    {
        Run run;
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first")), second = dir.filePath(QStringLiteral("second"));
        std::unique_lock<TerminalScreenMutex> held(run.lock);
        QVERIFY(run.sh(QStringLiteral("stty -echo -opost; head -c 600000 /dev/zero | tr '\\0' x; touch '") + first
                       + QStringLiteral("'; read x; head -c 500000 /dev/zero | tr '\\0' y; touch '") + second
                       + QStringLiteral("'; read x")));
        QVERIFY(pollUntil([&] { return QFile::exists(first); }, 30000));
        held.unlock();
        QVERIFY(pollUntil([&] { return run.output().size() >= 600000; }, 30000));
        // Longer than the reader waits before it gives the pages back.
        QTest::qWait(1500);
        held.lock();
        run.process.write(QByteArray("\r"));
        const bool childGotThrough = pollUntil([&] { return QFile::exists(second); }, 30000);
        held.unlock();
        QVERIFY(childGotThrough);
        QVERIFY(pollUntil([&] { return run.output().size() >= 1100000; }, 30000));
        run.process.write(QByteArray("\r"));
        QVERIFY(run.waitFinished());
        QCOMPARE(run.output(), QByteArray(600000, 'x') + QByteArray(500000, 'y'));
    }

    void readAheadPagesGoBackOnceTheFloodIsHandedOver()
    {
        // The reader reads a flood ahead and then sleeps on a quiet terminal while the
        // handover is still behind; the pages go back once it has caught up.
        Run run;
        QTemporaryDir dir;
        const QString written = dir.filePath(QStringLiteral("written"));
        std::unique_lock<TerminalScreenMutex> held(run.lock);
        QVERIFY(run.sh(QStringLiteral("stty -echo -opost; head -c 600000 /dev/zero | tr '\\0' x; touch '") + written
                       + QStringLiteral("'; read x")));
        QVERIFY(pollUntil([&] { return QFile::exists(written) && run.process.readAheadHeldBytes() >= 600000; }, 30000));
        held.unlock();
        QVERIFY(pollUntil([&] { return run.output().size() >= 600000; }, 30000));
        QVERIFY2(pollUntil([&] { return run.process.readAheadHeldBytes() <= 64 * 1024; }, 15000),
                 qPrintable(QString::number(run.process.readAheadHeldBytes())));
        run.process.write(QByteArray("\r"));
        QVERIFY(run.waitFinished());
        QCOMPARE(run.output(), QByteArray(600000, 'x'));
    }

    void repliesWrittenFromTheReaderThreadReachTheChild()
    {
        Run run;
        bool replied = false; // reader thread only
        run.process.setOutputHandler(
            [&](const char *s, qsizetype n) {
                run.received.append(s, n);
                if (!replied && run.received.contains("ping")) {
                    replied = true;
                    run.process.write(QByteArray("pong\r"));
                }
            },
            &run.lock);
        QVERIFY(run.sh(QStringLiteral("stty -echo; echo ping; read x; echo \"got:$x\"")));
        QVERIFY(run.waitFinished());
        QVERIFY2(run.output().contains("got:pong\r\n"), run.output().constData());
    }

    void destroyedFirstChildIsStillReaped()
    {
        pid_t pid = 0;
        {
            Run run;
            QVERIFY(run.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")}));
            pid = run.process.pid();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!PtyReaper::instance().isWatching(pid), 20000);
        QVERIFY(!processExists(pid));
        QCOMPARE(zombieChildren(), 0);
    }

    void destroyedFirstChildIgnoringHangupIsKilled()
    {
        pid_t pid = 0;
        {
            Run run;
            QVERIFY(run.sh(QStringLiteral("trap '' HUP; sleep 1000; exit 0")));
            pid = run.process.pid();
            QTest::qWait(200); // let the shell install its trap
        }
        QTRY_VERIFY_WITH_TIMEOUT(!PtyReaper::instance().isWatching(pid), 30000);
        QVERIFY(!processExists(pid));
        QCOMPARE(zombieChildren(), 0);
    }

    void thousandStartStopCyclesLeaveNothing()
    {
        const int fdsBefore = openDescriptors();
        const int readersBefore = readerThreads();
        for (int i = 0; i < 1000; ++i) {
            Run run;
            QVERIFY(run.start(QStringLiteral("/bin/true"), {}));
            if (i % 2 == 0)
                QVERIFY(run.waitFinished());
            // odd rounds: the process object goes first
        }
        QTRY_VERIFY_WITH_TIMEOUT(PtyReaper::instance().watchedCount() == 0, 60000);
        QCOMPARE(zombieChildren(), 0);
        QCOMPARE(openDescriptors(), fdsBefore);
        // Every reader thread was joined.
        QCOMPARE(readerThreads(), readersBefore);
    }

    void terminateAllEndsWholeSessions()
    {
        Run run;
        // A job in a process group of its own, and a leader that ignores the hang-up.
        QVERIFY(run.sh(QStringLiteral("trap '' HUP; set -m; sleep 1000 & echo \"job:$!\"; wait")));
        QVERIFY(run.waitOutput("\r\n"));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("job:(\\d+)")).match(run.text());
        QVERIFY(m.hasMatch());
        const pid_t job = pid_t(m.captured(1).toInt());
        const pid_t leader = run.process.pid();
        QVERIFY(processExists(job));
        PtyReaper::instance().terminateAll(200);
        QVERIFY(!processExists(leader));
        QCOMPARE(zombieChildren(), 0);
        // The job was not our child: init reaps it, which may take a moment.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(job), 20000);
    }
};

QTEST_GUILESS_MAIN(TestPtyProcess)
#include "tst_ptyprocess.moc"
