#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// The time the status history and the attention rules read: a monotonic count for how long
// something lasted (the wall clock may jump), the wall clock for "since 12:04". Tests hand
// in a clock of their own.
class StatusClock
{
public:
    virtual ~StatusClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual QDateTime wallNow() const = 0;

    // The wall-clock time a monotonic moment corresponds to.
    QDateTime wallAt(qint64 ms) const { return wallNow().addMSecs(ms - nowMs()); }

    // The process's own clock.
    static const StatusClock &system();

private:
    class SystemClock;
};

class StatusClock::SystemClock : public StatusClock
{
public:
    SystemClock() { m_start.start(); }
    qint64 nowMs() const override { return m_start.elapsed(); }
    QDateTime wallNow() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer m_start;
};

inline const StatusClock &StatusClock::system()
{
    static const SystemClock clock;
    return clock;
}
