#include "SliceTurns.h"

#include <QTimer>

SliceTurns::SliceTurns(QObject *parent) : QObject(parent) {}

void SliceTurns::post(QObject *context, std::function<void()> slice)
{
    m_waiting.push_back({context, std::move(slice)});
    schedule();
}

void SliceTurns::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A timer of its own each turn: input, painting and the terminals' reading come between.
    QTimer::singleShot(0, this, [this] { runOne(); });
}

void SliceTurns::runOne()
{
    m_scheduled = false;
    while (!m_waiting.empty() && !m_waiting.front().context)
        m_waiting.pop_front();
    if (m_waiting.empty())
        return;
    std::function<void()> slice = std::move(m_waiting.front().slice);
    m_waiting.pop_front();
    if (!m_waiting.empty())
        schedule();
    slice();
}
