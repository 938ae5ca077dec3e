#pragma once

#include <QString>

// User text on its way to a label, a tool tip or a window title. No line of the interface
// shows more than a few hundred characters, while laying out a text costs in proportion to
// its whole length (a 50 MB title took seconds on every repaint); so only the start of a
// long text is handed on, ending in "…".
namespace ShownText {

inline constexpr qsizetype maximumLength = 1000;

// The text itself when it is short enough; else its first characters (never half a
// surrogate pair) and "…", maximumLength in all.
QString capped(const QString &text);

} // namespace ShownText
