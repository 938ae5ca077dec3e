#pragma once

#include "SessionStatus.h"

#include <QString>

#include <optional>

// When a session earns a desktop notification. Pure rules over one session's track and the
// time given, so they can be checked on a made-up clock:
// - entering awaiting input notifies ("入力待ちです"), and so does going from working to idle
//   after at least 30 s of work ("完了しました"); the program's own notifications are shown
//   as they come;
// - never for the focused pane of an active window, never while notifications are off;
// - at most one per session per 30 s: what comes sooner is held and shown when the 30 s are
//   up, if it still holds then (the session still waits, is still idle) and nobody looked;
// - a session has at most one notification on screen: a later one replaces it in place;
// - leaving awaiting input takes the notification down, and so does looking at the session.
class AttentionRules
{
public:
    enum class Kind { AwaitingInput, Finished, Program };

    struct Alert
    {
        Kind kind = Kind::AwaitingInput;
        // The program's own title (OSC 777), else empty.
        QString title;
        // The question's line, or the program's text.
        QString text;
        friend bool operator==(const Alert &, const Alert &) = default;
    };

    // What the rules remember of one session.
    struct Track
    {
        SessionStatus status = SessionStatus::Starting;
        qint64 statusSinceMs = 0;
        std::optional<qint64> lastShownMs;
        std::optional<Alert> held;
        // A notification of this session is on screen (the caller clears it when the
        // service reports it closed).
        bool shown = false;
        std::optional<Kind> shownKind;
    };

    struct Context
    {
        // The session is the selected one of a window...
        bool selected = false;
        // ... and that window is the active one.
        bool windowActive = false;
        bool enabled = true;
        bool focused() const { return selected && windowActive; }
    };

    struct Outcome
    {
        std::optional<Alert> show;
        bool withdraw = false;
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    static constexpr qint64 minimumWorkMs = 30000;
    static constexpr qint64 quietPeriodMs = 30000;

    // A status assignment; a repeated one changes nothing.
    static Outcome statusChanged(Track &track, SessionStatus to, qint64 nowMs, const Context &context,
                                 const QString &question = QString());
    // The program asked for a notification (OSC 9, 777, 99).
    static Outcome programNotified(Track &track, const QString &title, const QString &text, qint64 nowMs,
                                   const Context &context);
    // Time passed: a held alert whose quiet period is over is shown if it still holds.
    static Outcome tick(Track &track, qint64 nowMs, const Context &context);
    // The user looks at the session now.
    static Outcome focused(Track &track);
    // When tick() has something to do, if ever.
    static std::optional<qint64> dueAt(const Track &track);

private:
    static Outcome deliver(Track &track, const Alert &alert, qint64 nowMs, const Context &context);
    static bool stillHolds(const Track &track, const Alert &alert);
};
