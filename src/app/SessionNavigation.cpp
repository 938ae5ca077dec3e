/*
 * Writes the new selection into the window's state before asking for the keyboard, since the
 * scheduled request carries no id and follows the selection.
 */
#include "SessionNavigation.h"

#include "ContentView.h"

void SessionNavigation::selectAndFocus(ContentView &window, QUuid id)
{
    window.windowState().setSelection(id);
    focusSelected(window);
}

void SessionNavigation::focusSelected(ContentView &window)
{
    window.scheduleKeyboardToSelection();
}

void SessionNavigation::raise(ContentView &window)
{
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}
