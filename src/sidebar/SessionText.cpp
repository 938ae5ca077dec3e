/*
 * Trims, shortens and flattens session text for display; the functions share no state.
 */
#include "SessionText.h"

#include "ElidedLabel.h"

namespace SessionText {

namespace {

bool isWhitespace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedWhitespace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text.at(begin)))
        ++begin;
    // Text of blanks only has begin == end by now, so the result is empty.
    while (end > begin && isWhitespace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString shortenedDirectory(const QString &directory, const QString &home)
{
    // Every text starts with the empty one, so an empty home would put ~ before each directory.
    if (home.isEmpty() || !directory.startsWith(home))
        return directory;
    return QLatin1Char('~') + directory.mid(home.size());
}

QString singleLine(const QString &text)
{
    return ElidedLabel::singleLine(text);
}

} // namespace SessionText
