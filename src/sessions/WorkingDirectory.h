#pragma once

#include <QString>

// The working directory of a session as the shell gets it. The stored text stays as the
// user typed it; only the start of a session reads it this way.
namespace WorkingDirectory {

// True when the text holds a C0 control character (U+0000 to U+001F) or DEL. Typed into a
// terminal, such a character is acted on by the line discipline or the shell's line editor
// before any quoting is read (Ctrl-U erases the line, Ctrl-C interrupts, CR ends it).
bool hasControlCharacters(const QString &text);

// The text with each C0 control shown as its control picture (U+2400 to U+241F) and DEL as
// U+2421, so it can be seen where it sits.
QString visible(const QString &text);

// A leading "~" alone or followed by "/" stands for the home directory; "~user" and every
// other text are kept as they are.
QString expanded(const QString &directory, const QString &home);

} // namespace WorkingDirectory
