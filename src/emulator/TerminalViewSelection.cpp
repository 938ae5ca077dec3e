/*
 * Grows a selection from the anchor range set at its start, and tells which columns of a line it
 * covers.
 */
#include "TerminalViewSelection.h"

#include <algorithm>

void TerminalViewSelection::begin(Mode mode, Point from, Point to)
{
    m_has = true;
    m_mode = mode;
    m_anchorFrom = std::min(from, to);
    m_anchorTo = std::max(from, to);
    m_start = m_anchorFrom;
    m_end = m_anchorTo;
}

void TerminalViewSelection::extendTo(Point from, Point to)
{
    if (!m_has)
        return;
    const Point lo = std::min(from, to);
    const Point hi = std::max(from, to);
    // Joined with the anchor, not the previous extent, so a drag can shrink back or reverse.
    m_start = std::min(m_anchorFrom, lo);
    m_end = std::max(m_anchorTo, hi);
}

std::optional<std::pair<int, int>> TerminalViewSelection::columnsOn(qint64 line, int lastColumn) const
{
    if (isEmpty() || line < m_start.line || line > m_end.line)
        return std::nullopt;
    const int first = line == m_start.line ? m_start.column : 0;
    int last = lastColumn;
    // Character mode excludes the end column: 3 to 7 on one line gives 3 to 6, and an end at
    // column 0 selects nothing there.
    if (line == m_end.line)
        last = m_mode == Mode::Character ? m_end.column - 1 : m_end.column;
    if (last < first)
        return std::nullopt;
    return std::make_pair(first, std::min(last, lastColumn));
}
