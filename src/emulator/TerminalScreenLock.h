#pragma once

#include "TerminalScreen.h"
#include "TerminalScreenMutex.h"

#include <mutex>

// A terminal screen read under its lock, held for as long as this object lives: keep it
// short, and call nothing that takes the lock again.
class TerminalScreenLock
{
public:
    TerminalScreenLock(TerminalScreenMutex &mutex, const TerminalScreen &screen) : m_lock(mutex), m_screen(&screen) {}
    // Takes over a lock already held.
    TerminalScreenLock(TerminalScreenMutex &mutex, const TerminalScreen &screen, std::adopt_lock_t)
        : m_lock(mutex, std::adopt_lock), m_screen(&screen)
    {
    }

    const TerminalScreen *operator->() const { return m_screen; }
    const TerminalScreen &operator*() const { return *m_screen; }

private:
    std::unique_lock<TerminalScreenMutex> m_lock;
    const TerminalScreen *m_screen;
};
