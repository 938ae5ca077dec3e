#pragma once

#include <QDeadlineTimer>
#include <QTest>

// Runs the event loop until `condition` holds or `ms` have passed: real processes take the
// time they take, so tests wait on what they see instead of for a fixed time. A condition that
// starts a program (a screenshot, xdotool) is asked less often.
template<typename F>
bool pollUntil(F condition, int ms = 30000, int intervalMs = 5)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(intervalMs);
    }
    return true;
}
