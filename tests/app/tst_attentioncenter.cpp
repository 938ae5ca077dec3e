// The attention centre over a real bus with a recording notification service, a real
// window and real controllers on a made-up clock: what is sent and when, what is taken
// down, where a click leads, the title's count and the waiting queue.
#include "AppFixture.h"

#include "AttentionCenter.h"
#include "FakeNotificationService.h"
#include "PrivateBus.h"
#include "SessionStatusTimeline.h"
#include "StatusClock.h"
#include "test_deadline.h"
#include "TerminalSessionController.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>

#include "PaneHeaderView.h"
#include "SessionDetailView.h"
#include "SessionPaneView.h"
#include "StatusBadge.h"

namespace {

// Time that moves only when a test changes ms, so waits of a minute cost nothing and thresholds
// are hit exactly.
class FakeClock : public StatusClock
{
public:
    // Wall time is start plus ms, so a fresh clock reads 12:04:01, and a further 60000 ms makes it
    // 12:05:01.
    qint64 ms = 1000;
    QDateTime start{QDate(2026, 12, 20), QTime(12, 4)};
    qint64 nowMs() const override { return ms; }
    QDateTime wallNow() const override { return start.addMSecs(ms); }
};

} // namespace

class TestAttentionCenter : public QObject
{
    Q_OBJECT

    struct Setup
    {
        // Members are destroyed in reverse order: the centre goes first, before the clock, window,
        // store, registry, service and bus it was built on.
        PrivateBus bus;
        FakeNotificationService service;
        WindowFixture f;
        FakeClock clock;
        std::unique_ptr<AttentionCenter> center;
        Session a = WindowFixture::session(QStringLiteral("api-server"), SessionColor::Blue);
        Session b = WindowFixture::session(QStringLiteral("web"), SessionColor::Green);
        Session c = WindowFixture::session(QStringLiteral("docs"), SessionColor::Pink);

        TerminalSessionController *controller(const Session &s) { return f.registry.controller(s); }
    };

    // Builds the whole chain: bus, service, three stored sessions, a window with the first one
    // selected, then the centre. Failures end the run with qFatal, because QVERIFY returns without
    // a value and cannot be used in a function that returns one.
    static std::unique_ptr<Setup> setUp()
    {
        auto s = std::make_unique<Setup>();
        if (!s->bus.start())
            qFatal("%s", qPrintable(s->bus.error()));
        // A new name for each setup, svc-1, svc-2 and so on, so setups within one process do not
        // share one.
        static int n = 0;
        if (!s->service.registerOn(s->bus.address(), QStringLiteral("svc-%1").arg(++n)))
            qFatal("no service");
        for (const Session &each : {s->a, s->b, s->c})
            s->f.store.add(each);
        ContentView &window = s->f.open();
        window.windowState().setSelection(s->a.id);
        s->center = std::make_unique<AttentionCenter>(
            s->f.store, s->f.registry, s->f.defaults, [w = &window] { return QList<ContentView *>{w}; },
            std::make_unique<NotificationClient>(s->bus.address()), s->clock);
        s->center->watchWindow(&window);
        QSignalSpy ready(&s->center->client(), &NotificationClient::connectionReady);
        // Returning only once the client is connected keeps a test's first status change from
        // racing the connection.
        if (!ready.wait(10000))
            qFatal("no bus connection");
        return s;
    }

    // Runs the event loop until at least this many calls are recorded, for up to ten seconds. More
    // calls satisfy it too, so a test that means an exact number compares the size afterwards.
    static bool waitForCalls(const FakeNotificationService &service, int count)
    {
        return QTest::qWaitFor([&] { return service.notifies.size() >= count; }, 10000);
    }

private slots:
    // The fixture's constructor does this as well, but only after its members are built; here the
    // environment is set before the first registry exists.
    void initTestCase() { WindowFixture::useQuietShell(); }

    void aWaitIsNotifiedAndTakenDownWhenAnswered()
    {
        auto s = setUp();
        TerminalSessionController *web = s->controller(s->b);
        // The notification's reason is taken from the terminal's text: the expected body holds the
        // question alone, without the characters framing it or the option below.
        web->terminalView()->feed(QByteArray("\xe2\x94\x82 Do you want to proceed?   \xe2\x94\x82\r\n\xe2\x94\x82 \xe2\x9d\xaf 1. Yes\r\n"));
        web->setStatus(SessionStatus::Working);
        s->clock.ms += 5000;
        web->setStatus(SessionStatus::AwaitingInput);
        QVERIFY(waitForCalls(s->service, 1));
        const FakeNotificationService::Call call = s->service.notifies.first();
        // U+2068 and U+2069 isolate the text's direction, so a right-to-left title cannot reorder
        // the words around it.
        QCOMPARE(call.summary, QStringLiteral("\u2068web\u2069（グリーン）: 入力待ちです"));
        QCOMPARE(call.body, QStringLiteral("\u2068Do you want to proceed?\u2069"));
        // In the desktop notification standard 2 is critical; finished work goes out with 1,
        // normal.
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(s->center->waitingCount(), 1);
        // The count covers all waiting sessions, while the name is that of the selected one.
        QCOMPARE(s->f.window->windowTitle(), QStringLiteral("(1) api-server"));
        // The badge's tooltip says since when and why.
        QCOMPARE(SessionStatusTimeline::of(web)->toolTip(),
                 QStringLiteral("入力待ち · 12:04 から · 「Do you want to proceed?」"));

        // A repeated assignment of the same status sends nothing more.
        web->setStatus(SessionStatus::AwaitingInput);
        // The service records a call before its reply reaches the client, so the test waits until
        // the client counts the notification as shown before answering.
        QVERIFY(QTest::qWaitFor([&] { return s->center->client().isShown(s->center->shownHandle(s->b.id)); }, 5000));
        web->setStatus(SessionStatus::Working);
        QVERIFY(QTest::qWaitFor([&] { return s->service.closes.size() == 1; }, 5000));
        QCOMPARE(s->service.closes.first(), call.id);
        // Still one, which also covers the repeated assignment above.
        QCOMPARE(s->service.notifies.size(), 1);
        QCOMPARE(s->f.window->windowTitle(), QStringLiteral("api-server"));
    }

    void theProgramsOwnNotificationsAreShownTheSameWay()
    {
        auto s = setUp();
        TerminalSessionController *web = s->controller(s->b);
        TerminalSessionController *docs = s->controller(s->c);
        // Two escape sequences: OSC 9 carries just a text and ends here with BEL, while OSC 777
        // carries a title and a body and ends with ST.
        web->terminalView()->feed(QByteArray("\x1b]9;Claude needs your <b>permission</b>\x07"));
        docs->terminalView()->feed(QByteArray("\x1b]777;notify;Build;finished in 3 s\x1b\\"));
        QVERIFY(waitForCalls(s->service, 2));
        // Keyed by summary, so the test does not depend on which session's call arrives first.
        QHash<QString, QString> bodies;
        for (const FakeNotificationService::Call &call : std::as_const(s->service.notifies))
            bodies.insert(call.summary, call.body);
        // Markup in the body is escaped, since a notification server may interpret tags there.
        QCOMPARE(bodies.value(QStringLiteral("\u2068web\u2069（グリーン）")),
                 QStringLiteral("\u2068Claude needs your &lt;b&gt;permission&lt;/b&gt;\u2069"));
        QCOMPARE(bodies.value(QStringLiteral("\u2068docs\u2069（ピンク）: \u2068Build\u2069")),
                 QStringLiteral("\u2068finished in 3 s\u2069"));
        // The focused pane's program is not echoed back at the user.
        s->f.window->activateWindow();
        // Focus only counts in an active window; where the platform activates none, just this last
        // part is left out.
        if (QTest::qWaitForWindowActive(s->f.window.get())) {
            s->controller(s->a)->terminalView()->feed(QByteArray("\x1b]9;seen already\x07"));
            // Nothing signals that a notification was not sent, so the test gives a wrong one half
            // a second to arrive.
            QTest::qWait(500);
            QCOMPARE(s->service.notifies.size(), 2);
        }
    }

    void thePaneBadgeTellsSinceWhenAndWhyAsPlainText()
    {
        auto s = setUp();
        QTRY_VERIFY(s->f.window->singleView() != nullptr);
        TerminalSessionController *api = s->controller(s->a);
        api->terminalView()->feed(QByteArray("<b>Do you want to</b> go on? (y/n) "));
        // Moves the clock from 12:04:01 to 12:05:01, hence the 12:05 in the tooltip.
        s->clock.ms += 60000;
        api->setStatus(SessionStatus::AwaitingInput);
        QWidget *badge = s->f.window->singleView()->pane()->header()->badge();
        // Sending the help event directly shows the tooltip without a real pointer or the hover
        // delay.
        QHelpEvent help(QEvent::ToolTip, badge->rect().center(), badge->mapToGlobal(badge->rect().center()));
        QApplication::sendEvent(badge, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The shell's prompt may stand before the question on the same line.
        const QString tip = QToolTip::text();
        QVERIFY2(tip.contains(QStringLiteral("入力待ち · 12:05 から · 「")), qPrintable(tip));
        // QToolTip renders text that looks like HTML as rich text, so terminal output has to be
        // escaped to appear as typed.
        QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;Do you want to&lt;/b&gt; go on? (y/n)」")), qPrintable(tip));
    }

    void finishedAfterThirtySecondsOfWork()
    {
        auto s = setUp();
        TerminalSessionController *docs = s->controller(s->c);
        docs->setStatus(SessionStatus::Working);
        // Twelve seconds of work is under the threshold, so this first spell must end silently.
        s->clock.ms += 12000;
        docs->setStatus(SessionStatus::Idle);
        docs->setStatus(SessionStatus::Working);
        // Work is timed per spell: 95 seconds is over thirty and is reported in whole minutes, as
        // 1分.
        s->clock.ms += 95000;
        docs->setStatus(SessionStatus::Idle);
        QVERIFY(waitForCalls(s->service, 1));
        QTest::qWait(200);
        QCOMPARE(s->service.notifies.size(), 1);
        QCOMPARE(s->service.notifies.first().summary, QStringLiteral("\u2068docs\u2069（ピンク）: 完了しました"));
        QCOMPARE(s->service.notifies.first().body, QStringLiteral("実行時間 1分"));
        QCOMPARE(s->service.notifies.first().hints.value(QStringLiteral("urgency")).toInt(), 1);
    }

    void aClickTakesTheUserToTheSession()
    {
        auto s = setUp();
        TerminalSessionController *web = s->controller(s->b);
        web->setStatus(SessionStatus::AwaitingInput);
        QVERIFY(waitForCalls(s->service, 1));
        QVERIFY(QTest::qWaitFor([&] { return s->center->client().isShown(s->center->shownHandle(s->b.id)); }, 5000));
        QSignalSpy activated(s->center.get(), &AttentionCenter::activated);
        // The click travels from the service over the bus to the client and on to the centre, so
        // its effect is awaited through the activated signal.
        s->service.click(s->service.notifies.first().id);
        QVERIFY(activated.wait(5000));
        QCOMPARE(s->f.window->windowState().selection(), std::optional<QUuid>(s->b.id));
        // focusWidget is the window's own record of its focus child, so this holds even if the
        // platform never activates the window.
        QVERIFY(QTest::qWaitFor([&] { return s->f.window->focusWidget() == web->terminalView(); }, 5000));
    }

    void onceIn30SecondsThenWhatStillHolds()
    {
        auto s = setUp();
        TerminalSessionController *web = s->controller(s->b);
        web->setStatus(SessionStatus::AwaitingInput);
        QVERIFY(waitForCalls(s->service, 1));
        // 3 s and then 7 s put the second wait 10 s after the first notification, inside the
        // thirty, so it is held back.
        s->clock.ms += 3000;
        web->setStatus(SessionStatus::Working);
        s->clock.ms += 7000;
        web->setStatus(SessionStatus::AwaitingInput);
        QTest::qWait(300);
        QCOMPARE(s->service.notifies.size(), 1);
        // Now exactly 30 s have passed and the session still waits, so the held notification goes
        // out. The tick is called by hand because moving the fake clock fires no timer.
        s->clock.ms += 20000;
        s->center->tick();
        QVERIFY(waitForCalls(s->service, 2));
    }

    void theFocusedPaneIsLeftAlone()
    {
        auto s = setUp();
        s->f.window->activateWindow();
        if (!QTest::qWaitForWindowActive(s->f.window.get()))
            QSKIP("the platform activates no window");
        TerminalSessionController *api = s->controller(s->a);
        // The shown session runs a real shell: once it has started and gone quiet, its own
        // status no longer changes under the one set here.
        QVERIFY(QTest::qWaitFor([&] { return api->status() == SessionStatus::Idle; }, testMs(30000)));
        api->setStatus(SessionStatus::AwaitingInput);
        QTest::qWait(300);
        QVERIFY(s->service.notifies.isEmpty());
        // Still counted and queued: it waits all the same.
        QCOMPARE(s->center->waitingCount(), 1);

        // Another session waits, then the user selects it: its notification goes.
        TerminalSessionController *web = s->controller(s->b);
        web->setStatus(SessionStatus::AwaitingInput);
        QVERIFY(waitForCalls(s->service, 1));
        QVERIFY(QTest::qWaitFor([&] { return s->center->client().isShown(s->center->shownHandle(s->b.id)); }, 5000));
        // Selecting the session is enough to take its notification down; its status is still
        // AwaitingInput.
        s->f.window->windowState().setSelection(s->b.id);
        QVERIFY(QTest::qWaitFor([&] { return s->service.closes.size() == 1; }, 5000));
    }

    void theMenuItemTurnsThemOffAndIsStored()
    {
        auto s = setUp();
        QAction *toggle = s->center->notificationsAction();
        QCOMPARE(toggle->text(), QStringLiteral("デスクトップ通知"));
        QVERIFY(toggle->isCheckable() && toggle->isChecked());
        toggle->trigger();
        QVERIFY(!s->center->notificationsEnabled());
        QCOMPARE(s->f.defaults.value(QStringLiteral("Velmora.notifications")).toBool(), false);
        s->controller(s->b)->setStatus(SessionStatus::AwaitingInput);
        QTest::qWait(300);
        QVERIFY(s->service.notifies.isEmpty());

        // A second UserDefaults on the same file shows that the choice was written out, not just
        // held in memory.
        UserDefaults reread(s->f.defaults.fileName());
        QCOMPARE(reread.value(QStringLiteral("Velmora.notifications")).toBool(), false);
        toggle->trigger();
        QVERIFY(s->center->notificationsEnabled());
    }

    void theQueueRunsOldestFirst()
    {
        auto s = setUp();
        TerminalSessionController *api = s->controller(s->a);
        TerminalSessionController *web = s->controller(s->b);
        TerminalSessionController *docs = s->controller(s->c);
        // With nobody waiting there is no next session.
        QVERIFY(!s->center->nextWaiting(std::nullopt));
        s->clock.ms = 1000;
        docs->setStatus(SessionStatus::AwaitingInput);
        s->clock.ms = 2000;
        api->setStatus(SessionStatus::AwaitingInput);
        web->setStatus(SessionStatus::AwaitingInput); // the same moment: list order decides
        QCOMPARE(s->center->waitingQueue(), (QList<QUuid>{s->c.id, s->a.id, s->b.id}));
        // With no current session the queue starts at its head; otherwise the one after the
        // current is given, and the last wraps round to the first.
        QCOMPARE(s->center->nextWaiting(std::nullopt), std::optional<QUuid>(s->c.id));
        QCOMPARE(s->center->nextWaiting(s->c.id), std::optional<QUuid>(s->a.id));
        QCOMPARE(s->center->nextWaiting(s->b.id), std::optional<QUuid>(s->c.id));
        // One answered leaves the queue; one waiting anew goes to its end.
        docs->setStatus(SessionStatus::Working);
        // The new wait starts at 9000, later than the 2000 of the other two, so docs moves from
        // first to last.
        s->clock.ms = 9000;
        docs->setStatus(SessionStatus::AwaitingInput);
        QCOMPARE(s->center->waitingQueue(), (QList<QUuid>{s->a.id, s->b.id, s->c.id}));
        QCOMPARE(s->f.window->windowTitle(), QStringLiteral("(3) api-server"));
    }

    void titlesWithMarkupGoOutAsText()
    {
        auto s = setUp();
        // The newline must become a space, while the tags and &amp; stay as typed: unlike the
        // body, the summary is not escaped.
        Session odd = WindowFixture::session(QStringLiteral("<b>bold</b> &amp;\nnext ") + QString(10000, QLatin1Char('x')),
                                             SessionColor::Red);
        s->f.store.add(odd);
        s->controller(odd)->setStatus(SessionStatus::AwaitingInput);
        QVERIFY(waitForCalls(s->service, 1));
        const QString summary = s->service.notifies.first().summary;
        QVERIFY2(summary.startsWith(QStringLiteral("\u2068<b>bold</b> &amp; next xxx")), qPrintable(summary));
        QVERIFY(summary.size() <= 200);
        // The title alone is shortened: the closing isolate, the colour and the reason survive
        // within the 200 characters.
        QVERIFY(summary.endsWith(QStringLiteral("…\u2069（レッド）: 入力待ちです")));
    }
};

QTEST_MAIN(TestAttentionCenter)
#include "tst_attentioncenter.moc"
