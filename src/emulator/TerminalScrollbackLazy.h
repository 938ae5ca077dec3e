#pragma once

// The older lines of a TerminalScrollback that a reflow did not cut yet: their records as they
// were, grouped into lines of text, and how many rows each makes at the current width.

#include "TerminalScrollback.h"
#include "TerminalScrollbackLogical.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TerminalScrollback::Lazy
{
    struct Line
    {
        quint64 record = 0;  // its first record, numbered as `store` took them in
        int records = 0;
        uint32_t columns = 1; // the width its wrapped records were cut at
        uint32_t begin = 0;   // cells at its start that were dropped with the oldest rows
        uint32_t extent = 0;  // cells up to the end of its last text
        bool wide = false;    // holds a wide character: its rows are counted cell by cell
    };
    class Words;
    struct Cut
    {
        uint32_t from;
        uint32_t to;
        bool padded;
    };

    TerminalScrollback store{1};
    quint64 storeTaken = 0; // records ever taken into `store`: the newest is storeTaken - 1
    std::vector<Line> lines;
    qint64 erased = 0;  // lines taken off the front of `lines` (places count them too)
    size_t head = 0;    // the oldest line still there
    std::vector<qint64> rowEnd; // rows up to the end of each line, from lines[0], at `columns`
    uint32_t columns = 1;
    qint64 droppedRows = 0;     // rows dropped from the front, counted as rowEnd counts

    // The line last cut for reading, kept so reading a long line row by row stays linear.
    mutable qint64 cachedLine = -1;
    mutable Logical logical;
    mutable std::vector<Cut> cuts;
    mutable std::unique_ptr<TerminalScrollback> scratch;

    int count() const { return head < lines.size() ? int(rowEnd.back() - droppedRows) : 0; }
    const uint32_t *record(quint64 number) const
    {
        return store.slot(int(number - (storeTaken - quint64(store.m_count))));
    }
    qint64 rowsBefore(size_t line) const { return line == 0 ? 0 : rowEnd[line - 1]; }
    // The line holding row `row` (counted as rowEnd counts) and the row's number in it.
    std::pair<size_t, qint64> locate(qint64 row) const;
    // Rows of a line at `width`, each reported to `onRow(from, to, padded)`, as the reflow cuts.
    template<typename F>
    void cutRows(const Line &line, uint32_t width, F onRow) const;
    qint64 rowCount(const Line &line, uint32_t width) const;
    uint32_t rowStart(const Line &line, uint32_t width, qint64 row) const;
    // Cuts line `index` (of `lines`) for reading, unless it is the one cut last.
    void cut(size_t index) const;
    size_t memoryUsage() const;
};
