#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

// Work done a slice per turn of the event loop by several owners at once: one slice a turn
// in all, in the order they were posted. Nine sessions saving or restoring their screens at
// the same time so hold the loop for one slice a turn, not nine.
class SliceTurns : public QObject
{
    Q_OBJECT
public:
    explicit SliceTurns(QObject *parent = nullptr);

    // Runs `slice` at a later turn; never when `context` is gone by then. A slice that wants
    // to go on posts its next one, behind those already waiting.
    void post(QObject *context, std::function<void()> slice);
    bool isEmpty() const { return m_waiting.empty(); }

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> slice;
    };
    void schedule();
    void runOne();

    std::deque<Waiting> m_waiting;
    bool m_scheduled = false;
};
