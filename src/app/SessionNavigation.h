#pragma once

#include <QUuid>

class ContentView;

// Taking the user to a session in a window: what the keys between sessions, the waiting
// queue and a clicked notification share.
namespace SessionNavigation {

// Selects the session in the window and, once the window shows its terminal, gives that
// terminal the keyboard. The id is taken by value: selecting can change what a reference
// into a caller's container points at.
void selectAndFocus(ContentView &window, QUuid id);

// Gives the selected session's terminal the keyboard once the window shows it.
void focusSelected(ContentView &window);

// Brings the window to the front of the desktop (restoring it when minimised).
void raise(ContentView &window);

} // namespace SessionNavigation
