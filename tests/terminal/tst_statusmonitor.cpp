// The activity status monitor: the screen tail, the prompt patterns and every transition,
// first on screens written directly, then against real programs.
#include "RuntimeTestSupport.h"
#include "TerminalScreen.h"
#include "TerminalSessionController.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace RuntimeTest;

Q_DECLARE_METATYPE(SessionStatus)

namespace {

// A controller whose screen is written by the test and whose ticks are driven by hand.
struct Monitor
{
    TerminalSessionController controller{
        Session::create(QStringLiteral("m"), SessionColor::Red, QStringLiteral("/"), QString())};
    QSignalSpy statusSpy{&controller, &TerminalSessionController::statusChanged};

    // Output starts on the bottom row, where the monitor looks.
    Monitor()
    {
        controller.setIsAlive(true);
        write(QStringLiteral("\x1b[99;1H"));
        statusSpy.clear();
    }

    // One tick; true when it assigned the status.
    bool tick()
    {
        const qsizetype before = statusSpy.count();
        controller.pollStatus();
        return statusSpy.count() > before;
    }
    void write(const QString &text) { controller.terminalView()->feed(text); }
    SessionStatus status() const { return controller.status(); }
};

// The bottom twelve rows from the cells one by one: a cell jumped over reads as a blank when
// written cells follow it, the right half of a wide character as nothing.
QString cellText(const LocalProcessTerminalView &view)
{
    QString text;
    for (int row = view.rows() - 12; row < view.rows(); ++row) {
        QString line, blanks;
        for (int column = 0; column < view.columns(); ++column) {
            const std::optional<QString> ch = view.characterAt(column, row);
            if (ch) {
                line += blanks + *ch;
                blanks.clear();
            } else if (!view.lockedScreen()->cell(column, row).isWideTail()) {
                blanks += QLatin1Char(' ');
            }
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

class TestStatusMonitor : public QObject
{
    Q_OBJECT

private slots:
    void promptPatterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("question") << "Do you want to proceed?" << true;
        QTest::newRow("numbered Yes") << "  \u276F 1. Yes\n    2. No" << true;
        QTest::newRow("numbered yes") << "\u276F 1. yes, allow" << true;
        QTest::newRow("boxed menu") << "\u2502 \u276F 1. Allow once \u2502" << true;
        QTest::newRow("(y/n)") << "Continue? (y/n) " << true;
        QTest::newRow("[y/N]") << "Overwrite? [y/N]" << true;
        QTest::newRow("[Y/n]") << "Install? [Y/n]" << true;
        QTest::newRow("capitalised question") << "Do You Want To proceed?" << false;
        QTest::newRow("other marker") << "> 1. Yes" << false;
        QTest::newRow("no space after the marker") << "\u276F1. Yes" << false;
        QTest::newRow("upper-case (Y/N)") << "(Y/N)" << false;
        QTest::newRow("[y/n] in lower case") << "[y/n]" << false;
        QTest::newRow("box without space") << "\u2502\u276F 1." << false;
        QTest::newRow("broken across rows") << "(y/\nn)" << false;
        QTest::newRow("plain output") << "$ ls\nREADME.md\n" << false;
        QTest::newRow("empty") << "" << false;
    }

    void promptPatterns()
    {
        QFETCH(QString, text);
        QFETCH(bool, prompt);
        QCOMPARE(TerminalSessionController::looksLikeInputPrompt(text), prompt);
    }

    void screenTailTakesTheBottomRows()
    {
        Monitor m;
        LocalProcessTerminalView *view = m.controller.terminalView();
        const int rows = view->rows();
        QVERIFY(rows > 12);
        for (int i = 0; i < rows; ++i)
            m.write(QStringLiteral("\x1b[%1;1Hrow%2").arg(i + 1).arg(i));
        const QString tail = m.controller.screenTail(12);
        QCOMPARE(tail.count(QLatin1Char('\n')), 12);
        QVERIFY(tail.endsWith(QStringLiteral("row%1\n").arg(rows - 1)));
        QVERIFY(tail.startsWith(QStringLiteral("row%1").arg(rows - 12)));
        QVERIFY(!tail.contains(QStringLiteral("row%1\n").arg(rows - 13)));
        // Empty cells add nothing: a row holding only "rowN" is exactly that text.
        QCOMPARE(tail.split(QLatin1Char('\n')).at(0), QStringLiteral("row%1").arg(rows - 12));
        // More lines than the screen has: every row.
        QCOMPARE(m.controller.screenTail(100).count(QLatin1Char('\n')), rows);
    }

    void screenTailIsTheCellsCharacters()
    {
        // Wide characters, clusters of several code points, characters beyond the BMP, empty
        // cells in the middle of a row: the tail holds each cell's character, in order.
        Monitor m;
        m.write(QStringLiteral("日本語 e\u0301 👨\u200D👩\u200D👧 🇯🇵 𠮷\x1b[10Cend\r\n"
                               "\x1b[31mred\x1b[0m \u2502 \u276F 1. Yes"));
        const LocalProcessTerminalView *view = m.controller.terminalView();
        QString expected = cellText(*view);
        QCOMPARE(m.controller.screenTail(12), expected);
        // The ten cells jumped over read as blanks.
        QVERIFY(expected.contains(QStringLiteral("日本語 e\u0301 👨\u200D👩\u200D👧 🇯🇵 𠮷          end\n")));
        QVERIFY(TerminalSessionController::looksLikeInputPrompt(expected));

        // A tail made only of clusters is longer than two units a cell.
        for (int row = 0; row < 12; ++row)
            m.write(QStringLiteral("\r\n") + QStringLiteral("e\u0301\u0302").repeated(view->columns()));
        expected = cellText(*view);
        QVERIFY2(expected.size() > 12 * (2 * view->columns() + 1), qPrintable(expected.right(200)));
        QCOMPARE(m.controller.screenTail(12), expected);
    }

    void questionNearTheTopOfAnEmptyScreenCounts()
    {
        // A new session: a few lines at the top of a tall terminal, the rest still blank.
        TerminalSessionController controller(
            Session::create(QStringLiteral("t"), SessionColor::Blue, QStringLiteral("/"), QString()));
        controller.setIsAlive(true);
        LocalProcessTerminalView *view = controller.terminalView();
        QVERIFY(view->rows() > 14);
        view->feed(QStringLiteral("$ ./deploy\r\nDo you want to proceed?\r\n\u276F 1. Yes\r\n  2. No\r\n"));
        const QString tail = controller.screenTail(12);
        QCOMPARE(tail.count(QLatin1Char('\n')), 12);
        QVERIFY(tail.startsWith(QStringLiteral("$ ./deploy\n")));
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::AwaitingInput);

        // Once output fills the screen the rows are the bottom ones again.
        for (int i = 0; i < view->rows(); ++i)
            view->feed(QStringLiteral("line %1\r\n").arg(i));
        QVERIFY(!TerminalSessionController::looksLikeInputPrompt(controller.screenTail(12)));
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::Working);
    }

    void shortTerminalUsesAllItsRows()
    {
        Monitor m;
        VelmoraTerminalView *view = m.controller.terminalView();
        view->show();
        view->resize(view->sizeForGrid(40, 5));
        QTRY_COMPARE(view->rows(), 5);
        const int rows = view->rows();
        m.write(QStringLiteral("\x1b[1;1HOverwrite? [y/N]"));
        const QString tail = m.controller.screenTail(12);
        QCOMPARE(tail.count(QLatin1Char('\n')), rows);
        QVERIFY(tail.startsWith(QStringLiteral("Overwrite? [y/N]")));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
    }

    void workingThenIdleOnTheFourthQuietTick()
    {
        Monitor m;
        m.write(QStringLiteral("building...\r\n"));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Working);
        QCOMPARE(m.controller.quietTicks(), 0);
        QVERIFY(m.controller.lastSnapshotHash() != 0);

        // A screen that keeps changing is assigned working at every tick.
        m.write(QStringLiteral("step 2\r\n"));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Working);

        for (int quiet = 1; quiet <= 3; ++quiet) {
            QVERIFY(!m.tick());
            QCOMPARE(m.controller.quietTicks(), quiet);
            QCOMPARE(m.status(), SessionStatus::Working);
        }
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Idle);
        // Counting goes on; idle is not assigned again.
        for (int quiet = 5; quiet <= 8; ++quiet) {
            QVERIFY(!m.tick());
            QCOMPARE(m.controller.quietTicks(), quiet);
        }
        QCOMPARE(m.status(), SessionStatus::Idle);

        // Only a change leaves idle.
        m.write(QStringLiteral("more\r\n"));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Working);
        QCOMPARE(m.controller.quietTicks(), 0);
    }

    void promptAwaitsInputUntilTheTailChanges()
    {
        Monitor m;
        m.write(QStringLiteral("Continue? (y/n) "));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        // An unchanged prompt never decays to idle.
        for (int i = 0; i < 10; ++i)
            QVERIFY(!m.tick());
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        QCOMPARE(m.controller.quietTicks(), 10);

        // Answering changes the screen; the question still in the tail keeps it awaiting.
        m.write(QStringLiteral("y\r\n"));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);

        // Once the question has scrolled above the bottom twelve rows it no longer counts.
        for (int i = 0; i < 12; ++i)
            m.write(QStringLiteral("line %1\r\n").arg(i));
        QVERIFY(!TerminalSessionController::looksLikeInputPrompt(m.controller.screenTail(12)));
        QVERIFY(TerminalSessionController::looksLikeInputPrompt(m.controller.screenTail(14)));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Working);
    }

    void unchangedTailKeepsOtherStates_data()
    {
        QTest::addColumn<SessionStatus>("state");
        QTest::newRow("starting") << SessionStatus::Starting;
        QTest::newRow("idle") << SessionStatus::Idle;
        QTest::newRow("awaiting input") << SessionStatus::AwaitingInput;
        QTest::newRow("terminated") << SessionStatus::Terminated;
    }

    void unchangedTailKeepsOtherStates()
    {
        QFETCH(SessionStatus, state);
        Monitor m;
        m.write(QStringLiteral("$ "));
        QVERIFY(m.tick());
        m.controller.setStatus(state);
        m.statusSpy.clear();
        for (int i = 0; i < 6; ++i)
            QVERIFY(!m.tick());
        QCOMPARE(m.status(), state);
    }

    void cursorMovesAloneAreNoChange()
    {
        Monitor m;
        m.write(QStringLiteral("$ prompt"));
        QVERIFY(m.tick());
        const qint64 hash = m.controller.lastSnapshotHash();
        // Cursor home, cursor forward, hide and show the cursor: no character changes.
        m.write(QStringLiteral("\x1b[H\x1b[5C\x1b[?25l\x1b[?25h"));
        QVERIFY(!m.tick());
        QCOMPARE(m.controller.lastSnapshotHash(), hash);
        QCOMPARE(m.controller.quietTicks(), 1);
    }

    void aResizeIsNoWork_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<SessionStatus>("settled");
        const QString wrapped = QString(150, QLatin1Char('x')) + QStringLiteral("\r\n");
        QTest::newRow("idle prompt under wrapped lines") << wrapped + QStringLiteral("$ ") << SessionStatus::Idle;
        QTest::newRow("a question") << wrapped + QStringLiteral("Overwrite? [y/N] ") << SessionStatus::AwaitingInput;
    }

    // Switching between one pane and tiles rewraps every shown screen, and full-screen
    // programs redraw theirs for the new size: the badge stays what it was.
    void aResizeIsNoWork()
    {
        QFETCH(QString, screen);
        QFETCH(SessionStatus, settled);
        Monitor m;
        VelmoraTerminalView *view = m.controller.terminalView();
        view->show();
        view->resize(view->sizeForGrid(80, 24));
        QTRY_COMPARE(view->columns(), 80);
        m.write(screen);
        m.tick();
        for (int i = 0; i < 6; ++i)
            m.tick();
        QCOMPARE(m.status(), settled);
        m.statusSpy.clear();

        view->resize(view->sizeForGrid(50, 24));
        QTRY_COMPARE(view->columns(), 50);
        const qint64 rewrapped = TerminalSessionController::snapshotHash(m.controller.screenTail(12));
        m.tick(); // the rewrapped screen
        QCOMPARE(m.controller.lastSnapshotHash(), rewrapped);
        m.write(QStringLiteral("\x1b[2J\x1b[H") + screen); // the program's redraw
        for (int i = 0; i < 7; ++i) {
            m.tick();
            QCOMPARE(m.status(), settled);
        }
        // A question read again is assigned again; work never is.
        for (const QList<QVariant> &assigned : std::as_const(m.statusSpy))
            QCOMPARE(assigned.at(0).value<SessionStatus>(), settled);

        // Output after that is work again.
        m.write(QStringLiteral("\x1b[2J\x1b[Hbuilding...\r\n"));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Working);

        // Typed into right after a resize: what the program writes then is news at once.
        m.write(QStringLiteral("\x1b[2J\x1b[H") + screen);
        for (int i = 0; i < 6; ++i)
            m.tick();
        QCOMPARE(m.status(), settled);
        view->resize(view->sizeForGrid(70, 24));
        QTRY_COMPARE(view->columns(), 70);
        QTest::keyClick(view, Qt::Key_Y);
        m.write(QStringLiteral("\x1b[2J\x1b[Hy\r\nwriting...\r\n"));
        m.tick();
        QCOMPARE(m.status(), SessionStatus::Working);
    }

    void deadSessionIsTerminatedAtEveryTick()
    {
        Monitor m;
        m.write(QStringLiteral("output"));
        QVERIFY(m.tick());
        m.controller.setIsAlive(false);
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Terminated);
        QVERIFY(m.tick());
        QCOMPARE(m.statusSpy.count(), 3);
        // The tail is not looked at once the session is dead.
        QCOMPARE(m.controller.quietTicks(), 0);
    }

    void timerTicksRunQueuedAndStopWithTheController()
    {
        Monitor m;
        m.controller.startStatusTimer();
        QTimer *first = m.controller.statusTimer();
        QVERIFY(first && first->isActive());
        QCOMPARE(first->interval(), TerminalSessionController::tickIntervalMs);
        // Starting again replaces the timer.
        QPointer<QTimer> old = first;
        m.controller.startStatusTimer();
        QVERIFY(old.isNull());
        m.write(QStringLiteral("hello"));
        QTRY_COMPARE_WITH_TIMEOUT(m.status(), SessionStatus::Working, 20000);

        // terminate() stops the timer; the status keeps its value until the exit arrives.
        m.controller.terminate();
        QVERIFY(!m.controller.statusTimer());
        m.statusSpy.clear();
        QTest::qWait(1200);
        QVERIFY(m.statusSpy.count() <= 1); // at most a tick that was already queued
        if (m.statusSpy.count() == 1)
            QCOMPARE(m.status(), SessionStatus::Terminated);
    }

    void programWordCountsFirst()
    {
        // A notification while the screen is quiet: awaiting input until the screen changes
        // after the user typed; the program's own redraws alone do not end it.
        Monitor m;
        QSignalSpy notes(&m.controller, &TerminalSessionController::notificationReceived);
        QSignalSpy bells(&m.controller, &TerminalSessionController::bellReceived);
        m.write(QStringLiteral("$ claude\r\n> "));
        QVERIFY(m.tick());
        QCOMPARE(m.status(), SessionStatus::Working);
        m.write(QStringLiteral("\x1b]777;notify;Claude Code;Claude is waiting for your input\x07"));
        QCOMPARE(notes.count(), 1);
        QCOMPARE(notes.at(0).at(1).toString(), QStringLiteral("Claude is waiting for your input"));
        m.tick();
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        QCOMPARE(m.controller.waitReason(), TerminalSessionController::WaitReason::Notification);
        QCOMPARE(m.controller.waitText(), QStringLiteral("Claude Code: Claude is waiting for your input"));
        m.write(QStringLiteral("\x1b" "7\x1b[1;70H12:01\x1b" "8"));
        m.tick();
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        for (int i = 0; i < 6; ++i)
            m.tick();
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        m.controller.noteUserInput();
        m.tick(); // typed, but nothing changed yet
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        m.write(QStringLiteral("hello"));
        m.tick();
        QVERIFY2(m.status() == SessionStatus::Working, qPrintable(m.controller.waitText() + "|" + m.controller.screenTail(12)));
        QCOMPARE(m.controller.waitReason(), TerminalSessionController::WaitReason::None);

        // A bare bell does the same; one right after the user's keystroke does not.
        m.write(QStringLiteral("\x07"));
        QCOMPARE(bells.count(), 0);
        for (int i = 0; i < 5; ++i)
            m.tick();
        QCOMPARE(m.status(), SessionStatus::Idle);

        // A busy progress report means working whatever the screen shows, a question too.
        m.write(QStringLiteral("\x1b]9;4;3\x07\r\nDo you want to see the log?"));
        QVERIFY(m.controller.progressBusy());
        for (int i = 0; i < 6; ++i)
            m.tick();
        QCOMPARE(m.status(), SessionStatus::Working);
        m.write(QStringLiteral("\x1b]9;4;0\x07"));
        QVERIFY(!m.controller.progressBusy());
        m.write(QStringLiteral("\r\n"));
        m.tick();
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        QCOMPARE(m.controller.waitReason(), TerminalSessionController::WaitReason::Prompt);
        QCOMPARE(m.controller.waitText(), QStringLiteral("Do you want to see the log?"));
    }

    void anyOfTheUsersInputEndsTheWait_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("key") << 0;
        QTest::newRow("mouse") << 1;
        QTest::newRow("composition") << 2;
        QTest::newRow("commit") << 3;
        QTest::newRow("program's own redraw") << 4;
    }

    void anyOfTheUsersInputEndsTheWait()
    {
        QFETCH(int, kind);
        Monitor m;
        m.write(QStringLiteral("> "));
        m.tick();
        m.write(QStringLiteral("\x1b]9;Waiting for you\x1b\\"));
        m.tick();
        QCOMPARE(m.status(), SessionStatus::AwaitingInput);
        VelmoraTerminalView *view = m.controller.terminalView();
        if (kind == 0) {
            QTest::keyClick(view, Qt::Key_A);
        } else if (kind == 1) {
            QTest::mouseClick(view, Qt::LeftButton);
        } else if (kind == 2) {
            QInputMethodEvent preedit(QStringLiteral("にほん"), {});
            QApplication::sendEvent(view, &preedit);
        } else if (kind == 3) {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("日本"));
            QApplication::sendEvent(view, &commit);
        }
        m.write(QStringLiteral("typed"));
        m.tick();
        QCOMPARE(m.status(), kind == 4 ? SessionStatus::AwaitingInput : SessionStatus::Working);
    }

    void realProgramWorksThenGoesIdle()
    {
        Sandbox sandbox;
        TerminalSessionController controller(Session::create(
            QStringLiteral("loop"), SessionColor::Blue, sandbox.home(),
            QStringLiteral("printf '\\033[99;1H'; PS1='READY> '; i=0; while [ ! -e \"$TMPDIR/stop\" ]; do i=$((i+1)); "
                           "echo tick $i; sleep 0.05; done; echo LOOP-DONE")));
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/sh")));
        controller.start();
        controller.statusTimer()->stop();
        VelmoraTerminalView *view = controller.terminalView();

        QTRY_VERIFY_WITH_TIMEOUT(screenShows(*view, QStringLiteral("tick 1")), 30000);
        for (int i = 0; i < 3; ++i) {
            const QString before = controller.screenTail(12);
            QTRY_VERIFY_WITH_TIMEOUT(controller.screenTail(12) != before, 30000);
            controller.pollStatus();
            QCOMPARE(controller.status(), SessionStatus::Working);
        }

        QVERIFY(writeExecutable(sandbox.file(QStringLiteral("stop")), ""));
        QTRY_VERIFY_WITH_TIMEOUT(controller.screenTail(12).endsWith(QStringLiteral("LOOP-DONE\nREADY> \n")), 30000);
        QTest::qWait(200);
        controller.pollStatus(); // the last change
        QCOMPARE(controller.status(), SessionStatus::Working);
        for (int quiet = 1; quiet <= 3; ++quiet) {
            controller.pollStatus();
            QCOMPARE(controller.status(), SessionStatus::Working);
        }
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::Idle);
        controller.terminate();
    }

    void realQuestionAwaitsInputAndTheAnswerWorks()
    {
        Sandbox sandbox;
        TerminalSessionController controller(Session::create(
            QStringLiteral("ask"), SessionColor::Blue, sandbox.home(),
            QStringLiteral("printf '\\033[99;1H'; PS1='READY> '; read -p \"Continue? (y/n) \" a; seq 1 15; echo answer=$a")));
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/bash")));
        controller.start();
        controller.statusTimer()->stop();
        VelmoraTerminalView *view = controller.terminalView();

        QTRY_VERIFY_WITH_TIMEOUT(controller.screenTail(12).contains(QStringLiteral("Continue? (y/n) ")), 30000);
        QTest::qWait(200);
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::AwaitingInput);
        for (int i = 0; i < 6; ++i)
            controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::AwaitingInput);

        view->send(QStringLiteral("y\r"));
        QTRY_VERIFY_WITH_TIMEOUT(controller.screenTail(12).contains(QStringLiteral("answer=y\nREADY> ")), 30000);
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::Working);
        controller.terminate();
    }

    void realPromptInAShortTerminal()
    {
        Sandbox sandbox;
        TerminalSessionController controller(Session::create(
            QStringLiteral("short"), SessionColor::Blue, sandbox.home(),
            QStringLiteral("clear; read -p 'Overwrite? [y/N] ' a")));
        VelmoraTerminalView *view = controller.terminalView();
        view->show();
        view->resize(view->sizeForGrid(60, 4));
        QTRY_COMPARE(view->rows(), 4);
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/bash")));
        controller.start();
        controller.statusTimer()->stop();
        QTRY_VERIFY_WITH_TIMEOUT(controller.screenTail(12).contains(QStringLiteral("Overwrite? [y/N] ")), 30000);
        QCOMPARE(controller.screenTail(12).count(QLatin1Char('\n')), view->rows());
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::AwaitingInput);
        controller.terminate();
    }
};

QTEST_MAIN(TestStatusMonitor)
#include "tst_statusmonitor.moc"
