#pragma once

// Compares everything two terminal screens show: cells of the live screen (text, colours,
// attributes), wrapped and padded rows, the cursor, and the scroll-back. Used to check the
// direct text path against libvterm's own path, in tests and in the fuzz target.

#include "TerminalScreen.h"

#include <string>

inline std::string firstScreenDifference(const TerminalScreen &a, const TerminalScreen &b)
{
    auto where = [](const char *what, int col, int row) {
        return std::string(what) + " at column " + std::to_string(col) + ", row " + std::to_string(row);
    };
    if (a.columns() != b.columns() || a.rows() != b.rows())
        return "size";
    if (a.cursor().line != b.cursor().line || a.cursor().column != b.cursor().column)
        return where("cursor", a.cursor().column, a.cursor().line) + " against "
            + where("", b.cursor().column, b.cursor().line);
    TerminalLine x, y;
    for (int r = 0; r < a.rows(); ++r) {
        if (a.isRowWrapped(r) != b.isRowWrapped(r))
            return where("wrap flag", 0, r);
        // The room a wide character left at the end of a wrapped row (a reflow drops it).
        a.line(r, x);
        b.line(r, y);
        if (x.padded != y.padded)
            return where("padding flag", 0, r);
        for (int c = 0; c < a.columns(); ++c) {
            const TerminalCell &x = a.cell(c, r);
            const TerminalCell &y = b.cell(c, r);
            if (a.cellText(c, r) != b.cellText(c, r))
                return where("text", c, r) + ": \"" + a.cellText(c, r).toStdString() + "\" against \""
                    + b.cellText(c, r).toStdString() + "\"";
            if (x.attrs != y.attrs || !(x.fg == y.fg) || !(x.bg == y.bg))
                return where("style", c, r);
        }
    }
    if (a.scrollbackLines() != b.scrollbackLines())
        return "scroll-back length " + std::to_string(a.scrollbackLines()) + " against "
            + std::to_string(b.scrollbackLines());
    for (int l = -a.scrollbackLines(); l < 0; ++l) {
        a.line(l, x);
        b.line(l, y);
        if (x.columns() != y.columns() || x.wrapped != y.wrapped || x.padded != y.padded)
            return where("scroll-back line shape", 0, l);
        for (int c = 0; c < x.columns(); ++c) {
            const TerminalCell &p = x.cells[size_t(c)];
            const TerminalCell &q = y.cells[size_t(c)];
            if (x.text(c) != y.text(c) || p.attrs != q.attrs || !(p.fg == q.fg) || !(p.bg == q.bg))
                return where("scroll-back cell", c, l);
        }
    }
    return {};
}
