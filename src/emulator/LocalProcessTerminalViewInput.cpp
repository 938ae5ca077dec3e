// Keyboard, mouse, wheel, focus, scroll-back and selection of LocalProcessTerminalView.
#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"
#include "TerminalViewKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// Ctrl+Shift+C copies everywhere. On macOS, where Qt's ControlModifier is the Command key, it also
// does so without Shift. Elsewhere plain Ctrl+C does not match and goes on to the key translation
// in keyPressEvent.
bool isCopy(const QKeyEvent *e)
{
    const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
#ifdef Q_OS_MACOS
    if (e->key() == Qt::Key_C && (m == Qt::ControlModifier || m == (Qt::ControlModifier | Qt::ShiftModifier)))
        return true;
#endif
    return e->key() == Qt::Key_C && m == (Qt::ControlModifier | Qt::ShiftModifier);
}

bool isPaste(const QKeyEvent *e)
{
    // The keypad flag is dropped because the comparisons below are exact: Shift+Insert from the
    // keypad would otherwise not match.
    const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
#ifdef Q_OS_MACOS
    if (e->key() == Qt::Key_V && (m == Qt::ControlModifier || m == (Qt::ControlModifier | Qt::ShiftModifier)))
        return true;
#endif
    return (e->key() == Qt::Key_V && m == (Qt::ControlModifier | Qt::ShiftModifier))
        || (e->key() == Qt::Key_Insert && m == Qt::ShiftModifier);
}

// Keys the program must get even where the application has a shortcut on them: what a
// terminal user types all day (Ctrl with a letter, Alt with a key). Zoom shortcuts
// (Ctrl with +, - or 0) and everything with Ctrl+Shift stay with the application.
bool terminalOwnsShortcut(const QKeyEvent *e)
{
    const Qt::KeyboardModifiers m = e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const Qt::KeyboardModifier ctrl = TerminalViewKeys::terminalControl();
    const int key = e->key();
    // The modifiers must match exactly. Ctrl+Shift+C gives neither of these two values, so it
    // falls through to false, and so does Ctrl+0 because 0 is not among the keys.
    if (m == ctrl || m == (ctrl | Qt::AltModifier))
        return (key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight
            || key == Qt::Key_Backslash || key == Qt::Key_Space || key == Qt::Key_At || key == Qt::Key_AsciiCircum
            || key == Qt::Key_Underscore || key == Qt::Key_Slash;
    // Alt with a key that gives no text, such as an arrow, is left to the application's shortcuts.
    // Backspace is claimed whatever text it carries.
    if (m == Qt::AltModifier)
        return !e->text().isEmpty() || key == Qt::Key_Backspace;
    return false;
}

// The result 0 stands for a button that is not reported: reportMouse then sends the movement alone
// and records nothing in reportedButtons.
int xtermButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return TerminalScreen::LeftButton;
    case Qt::MiddleButton: return TerminalScreen::MiddleButton;
    case Qt::RightButton: return TerminalScreen::RightButton;
    default: return 0;
    }
}

} // namespace

TerminalScreen::Modifiers LocalProcessTerminalView::Private::screenModifiers(Qt::KeyboardModifiers modifiers)
{
    TerminalScreen::Modifiers m = TerminalScreen::NoModifier;
    if (modifiers & Qt::ShiftModifier)
        m |= TerminalScreen::Shift;
    if (modifiers & Qt::AltModifier)
        m |= TerminalScreen::Alt;
    if (modifiers & TerminalViewKeys::terminalControl())
        m |= TerminalScreen::Control;
    return m;
}

// --- Input that waits for no lock

void LocalProcessTerminalView::Private::withScreen(std::function<void()> action, bool guiOnly, qsizetype bytes)
{
    // The direct way is open only while the queue is empty; otherwise this action would overtake
    // input given earlier. try_lock keeps the GUI thread from waiting for the parse thread.
    if (!inputWaiting() && screenMutex.try_lock()) {
        std::unique_lock lock(screenMutex, std::adopt_lock);
        action();
        publishModes();
        return;
    }
    {
        std::lock_guard guard(inputMutex);
        inputQueue.push_back({std::move(action), guiOnly, bytes});
    }
    queuedInputBytes.fetch_add(bytes, std::memory_order_relaxed);
    // A second try, because the holder may have let go since the first. If older input was
    // waiting, the first test never reached the lock at all. Draining runs the older entries first
    // and then the one just queued.
    if (screenMutex.try_lock()) {
        std::unique_lock lock(screenMutex, std::adopt_lock);
        drainInput(true);
        return;
    }
    retryInput();
}

// An entry counts as waiting while its action is still running, since drainInput removes it only
// afterwards.
bool LocalProcessTerminalView::Private::inputWaiting()
{
    std::lock_guard guard(inputMutex);
    return !inputQueue.empty();
}

// Runs the queued actions in the order they came. The caller must hold screenMutex: the actions
// use the screen, and that lock also keeps two drains from working on the same front entry.
void LocalProcessTerminalView::Private::drainInput(bool guiThread)
{
    bool ran = false;
    for (;;) {
        std::function<void()> action;
        qsizetype bytes = 0;
        {
            std::lock_guard guard(inputMutex);
            // Without the GUI thread the drain stops at the first guiOnly entry, and those behind
            // it stay too, even if they could run here, so that the order is kept.
            if (inputQueue.empty() || (!guiThread && inputQueue.front().guiOnly))
                break;
            // The action is moved out and inputMutex released before it runs, so other input can
            // be queued meanwhile. The emptied entry keeps its place at the front, and as new ones
            // join at the back, pop_front() below removes exactly this one.
            action = std::move(inputQueue.front().action);
            bytes = inputQueue.front().bytes;
        }
        drainingInput = true;
        action();
        drainingInput = false;
        // Taken off the count only after the action, so that pasteText still reckons with these
        // bytes while they are being handed over.
        queuedInputBytes.fetch_sub(bytes, std::memory_order_relaxed);
        ran = true;
        // Taken off only now: bytes sent meanwhile queued behind it rather than overtaking it.
        std::lock_guard guard(inputMutex);
        inputQueue.pop_front();
    }
    if (ran)
        publishModes();
}

void LocalProcessTerminalView::Private::retryInput()
{
    // A running timer is left alone: restarting it at each key would push the retry back for as
    // long as the user keeps typing.
    if (!inputRetryTimer.isActive())
        inputRetryTimer.start(busyFrameRetryMs);
}

void LocalProcessTerminalView::Private::retryInputNow()
{
    // Geometry comes first. While it still cannot be applied, neither the hover nor the queue is
    // touched in this round.
    if (geometryPending) {
        applyGeometry(); // runs what waits before it
        if (geometryPending)
            return;
    }
    // If the screen is still taken, hoverLink sets hoverRetry again and starts the timer itself.
    if (hoverRetry)
        hoverLink(hoverPosition);
    // A drain elsewhere may have emptied the queue since the timer was started; the parse thread
    // is then not asked to step aside for nothing.
    if (!inputWaiting())
        return;
    // A claim like a frame's: the parse thread lets go at the end of its piece and stays back.
    if (!screenMutex.tryLockForFrame()) {
        retryInput();
        return;
    }
    std::unique_lock lock(screenMutex, std::adopt_lock);
    drainInput(true);
}

// Copies what the GUI asks about most often into atomics, so that mouseGoesToProgram and
// wheelEvent can decide without the screen's lock. The caller holds screenMutex. Between two calls
// the readers see the state as last published.
void LocalProcessTerminalView::Private::publishModes()
{
    unsigned modes = 0;
    if (screen->mouseReporting())
        modes |= MouseReporting;
    if (screen->altScreen())
        modes |= AltScreen;
    publishedModes.store(modes, std::memory_order_relaxed);
    const TerminalPos cursor = screen->cursor();
    publishedCursor.store(quint64(quint32(cursor.line)) << 32 | quint32(cursor.column), std::memory_order_relaxed);
}

TerminalPos LocalProcessTerminalView::Private::publishedCursorPosition() const
{
    const quint64 packed = publishedCursor.load(std::memory_order_relaxed);
    return {int(quint32(packed >> 32)), int(quint32(packed))};
}

// --- Scroll-back

void LocalProcessTerminalView::Private::scrollTo(int offset)
{
    // The offset counts in the text as painted; the frame then follows what arrived since.
    const int clamped = qBound(0, offset, frame.scrollbackLines);
    if (clamped == scrollOffset)
        return;
    scrollOffset = clamped;
    // Copied at once, or whole at the frame's next try while the parse thread has the screen.
    if (refreshFrame(true, true, FrameWait::Retry) == FrameRefresh::Busy) {
        fullRepaint = true;
        startFrameTimer(busyFrameRetryMs);
    }
    // The pointer has not moved, but other text is under it now.
    if (hoveredLink)
        hoverLink(hoverPosition);
}

qint64 LocalProcessTerminalView::Private::absoluteLine(int viewRow) const
{
    return qint64(pushedSeen) + (viewRow - scrollOffset);
}

int LocalProcessTerminalView::Private::relativeLine(qint64 absolute) const
{
    const qint64 relative = absolute - qint64(screen->scrollbackPushed());
    return int(qBound(qint64(-screen->scrollbackLines()), relative, qint64(screen->rows() - 1)));
}

void LocalProcessTerminalView::Private::pasteText(const QString &text)
{
    if (text.isEmpty())
        return;
    // Sanitized before the check and outside the lock: the size tested below is then exactly the
    // size sent.
    const QByteArray bytes = TerminalScreen::sanitizedPaste(text);
    // Nothing typed is ever dropped: a paste the queue cannot take is refused whole, and
    // the user is told. Pastes still waiting for the lock count too.
    if (pty.isRunning() && !pty.canQueueInput(bytes.size() + queuedInputBytes.load(std::memory_order_relaxed))) {
        bell();
        const QString size = QString::number(double(bytes.size()) / (1024 * 1024), 'f', 1);
        showNotice(QStringLiteral("ペーストが大きすぎるため送れませんでした (") + size + QStringLiteral(" MB)"));
        return;
    }
    scrollToBottom();
    // The bytes are captured by value because the action may run after this call has returned.
    // Their size goes along so that the next paste's check counts them.
    withScreen([this, bytes] { screen->pasteSanitized(bytes); }, false, bytes.size());
}

// --- Mouse

bool LocalProcessTerminalView::Private::mouseGoesToProgram(Qt::KeyboardModifiers modifiers) const
{
    // Shift always selects, whatever the program asked for.
    return publishedMode(MouseReporting) && !(modifiers & Qt::ShiftModifier);
}

void LocalProcessTerminalView::Private::reportMouse(QMouseEvent *event, bool pressed, bool released)
{
    const QPoint cell = cellAt(event->position().toPoint());
    const TerminalScreen::Modifiers mods = screenModifiers(event->modifiers());
    // A plain move has no button of its own and gives 0, as does a button xtermButton does not
    // know.
    const int button = pressed || released ? xtermButton(event->button()) : 0;
    // reportedButtons remembers which presses the program was told of. Moves and the release then
    // go to it as well, even if Shift is pressed or the view is scrolled in between, and no button
    // stays stuck down in the program.
    if (button) {
        if (pressed)
            reportedButtons |= event->button();
        else
            reportedButtons &= ~int(event->button());
    }
    // Values are captured, not the event, which may be gone when the action runs. The move comes
    // before the button so that the screen has the pointer's cell when the button arrives.
    withScreen([this, cell, mods, button, pressed] {
        screen->mouseMove(cell.y(), cell.x(), mods);
        if (button)
            screen->mouseButton(button, pressed, mods);
    });
}

void LocalProcessTerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // The click is on the newest text, as it is about to be painted (or as painted, while
    // the parse thread has the screen).
    d->flushFrame(false, Private::FrameWait::Retry);
    // Ctrl+click on a link opens it (on release), whatever the program asked of the mouse:
    // neither a selection nor a report to the program.
    if (event->button() == Qt::LeftButton && Private::isLinkModifier(event->modifiers())) {
        if (const auto link = d->linkAt(event->position().toPoint())) {
            // A click soon after a link was opened does not open it again. With a double-click
            // interval of 400 ms this holds for 800 ms. The order of the timestamps is tested
            // first because their difference is unsigned.
            const bool again = d->linkOpenedAt && event->timestamp() >= *d->linkOpenedAt
                && event->timestamp() - *d->linkOpenedAt < quint64(2 * QApplication::doubleClickInterval());
            // Set even when pressedLink stays empty: the moves and the release of this press must
            // still be kept from selecting and from the program.
            d->linkPressed = true;
            d->pressedLink = again ? std::nullopt : link;
            d->hoverPosition = event->position().toPoint();
            d->setHoveredLink(link);
            event->accept();
            return;
        }
    }
    // Only at offset 0 do the view's rows coincide with the program's; in the scroll-back a click
    // selects instead.
    if (d->mouseGoesToProgram(event->modifiers()) && d->scrollOffset == 0) {
        d->reportMouse(event, true, false);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        using Mode = TerminalViewSelection::Mode;
        // pressPosition still holds the place of the double click here, so this test has to come
        // before it is overwritten below.
        const bool triple = d->lastDoubleClick.isValid()
            && d->lastDoubleClick.elapsed() < QApplication::doubleClickInterval()
            && (event->position().toPoint() - d->pressPosition).manhattanLength() < QApplication::startDragDistance();
        d->pressPosition = event->position().toPoint();
        d->pressMoved = false;
        d->selecting = true;
        if (triple) {
            // A fourth quick click thus starts over as a single click instead of selecting the
            // line again.
            d->lastDoubleClick.invalidate();
            d->selectAt(d->pressPosition, Mode::Line, false);
        } else if (event->modifiers() & Qt::ShiftModifier) {
            d->extendSelectionAt(d->pressPosition);
        } else {
            d->selection.clear();
            d->selectAt(d->pressPosition, Mode::Character, false);
        }
        update();
    } else if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Where the platform has a separate selection clipboard, as X11 does, the middle button
        // pastes that one.
        d->pasteText(clipboard->text(clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard));
    }
    event->accept();
}

void LocalProcessTerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    d->flushFrame(false, Private::FrameWait::Retry);
    // The second click of a double click on a link: the first one opened it already.
    if (event->button() == Qt::LeftButton && Private::isLinkModifier(event->modifiers())
        && d->linkAt(event->position().toPoint())) {
        d->linkPressed = true;
        d->pressedLink.reset();
        return;
    }
    // Qt delivers the second press of a double click here instead of to mousePressEvent. Without
    // this report the program would miss every second press.
    if (d->mouseGoesToProgram(event->modifiers()) && d->scrollOffset == 0) {
        d->reportMouse(event, true, false);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Together with pressPosition this lets mousePressEvent recognize a third click, which selects
    // the line.
    d->lastDoubleClick.start();
    d->pressPosition = event->position().toPoint();
    d->selecting = true;
    d->selectAt(d->pressPosition, TerminalViewSelection::Mode::Word, false);
}

void LocalProcessTerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (d->linkPressed) {
        d->hoverLink(event->position().toPoint());
        return;
    }
    if (event->buttons() == Qt::NoButton && Private::isLinkModifier(event->modifiers()))
        d->hoverLink(event->position().toPoint());
    else
        d->clearHoveredLink();
    // A drag the program already knows of goes on being reported whatever the modifiers are now,
    // while a selection under way here is not turned into reports.
    if (d->reportedButtons || (d->mouseGoesToProgram(event->modifiers()) && d->scrollOffset == 0 && !d->selecting)) {
        d->reportMouse(event, false, false);
        return;
    }
    if (!d->selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    // A hand's tremor during a click selects nothing: a move by (1, 0) is ignored, one by (1, 1)
    // starts the drag. After that even the smallest move counts.
    if (!d->pressMoved && (pos - d->pressPosition).manhattanLength() < 2)
        return;
    d->pressMoved = true;
    d->selectAt(pos, std::nullopt, true);
    // Dragging past the top or bottom edge scrolls.
    d->autoScrollDirection = pos.y() < 0 ? 1 : (pos.y() > height() ? -1 : 0);
    // Left running if already active: restarting it at each move would put off its next tick.
    if (d->autoScrollDirection && !d->autoScrollTimer.isActive())
        d->autoScrollTimer.start();
}

void LocalProcessTerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (d->linkPressed) {
        if (event->button() != Qt::LeftButton)
            return;
        d->linkPressed = false;
        // Opened only when released on the link it was pressed on, like a button.
        const auto link = d->linkAt(event->position().toPoint());
        // Emptied whether or not the link opens, so that a later release cannot find an old press.
        const auto pressed = std::exchange(d->pressedLink, std::nullopt);
        if (link && pressed && *link == *pressed) {
            d->linkOpenedAt = event->timestamp();
            d->openLink(link->url);
        }
        if (!Private::isLinkModifier(event->modifiers()))
            d->clearHoveredLink();
        return;
    }
    if (d->reportedButtons & event->button()) {
        d->reportMouse(event, false, true);
        return;
    }
    if (event->button() == Qt::LeftButton && d->selecting) {
        d->selecting = false;
        d->autoScrollTimer.stop();
        d->autoScrollDirection = 0;
        d->copySelection(false);
    }
}

void LocalProcessTerminalView::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    int steps = 0;
    if (!angle.isNull()) {
        // Qt gives 120 units for one notch of a common wheel; finer devices send less, and the
        // remainder collects it. Three events of 50 make 150: one step, with 30 kept. Division
        // rounds toward zero, so scrolling down works the same with negative values.
        d->wheelRemainder += angle.y();
        steps = d->wheelRemainder / 120;
        d->wheelRemainder -= steps * 120;
    } else if (!event->pixelDelta().isNull()) {
        d->wheelRemainder += event->pixelDelta().y();
        // With pixel deltas one step is one text row: at a cell height of 20, 45 pixels give two
        // steps and leave 5.
        steps = d->wheelRemainder / d->renderer.cellHeight();
        d->wheelRemainder -= steps * d->renderer.cellHeight();
    }
    event->accept();
    if (steps == 0)
        return;
    if (d->mouseGoesToProgram(event->modifiers()) && d->scrollOffset == 0) {
        const QPoint cell = d->cellAt(event->position().toPoint());
        const TerminalScreen::Modifiers mods = Private::screenModifiers(event->modifiers());
        const int button = steps > 0 ? TerminalScreen::WheelUp : TerminalScreen::WheelDown;
        d->withScreen([this, cell, mods, button, steps] {
            d->screen->mouseMove(cell.y(), cell.x(), mods);
            for (int i = 0; i < qAbs(steps); ++i) {
                d->screen->mouseButton(button, true, mods);
                d->screen->mouseButton(button, false, mods);
            }
        });
        return;
    }
    // Shift leaves the wheel to the view's own scrolling, here as with mouse reporting.
    if (d->scrollOffset == 0 && !(event->modifiers() & Qt::ShiftModifier) && d->publishedMode(Private::AltScreen)) {
        // Full-screen programs without mouse reporting (pagers) scroll with cursor keys.
        const TerminalScreen::Key key = steps > 0 ? TerminalScreen::Key::Up : TerminalScreen::Key::Down;
        d->withScreen([this, key, steps] {
            for (int i = 0; i < qAbs(steps) * 3; ++i)
                d->screen->key(key);
        });
        return;
    }
    // A wheel notch moves three lines; a step from pixel deltas is already one row and moves one.
    d->scrollBy(steps * (angle.isNull() ? 1 : 3));
}

// --- Keyboard and focus

bool LocalProcessTerminalView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt send the key as an ordinary key press instead of
        // triggering the application's shortcut.
        if (terminalOwnsShortcut(key)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        // Tab and Backtab belong to the program, not to focus navigation.
        auto *key = static_cast<QKeyEvent *>(event);
        // QWidget::event would use these for moving the focus, so they are handed over before it
        // sees them.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        update(d->cellRect(d->frame.cursor.column, d->frame.cursor.line + d->scrollOffset, 2));
        d->reportFocus();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        d->reportFocus();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void LocalProcessTerminalView::keyPressEvent(QKeyEvent *event)
{
    // The press of Ctrl itself may not have ControlModifier among its modifiers yet, so it is
    // added for the test. With Alt held the test still fails.
    if (event->key() == Qt::Key_Control && !event->isAutoRepeat() && !d->linkPressed
        && Private::isLinkModifier(event->modifiers() | Qt::ControlModifier)) {
        // Where the pointer is now, asked of the window system: the enter event may still be on its way.
        const QPoint global = QCursor::pos();
        if (QApplication::widgetAt(global) == this)
            d->hoverLink(mapFromGlobal(global));
    }
    if (isCopy(event)) {
        copy();
        return;
    }
    if (isPaste(event)) {
        paste();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ShiftModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // One row less than the view, so that a line of the previous page stays visible: 24 rows
        // move by 23.
        const int page = qMax(1, d->frame.rows - 1);
        d->scrollBy(event->key() == Qt::Key_PageUp ? page : -page);
        return;
    }

    const TerminalKeyAction action = TerminalViewKeys::translate(event->key(), event->modifiers(), event->text());
    // Returning here, before scrollToBottom, leaves the view where it is for a key that sends
    // nothing.
    if (action.kind == TerminalKeyAction::None) {
        QWidget::keyPressEvent(event);
        return;
    }
    d->restartBlink();
    // Typing returns to the live screen, whoever handles the text.
    d->scrollToBottom();
    switch (action.kind) {
    case TerminalKeyAction::Bytes:
        send(action.bytes);
        break;
    case TerminalKeyAction::Key:
        d->withScreen([this, key = action.key, modifiers = action.modifiers] { d->screen->key(key, modifiers); });
        break;
    case TerminalKeyAction::Text:
        // Printable text goes through the input-method operation, so a subclass sees it.
        insertText(action.text, TextRange());
        break;
    case TerminalKeyAction::None:
        break;
    }
    event->accept();
}

void LocalProcessTerminalView::keyReleaseEvent(QKeyEvent *event)
{
    // While a link is held pressed the underline stays; mouseReleaseEvent then decides about it.
    if (event->key() == Qt::Key_Control && !event->isAutoRepeat() && !d->linkPressed)
        d->clearHoveredLink();
    QWidget::keyReleaseEvent(event);
}

void LocalProcessTerminalView::leaveEvent(QEvent *event)
{
    if (!d->linkPressed)
        d->clearHoveredLink();
    QWidget::leaveEvent(event);
}

void LocalProcessTerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    d->reportFocus(true);
    d->updateBlink();
    update(d->cellRect(d->frame.cursor.column, d->frame.cursor.line + d->scrollOffset, 2));
}

void LocalProcessTerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The Ctrl release goes to whatever has the focus now.
    d->clearHoveredLink();
    d->reportFocus(false);
    d->updateBlink();
    update(d->cellRect(d->frame.cursor.column, d->frame.cursor.line + d->scrollOffset, 2));
}

void LocalProcessTerminalView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        update();
}

void LocalProcessTerminalView::Private::reportFocus(std::optional<bool> event, bool unlessTold)
{
    // Worked out now, not when the action runs, so a queued report tells the state of its own
    // moment. A focus event passes its value in; other callers have it derived from focus, active
    // window and visibility.
    const bool focused = event.value_or(q->hasFocus() && q->isActiveWindow() && q->isVisible());
    withScreen([this, focused, unlessTold] {
        // Forgetting what was told means that a program turning focus reports on later is told
        // afresh.
        if (!screen->focusReporting()) {
            reportedFocus.reset();
            return;
        }
        // Several Qt events can describe one change, such as losing the focus and the window being
        // deactivated; the repeated value is dropped here. With unlessTold anything told before is
        // enough to stay silent.
        if ((unlessTold && reportedFocus) || reportedFocus == focused)
            return;
        reportedFocus = focused;
        if (focused)
            screen->focusIn();
        else
            screen->focusOut();
    });
}

void LocalProcessTerminalView::selectAll()
{
    d->withScreen(
        [this] {
            const qint64 base = qint64(d->screen->scrollbackPushed());
            d->selection.begin(TerminalViewSelection::Mode::Line, {base - d->screen->scrollbackLines(), 0},
                               {base + d->screen->rows() - 1, d->screen->columns() - 1});
            d->rememberSelection();
        },
        true);
    d->copySelection(false);
    update();
}

void LocalProcessTerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    // A program that takes the mouse gets the right button; Shift still opens the menu.
    if (event->reason() == QContextMenuEvent::Mouse && d->mouseGoesToProgram(event->modifiers()))
        return;
    QMenu menu(this);
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (const auto link = d->linkAt(event->pos())) {
            // The lambdas take a copy of the address because link ends with this block, before the
            // menu is executed.
            const QUrl url = link->url;
            menu.addAction(QStringLiteral("リンクを開く"), this, [this, url] { d->openLink(url); });
            menu.addAction(QStringLiteral("リンクをコピー"), this, [url] {
                QGuiApplication::clipboard()->setText(url.toString(), QClipboard::Clipboard);
            });
            menu.addSeparator();
        }
    }
    QAction *copyAction = menu.addAction(QStringLiteral("コピー"), this, &LocalProcessTerminalView::copy);
    copyAction->setEnabled(d->hasSelectedText());
    QAction *pasteAction = menu.addAction(QStringLiteral("ペースト"), this, qOverload<>(&LocalProcessTerminalView::paste));
    pasteAction->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(QStringLiteral("すべてを選択"), this, &LocalProcessTerminalView::selectAll);
    // exec() returns only when the menu has closed, which the menu needs as it lives on the stack.
    menu.exec(event->globalPos());
}
