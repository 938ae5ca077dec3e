#include "SessionStatusTimeline.h"

#include "StatusClock.h"
#include "TerminalSessionController.h"

#include <QLocale>

namespace {

// Borders and selector marks that frame a question in a TUI dialog, not part of it.
bool isFrame(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x2500 && u <= 0x257F) || u == 0x276F || u == u'>' || u == u'|';
}

QString trimFrame(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isFrame(line.at(begin)))
        ++begin;
    while (end > begin && isFrame(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

SessionStatusTimeline::SessionStatusTimeline(TerminalSessionController *controller, const StatusClock &clock)
    : QObject(controller),
      m_controller(controller),
      m_clock(&clock),
      m_status(controller->status()),
      m_sinceMs(clock.nowMs())
{
    setObjectName(QStringLiteral("statusTimeline"));
    connect(controller, &TerminalSessionController::statusChanged, this, &SessionStatusTimeline::statusAssigned);
    // A session that waits can be asked something else (another question, a notification)
    // without its status changing.
    connect(controller, &TerminalSessionController::waitChanged, this, [this] {
        if (m_status == SessionStatus::AwaitingInput)
            m_reason = currentReason();
    });
}

QString SessionStatusTimeline::currentReason() const
{
    // The controller says why it waits (the question's line, the program's notification);
    // failing that, the screen is read for the line that asked (not waited for: the rows
    // the last tick read while the parse thread has it).
    QString reason = m_controller->waitText();
    if (reason.isEmpty())
        reason = questionLine(m_controller->latestTail());
    if (reason.size() > maximumReasonLength) {
        qsizetype cut = maximumReasonLength - 1;
        if (reason.at(cut - 1).isHighSurrogate())
            --cut;
        reason = reason.left(cut) + QChar(0x2026);
    }
    return reason;
}

SessionStatusTimeline *SessionStatusTimeline::find(TerminalSessionController *controller)
{
    return controller ? controller->findChild<SessionStatusTimeline *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

SessionStatusTimeline *SessionStatusTimeline::of(TerminalSessionController *controller)
{
    if (SessionStatusTimeline *existing = find(controller))
        return existing;
    return controller ? new SessionStatusTimeline(controller, StatusClock::system()) : nullptr;
}

SessionStatusTimeline *SessionStatusTimeline::of(TerminalSessionController *controller, const StatusClock &clock)
{
    if (!controller)
        return nullptr;
    if (SessionStatusTimeline *existing = find(controller)) {
        // Whoever reads the timeline first makes it; a clock handed in later takes over, with
        // the time already spent in the status carried across.
        if (existing->m_clock != &clock) {
            existing->m_sinceMs = clock.nowMs() - existing->elapsedMs();
            existing->m_clock = &clock;
        }
        return existing;
    }
    return new SessionStatusTimeline(controller, clock);
}

void SessionStatusTimeline::statusAssigned(SessionStatus status)
{
    if (status == m_status)
        return;
    const SessionStatus from = m_status;
    m_status = status;
    m_sinceMs = m_clock->nowMs();
    m_reason = status == SessionStatus::AwaitingInput ? currentReason() : QString();
    emit transitioned(from, status);
}

QDateTime SessionStatusTimeline::since() const
{
    return m_clock->wallAt(m_sinceMs);
}

qint64 SessionStatusTimeline::elapsedMs() const
{
    return qMax<qint64>(0, m_clock->nowMs() - m_sinceMs);
}

QString SessionStatusTimeline::toolTip() const
{
    return toolTip(m_status, since(), elapsedMs(), m_reason, m_clock->wallNow());
}

QString SessionStatusTimeline::toolTip(SessionStatus status, const QDateTime &since, qint64 elapsedMs,
                                       const QString &reason, const QDateTime &now)
{
    const QString separator = QStringLiteral(" · ");
    QString text = SessionStatuses::displayName(status);
    // A time of another day carries its date.
    const QString format = since.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("M/d HH:mm");
    const QString at = QLocale::c().toString(since, format);
    switch (status) {
    case SessionStatus::Idle:
        return text + separator + duration(elapsedMs);
    case SessionStatus::Terminated:
        return text + separator + at;
    case SessionStatus::AwaitingInput:
        text += separator + at + QStringLiteral(" から");
        if (!reason.isEmpty())
            text += separator + QStringLiteral("「") + reason + QStringLiteral("」");
        return text;
    case SessionStatus::Starting:
    case SessionStatus::Working:
        break;
    }
    return text + separator + at + QStringLiteral(" から");
}

QString SessionStatusTimeline::duration(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("秒");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("分");
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        const qint64 rest = minutes % 60;
        return QString::number(hours) + QStringLiteral("時間") + (rest ? QString::number(rest) + QStringLiteral("分") : QString());
    }
    const qint64 restHours = hours % 24;
    return QString::number(hours / 24) + QStringLiteral("日")
        + (restHours ? QString::number(restHours) + QStringLiteral("時間") : QString());
}

QString SessionStatusTimeline::questionLine(const QString &screenTail)
{
    const QStringList lines = screenTail.split(QLatin1Char('\n'));
    // Patterns in their order: the question ("Do you want to") before the choice under it.
    for (const QString &pattern : TerminalSessionController::promptPatterns()) {
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).contains(pattern))
                return trimFrame(lines.at(i));
        }
    }
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = trimFrame(lines.at(i));
        if (!line.isEmpty())
            return line;
    }
    return {};
}
