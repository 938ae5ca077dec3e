// The window's session commands: where they sit in the Window menu and which keys they
// answer to, the waiting queue command, stepping through the list, and the broadcast sheet
// typing into real shells only after 送信.
#include "AppFixture.h"

#include "AttentionCenter.h"
#include "BroadcastSheet.h"
#include "SessionCommands.h"
#include "StatusClock.h"
#include "TerminalSessionController.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Drives the session commands and the broadcast sheet against an opened window with real sessions
// behind it. Setup fills the store, opens the window, puts an attention center on it and builds
// the commands from both; window tests make their own, so selection and statuses never carry over.
// Effects are read back from the window's selection, the focus widget, or files that the shells
// write in their own directories. The last two slots check static text functions and need no
// window.
class TestSessionCommands : public QObject
{
    Q_OBJECT

    struct Setup
    {
        // Declared first so that it is destroyed last: center and commands are built from its
        // store, registry and window, and go before it.
        WindowFixture f;
        std::unique_ptr<AttentionCenter> center;
        std::unique_ptr<SessionCommands> commands;
        QList<Session> sessions;
        QTemporaryDir dirs;

        explicit Setup(int n)
        {
            for (int i = 0; i < n; ++i) {
                const QString dir = dirs.filePath(QStringLiteral("s%1").arg(i));
                QDir().mkpath(dir);
                f.store.add(Session::create(QStringLiteral("s%1").arg(i), SessionColor::Blue, dir, QString()));
            }
            // Taken once, after the adds: a copy in which sessions[i] is the one titled "s" plus
            // i.
            sessions = f.store.sessions();
            ContentView &window = f.open();
            // The lambda holds the window's pointer by value, as it has to work after this
            // constructor has returned.
            center = std::make_unique<AttentionCenter>(
                f.store, f.registry, f.defaults, [w = &window] { return QList<ContentView *>{w}; },
                std::make_unique<NotificationClient>(QString()), StatusClock::system());
            center->watchWindow(&window);
            commands = std::make_unique<SessionCommands>(window, *center);
        }
        std::optional<QUuid> selection() const { return f.window->windowState().selection(); }
    };

private slots:
    void initTestCase() { WindowFixture::useQuietShell(); }

    void menuAndKeys()
    {
        Setup s(3);
        QMenu menu;
        s.commands->addTo(&menu);
        QStringList texts;
        // Top level only: the nine numbered actions are not among these entries.
        for (QAction *a : menu.actions())
            if (!a->isSeparator())
                texts << a->text();
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(texts, (QStringList{QStringLiteral("次の入力待ちへ"), QStringLiteral("前のセッション"),
                                     QStringLiteral("次のセッション"), QStringLiteral("セッションを選択"),
                                     QStringLiteral("タイル表示"), QStringLiteral("全セッションに送信…"),
                                     QStringLiteral("デスクトップ通知")}));
#ifndef Q_OS_MACOS
        QCOMPARE(s.commands->nextWaitingAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+J")));
#endif
        QCOMPARE(s.commands->previousAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+PgUp")));
        QCOMPARE(s.commands->nextAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+PgDown")));
        QCOMPARE(s.commands->tileModeAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
        // Indexes count from 0 and keys from 1: index 0 is Ctrl+Shift+1, index 8 is Ctrl+Shift+9.
        // With three sessions only indexes 0 to 2 are enabled.
        for (int i = 0; i < 9; ++i) {
            QAction *a = s.commands->sessionActions().at(i);
            QCOMPARE(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(i + 1)));
            QCOMPARE(a->isEnabled(), i < 3);
        }
        QCOMPARE(s.commands->sessionActions().at(1)->text(), QStringLiteral("2  s1"));
        // Nobody waits: the queue command is off until someone does.
        QVERIFY(!s.commands->nextWaitingAction()->isEnabled());
        s.f.registry.controller(s.sessions[2])->setStatus(SessionStatus::AwaitingInput);
        // No events are processed in between, so the action has to be right as soon as setStatus
        // returns.
        QVERIFY(s.commands->nextWaitingAction()->isEnabled());
        s.commands->tileModeAction()->trigger();
        // The text names the mode the next trigger leads to, not the current one.
        QCOMPARE(s.commands->tileModeAction()->text(), QStringLiteral("シングル表示"));
    }

    void queueStepsAndNumbers()
    {
        Setup s(3);
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[0].id));
        // Stepping wraps at both ends: -1 from s0 lands on s2, and +1 from there is s0 again.
        s.commands->step(-1);
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[2].id));
        s.commands->step(1);
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[0].id));
        s.commands->goToIndex(1);
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[1].id));
        // Past the end of three sessions: the call is ignored and s1 stays selected.
        s.commands->goToIndex(7);
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[1].id));

        // s2 waits first, then s0: the command goes to s2, then s0, then round again.
        s.f.registry.controller(s.sessions[2])->setStatus(SessionStatus::AwaitingInput);
        // Puts the two waits at different times, so which began first is not in doubt.
        QTest::qWait(5);
        s.f.registry.controller(s.sessions[0])->setStatus(SessionStatus::AwaitingInput);
        s.commands->goToNextWaiting();
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[2].id));
        // The selected session's terminal gets the keyboard once the window shows it.
        LocalProcessTerminalView *terminal = s.f.registry.existingController(s.sessions[2].id)->terminalView();
        QVERIFY(QTest::qWaitFor([&] { return s.f.window->focusWidget() == terminal; }, 5000));
        s.commands->goToNextWaiting();
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[0].id));
        // Both still wait, since visiting a session does not answer it; hence the round starts
        // over at s2.
        s.commands->goToNextWaiting();
        QCOMPARE(s.selection(), std::optional<QUuid>(s.sessions[2].id));
    }

    void broadcastTypesIntoTickedRunningSessionsOnly()
    {
        Setup s(3);
        // s0 and s1 run; s2 has never been shown.
        for (int i = 0; i < 2; ++i) {
            TerminalSessionController *c = s.f.registry.controller(s.sessions[i]);
            c->setHasStarted(true);
            c->start();
        }
        BroadcastSheet *sheet = BroadcastSheet::present(*s.f.window);
        QCOMPARE(sheet->listedSessions().size(), 2);
        QCOMPARE(sheet->ticked(), (QList<bool>{true, true}));
        QCOMPARE(sheet->sessionList()->item(0)->text(), QStringLiteral("s0"));
        // Nothing to send yet.
        QVERIFY(!sheet->sendButton()->isEnabled());
        // \x03 is Ctrl+C. Reaching the shell it would cancel the typed line, so the file appears
        // only if the sheet drops it.
        sheet->textField()->setText(QStringLiteral("pwd > sent\x03"));
        QVERIFY(sheet->sendButton()->isEnabled());
        sheet->sessionList()->item(1)->setCheckState(Qt::Unchecked);
        // Time for a shell to act, had typing in the field or unticking a row sent anything.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(s.sessions[0].workingDirectory + QStringLiteral("/sent")));
        sheet->sendButton()->click();
        QFile out(s.sessions[0].workingDirectory + QStringLiteral("/sent"));
        // The shell creates the file before pwd writes to it, so existence alone could give an
        // empty read.
        QVERIFY(QTest::qWaitFor([&] { return out.exists() && out.size() > 0; }, 15000));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(out.readAll()).trimmed(), s.sessions[0].workingDirectory);
        // An absent file proves something only once s1's shell has had time to make it.
        QTest::qWait(500);
        QVERIFY(!QFile::exists(s.sessions[1].workingDirectory + QStringLiteral("/sent")));
        // The keyboard is back on the selected session's terminal.
        LocalProcessTerminalView *selected = s.f.registry.existingController(s.sessions[0].id)->terminalView();
        QVERIFY(QTest::qWaitFor([&] { return s.f.window->focusWidget() == selected; }, 5000));

        // Cancel sends nothing.
        sheet = BroadcastSheet::present(*s.f.window);
        sheet->textField()->setText(QStringLiteral("pwd > cancelled"));
        sheet->cancelButton()->click();
        QTest::qWait(800);
        QVERIFY(!QFile::exists(s.sessions[0].workingDirectory + QStringLiteral("/cancelled")));
        QVERIFY(!QFile::exists(s.sessions[1].workingDirectory + QStringLiteral("/cancelled")));
    }

    void bytesToSend()
    {
        // Only the control characters go, tab included; what followed the escape stays as plain
        // text, "[2J".
        QCOMPARE(BroadcastSheet::bytesToSend(QStringLiteral("ls\x03\x1b[2J\x7f\ttab")), QByteArray("ls[2Jtab"));
        QCOMPARE(BroadcastSheet::bytesToSend(QStringLiteral("日本語")), QStringLiteral("日本語").toUtf8());
        QVERIFY(BroadcastSheet::bytesToSend(QStringLiteral("\r\n")).isEmpty());
    }

    void menuText()
    {
        // A single & would mark a mnemonic in a menu, and a tab would set off the rest as shortcut
        // text.
        QCOMPARE(SessionCommands::menuText(QStringLiteral("R&D\tx")), QStringLiteral("R&&D x"));
        const QString long_ = SessionCommands::menuText(QString(100, QLatin1Char('a')));
        // The limit counts the ellipsis: 39 letters and U+2026.
        QCOMPARE(long_.size(), 40);
        QVERIFY(long_.endsWith(QChar(0x2026)));
    }
};

QTEST_MAIN(TestSessionCommands)
#include "tst_sessioncommands.moc"
