#include "SessionNavigation.h"

#include "ContentView.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QPointer>
#include <QTimer>

namespace {

constexpr int focusAttempts = 20;
constexpr int focusRetryMs = 25;

// The terminal moves into the window's view on a later turn of the event loop (and the
// view may be rebuilt first), so the focus is tried until it has it.
void focusWhenShown(QPointer<ContentView> window, QUuid id, int attemptsLeft)
{
    if (!window || attemptsLeft <= 0)
        return;
    if (window->windowState().selection() != id)
        return;
    TerminalSessionController *controller = window->registry().existingController(id);
    LocalProcessTerminalView *terminal = controller ? controller->terminalView() : nullptr;
    if (terminal && terminal->window() == window && terminal->isVisible()) {
        terminal->setFocus(Qt::OtherFocusReason);
        // A window that is being activated hands the focus to its own choice as it comes up:
        // the terminal is focused again until the window is active with it.
        if (terminal->hasFocus() || (!window->isActiveWindow() && attemptsLeft == 1))
            return;
    }
    QTimer::singleShot(focusRetryMs, window, [window, id, attemptsLeft] { focusWhenShown(window, id, attemptsLeft - 1); });
}

} // namespace

void SessionNavigation::selectAndFocus(ContentView &window, QUuid id)
{
    window.windowState().setSelection(id);
    focusSelected(window);
}

void SessionNavigation::focusSelected(ContentView &window)
{
    const auto selection = window.windowState().selection();
    if (!selection)
        return;
    const QUuid id = *selection;
    QPointer<ContentView> guarded(&window);
    QTimer::singleShot(0, &window, [guarded, id] { focusWhenShown(guarded, id, focusAttempts); });
}

void SessionNavigation::raise(ContentView &window)
{
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}
