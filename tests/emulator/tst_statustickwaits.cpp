// The status tick never waits for a screen the parse thread holds: a flooding session's parse
// thread runs at the lowest weight and can be kept off its core with the lock held for a long
// while on a busy machine; the tick tries the lock, comes back, and leaves the reading to the
// next tick, so the GUI thread goes on. Here another thread holds the lock far longer than
// any tick retries, and the ticks must keep coming while it does.
#include "RuntimeTestSupport.h"
#include "TerminalScreenLock.h"
#include "TerminalSessionController.h"
#include "VelmoraTerminalView.h"
#include "poll_until.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace RuntimeTest;

class TestStatusTickWaits : public QObject
{
    Q_OBJECT

private slots:
    void aHeldScreenNeverHoldsTheGuiThread()
    {
        Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        TerminalSessionController controller(
            Session::create(QStringLiteral("t"), SessionColor::Green, sandbox.home(), QString()));
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/sh")));
        controller.start();
        QVERIFY(controller.isAlive());
        QVERIFY(controller.statusTimer());
        QVERIFY(controller.terminalView());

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
};

QTEST_MAIN(TestStatusTickWaits)
#include "tst_statustickwaits.moc"
