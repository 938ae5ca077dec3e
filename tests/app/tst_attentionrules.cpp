// The attention rules on a made-up clock: which status change notifies, for whom and how
// often, what is held for later and what is taken down.
#include "AttentionRules.h"

#include <QTest>

using Rules = AttentionRules;
using Kind = Rules::Kind;

namespace {

// Feeds the rules hand-built tracks, contexts and times in milliseconds, then checks both the
// returned outcome and what the call left in the track. The table test makes a single
// statusChanged() call per row; the later tests chain calls on one track, so each step depends on
// the times and flags left by the steps before it. No timer runs: held alerts come out only
// because tick() is called with a chosen time. The value -1 fills the expected column for rows
// that show nothing, which works as long as no Kind has that value.
constexpr int none = -1;

// A session counts as looked at only when it is selected and its window is active; in the table
// either one alone still notifies. enabled defaults to true, so only the cases about switched-off
// notifications name it.
Rules::Context context(bool selected, bool active, bool enabled = true)
{
    Rules::Context c;
    c.selected = selected;
    c.windowActive = active;
    c.enabled = enabled;
    return c;
}

} // namespace

class TestAttentionRules : public QObject
{
    Q_OBJECT

private slots:
    // status change × focus × window active × time since the last notification.
    void statusChange_data()
    {
        // Statuses and kinds travel as int and are cast back in statusChange(), so the expected
        // column can hold either a kind or none.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Rows write this and sinceLast with an LL suffix: QTest checks each value against its
        // column's type, and a plain int does not match qint64.
        QTest::addColumn<qint64>("lasted");     // ms spent in `from`
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("sinceLast");  // ms since the last notification, -1 never
        QTest::addColumn<bool>("shown");        // one is on screen
        QTest::addColumn<int>("expected");      // kind shown, or none
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("withdraw");

        const int W = int(SessionStatus::Working), I = int(SessionStatus::Idle),
                  A = int(SessionStatus::AwaitingInput), S = int(SessionStatus::Starting),
                  T = int(SessionStatus::Terminated);
        const int wait = int(Kind::AwaitingInput), done = int(Kind::Finished);
        //                                          from to lasted  sel    act    on     last    shown  expect held  withdraw
        QTest::newRow("waits, nobody looks")        << W << A << 5000LL << false << false << true << -1LL << false << wait << false << false;
        QTest::newRow("waits, selected, inactive")  << W << A << 5000LL << true << false << true << -1LL << false << wait << false << false;
        QTest::newRow("waits, other window active") << W << A << 5000LL << false << true << true << -1LL << false << wait << false << false;
        // Nothing is held either, so a wait that begins under the user's eyes does not surface
        // later.
        QTest::newRow("waits, focused pane")        << W << A << 5000LL << true << true << true << -1LL << false << none << false << false;
        QTest::newRow("waits, notifications off")   << W << A << 5000LL << false << false << false << -1LL << false << none << false << false;
        // 400 ms in the previous status is enough: the minimum duration applies to finished work,
        // not to a wait.
        QTest::newRow("waits from starting")        << S << A << 400LL << false << false << true << -1LL << false << wait << false << false;
        QTest::newRow("waits from idle")            << I << A << 9000LL << false << false << true << -1LL << false << wait << false << false;
        // Inside the 30 s after the last notification the wait is held, not lost.
        QTest::newRow("waits 10 s after the last")  << W << A << 5000LL << false << false << true << 10000LL << false << none << true << false;
        QTest::newRow("waits 29.9 s after")         << W << A << 5000LL << false << false << true << 29999LL << false << none << true << false;
        // The limit is inclusive: 30000 shows at once, while 29999 in the row above is still held.
        QTest::newRow("waits 30 s after the last")  << W << A << 5000LL << false << false << true << 30000LL << false << wait << false << false;
        // This 30 s is measured on the time spent working, not on the last notification, which is
        // unset here. Work of 29999 ms counts as too short and is neither shown nor held.
        QTest::newRow("finished after 30 s")        << W << I << 30000LL << false << false << true << -1LL << false << done << false << false;
        QTest::newRow("finished after 10 min")      << W << I << 600000LL << true << false << true << -1LL << false << done << false << false;
        QTest::newRow("idle after 29.9 s of work")  << W << I << 29999LL << false << false << true << -1LL << false << none << false << false;
        QTest::newRow("finished, focused pane")     << W << I << 60000LL << true << true << true << -1LL << false << none << false << false;
        // Finished work obeys the same quiet period as a wait. What is on screen stays there, as
        // going from working to idle withdraws nothing.
        QTest::newRow("finished 5 s after last")    << W << I << 60000LL << false << false << true << 5000LL << true << none << true << false;
        // Taking down is not subject to the quiet period: 8 s after the notification it goes at
        // once.
        QTest::newRow("answered")                   << A << W << 8000LL << false << false << true << 8000LL << true << none << false << true;
        // Without something on screen there is nothing to withdraw, so the flag stays false
        // although the wait has ended.
        QTest::newRow("answered, nothing shown")    << A << W << 8000LL << true << true << true << -1LL << false << none << false << false;
        QTest::newRow("ended while waiting")        << A << T << 8000LL << false << false << true << 8000LL << true << none << false << true;
        QTest::newRow("starts working")             << S << W << 500LL << false << false << true << -1LL << false << none << false << false;
        // The long time in the old status does not matter here: only going from working to idle
        // counts as finished.
        QTest::newRow("idle to working")            << I << W << 90000LL << false << false << true << -1LL << false << none << false << false;
        // 90 s of work would be long enough, but ending in Terminated is not reported as finished.
        QTest::newRow("ends after work")            << W << T << 90000LL << false << false << true << -1LL << false << none << false << false;
        // A real change to this status would notify under these conditions, so none shows that a
        // repeated status is ignored.
        QTest::newRow("the same again")             << A << A << 8000LL << false << false << true << -1LL << false << none << false << false;
    }

    void statusChange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(qint64, lasted);
        QFETCH(bool, selected);
        QFETCH(bool, active);
        QFETCH(bool, enabled);
        QFETCH(qint64, sinceLast);
        QFETCH(bool, shown);
        QFETCH(int, expected);
        QFETCH(bool, held);
        QFETCH(bool, withdraw);

        // Larger than the longest span in the table, 600000, so the computed times stay positive:
        // 30000 ms of work gives statusSinceMs 970000.
        const qint64 now = 1000000;
        Rules::Track track;
        track.status = SessionStatus(from);
        track.statusSinceMs = now - lasted;
        // -1 must leave lastShownMs unset; subtracting it would place the last notification 1 ms
        // in the future.
        if (sinceLast >= 0)
            track.lastShownMs = now - sinceLast;
        track.shown = shown;
        if (shown)
            track.shownKind = Kind::AwaitingInput;

        // The call updates track in place besides returning what to do, so both are checked below.
        const Rules::Outcome outcome = Rules::statusChanged(track, SessionStatus(to), now,
                                                            context(selected, active, enabled),
                                                            QStringLiteral("Do you want to proceed?"));
        QCOMPARE(outcome.show ? int(outcome.show->kind) : none, expected);
        if (expected == int(Kind::AwaitingInput))
            QCOMPARE(outcome.show->text, QStringLiteral("Do you want to proceed?"));
        QCOMPARE(track.held.has_value(), held);
        QCOMPARE(outcome.withdraw, withdraw);
        // The new status is stored even when nothing is shown, or the next change would be judged
        // from the wrong starting point.
        QCOMPARE(track.status, SessionStatus(to));
        // Later calls rely on both fields: the time starts the next quiet period and the flag
        // allows a withdrawal.
        if (outcome.show) {
            QCOMPARE(track.lastShownMs, std::optional<qint64>(now));
            QVERIFY(track.shown);
        }
    }

    // What was held comes out when the 30 s are up, if it still holds and nobody looked.
    void heldAlertsOnTheClock()
    {
        const Rules::Context away = context(false, false);
        Rules::Track t;
        t.status = SessionStatus::Working;
        qint64 now = 0;

        // Waits, notified; answered (taken down); waits again 10 s after: held.
        QVERIFY(Rules::statusChanged(t, SessionStatus::AwaitingInput, now, away).show);
        now = 4000;
        QVERIFY(Rules::statusChanged(t, SessionStatus::Working, now, away).withdraw);
        now = 10000;
        QVERIFY(!Rules::statusChanged(t, SessionStatus::AwaitingInput, now, away, QStringLiteral("again?")).show);
        // Counted from the notification at 0, not from the answer at 4000 or the new wait at
        // 10000: 0 + 30000.
        QCOMPARE(Rules::dueAt(t), std::optional<qint64>(30000));
        // An early tick must leave the held alert in place, since the next tick still has to
        // deliver it.
        QVERIFY(!Rules::tick(t, 29999, away).show);
        const Rules::Outcome due = Rules::tick(t, 30000, away);
        QVERIFY(due.show);
        QCOMPARE(due.show->text, QStringLiteral("again?"));
        // Showing the held alert uses it up, and the quiet period starts again at 30000. That is
        // why the wait at 40000 below is held.
        QVERIFY(!Rules::dueAt(t));

        // Held, then answered before the time is up: dropped.
        now = 35000;
        Rules::statusChanged(t, SessionStatus::Working, now, away);
        Rules::statusChanged(t, SessionStatus::AwaitingInput, 40000, away);
        QVERIFY(t.held);
        Rules::statusChanged(t, SessionStatus::Working, 45000, away);
        QVERIFY(!t.held);
        // 60000 is just when the dropped alert would have been due, so one that survived would
        // show here.
        QVERIFY(!Rules::tick(t, 60000, away).show);

        // Held, then the user looks at the session: dropped, and what is shown goes.
        Rules::statusChanged(t, SessionStatus::AwaitingInput, 70000, away);
        // The wait at 70000 came 40 s after the last notification and was shown at once, so this
        // answer has something to take down. The next wait follows it by 2 s and is held.
        QVERIFY(Rules::statusChanged(t, SessionStatus::Working, 71000, away).withdraw);
        Rules::statusChanged(t, SessionStatus::AwaitingInput, 72000, away);
        QVERIFY(t.held);
        // Set by hand so that focused() has both a notification to take down and a held alert to
        // drop.
        t.shown = true;
        QVERIFY(Rules::focused(t).withdraw);
        QVERIFY(!t.held);
        QVERIFY(!Rules::tick(t, 200000, away).show);

        // Held while looked at when due: nothing.
        Rules::Track u;
        u.status = SessionStatus::Working;
        // A past notification at 0 makes the wait at 1000 fall in the quiet period without showing
        // one first.
        u.lastShownMs = 0;
        Rules::statusChanged(u, SessionStatus::AwaitingInput, 1000, away);
        QVERIFY(u.held);
        // 31000 is past the due time of 30000, so only the context keeps this alert back.
        QVERIFY(!Rules::tick(u, 31000, context(true, true)).show);
    }

    void programNotifications()
    {
        const Rules::Context away = context(false, false);
        Rules::Track t;
        t.status = SessionStatus::Working;

        // A program's notification needs no status change. It also starts the quiet period, here
        // at 0.
        const Rules::Outcome first = Rules::programNotified(t, QString(), QStringLiteral("Claude needs your permission"), 0, away);
        QVERIFY(first.show);
        QCOMPARE(first.show->kind, Kind::Program);
        QCOMPARE(first.show->text, QStringLiteral("Claude needs your permission"));

        // The wait the program announced is not notified a second time...
        QVERIFY(!Rules::statusChanged(t, SessionStatus::AwaitingInput, 500, away).show);
        // An ordinary wait this soon would be held and shown at 30 s; one that the program has
        // already announced is dropped.
        QVERIFY(!t.held);
        // ...but answering it takes the program's notification down.
        QVERIFY(Rules::statusChanged(t, SessionStatus::Working, 5000, away).withdraw);

        // Within the quiet period a program's update of what is shown replaces it in place.
        Rules::Track u;
        u.status = SessionStatus::Working;
        QVERIFY(Rules::programNotified(u, QStringLiteral("Build"), QStringLiteral("step 1"), 0, away).show);
        const Rules::Outcome update = Rules::programNotified(u, QStringLiteral("Build"), QStringLiteral("step 2"), 2000, away);
        QVERIFY(update.show);
        QCOMPARE(update.show->text, QStringLiteral("step 2"));
        // The time stays at 0 instead of moving to 2000, so a run of updates cannot keep pushing
        // the end of the quiet period away.
        QCOMPARE(u.lastShownMs, std::optional<qint64>(0));

        // Looked at: nothing; off: nothing.
        Rules::Track v;
        // A fresh track has no quiet period running, so only the context can be the reason for
        // silence.
        QVERIFY(!Rules::programNotified(v, QString(), QStringLiteral("x"), 0, context(true, true)).show);
        QVERIFY(!Rules::programNotified(v, QString(), QStringLiteral("x"), 0, context(false, false, false)).show);
    }
};

// The rules need neither widgets nor a display, so a core application is enough.
QTEST_GUILESS_MAIN(TestAttentionRules)
#include "tst_attentionrules.moc"
