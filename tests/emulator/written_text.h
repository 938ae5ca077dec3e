#pragma once

// The text a screen holds, read back as the lines that were written: wrapped rows joined,
// padding and the right halves of wide characters skipped, each character with its pen. A
// resize must not change it, and text-only output (characters, SGR, CR LF) must read back as
// written whatever resizes came in between. Used by the reflow tests and the reflow fuzz mode.

#include "TerminalScreen.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct WrittenCell
{
    QString text; // empty for a cell with nothing in it
    int width = 1;
    uint32_t fg = 0; // TerminalColor::packed()
    uint32_t bg = 0;
    uint16_t style = 0; // TerminalAttr::StyleMask bits
    friend bool operator==(const WrittenCell &, const WrittenCell &) = default;
};
using WrittenLine = std::vector<WrittenCell>;

struct WrittenText
{
    std::vector<WrittenLine> lines;
    int cursorLine = 0;  // index into lines
    int cursorCells = 0; // columns of text before the cursor on its line
    int cursorColumn = 0;
    int screenColumns = 0;

    // Columns of a line's text.
    int width(int line) const
    {
        int w = 0;
        for (const WrittenCell &c : lines[size_t(line)])
            w += c.width;
        return w;
    }
    // The cursor stands right after the last character written; or on the last column, when
    // the text ends at the right edge and waits to wrap (a wide character there too).
    bool cursorAtEnd() const
    {
        if (cursorLine != int(lines.size()) - 1)
            return false;
        const int w = width(cursorLine);
        if (cursorCells == w)
            return true;
        const int last = lines.back().empty() ? 0 : lines.back().back().width;
        return last > 0 && cursorCells + 1 == w && cursorColumn + 1 == screenColumns;
    }
};

inline WrittenText readWrittenText(const TerminalScreen &s)
{
    WrittenText out;
    out.lines.emplace_back();
    const TerminalPos cursor = s.cursor();
    int before = 0; // columns of text in the rows of this line above
    TerminalLine line;
    for (int l = -s.scrollbackLines(); l < s.rows(); ++l) {
        s.line(l, line);
        if (l == cursor.line) {
            out.cursorLine = int(out.lines.size()) - 1;
            out.cursorCells = before + cursor.column;
            out.cursorColumn = cursor.column;
            out.screenColumns = s.columns();
        }
        const bool padded = line.wrapped && line.padded;
        const int end = padded ? std::min(line.columns(), s.columns() - 1) : line.columns();
        WrittenLine &text = out.lines.back();
        for (int c = 0; c < end; ++c) {
            const TerminalCell &cell = line.cells[size_t(c)];
            if (cell.isWideTail())
                continue;
            text.push_back({line.text(c), cell.width(), cell.fg.packed(), cell.bg.packed(),
                            uint16_t(cell.attrs & TerminalAttr::StyleMask)});
        }
        if (line.wrapped) {
            // The blanks trimmed off a wrapped line in the scroll-back were cells all the same.
            for (int c = end; c < s.columns() - (padded ? 1 : 0); ++c)
                text.push_back({});
            before += s.columns() - (padded ? 1 : 0);
            continue;
        }
        // Blank cells at the end are no text, whatever their colour.
        while (!text.empty() && text.back().text.isEmpty())
            text.pop_back();
        out.lines.emplace_back();
        before = 0;
    }
    // Blank lines below the cursor are no text.
    while (int(out.lines.size()) > out.cursorLine + 1 && out.lines.back().empty())
        out.lines.pop_back();
    return out;
}

// Where two readings differ, or nothing.
inline std::string writtenTextDifference(const WrittenText &a, const WrittenText &b, bool compareWidth = true)
{
    if (a.lines.size() != b.lines.size())
        return "lines: " + std::to_string(a.lines.size()) + " against " + std::to_string(b.lines.size());
    for (size_t l = 0; l < a.lines.size(); ++l) {
        const WrittenLine &x = a.lines[l];
        const WrittenLine &y = b.lines[l];
        if (x.size() != y.size())
            return "line " + std::to_string(l) + ": " + std::to_string(x.size()) + " characters against "
                + std::to_string(y.size());
        for (size_t c = 0; c < x.size(); ++c) {
            WrittenCell p = x[c];
            WrittenCell q = y[c];
            if (!compareWidth)
                p.width = q.width;
            if (!(p == q))
                return "line " + std::to_string(l) + ", character " + std::to_string(c) + ": \"" + p.text.toStdString()
                    + "\" against \"" + q.text.toStdString() + "\"";
        }
    }
    return {};
}
