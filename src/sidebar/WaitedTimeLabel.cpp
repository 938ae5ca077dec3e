/*
 * Shows the elapsed time while a session's timeline reports AwaitingInput. The constructor, status
 * transitions and the timer all lead to refresh(), which sets visibility, text and the next tick
 * together.
 */
#include "WaitedTimeLabel.h"

#include "SessionStatusTimeline.h"
#include "SidebarStyle.h"
#include "TerminalSessionController.h"

#include <QTimer>

namespace {
// Seconds are shown for the first minute; minutes after that need a look far less often.
constexpr int secondsRefreshMs = 1000;
constexpr int minutesRefreshMs = 10000;
} // namespace

WaitedTimeLabel::WaitedTimeLabel(TerminalSessionController *controller, QWidget *parent)
    : QLabel(parent), m_controller(controller), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("waitedTime"));
    setTextFormat(Qt::PlainText);
    setFont(SidebarStyle::caption2Font(font()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_timer, &QTimer::timeout, this, &WaitedTimeLabel::refresh);
    if (controller) {
        connect(SessionStatusTimeline::of(controller), &SessionStatusTimeline::transitioned, this,
                &WaitedTimeLabel::refresh);
    }
    refresh();
}

void WaitedTimeLabel::setTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void WaitedTimeLabel::refresh()
{
    // The QPointer turns null once the controller is destroyed, and the label then hides.
    const SessionStatusTimeline *timeline = m_controller ? SessionStatusTimeline::of(m_controller) : nullptr;
    if (!timeline || timeline->status() != SessionStatus::AwaitingInput) {
        // No polling while nothing waits; the next transition calls refresh() again.
        m_timer->stop();
        hide();
        return;
    }
    const qint64 waited = timeline->elapsedMs();
    setText(SessionStatusTimeline::duration(waited));
    show();
    // Starting a running timer replaces its interval: 59999 ms still ticks each second, 60000 ms
    // every ten.
    m_timer->start(waited < 60000 ? secondsRefreshMs : minutesRefreshMs);
}
