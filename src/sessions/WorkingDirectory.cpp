/*
 * Checks a directory text for control characters, makes them visible, and resolves a leading tilde
 * by text alone, without touching the file system.
 */
#include "WorkingDirectory.h"

#include <algorithm>

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

} // namespace

bool WorkingDirectory::hasControlCharacters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

QString WorkingDirectory::visible(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        // Replaced one for one, so positions stay the same: U+001B becomes U+241B.
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7f)
            c = QChar(char16_t(0x2421));
    }
    return shown;
}

QString WorkingDirectory::expanded(const QString &directory, const QString &home)
{
    if (directory == QLatin1String("~"))
        return home;
    // With home "/home/u", "~/src" keeps its slash and gives "/home/u/src"; with home "/", the
    // slash is dropped to avoid "//src".
    if (directory.startsWith(QLatin1String("~/")))
        return home.endsWith(QLatin1Char('/')) ? home + directory.mid(2) : home + directory.mid(1);
    return directory;
}
