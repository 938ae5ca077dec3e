#pragma once

#include "SessionStatus.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class StatusClock;
class TerminalSessionController;

// When a session's status last changed and, while it waits, the line that asked: what the
// badge's tooltip, the sidebar's waited time and the waiting queue read. One per controller,
// living as its child; repeated assignments of the same status change nothing here.
class SessionStatusTimeline : public QObject
{
    Q_OBJECT
public:
    // The controller's timeline, made on first use (with the process's clock unless one is
    // given; a given clock replaces the one it had and must outlive the controller).
    static SessionStatusTimeline *of(TerminalSessionController *controller);
    static SessionStatusTimeline *of(TerminalSessionController *controller, const StatusClock &clock);

    SessionStatus status() const { return m_status; }
    // Monotonic milliseconds of the clock at the change into status().
    qint64 sinceMs() const { return m_sinceMs; }
    QDateTime since() const;
    qint64 elapsedMs() const;
    // While awaiting input: the line of the screen that asked, trimmed of box borders.
    QString reason() const { return m_reason; }
    const StatusClock &clock() const { return *m_clock; }

    // "入力待ち · 12:04 から · 「Do you want to proceed?」", "実行中 · 12:01 から", "アイドル · 2分".
    QString toolTip() const;
    static QString toolTip(SessionStatus status, const QDateTime &since, qint64 elapsedMs,
                           const QString &reason, const QDateTime &now);
    // "30秒", "3分", "1時間5分", "2日3時間".
    static QString duration(qint64 ms);
    // The line of a screen tail that asked: the lowest one holding the first prompt pattern
    // found, else the last non-blank one; box-drawing borders and outer blanks trimmed.
    static QString questionLine(const QString &screenTail);

    static constexpr int maximumReasonLength = 200;

signals:
    // The status changed to another value (not on a repeated assignment).
    void transitioned(SessionStatus from, SessionStatus to);

private:
    static SessionStatusTimeline *find(TerminalSessionController *controller);
    SessionStatusTimeline(TerminalSessionController *controller, const StatusClock &clock);
    void statusAssigned(SessionStatus status);
    QString currentReason() const;

    TerminalSessionController *m_controller;
    const StatusClock *m_clock;
    SessionStatus m_status;
    qint64 m_sinceMs;
    QString m_reason;
};
