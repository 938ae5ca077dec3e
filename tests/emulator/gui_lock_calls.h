#pragma once

// Counts the GUI thread's lock() calls on any terminal screen's lock (each one may wait for a
// parse thread) while it lives: a test of "never waits" that does not depend on timing.

#include "TerminalScreenMutex.h"

#include <QThread>

#include <atomic>
#include <chrono>

class GuiLockCalls
{
public:
    GuiLockCalls()
    {
        s_calls = 0;
        s_gui = QThread::currentThread();
        TerminalScreenMutex::setWaitObserver([](std::chrono::nanoseconds) {
            if (QThread::currentThread() == s_gui)
                ++s_calls;
        });
    }
    ~GuiLockCalls() { TerminalScreenMutex::setWaitObserver(nullptr); }
    int calls() const { return s_calls; }

private:
    static inline std::atomic<int> s_calls{0};
    static inline std::atomic<QThread *> s_gui{nullptr};
};
