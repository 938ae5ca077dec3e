#pragma once

#include <QtGlobal>

#include <array>
#include <optional>
#include <utility>

// A selection over the terminal's text. Lines are absolute (counted since the terminal
// started, scroll-back included), so the selection stays on its text while output scrolls.
class TerminalViewSelection
{
public:
    struct Point
    {
        qint64 line = 0;
        int column = 0;
        friend bool operator==(const Point &, const Point &) = default;
        friend bool operator<(const Point &a, const Point &b)
        {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        }
    };
    enum class Mode { Character, Word, Line };

    // Character selections run between cell edges (the end edge is not in); word and line
    // selections hold whole cells at both ends.
    bool isEmpty() const { return !m_has || (m_mode == Mode::Character && m_start == m_end); }
    Mode mode() const { return m_mode; }
    void clear() { m_has = false; }

    // Starts a selection whose unit (the cell, word or line under the press) is [from, to].
    void begin(Mode mode, Point from, Point to);
    // Extends it to the unit [from, to] under the pointer; the first unit stays selected.
    void extendTo(Point from, Point to);

    Point start() const { return m_start; }
    Point end() const { return m_end; }

    // Its points: the first unit's two ends, then the selection's start and end. A reflow of
    // the text moves them together.
    std::array<Point, 4> points() const { return {m_anchorFrom, m_anchorTo, m_start, m_end}; }
    void setPoints(const std::array<Point, 4> &p)
    {
        m_anchorFrom = p[0];
        m_anchorTo = p[1];
        m_start = p[2];
        m_end = p[3];
    }

    // The selected columns of a line (both ends included; `lastColumn` is the line's last).
    std::optional<std::pair<int, int>> columnsOn(qint64 line, int lastColumn) const;

private:
    bool m_has = false;
    Mode m_mode = Mode::Character;
    Point m_anchorFrom, m_anchorTo;
    Point m_start, m_end;
};
