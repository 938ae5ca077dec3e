#pragma once

// How TerminalScrollback holds one line of text while it is cut into rows, shared by its
// reflow and its lazy part.

#include "TerminalScrollback.h"
#include "TerminalScrollbackRecord.h"

#include <cstdint>
#include <vector>

// One line of text before it is cut into rows: the words of its cells (grapheme references
// pointing into `clusters`) and where each pen starts.
struct TerminalScrollback::Logical
{
    struct Run
    {
        uint32_t start;
        uint32_t attrs;
        uint32_t fg;
        uint32_t bg;
        bool samePen(const Run &o) const { return attrs == o.attrs && fg == o.fg && bg == o.bg; }
        bool isDefault() const { return attrs == 0 && fg == 0 && bg == 0; }
    };
    std::vector<uint32_t> text;
    std::vector<Run> runs;
    std::vector<uint32_t> clusters;

    void clear()
    {
        text.clear();
        runs.clear();
        clusters.clear();
    }

    void addRun(uint32_t start, uint32_t attrs, uint32_t fg, uint32_t bg)
    {
        const Run run{start, attrs, fg, bg};
        if (!runs.empty() && runs.back().start == start)
            runs.pop_back(); // the pen before covered nothing
        if (!runs.empty() && runs.back().samePen(run))
            return;
        runs.push_back(run);
    }

    // Appends the first `count` cells of a record, then `blanks` empty cells in the default pen.
    void append(const uint32_t *record, uint32_t count, uint32_t blanks)
    {
        const uint32_t cells = record[0] & TerminalScrollbackRecord::countMask;
        const uint32_t runCount = record[1];
        const uint32_t clusterWords = record[2];
        const uint32_t *words = record + TerminalScrollbackRecord::headerWords;
        const uint32_t *runWords = words + cells;
        const uint32_t base = uint32_t(text.size());
        text.insert(text.end(), words, words + count);
        if (clusterWords > 0) {
            // The record's graphemes move into this line's store.
            const uint32_t clusterBase = uint32_t(clusters.size());
            for (uint32_t x = base; x < base + count; ++x) {
                uint32_t &w = text[x];
                if (!(w & TerminalCell::clusterFlag))
                    continue;
                const uint32_t flags = w & TerminalScrollbackRecord::widthFlags;
                const uint32_t offset = (w & ~(TerminalCell::clusterFlag | TerminalScrollbackRecord::widthFlags)) >> 8;
                const uint32_t length = w & 0xff;
                if (offset + length > clusterWords || clusterBase + offset + length >= TerminalScrollbackRecord::maxClusterWords)
                    w = 0xfffd | flags;
                else
                    w = TerminalCell::makeCluster(clusterBase + offset, length) | flags;
            }
            const uint32_t *store = runWords + 3 * runCount;
            clusters.insert(clusters.end(), store, store + clusterWords);
        }
        text.insert(text.end(), blanks, 0u);
        if (runCount == 0)
            addRun(base, 0, 0, 0);
        for (uint32_t k = 0; k < runCount; ++k) {
            const uint32_t *run = runWords + 3 * k;
            const uint32_t start = run[0] & 0xffff;
            if (start >= count)
                break;
            addRun(base + start, run[0] >> 16, run[1], run[2]);
        }
        if (blanks > 0)
            addRun(base + count, 0, 0, 0);
    }
};
