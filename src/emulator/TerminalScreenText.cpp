// Text of TerminalScreen for selections: ranges, words and wrapped lines.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <QChar>

namespace {
// Characters that belong to a word besides letters and digits, so that a double-click takes
// a whole path, URL or option.
bool isWordPunctuation(char32_t c)
{
    switch (c) {
    case '-': case '#': case '%': case '&': case '+': case ',': case '.': case '/':
    case ':': case '=': case '?': case '@': case '_': case '~':
        return true;
    default:
        return false;
    }
}

// 0 blank, 1 word, 2 other punctuation.
int charClass(const TerminalLine &line, int column)
{
    // Columns past the stored cells count as blank, because a line can hold fewer cells than the
    // screen is wide.
    if (column < 0 || column >= line.columns())
        return 0;
    const TerminalCell &c = line.cells[size_t(column)];
    char32_t ch = c.ch;
    // A grapheme is classed by its first code point; an offset outside the line's store reads as
    // blank.
    if (c.isCluster()) {
        const uint32_t off = TerminalCell::clusterOffset(ch);
        ch = off < line.clusters.size() ? line.clusters[off] : 0;
    }
    if (ch == 0 || ch == ' ' || ch == '\t' || ch == 0x3000)
        return 0;
    if (QChar::isLetterOrNumber(ch) || QChar::category(ch) == QChar::Mark_NonSpacing || isWordPunctuation(ch)
        || QChar::category(ch) == QChar::Symbol_Other)
        return 1;
    return 2;
}

// The text of columns [from, to] of a line; empty cells read as spaces.
QString lineText(const TerminalLine &line, int from, int to, bool trim)
{
    QString out;
    to = std::min(to, line.columns() - 1);
    // The loop skips right halves, so a range starting on one steps back to its left half;
    // otherwise that character would be lost.
    if (from > 0 && from <= to && line.cells[size_t(from)].isWideTail())
        --from;
    for (int c = std::max(0, from); c <= to; ++c) {
        const TerminalCell &cell = line.cells[size_t(c)];
        if (cell.isWideTail())
            continue;
        if (cell.ch == 0)
            out.append(QChar(' '));
        else
            out.append(terminalCellText(cell, line.clusters));
    }
    if (trim) {
        qsizetype n = out.size();
        while (n > 0 && out.at(n - 1) == QChar(' '))
            --n;
        out.truncate(n);
    }
    return out;
}
} // namespace

// Both ends are inclusive and may come in either order. Lines above the screen have negative
// numbers.
QString TerminalScreen::text(TerminalPos from, TerminalPos to) const
{
    if (to < from)
        std::swap(from, to);
    // If this clamp moves the start below from.line, the test against from.line in the loop never
    // matches and the first row is taken from column 0.
    const int first = std::max(from.line, -scrollbackLines());
    const int last = std::min(to.line, rows() - 1);
    QString out;
    TerminalLine l;
    for (int i = first; i <= last; ++i) {
        line(i, l);
        const int start = i == from.line ? from.column : 0;
        int end = i == to.line ? to.column : std::max(columns(), l.columns()) - 1;
        // A wrapped line runs on into the next: its trailing blanks are text (the scroll-back
        // keeps them trimmed), but not the padding a wide character left.
        const bool joins = l.wrapped && i < last;
        if (joins && l.padded)
            end = std::min(end, columns() - 2);
        out += lineText(l, start, end, !joins);
        if (joins) {
            // lineText stops at the last stored cell, so the blanks after it are added here. With
            // 80 columns and 70 stored cells, columns 70 to 79 give ten spaces, or nine if the
            // line is padded, as end is then 78.
            for (int c = std::max(start, l.columns()); c <= end; ++c)
                out += QChar(' ');
        }
        if (i < last && !joins)
            out += QChar('\n');
    }
    return out;
}

QString TerminalScreen::blockText(TerminalPos from, TerminalPos to) const
{
    const int first = std::max(std::min(from.line, to.line), -scrollbackLines());
    const int last = std::min(std::max(from.line, to.line), rows() - 1);
    const int left = std::min(from.column, to.column);
    const int right = std::max(from.column, to.column);
    QString out;
    TerminalLine l;
    for (int i = first; i <= last; ++i) {
        line(i, l);
        out += lineText(l, left, right, true);
        if (i < last)
            out += QChar('\n');
    }
    return out;
}

// Grows a range both ways from the position over cells of the same class, crossing into
// neighbouring rows where a line wrapped. A blank or a line out of range gives back just the
// position.
std::pair<TerminalPos, TerminalPos> TerminalScreen::wordAt(TerminalPos pos) const
{
    const int top = -scrollbackLines();
    const int bottom = rows() - 1;
    if (pos.line < top || pos.line > bottom)
        return {pos, pos};
    TerminalLine l;
    line(pos.line, l);
    if (pos.column > 0 && pos.column < l.columns() && l.cells[size_t(pos.column)].isWideTail())
        --pos.column;
    const int cls = charClass(l, pos.column);
    if (cls == 0)
        return {pos, pos};

    TerminalPos start = pos;
    TerminalLine cur = l;
    for (;;) {
        int c = start.column - 1;
        while (c >= 0 && (cur.cells[size_t(c)].isWideTail() || charClass(cur, c) == cls)) {
            // The start moves only onto a left half or a narrow cell, so the right half of a wide
            // character of another class is passed over but not taken in.
            if (!cur.cells[size_t(c)].isWideTail() || c == 0)
                start.column = c;
            --c;
        }
        if (c >= 0 || start.line <= top)
            break;
        // Continue into the line before when it wrapped into this one.
        TerminalLine prev;
        line(start.line - 1, prev);
        int lastCol = prev.columns() - 1;
        if (lastCol > 0 && prev.cells[size_t(lastCol)].isWideTail())
            --lastCol;
        if (!prev.wrapped || lastCol < 0 || charClass(prev, lastCol) != cls)
            break;
        --start.line;
        // One past the last cell, so that the next pass begins its scan at the last column of that
        // row.
        start.column = prev.columns();
        cur = std::move(prev);
    }

    TerminalPos end = pos;
    cur = std::move(l);
    for (;;) {
        int c = end.column + 1;
        while (c < cur.columns() && (cur.cells[size_t(c)].isWideTail() || charClass(cur, c) == cls)) {
            // A right half is reached only after its left half matched, so the end may rest on it
            // and cover the whole character.
            end.column = c;
            ++c;
        }
        if (c < cur.columns() || !cur.wrapped || end.line >= bottom)
            break;
        TerminalLine next;
        line(end.line + 1, next);
        if (next.columns() == 0 || charClass(next, 0) != cls)
            break;
        ++end.line;
        // Column 0 has just been found to match, so the scan goes on from column 1.
        end.column = 0;
        cur = std::move(next);
    }
    return {start, end};
}

std::pair<TerminalPos, TerminalPos> TerminalScreen::lineAt(int index) const
{
    const int top = -scrollbackLines();
    const int bottom = rows() - 1;
    index = std::clamp(index, top, bottom);
    int first = index;
    TerminalLine l;
    // The wrapped flag sits on the upper row of a pair, so whether this row continues another is
    // read from the one before it.
    while (first > top) {
        line(first - 1, l);
        if (!l.wrapped)
            break;
        --first;
    }
    int last = index;
    for (;;) {
        line(last, l);
        if (!l.wrapped || last >= bottom)
            break;
        ++last;
    }
    line(last, l);
    // The end is the full screen width even when fewer cells are stored, or the stored width when
    // that is larger.
    return {{first, 0}, {last, std::max(columns(), l.columns()) - 1}};
}
