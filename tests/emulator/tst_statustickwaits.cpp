// The status tick never waits for a screen the parse thread holds: a flooding session's parse
// thread runs at the lowest weight and can be kept off its core with the lock held for a long
// while on a busy machine; the tick's rows are read wherever the lock is held next, so the
// GUI thread goes on. Here another thread holds the lock for a long while, and the ticks must
// keep coming while it does; and a flooding session's ticks read its rows as they are.
#include "RuntimeTestSupport.h"
#include "SessionStatusTimeline.h"
#include "gui_lock_calls.h"
#include "TerminalScreenLock.h"
#include "TerminalSessionController.h"
#include "VelmoraTerminalView.h"
#include "poll_until.h"

#include <QSet>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace RuntimeTest;

namespace {

// A session of its own, its shell started in a sandbox.
struct StartedSession
{
    Sandbox sandbox;
    TerminalSessionController controller{
        Session::create(QStringLiteral("t"), SessionColor::Green, sandbox.home(), QString())};
    StartedSession()
    {
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/sh")));
        controller.start();
    }
    bool started() const { return sandbox.isValid() && controller.isAlive() && controller.statusTimer() && controller.terminalView(); }
};

} // namespace

class TestStatusTickWaits : public QObject
{
    Q_OBJECT

private slots:
    void aHeldScreenNeverHoldsTheGuiThread()
    {
        StartedSession session;
        QVERIFY(session.started());
        TerminalSessionController &controller = session.controller;

        // Another thread takes the screen and keeps it until told, or for a minute at most (a
        // tick that waited for it would hold this thread that long, and the check below fails).
        std::mutex mutex;
        std::condition_variable letGo;
        bool told = false;
        std::atomic<bool> held{false}, released{false};
        const VelmoraTerminalView *view = controller.terminalView();
        std::thread holder([&] {
            const TerminalScreenLock screen = view->lockedScreen();
            held = true;
            std::unique_lock lock(mutex);
            letGo.wait_for(lock, std::chrono::seconds(60), [&] { return told; });
            released = true;
        });
        QVERIFY(pollUntil([&] { return held.load(); }));

        // Three ticks of the timer come while the screen stays held: more than one tick's
        // retries, so the one before them gave up rather than waited.
        int ticks = 0;
        bool heldThroughout = true;
        connect(controller.statusTimer(), &QTimer::timeout, this, [&] {
            if (++ticks <= 3 && released)
                heldThroughout = false;
        });
        const bool ticked = pollUntil([&] { return ticks >= 3; }, 50000);
        {
            std::lock_guard lock(mutex);
            told = true;
        }
        letGo.notify_all();
        holder.join();
        QVERIFY(ticked);
        QVERIFY(heldThroughout);

        // Once the screen is free the ticks read it again: the shell's prompt makes it idle.
        QVERIFY(pollUntil([&] { return controller.status() == SessionStatus::Idle; }, 30000));
        controller.terminate();
    }

    // A session that floods: its ticks read new rows each time (working), none of them, nor
    // the reason a question gives, takes the lock waiting; once the flood ends with a
    // question, the badge says so, with the question's line.
    void aFloodingSessionsTicksReadItsRows()
    {
        StartedSession session;
        QVERIFY(session.started());
        TerminalSessionController &controller = session.controller;
        SessionStatusTimeline *timeline = SessionStatusTimeline::of(&controller);
        QVERIFY(pollUntil([&] { return controller.status() == SessionStatus::Idle; }, 30000));
        controller.terminalView()->send(QStringLiteral(
            "i=0; while [ $i -lt 400000 ]; do i=$((i+1)); echo line $i; done; printf 'Overwrite? [y/N] '; read -r answer\r"));
        QSet<qint64> seen;
        int lockCalls = 0;
        {
            GuiLockCalls locks;
            QVERIFY(pollUntil([&] {
                seen.insert(controller.lastSnapshotHash());
                return seen.size() >= 6 || controller.status() == SessionStatus::AwaitingInput;
            }, 60000));
            lockCalls = locks.calls();
        }
        QCOMPARE(lockCalls, 0);
        QVERIFY(controller.status() == SessionStatus::Working || seen.size() < 6);
        QVERIFY(pollUntil([&] { return controller.status() == SessionStatus::AwaitingInput; }, 120000));
        QCOMPARE(timeline->reason(), QStringLiteral("Overwrite? [y/N]"));
        controller.terminate();
    }
};

QTEST_MAIN(TestStatusTickWaits)
#include "tst_statustickwaits.moc"
