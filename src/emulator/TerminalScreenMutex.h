#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// The lock on a terminal screen that a reader thread feeds while the GUI thread paints,
// types and selects. The reader takes it again and again, once for each piece of output; a
// plain mutex would let it take the lock straight back while the GUI still waits. So the
// reader steps back while anyone else waits, and a flood never starves a frame.
class TerminalScreenMutex
{
public:
    // For everyone but the reader (BasicLockable, for std::unique_lock and the like).
    void lock()
    {
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        m_mutex.lock();
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // For the reader: fails while the lock is held or another thread waits for it.
    bool tryLockForReader() { return m_waiting.load(std::memory_order_relaxed) == 0 && m_mutex.try_lock(); }
    // For the reader: waits, letting a thread that waits already go first.
    void lockForReader()
    {
        for (int i = 0; i < 1000 && m_waiting.load(std::memory_order_relaxed) > 0; ++i)
            std::this_thread::yield();
        m_mutex.lock();
    }

private:
    std::mutex m_mutex;
    std::atomic<int> m_waiting{0};
};
