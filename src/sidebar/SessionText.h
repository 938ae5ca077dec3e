#pragma once

#include <QString>

// How typed and stored session text is cleaned up and shown.
namespace SessionText {

// Removes leading and trailing white space: space separators (including the ideographic
// space) and the tab. Line breaks are not white space here and stay.
QString trimmedWhitespace(const QString &text);

// The directory as the sidebar shows it: "~" + the rest when it begins with the home path.
// The test is on the text, not on path components, so /Users/abc under /Users/ab gives ~c.
QString shortenedDirectory(const QString &directory, const QString &home);

// The text for a one-line label: line and paragraph breaks become spaces so the whole text
// stays readable on one line instead of being cut at the first break. U+009C goes too:
// the elider would read it as a separator of alternative texts.
QString singleLine(const QString &text);

} // namespace SessionText
