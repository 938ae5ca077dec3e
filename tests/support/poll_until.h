#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include "test_deadline.h"

// Runs the event loop until `condition` holds or `ms` have passed: real processes take the
// time they take, so tests wait on what they see instead of for a fixed time. A condition that
// starts a program (a screenshot, xdotool) is asked less often. The deadline is scaled for
// slower builds (test_deadline.h).
template<typename F>
bool pollUntil(F condition, int ms = 30000, int intervalMs = 5)
{
    QDeadlineTimer deadline(testMs(ms));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(intervalMs);
    }
    return true;
}
