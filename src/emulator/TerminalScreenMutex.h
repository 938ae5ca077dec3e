#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// The lock on a terminal screen that a parse thread feeds while the GUI thread paints, types
// and selects. The parser takes it again and again, once for each piece of output; a plain
// mutex would let it take the lock straight back while the GUI still waits. So the parser
// steps back while anyone else waits, and a flood never starves a frame.
class TerminalScreenMutex
{
public:
    // How long a failed tryLockForFrame() keeps the reader stepping back: the frame is tried
    // again well within it.
    static constexpr std::chrono::milliseconds frameClaim{4};

    // Told, on the thread that took the lock with lock(), how long it waited for it (zero
    // when it was free): the benchmarks count the GUI thread's waits with it.
    using WaitObserver = void (*)(std::chrono::nanoseconds waited);
    static void setWaitObserver(WaitObserver observer) { s_waitObserver.store(observer, std::memory_order_relaxed); }

    // For everyone but the reader (BasicLockable, for std::unique_lock and the like).
    void lock()
    {
        const WaitObserver observer = s_waitObserver.load(std::memory_order_relaxed);
        if (observer && m_mutex.try_lock()) {
            observer(std::chrono::nanoseconds(0));
            return;
        }
        const long long since = observer ? now() : 0;
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        m_mutex.lock();
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
        if (observer)
            observer(std::chrono::nanoseconds(now() - since));
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // For the GUI's frame, which must not wait on a reader that the system may have taken
    // off its core with the lock held: takes the lock if it is free, else fails and has the
    // reader let go at the end of its piece and stay back for a moment, so the frame's next
    // try gets it.
    bool tryLockForFrame()
    {
        if (m_mutex.try_lock()) {
            m_frameClaim.store(0, std::memory_order_relaxed);
            return true;
        }
        m_frameClaim.store(now() + std::chrono::nanoseconds(frameClaim).count(), std::memory_order_relaxed);
        return false;
    }

    // For the reader: someone waits for the lock, or a frame asked for it a moment ago.
    bool contended() const
    {
        if (m_waiting.load(std::memory_order_relaxed) > 0)
            return true;
        const long long claim = m_frameClaim.load(std::memory_order_relaxed);
        return claim != 0 && now() < claim;
    }
    // For the reader: fails while the lock is held or contended.
    bool tryLockForReader() { return !contended() && m_mutex.try_lock(); }
    // For the reader: waits, letting a thread that waits already go first and staying back
    // while a frame's claim lasts (the output waits in the read-ahead meanwhile).
    void lockForReader()
    {
        if (tryLockForReader())
            return;
        for (int i = 0; i < 1000 && m_waiting.load(std::memory_order_relaxed) > 0; ++i)
            std::this_thread::yield();
        while (m_waiting.load(std::memory_order_relaxed) == 0 && contended())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        m_mutex.lock();
    }

private:
    static long long now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static inline std::atomic<WaitObserver> s_waitObserver{nullptr};
    std::mutex m_mutex;
    std::atomic<int> m_waiting{0};
    std::atomic<long long> m_frameClaim{0}; // steady clock, ns; 0 when none
};
