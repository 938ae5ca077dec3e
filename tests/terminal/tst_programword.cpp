// What the program says about itself, against real programs on a real pseudo-terminal: a
// notification or a bell while the screen is quiet means awaiting input until the user typed
// and the screen changed, a progress report means working, and focus reports reach the panes
// that do not have the keyboard.
#include "RuntimeTestSupport.h"
#include "TerminalSessionController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace RuntimeTest;

namespace {

// A session whose start command is a script in the sandbox, ticked by hand.
struct Program
{
    Sandbox sandbox;
    TerminalSessionController controller;
    explicit Program(const QByteArray &script)
        : controller(Session::create(QStringLiteral("p"), SessionColor::Orange, sandbox.home(),
                                     QStringLiteral("clear; exec \"$TMPDIR/prog\"")))
    {
        writeExecutable(sandbox.file(QStringLiteral("prog")), "#!/bin/bash\n" + script);
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/bash")));
    }
    void start()
    {
        controller.start();
        controller.statusTimer()->stop();
    }
    VelmoraTerminalView *view() { return controller.terminalView(); }
    bool shows(const QString &text) { return screenShows(*view(), text); }
    // Ticks until the screen has settled: two ticks in a row saw no change.
    void settle()
    {
        QDeadlineTimer deadline(30000);
        do {
            QTest::qWait(60);
            controller.pollStatus();
        } while (controller.quietTicks() < 2 && !deadline.hasExpired());
    }
    SessionStatus tick()
    {
        controller.pollStatus();
        return controller.status();
    }
    void step(const QString &name) { writeExecutable(sandbox.file(name), ""); }
};

// Waits in the script for a file the test writes.
const QByteArray waitFor = "until [ -e \"$TMPDIR/$1\" ]; do sleep 0.05; done";

} // namespace

class TestProgramWord : public QObject
{
    Q_OBJECT
private slots:
    void notificationWaitsUntilTheUserAnswers()
    {
        Program p("w() { " + waitFor + "; }\n"
                  "echo thinking...; w a\n"
                  "printf '\\033]777;notify;Claude Code;Claude needs your permission to use Bash\\007'\n"
                  "read -r answer; echo \"got $answer\"; w b\n"
                  "printf '\\033]9;done\\033\\\\'; read -r again; echo \"then $again\"; sleep 30\n");
        QSignalSpy notes(&p.controller, &TerminalSessionController::notificationReceived);
        QByteArray sent;
        p.start();
        QTRY_VERIFY_WITH_TIMEOUT(p.shows(QStringLiteral("thinking...")), 30000);
        p.settle();
        for (int i = 0; i < 4; ++i)
            p.tick();
        QCOMPARE(p.controller.status(), SessionStatus::Idle);

        p.step(QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 30000);
        QCOMPARE(notes.at(0).at(0).toString(), QStringLiteral("Claude Code"));
        QCOMPARE(p.tick(), SessionStatus::AwaitingInput);
        QCOMPARE(p.controller.waitReason(), TerminalSessionController::WaitReason::Notification);
        QCOMPARE(p.controller.waitText(), QStringLiteral("Claude Code: Claude needs your permission to use Bash"));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(p.tick(), SessionStatus::AwaitingInput);

        // The user types the answer into the view: the screen changes, the wait is over.
        p.view()->show();
        QTest::keyClicks(p.view(), QStringLiteral("yes"));
        QTest::keyClick(p.view(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(p.shows(QStringLiteral("got yes")), 30000);
        QCOMPARE(p.tick(), SessionStatus::Working);
        QCOMPARE(p.controller.waitReason(), TerminalSessionController::WaitReason::None);

        // The program's word while its screen keeps changing is not counted as a wait until
        // the screen is quiet; OSC 9 the same as OSC 777.
        p.step(QStringLiteral("b"));
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 2, 30000);
        p.settle();
        QCOMPARE(p.controller.status(), SessionStatus::AwaitingInput);
        QCOMPARE(p.controller.waitText(), QStringLiteral("done"));
        // Nothing of it went back to the program: what it reads next is only the user's.
        QTest::keyClicks(p.view(), QStringLiteral("ok"));
        QTest::keyClick(p.view(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(p.shows(QStringLiteral("then ok")), 30000);
        QCOMPARE(p.tick(), SessionStatus::Working);
        p.controller.terminate();
    }

    void bellAloneWaitsButNotRightAfterAKeystroke()
    {
        Program p("w() { " + waitFor + "; }\n"
                  "echo compiling; w a; printf 'done\\a'; read -r x; printf 'x=%s\\n' \"$x\"\n"
                  // Each key is answered with a bell, then a title that says which answer it was.
                  "n=0; while read -r -n1 k; do n=$((n+1)); printf '\\a\\033]2;rang-%s\\007' $n; done\n");
        QSignalSpy bells(&p.controller, &TerminalSessionController::bellReceived);
        p.start();
        QTRY_VERIFY_WITH_TIMEOUT(p.shows(QStringLiteral("compiling")), 30000);
        p.settle();
        p.step(QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(bells.count(), 1, 30000);
        p.settle();
        QCOMPARE(p.controller.status(), SessionStatus::AwaitingInput);
        QCOMPARE(p.controller.waitReason(), TerminalSessionController::WaitReason::Bell);

        p.view()->show();
        QTest::keyClicks(p.view(), QStringLiteral("1"));
        QTest::keyClick(p.view(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(p.shows(QStringLiteral("x=1")), 30000);
        QCOMPARE(p.tick(), SessionStatus::Working);
        // A keystroke the program answers with a bell: no wait. Only a bell within a second of
        // the key answers it; a loaded machine can take longer, and a later bell is a bell
        // alone, so the key is pressed again until an answer came in time. The title after the
        // bell comes through the same queue: once it is here, the bell has been heard.
        bool answeredInTime = false;
        for (int answer = 1; answer <= 5 && !answeredInTime; ++answer) {
            const qsizetype before = bells.count();
            QElapsedTimer sinceKey;
            sinceKey.start();
            QTest::keyClick(p.view(), Qt::Key_Tab);
            QTRY_COMPARE_WITH_TIMEOUT(p.controller.programTitle(), QStringLiteral("rang-%1").arg(answer), 30000);
            answeredInTime = sinceKey.elapsed() < TerminalSessionController::bellAfterInputMs;
            if (answeredInTime)
                QCOMPARE(bells.count(), before);
        }
        QVERIFY2(answeredInTime, "the program never answered a key within a second");
        p.settle();
        for (int i = 0; i < 4; ++i)
            p.tick();
        QCOMPARE(p.controller.status(), SessionStatus::Idle);
        p.controller.terminate();
    }

    void progressMeansWorkingWhileItLasts()
    {
        Program p("w() { " + waitFor + "; }\n"
                  "printf '\\033]9;4;3\\007'; echo 'Proceed? (y/n)'; w a; printf '\\033]9;4;1;50\\007'; w b;"
                  " printf '\\033]9;4;0\\007'; sleep 30\n");
        QSignalSpy progress(&p.controller, &TerminalSessionController::progressChanged);
        p.start();
        QTRY_VERIFY_WITH_TIMEOUT(p.shows(QStringLiteral("Proceed? (y/n)")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(p.controller.progressBusy(), 30000);
        // Quiet screen and a question on it: the program said it is busy.
        p.settle();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(p.tick(), SessionStatus::Working);
        p.step(QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(p.controller.progressPercent(), 50, 30000);
        QCOMPARE(p.tick(), SessionStatus::Working);
        // Done: the screen rules again, and the question still on it counts.
        p.step(QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.controller.progressBusy(), 30000);
        QCOMPARE(p.tick(), SessionStatus::AwaitingInput);
        QCOMPARE(p.controller.waitText(), QStringLiteral("Proceed? (y/n)"));
        QCOMPARE(progress.count(), 3);
        p.controller.terminate();
    }

    void focusReportsReachHiddenPanes()
    {
        // Two tiles side by side in one window, then one session shown alone, then the
        // window inactive: each program hears where the keyboard is.
        const QByteArray script = "printf '\\033[?1004h'; stty -echo -icanon; cat -v\n";
        Program a(script), b(script);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(a.view());
        layout->addWidget(b.view());
        window.resize(900, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        a.view()->setFocus();
        QTRY_VERIFY(a.view()->hasFocus());
        a.start();
        b.start();
        // Turned on: the focused one hears "focus in", the other "focus out", at once.
        QTRY_VERIFY_WITH_TIMEOUT(a.shows(QStringLiteral("^[[I")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(b.shows(QStringLiteral("^[[O")), 30000);
        QVERIFY(!a.shows(QStringLiteral("^[[O")));
        QVERIFY(!b.shows(QStringLiteral("^[[I")));

        // Another tile focused.
        b.view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(a.shows(QStringLiteral("^[[I^[[O")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(b.shows(QStringLiteral("^[[O^[[I")), 30000);

        // Another session shown alone: the one hidden hears "focus out".
        b.view()->hide();
        a.view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(b.shows(QStringLiteral("^[[O^[[I^[[O")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(a.shows(QStringLiteral("^[[I^[[O^[[I")), 30000);

        // The window inactive: the focused one hears "focus out" too, and "in" on return.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(a.shows(QStringLiteral("^[[I^[[O^[[I^[[O")), 30000);
        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(a.shows(QStringLiteral("^[[I^[[O^[[I^[[O^[[I")), 30000);
        a.controller.terminate();
        b.controller.terminate();
        layout->removeWidget(a.view());
        layout->removeWidget(b.view());
        a.view()->setParent(nullptr);
        b.view()->setParent(nullptr);
    }
};

QTEST_MAIN(TestProgramWord)
#include "tst_programword.moc"
