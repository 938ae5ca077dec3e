// Reflow of TerminalScrollback: runs of wrapped lines joined and cut again at a new width,
// working on the stored records themselves, so no cell is decoded or encoded again.

#include "TerminalScrollback.h"
#include "TerminalScrollbackLogical.h"
#include "TerminalScrollbackRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

using namespace TerminalScrollbackRecord;

void TerminalScrollback::copyRecord(const uint32_t *record)
{
    const size_t size = headerWords + (record[0] & countMask) + 3 * size_t(record[1]) + record[2];
    const bool fills = makeRoomForOne();
    uint32_t *rec = room(0, size);
    std::memcpy(rec, record, size * sizeof(uint32_t));
    commit(rec, size, fills);
}

void TerminalScrollback::appendRow(const Logical &line, uint32_t from, uint32_t to, size_t &run, bool wrapped,
                                   bool padded)
{
    // The pens over [from, to): the one in force at `from`, then those starting before `to`.
    while (run + 1 < line.runs.size() && line.runs[run + 1].start <= from)
        ++run;
    size_t runEnd = run + 1;
    while (runEnd < line.runs.size() && line.runs[runEnd].start < to)
        ++runEnd;
    // Blank cells at the end are trimmed, as push() trims them.
    while (to > from && line.text[to - 1] == 0) {
        const Logical::Run &pen = line.runs[runEnd - 1];
        if (pen.bg != 0 || (pen.attrs & ~uint32_t(TerminalAttr::Protected)) != 0)
            break;
        --to;
        if (runEnd - 1 > run && line.runs[runEnd - 1].start >= to)
            --runEnd;
    }
    const uint32_t n = to - from;
    bool wide = false;
    for (uint32_t x = from; x < to && !wide; ++x)
        wide = line.text[x] & headBit;
    uint32_t runCount = uint32_t(runEnd - run);
    if (runCount == 1 && line.runs[run].isDefault())
        runCount = 0;
    uint32_t clusterWords = 0;
    if (!line.clusters.empty()) {
        for (uint32_t x = from; x < to; ++x) {
            if (line.text[x] & TerminalCell::clusterFlag)
                clusterWords += line.text[x] & 0xff;
        }
    }
    const size_t size = headerWords + n + 3 * size_t(runCount) + clusterWords;
    const bool fills = makeRoomForOne();
    uint32_t *rec = room(0, size);
    uint32_t *text = rec + headerWords;
    if (n > 0)
        std::memcpy(text, line.text.data() + from, n * sizeof(uint32_t));
    uint32_t *runOut = text + n;
    for (uint32_t i = 0; i < runCount; ++i) {
        const Logical::Run &r = line.runs[run + i];
        runOut[3 * i] = (i == 0 ? 0 : r.start - from) | r.attrs << 16;
        runOut[3 * i + 1] = r.fg;
        runOut[3 * i + 2] = r.bg;
    }
    if (clusterWords > 0) {
        uint32_t *store = runOut + 3 * runCount;
        uint32_t used = 0;
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t w = text[x];
            if (!(w & TerminalCell::clusterFlag))
                continue;
            const uint32_t offset = (w & ~(TerminalCell::clusterFlag | widthFlags)) >> 8;
            const uint32_t length = w & 0xff;
            std::copy_n(line.clusters.begin() + offset, length, store + used);
            text[x] = TerminalCell::makeCluster(used, length) | (w & widthFlags);
            used += length;
        }
    }
    rec[0] = n | (wrapped ? wrappedBit : 0) | (wrapped && padded ? paddedBit : 0) | (wide ? wideBit : 0);
    rec[1] = runCount;
    rec[2] = clusterWords;
    commit(rec, size, fills);
}

void TerminalScrollback::appendRecord(Logical &line, const uint32_t *r, bool wrapped, uint32_t columns)
{
    const uint32_t n = r[0] & countMask;
    if (!wrapped) {
        line.append(r, n, 0);
        return;
    }
    // A wrapped line is as wide as the screen was: the blanks trimmed off its end are text,
    // the padding before a wide character is not.
    const uint32_t cells = (r[0] & paddedBit) && columns > 1 ? columns - 1 : std::max(n, columns);
    line.append(r, std::min(n, cells), cells - std::min(n, cells));
}

void TerminalScrollback::reflow(int fromColumns, int toColumns, std::span<Mark> marks, int atOnce)
{
    const int width = std::max(1, toColumns);
    const quint64 pushed = m_pushedTotal;
    // The oldest physical lines go to the lazy part, from the start of a line of text.
    int moved = std::max(0, m_count - std::max(0, atOnce));
    const int lazyBefore = lazyLines();
    for (const Mark &m : marks) {
        // A mark that extends its line (the cursor) stays with the lines rewrapped now.
        if (m.extends)
            moved = std::min(moved, std::max(0, m.line - lazyBefore));
    }
    while (moved > 0 && (slot(moved - 1)[0] & wrappedBit))
        --moved;

    // Marks in the lazy part are kept as places in the text of a line; the others go on to
    // the rewrap of the physical records.
    std::vector<Place> places(marks.size());
    std::vector<Mark> now;
    std::vector<size_t> nowIndex;
    for (size_t i = 0; i < marks.size(); ++i) {
        const Mark &m = marks[i];
        if (m.line < 0) {
            places[i].line = -1;
        } else if (m.line < lazyBefore) {
            places[i] = lazyPlace(m.line, m.column);
        } else if (m.line < lazyBefore + moved) {
            places[i].line = -2 - (m.line - lazyBefore); // a record about to move
            places[i].offset = uint32_t(std::max(0, m.column));
        } else {
            places[i].line = -1;
            nowIndex.push_back(i);
            now.push_back({m.line - lazyBefore - moved, m.column, m.extends});
        }
    }
    if (moved > 0)
        moveToLazy(moved, fromColumns, places);
    reflowNow(fromColumns, width, now);
    if (m_lazy)
        layOutLazy(width);

    // Over the limit: the oldest lines go, lazy ones first.
    while (size() > m_limit)
        dropOldestLine();
    const int lazy = lazyLines();
    for (size_t i = 0; i < marks.size(); ++i) {
        // (Those rewrapped now are set below.)
        const Mark at = places[i].line >= 0 ? lazyMark(places[i]) : Mark{-1};
        marks[i].line = at.line;
        marks[i].column = at.column;
        marks[i].pastEdge = false;
    }
    for (size_t k = 0; k < now.size(); ++k) {
        Mark &m = marks[nowIndex[k]];
        m.line = now[k].line < 0 ? -1 : lazy + now[k].line;
        m.column = now[k].column;
        m.pastEdge = now[k].pastEdge;
    }
    m_pushedTotal = pushed + quint64(size());
}

void TerminalScrollback::reflowNow(int fromColumns, int toColumns, std::span<Mark> marks)
{
    const uint32_t from = uint32_t(std::max(1, fromColumns));
    const uint32_t width = uint32_t(std::max(1, toColumns));
    TerminalScrollback out(m_limit);
    out.m_pushedTotal = m_pushedTotal;

    // Marks in the order of the text; each learns the number (in pushedTotal's count) of
    // the new line it lands on.
    constexpr quint64 nowhere = std::numeric_limits<quint64>::max();
    std::vector<size_t> order(marks.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&marks](size_t a, size_t b) {
        return marks[a].line != marks[b].line ? marks[a].line < marks[b].line : marks[a].column < marks[b].column;
    });
    std::vector<quint64> placed(marks.size(), nowhere);
    std::vector<uint32_t> offsets(marks.size(), 0);
    size_t nextMark = 0;
    while (nextMark < order.size() && marks[order[nextMark]].line < 0)
        ++nextMark;

    Logical line;
    std::vector<uint32_t> starts;
    for (int i = 0; i < m_count;) {
        int j = i;
        while (j + 1 < m_count && (slot(j)[0] & wrappedBit))
            ++j;
        const size_t firstMark = nextMark;
        while (nextMark < order.size() && marks[order[nextMark]].line <= j)
            ++nextMark;
        const uint32_t *first = slot(i);

        // A line on its own that fits stays as it is.
        bool asIs = i == j && !(first[0] & wrappedBit) && (first[0] & countMask) <= width;
        for (size_t m = firstMark; m < nextMark && asIs; ++m)
            asIs = !(marks[order[m]].extends && uint32_t(marks[order[m]].column) >= width);
        if (asIs) {
            for (size_t m = firstMark; m < nextMark; ++m) {
                Mark &mark = marks[order[m]];
                placed[order[m]] = out.m_pushedTotal;
                mark.pastEdge = false;
                mark.column = std::clamp(mark.column, 0, int(width) - 1);
            }
            out.copyRecord(first);
            i = j + 1;
            continue;
        }

        line.clear();
        starts.clear();
        for (int k = i; k <= j; ++k) {
            starts.push_back(uint32_t(line.text.size()));
            appendRecord(line, slot(k), k < j, from);
        }
        // The newest line may still run on (into the screen, which is not here).
        const bool open = slot(j)[0] & wrappedBit;

        // The text ends at its last written cell, or further at a mark that extends it; blank
        // cells in a pen after it are kept as far as the last row reaches.
        uint32_t extent = uint32_t(line.text.size());
        while (extent > 0 && line.text[extent - 1] == 0)
            --extent;
        const uint32_t written = extent;
        for (size_t m = firstMark; m < nextMark; ++m) {
            Mark &mark = marks[order[m]];
            offsets[order[m]] = starts[size_t(mark.line - i)] + uint32_t(std::max(0, mark.column));
            mark.pastEdge = false;
            // A mark right after the text needs no room of its own (see pastEdge).
            if (mark.extends && offsets[order[m]] > written)
                extent = std::max(extent, offsets[order[m]] + 1);
        }
        if (extent > line.text.size()) {
            line.addRun(uint32_t(line.text.size()), 0, 0, 0);
            line.text.resize(extent, 0);
        }
        const uint32_t total = uint32_t(line.text.size());

        size_t run = 0;
        size_t markAt = firstMark;
        uint32_t s = 0;
        do {
            uint32_t e = std::min(s + width, extent);
            bool padded = false;
            if (e < extent && (line.text[e - 1] & headBit)) {
                // A wide character across the edge goes on to the next row whole.
                if (e - 1 > s) {
                    --e;
                    padded = true;
                } else {
                    e = std::min(s + 2, extent); // one column: it fits nowhere, so it overhangs
                }
            }
            const bool last = e >= extent;
            for (; markAt < nextMark; ++markAt) {
                const size_t m = order[markAt];
                if (offsets[m] >= e && !last)
                    break;
                placed[m] = out.m_pushedTotal;
                marks[m].column = int(std::min(offsets[m] - s, width - 1));
                marks[m].pastEdge = marks[m].extends && offsets[m] - s >= width;
            }
            const uint32_t end = last ? std::max(e, std::min(total, s + width)) : e;
            out.appendRow(line, s, end, run, !last || open, padded);
            s = e;
        } while (s < extent);
        i = j + 1;
    }

    const quint64 oldest = out.m_pushedTotal - quint64(out.m_count);
    for (size_t m = 0; m < marks.size(); ++m)
        marks[m].line = placed[m] == nowhere || placed[m] < oldest ? -1 : int(placed[m] - oldest);
    m_head = out.m_head;
    m_count = out.m_count;
    m_pushedTotal = out.m_pushedTotal;
    m_lines.swap(out.m_lines);
    m_blocks.swap(out.m_blocks);
    std::swap(m_spare, out.m_spare);
}
