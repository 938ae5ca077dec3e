/*
 * Shortens long text for display; the limit counts UTF-16 units, including the ellipsis.
 */
#include "ShownText.h"

QString ShownText::capped(const QString &text)
{
    if (text.size() <= maximumLength)
        return text;
    qsizetype cut = maximumLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}
