/*
 * Decides when a session's alert is shown, held or withdrawn, without touching a clock, timer or
 * notification itself. Callers pass in the time and the context; the functions update the Track
 * and return an Outcome for the caller to carry out. New alerts go through deliver, which allows
 * one per quiet period and holds the latest of the others until tick releases it.
 */
#include "AttentionRules.h"

AttentionRules::Outcome AttentionRules::statusChanged(Track &track, SessionStatus to, qint64 nowMs,
                                                      const Context &context, const QString &question)
{
    // A repeated status must not restart statusSinceMs, or the time worked would come out too
    // short.
    if (to == track.status)
        return {};
    const SessionStatus from = track.status;
    const qint64 lasted = nowMs - track.statusSinceMs;
    track.status = to;
    track.statusSinceMs = nowMs;

    Outcome outcome;
    if (from == SessionStatus::AwaitingInput) {
        // The question was answered (or the session ended): its notification is stale.
        outcome.withdraw = track.shown;
        track.shown = false;
        track.shownKind.reset();
    }
    // A held alert can go stale before it is due: a held Finished is dropped once the session
    // works again.
    if (track.held && !stillHolds(track, *track.held))
        track.held.reset();

    std::optional<Alert> alert;
    if (to == SessionStatus::AwaitingInput)
        alert = Alert{Kind::AwaitingInput, QString(), question};
    else if (from == SessionStatus::Working && to == SessionStatus::Idle && lasted >= minimumWorkMs)
        alert = Alert{Kind::Finished, QString(), QString()};
    if (!alert)
        return outcome;
    // The program announced this wait itself a moment ago: its own words stay on screen.
    if (alert->kind == Kind::AwaitingInput && track.shown && track.shownKind == Kind::Program
        && track.lastShownMs && nowMs - *track.lastShownMs < quietPeriodMs) {
        // Only the kind changes: the notification now stands for the wait, and later program
        // messages keep it so.
        track.shownKind = Kind::AwaitingInput;
        return outcome;
    }
    Outcome delivered = deliver(track, *alert, nowMs, context);
    // A new alert replaces the old notification in place, so an outcome never asks for both.
    delivered.withdraw = outcome.withdraw && !delivered.show;
    return delivered;
}

AttentionRules::Outcome AttentionRules::programNotified(Track &track, const QString &title, const QString &text,
                                                        qint64 nowMs, const Context &context)
{
    const Alert alert{Kind::Program, title, text};
    // Within the quiet period an update of what is on screen is no new notification.
    if (track.shown && track.lastShownMs && nowMs - *track.lastShownMs < quietPeriodMs && context.enabled
        && !context.focused()) {
        const bool waiting = track.shownKind == Kind::AwaitingInput;
        track.shownKind = waiting ? Kind::AwaitingInput : Kind::Program;
        // Shown again to replace the text on screen. lastShownMs is not renewed, so frequent
        // updates do not prolong the quiet period.
        return Outcome{alert, false};
    }
    return deliver(track, alert, nowMs, context);
}

AttentionRules::Outcome AttentionRules::tick(Track &track, qint64 nowMs, const Context &context)
{
    if (!track.held || !track.lastShownMs || nowMs - *track.lastShownMs < quietPeriodMs)
        return {};
    const Alert alert = *track.held;
    // Cleared before the check, so a stale alert is dropped and not offered again at each tick.
    track.held.reset();
    if (!stillHolds(track, alert))
        return {};
    return deliver(track, alert, nowMs, context);
}

AttentionRules::Outcome AttentionRules::focused(Track &track)
{
    track.held.reset();
    Outcome outcome;
    outcome.withdraw = track.shown;
    // lastShownMs is kept: a look at the session does not end its quiet period.
    track.shown = false;
    track.shownKind.reset();
    return outcome;
}

std::optional<qint64> AttentionRules::dueAt(const Track &track)
{
    if (!track.held || !track.lastShownMs)
        return std::nullopt;
    return *track.lastShownMs + quietPeriodMs;
}

AttentionRules::Outcome AttentionRules::deliver(Track &track, const Alert &alert, qint64 nowMs,
                                                const Context &context)
{
    // Dropped, not held: a user who is looking at the session or has turned notifications off gets
    // no late alert.
    if (!context.enabled || context.focused())
        return {};
    if (track.lastShownMs && nowMs - *track.lastShownMs < quietPeriodMs) {
        // Replaces an alert already held, so only the newest survives. With lastShownMs at 1000,
        // an alert at 1000 + quietPeriodMs - 1 is held and one at 1000 + quietPeriodMs is shown.
        track.held = alert;
        return {};
    }
    track.held.reset();
    track.lastShownMs = nowMs;
    track.shown = true;
    track.shownKind = alert.kind;
    return Outcome{alert, false};
}

bool AttentionRules::stillHolds(const Track &track, const Alert &alert)
{
    switch (alert.kind) {
    case Kind::AwaitingInput: return track.status == SessionStatus::AwaitingInput;
    case Kind::Finished: return track.status == SessionStatus::Idle;
    // A program's message is not tied to a status, so it stays valid until the session has ended.
    case Kind::Program: return track.status != SessionStatus::Terminated;
    }
    return false;
}
