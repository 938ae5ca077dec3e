// Quitting ends every shell: the host window runs three sessions, each with a program in
// the foreground; closing the last window or the Quit command must leave no process of any
// of the sessions behind.
#include "RuntimeTestSupport.h"
#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"
#include "XServer.h"

#include <QDirIterator>
#include <QImage>
#include <QTest>
#include <QThread>

using namespace RuntimeTest;

namespace {

// Processes (not zombies) whose session id is one of the given ones.
QList<qint64> processesInSessions(const QList<qint64> &sessions)
{
    QList<qint64> found;
    // One pass over /proc is no atomic snapshot: processes can start or end during the walk, so
    // the checks after a quit poll this function instead of trusting a single call.
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        // Directories such as /proc/sys don't convert to a number and are passed over.
        if (!ok)
            continue;
        const QByteArray stat = readAll(it.filePath() + QStringLiteral("/stat"));
        // The name stands in parentheses and may itself hold spaces or parentheses, so the split
        // starts after the last one. From "42 (a) b) S 1 42 42" the fields are S, 1, 42, 42, and
        // fields[3] is the session id. A process that ended since the listing and reads as empty
        // text gives -1 and is skipped.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, ppid, pgrp, session.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // A zombie keeps its /proc entry until its parent reaps it, so counting it would report a
        // process that has already ended.
        if (fields.size() > 3 && fields[0] != "Z" && sessions.contains(fields[3].toLongLong()))
            found.append(pid);
    }
    return found;
}

// The session (process group leader's session id) a process belongs to, or 0.
qint64 sessionOf(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    // Same parsing as in processesInSessions(); text without a parenthesis gives an empty list,
    // and so the result 0.
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
    return fields.size() > 3 ? fields[3].toLongLong() : 0;
}

// A foreground program that shrugs off the interrupt, so only the hang-up ends it.
QString stubbornProgram(int index)
{
    // An ignored signal stays ignored across exec, and exec keeps the pid, so the number in the
    // child file is that of the running sleep. The trap comes before the echo: once the file has
    // its number, the interrupt is already ignored.
    return QStringLiteral("sh -c 'trap \"\" INT; echo $$ > \"$TMPDIR/child-%1\"; exec sleep 1000'").arg(index);
}

// The first pixel of a colour (within a small tolerance) in a region of a screenshot.
QPoint findColour(const QImage &image, QColor colour, const QRect &region)
{
    // Scans row by row from the top, so the topmost match wins. QRect's bottom() and right() are
    // inclusive, hence <=; the region may reach past the image's lower and right edges but must
    // not start at negative coordinates.
    for (int y = region.top(); y <= region.bottom() && y < image.height(); ++y) {
        for (int x = region.left(); x <= region.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by at most 11: a wanted red of 52 accepts 41 to 63.
            if (qAbs(c.red() - colour.red()) < 12 && qAbs(c.green() - colour.green()) < 12
                && qAbs(c.blue() - colour.blue()) < 12)
                return QPoint(x, y);
        }
    }
    // No match is the null point (0, 0), which the caller tests with isNull(); its region starts
    // at y = 40, so a real match can't be mistaken for it.
    return {};
}

} // namespace

// Both tests first prove that three shells and their three programs are alive, then send the keys,
// and only then look for survivors; without the first half, an empty result would prove nothing.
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
        // The start commands write their child files to $TMPDIR, where sandbox.file() finds them
        // below.
        env.insert(QStringLiteral("TMPDIR"), sandbox.tmp());

        QStringList args;
        for (int i = 0; i < 3; ++i) {
            // A foreground program that shrugs off the interrupt, so only the hang-up ends it.
            args << sandbox.home()
                 << QStringLiteral("sh -c 'trap \"\" INT; echo $$ > \"$TMPDIR/child-%1\"; exec sleep 1000'").arg(i);
        }
        QProcess host;
        host.setProcessEnvironment(env);
        // Error output stays out of the stream that readShells() parses, so it can't break up a
        // PID line.
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(XServer::binary(QStringLiteral("velmora-runtime-host")), args);
        QVERIFY(host.waitForStarted());

        QList<qint64> shells;
        // Called repeatedly while polling, it adds to shells across calls. canReadLine() leaves a
        // half-arrived line for the next call; "PID 123" yields 123.
        const auto readShells = [&] {
            while (host.canReadLine()) {
                const QByteArray line = host.readLine().trimmed();
                if (line.startsWith("PID "))
                    shells.append(line.mid(4).toLongLong());
            }
            return shells.size() == 3;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readShells(), testMs(60000));
        QList<qint64> children;
        for (int i = 0; i < 3; ++i) {
            const QString file = sandbox.file(QStringLiteral("child-%1").arg(i));
            // The redirection creates the file before echo fills it, so the wait is for content,
            // not for existence.
            QTRY_VERIFY_WITH_TIMEOUT(!readAll(file).trimmed().isEmpty(), testMs(60000));
            children.append(readAll(file).trimmed().toLongLong());
        }
        for (qint64 pid : shells + children)
            QVERIFY(processExists(pid));
        // Three shells plus three sleeps. The shell pids serve as session ids here, which works
        // because each shell leads its own session.
        QCOMPARE(processesInSessions(shells).size(), 6);

        const QString window = x.waitForWindow(QStringLiteral("runtime-host"));
        QVERIFY(!window.isEmpty());
        // --sync returns only once the window has the focus; the key that follows goes to
        // whichever window is focused.
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        x.xdotool({QStringLiteral("key"), keys});
        QVERIFY2(host.waitForFinished(testMs(60000)), "the host did not quit");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);

        // The session search also catches processes whose pids were never recorded; the pid check
        // after it catches a recorded one that had moved to another session.
        QTRY_VERIFY_WITH_TIMEOUT(processesInSessions(shells).isEmpty(), testMs(60000));
        for (qint64 pid : shells + children)
            QVERIFY(!processExists(pid));
    }

    void applicationQuitEndsEveryShownSession_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("closeASecondWindowFirst");
        QTest::newRow("closing the last window") << "ctrl+shift+w" << false;
        QTest::newRow("closing one of two windows, then the last") << "ctrl+shift+w" << true;
        QTest::newRow("the Quit command") << "ctrl+shift+q" << false;
    }

    void applicationQuitEndsEveryShownSession()
    {
        // Three stored sessions; the first is shown at launch, the others once the user
        // selects them in the sidebar. All three keep running until the application quits.
        QFETCH(QString, keys);
        QFETCH(bool, closeASecondWindowFirst);
        XServer x;
        if (!x.start(1200, 700))
            QFAIL(qPrintable(x.error()));
        Sandbox sandbox;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TMPDIR"), sandbox.tmp());
        const QList<Session> seed{
            Session::create(QStringLiteral("first"), SessionColor::Red, sandbox.home(), stubbornProgram(0)),
            Session::create(QStringLiteral("second"), SessionColor::Green, sandbox.home(), stubbornProgram(1)),
            Session::create(QStringLiteral("third"), SessionColor::Purple, sandbox.home(), stubbornProgram(2)),
        };
        // The sessions must be in the settings file before the application starts, as it picks
        // them up at launch.
        QDir().mkpath(QFileInfo(x.settingsFile()).path());
        UserDefaults defaults(x.settingsFile());
        QVERIFY(defaults.setData(QLatin1String(SessionStore::storageKey), *SessionJson::encode(seed)));

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(XServer::binary(QStringLiteral("velmora")), QStringList());
        QVERIFY(app.waitForStarted());
        const QString window = x.waitForWindow(QStringLiteral("^first$"));
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        // Gives 0 as long as the file has no number in it, so "> 0" means the program is running
        // its script.
        const auto childPid = [&](int i) {
            return readAll(sandbox.file(QStringLiteral("child-%1").arg(i))).trimmed().toLongLong();
        };
        QTRY_VERIFY_WITH_TIMEOUT(childPid(0) > 0, testMs(60000));

        // Select the other two in the sidebar, each row found by its colour dot.
        const QString shot = sandbox.path() + QStringLiteral("/shot.png");
        // In the order of seed from its second entry on: session i has dots[i - 1], green for 1
        // and purple for 2.
        const QList<QColor> dots{QColor(0x34, 0xC7, 0x59), QColor(0xAF, 0x52, 0xDE)};
        for (int i = 1; i < 3; ++i) {
            QPoint dot;
            // Every attempt takes a fresh picture, and the assignment inside the condition keeps
            // the point for the click. The region is the left strip, x 0 to 199 and y 40 to 639.
            QTRY_VERIFY_WITH_TIMEOUT(x.screenshot(shot)
                                         && !(dot = findColour(QImage(shot), dots[i - 1], QRect(0, 40, 200, 600))).isNull(),
                                     testMs(60000));
            // The click lands 40 pixels right of the dot, on the row itself.
            x.xdotool({QStringLiteral("mousemove"), QString::number(dot.x() + 40), QString::number(dot.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(childPid(i) > 0, testMs(60000));
        }
        x.screenshot(XServer::keptShotPath(QStringLiteral("quit-app-before")));

        QList<qint64> children, shells;
        for (int i = 0; i < 3; ++i) {
            children.append(childPid(i));
            QVERIFY(processExists(children.last()));
            // The application's shell pids aren't printed as the host's are, so each is derived
            // from its child: the session id is the pid of the session's leader.
            shells.append(sessionOf(children.last()));
            QVERIFY(processExists(shells.last()));
        }
        QCOMPARE(processesInSessions(shells).size(), 6);

        if (closeASecondWindowFirst) {
            // A second window shows a session too; closing it quits nothing and ends nothing.
            const auto windows = [&] {
                // xdotool prints one window id per line; skipping empty parts makes no output
                // count as zero windows.
                return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^(first|second|third)$")})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            };
            x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
            QTRY_COMPARE_WITH_TIMEOUT(windows().size(), 2, testMs(60000));
            QString second;
            for (const QString &id : windows())
                if (id != window)
                    second = id;
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), second});
            x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+w")});
            QTRY_COMPARE_WITH_TIMEOUT(windows().size(), 1, testMs(60000));
            // What must not happen (a session ending with the window) has a moment to show.
            QThread::msleep(500);
            QCOMPARE(app.state(), QProcess::Running);
            QCOMPARE(processesInSessions(shells).size(), 6);
            x.screenshot(XServer::keptShotPath(QStringLiteral("quit-app-one-window-left")));
            // The focus was on the window just closed; the final keys have to reach the remaining
            // one.
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        }

        x.xdotool({QStringLiteral("key"), keys});
        QVERIFY2(app.waitForFinished(testMs(60000)), "the application did not quit");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Polled, since the last processes may take a moment to disappear after the application's
        // own exit.
        QTRY_VERIFY_WITH_TIMEOUT(processesInSessions(shells).isEmpty(), testMs(60000));
        for (qint64 pid : shells + children)
            QVERIFY(!processExists(pid));
    }
};

// No GUI application object is needed: the windows belong to the started programs, and this
// process only drives them through xdotool and reads screenshots.
QTEST_GUILESS_MAIN(TestE2eRuntimeQuit)
#include "e2e_runtime_quit.moc"
