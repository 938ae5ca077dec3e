// When LocalProcessTerminalView brings its frames: the reader's wake-ups, the events it
// queued, the frame clock and synchronized output.
#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"

#include <QPointer>

namespace {

// With this many panes flooding at once, the frames of those not looked at come further apart:
// each frame repaints a pane whole and sends it to the display server, and at nine panes that
// was a third of the GUI thread and of the server for text scrolling by faster than anyone can
// read. Twenty frames a second still show a pane following its output.
constexpr int manyFloodsAtOnce = 3;
constexpr int manyFloodsFrameIntervalMs = 50;
// A pane already flooding stays a flood until its output pauses this long after a frame: on a
// busy machine this thread may take the output's wake-up late, which is no pause of the output.
constexpr int floodPauseMs = 100;

} // namespace

void LocalProcessTerminalView::Private::queueEvent(std::function<void()> event)
{
    std::lock_guard guard(eventsMutex);
    events.push_back(std::move(event));
    eventsQueued.store(true, std::memory_order_relaxed);
}

void LocalProcessTerminalView::Private::outputParsed()
{
    // The flag, not the queue's lock: a flood without events never takes it.
    if (eventsQueued.load(std::memory_order_relaxed))
        pty.notifyOutput();
    // A frame already due copies this output too (it takes the lock after it stopped being
    // due): a flood wakes this thread about once a frame, not once a piece.
    else if (!frameDue.load(std::memory_order_relaxed) && !synchronizedHoldActive())
        pty.notifyOutput();
}

void LocalProcessTerminalView::Private::startFrameTimer(int ms)
{
    TerminalFrameClock::instance().request(this, ms);
    frameDue.store(true, std::memory_order_relaxed);
}

void LocalProcessTerminalView::Private::stopFrameTimer()
{
    frameDue.store(false, std::memory_order_relaxed);
    TerminalFrameClock::instance().cancel(this);
}

bool LocalProcessTerminalView::Private::frameRequested() const
{
    return TerminalFrameClock::instance().isRequested(this);
}

void LocalProcessTerminalView::Private::runFrame()
{
    flushFrame(false, FrameWait::Retry);
}

QWidget *LocalProcessTerminalView::Private::frameWidget() const
{
    return q;
}

bool LocalProcessTerminalView::Private::frameUrgent() const
{
    // What the user is looking at and typing into is painted before the floods elsewhere.
    return q->hasFocus() || frameTypedInto();
}

bool LocalProcessTerminalView::Private::frameTypedInto() const
{
    return lastInput.isValid() && lastInput.elapsed() < urgentAfterInputMs;
}

bool LocalProcessTerminalView::Private::frameFlooding() const
{
    return streamingFrames >= floodAfterFrames;
}

bool LocalProcessTerminalView::Private::synchronizedHoldActive() const
{
    return screen->synchronizedOutput() && synchronizedSince.isValid()
        && synchronizedSince.elapsed() < synchronizedOutputLimitMs;
}

void LocalProcessTerminalView::Private::runEvents()
{
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard guard(eventsMutex);
        taken.swap(events);
        eventsQueued.store(false, std::memory_order_relaxed);
    }
    QPointer<LocalProcessTerminalView> self(q);
    for (const auto &event : taken) {
        event();
        if (!self)
            return; // an event's handler took the view away
    }
}

void LocalProcessTerminalView::Private::screenChanged()
{
    QPointer<LocalProcessTerminalView> self(q);
    runEvents();
    if (!self)
        return;
    if (!selection.isEmpty())
        selectionCheckPending = true;
    outputSinceFrame = true;
    scheduleFrame();
}

void LocalProcessTerminalView::Private::scheduleFrame()
{
    if (synchronizedHeld || frameRequested())
        return;
    // The first change after a quiet spell is painted on the next turn (typing feels
    // immediate); a stream of changes is painted once per frame.
    const qint64 elapsed = sinceFrame.elapsed();
    // Output soon after the last frame continues a stream, however late the clock brings
    // the next one: a pane whose frames wait for the others' is still flooding.
    outputContinuesStream = elapsed <= (frameFlooding() ? floodPauseMs : floodFrameIntervalMs + 5);
    // This view's own frame ran a moment ago, so the clock counts it among the floods.
    const bool manyFloods = frameFlooding() && !frameUrgent()
        && TerminalFrameClock::instance().floodingClients() >= manyFloodsAtOnce;
    const qint64 interval = manyFloods ? manyFloodsFrameIntervalMs
                            : frameFlooding() ? floodFrameIntervalMs
                                              : frameIntervalMs;
    startFrameTimer(int(qBound(qint64(0), interval - elapsed, interval)));
}

void LocalProcessTerminalView::Private::flushFrame(bool force, FrameWait wait)
{
    stopFrameTimer();
    switch (refreshFrame(false, force, wait)) {
    case FrameRefresh::Done:
        break;
    case FrameRefresh::Held:
        return;
    case FrameRefresh::Busy:
        startFrameTimer(busyFrameRetryMs);
        return;
    }
    // A frame for output that followed the previous frame without a pause continues a stream.
    const bool streaming = outputSinceFrame && outputContinuesStream;
    outputContinuesStream = false;
    streamingFrames = streaming ? streamingFrames + 1 : 0;
    sinceFrame.restart();
    // The text under a hovered link may have changed.
    if (hoveredLink)
        hoverLink(hoverPosition);
    if (frame.mouseMode != shownMouseMode) {
        shownMouseMode = frame.mouseMode;
        updatePointerShape();
    }
    updateBlink();
    if (outputSinceFrame) {
        outputSinceFrame = false;
        emit q->screenUpdated();
    }
}

void LocalProcessTerminalView::Private::setSynchronized(bool held)
{
    if (held) {
        if (!synchronizedHeld) {
            synchronizedHeld = true;
            stopFrameTimer();
            synchronizedTimer.start(synchronizedOutputLimitMs);
        }
        return;
    }
    const bool wasHeld = synchronizedHeld;
    synchronizedHeld = false;
    synchronizedTimer.stop();
    // The frame the program has finished is shown at the frame's next try while the parse
    // thread holds the screen: a program that draws every frame this way (agent TUIs) would
    // otherwise make the GUI wait for a parse thread's piece at every frame.
    if (wasHeld)
        flushFrame(false, FrameWait::Retry);
}
