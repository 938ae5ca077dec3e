/*
 * Turns what a terminal view shows into strings, and grid positions into pixels, so that tests can
 * compare text and point at cells. Text is built from cells to rows to the whole screen, and the
 * hex dump reader then picks its lines out of that screen text.
 */
#pragma once

// Small helpers the terminal view tests share: waiting on real processes, and reading what
// the view shows.

#include "LocalProcessTerminalView.h"
#include "TerminalScreen.h"
#include "poll_until.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTest>

inline QString rowText(const LocalProcessTerminalView &v, int r)
{
    const TerminalScreenLock screen = v.lockedScreen();
    QString text;
    for (int c = 0; c < screen->columns(); ++c) {
        // The right half of a wide character adds nothing, so a string index can fall behind the
        // column; an empty cell adds a space.
        if (!screen->cell(c, r).isWideTail())
            text += screen->characterAt(c, r).value_or(QStringLiteral(" "));
    }
    return text;
}

inline QString screenText(const LocalProcessTerminalView &v)
{
    QString text;
    for (int r = 0; r < v.rows(); ++r)
        text += rowText(v, r) + QLatin1Char('\n');
    return text;
}

// The bytes of each read the hex dump helper reported, oldest first.
inline QStringList reads(const LocalProcessTerminalView &v)
{
    QStringList result;
    for (const QString &line : screenText(v).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('<')) && t.endsWith(QLatin1Char('>')))
            result << t.mid(1, t.size() - 2);
    }
    return result;
}

inline QString hex(const QByteArray &bytes)
{
    QStringList parts;
    // Without uchar a byte from 0x80 up could turn negative; 0x0A is padded to "0a".
    for (char c : bytes)
        parts << QString::number(uchar(c), 16).rightJustified(2, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

// Where the view's cells are, in pixels.
struct Grid
{
    int cw, ch, padX, padY;
    explicit Grid(const LocalProcessTerminalView &v)
    {
        // The difference of the two sizes is one cell, the rest padding: widths 16 and 24 give cw
        // 8 and padX 4.
        const QSize one = v.sizeForGrid(1, 1), two = v.sizeForGrid(2, 2);
        cw = two.width() - one.width();
        ch = two.height() - one.height();
        padX = (one.width() - cw) / 2;
        padY = (one.height() - ch) / 2;
    }
    QPoint cell(int column, int row) const { return QPoint(padX + column * cw + cw / 2, padY + row * ch + ch / 2); }
    QPoint edge(int column, int row) const { return QPoint(padX + column * cw, padY + row * ch + ch / 2); }
    QRect cells(int column, int row, int count) const { return QRect(padX + column * cw, padY + row * ch, count * cw, ch); }
    QRect row(int r, int columns) const { return QRect(padX, padY + r * ch, columns * cw, ch); }
};
