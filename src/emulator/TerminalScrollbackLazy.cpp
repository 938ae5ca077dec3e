// The lazy part of a TerminalScrollback's reflow: the older lines keep their records, are
// counted at the new width (by arithmetic, or cell by cell where a wide character may move a
// cut), and are cut into rows only when read. So a resize costs what the lines near the screen
// cost, and a storm of resizes never rewraps the whole history: only the last width matters.

#include "TerminalScrollbackLazy.h"
#include "TerminalScrollbackRecord.h"

#include <algorithm>

using namespace TerminalScrollbackRecord;

namespace {
// Cells a record adds to its line of text: a wrapped one is as wide as the screen was, less
// the padding before a wide character (as TerminalScrollback::appendRecord takes it).
uint32_t cellsOf(const uint32_t *record, bool wrapped, uint32_t columns)
{
    const uint32_t n = record[0] & countMask;
    if (!wrapped)
        return n;
    return (record[0] & paddedBit) && columns > 1 ? columns - 1 : std::max(n, columns);
}
} // namespace

// The words of a lazy line's text read one after another, forward only, without copying.
class TerminalScrollback::Lazy::Words
{
public:
    Words(const Lazy &lazy, const Line &line)
        : m_lazy(lazy)
        , m_line(line)
    {
        load();
    }

    uint32_t at(uint32_t x)
    {
        while (x >= m_start + m_cells && m_index + 1 < m_line.records) {
            m_start += m_cells;
            ++m_index;
            load();
        }
        const uint32_t i = x - m_start;
        return i < m_real ? m_record[headerWords + i] : 0;
    }

private:
    void load()
    {
        m_record = m_lazy.record(m_line.record + quint64(m_index));
        m_cells = cellsOf(m_record, m_index + 1 < m_line.records, m_line.columns);
        m_real = std::min(m_record[0] & countMask, m_cells);
    }

    const Lazy &m_lazy;
    const Line &m_line;
    int m_index = 0;
    uint32_t m_start = 0;
    const uint32_t *m_record = nullptr;
    uint32_t m_cells = 0;
    uint32_t m_real = 0;
};

template<typename F>
void TerminalScrollback::Lazy::cutRows(const Line &line, uint32_t width, F onRow) const
{
    // As TerminalScrollback::reflowNow() cuts (without marks): a wide character across the
    // edge goes on to the next row whole, the cell it leaves is padding.
    const uint32_t extent = line.extent;
    uint32_t s = line.begin;
    if (!line.wide) {
        do {
            const uint32_t e = std::min(s + width, extent);
            onRow(s, e, false);
            s = e;
        } while (s < extent);
        return;
    }
    Words words(*this, line);
    do {
        uint32_t e = std::min(s + width, extent);
        bool padded = false;
        if (e < extent && (words.at(e - 1) & headBit)) {
            if (e - 1 > s) {
                --e;
                padded = true;
            } else {
                e = std::min(s + 2, extent);
            }
        }
        onRow(s, e, padded);
        s = e;
    } while (s < extent);
}

qint64 TerminalScrollback::Lazy::rowCount(const Line &line, uint32_t width) const
{
    if (!line.wide)
        return line.extent <= line.begin ? 1 : (line.extent - line.begin + width - 1) / width;
    qint64 rows = 0;
    cutRows(line, width, [&rows](uint32_t, uint32_t, bool) { ++rows; });
    return rows;
}

uint32_t TerminalScrollback::Lazy::rowStart(const Line &line, uint32_t width, qint64 row) const
{
    if (!line.wide)
        return line.begin + uint32_t(row) * width;
    uint32_t start = line.begin;
    qint64 k = 0;
    cutRows(line, width, [&](uint32_t from, uint32_t, bool) {
        if (k++ == row)
            start = from;
    });
    return start;
}

std::pair<size_t, qint64> TerminalScrollback::Lazy::locate(qint64 row) const
{
    const size_t index = size_t(std::upper_bound(rowEnd.begin() + qsizetype(head), rowEnd.end(), row) - rowEnd.begin());
    return {index, row - rowsBefore(index)};
}

void TerminalScrollback::Lazy::cut(size_t index) const
{
    if (cachedLine == erased + qint64(index))
        return;
    const Line &line = lines[index];
    logical.clear();
    for (int k = 0; k < line.records; ++k)
        appendRecord(logical, record(line.record + quint64(k)), k + 1 < line.records, line.columns);
    cuts.clear();
    const uint32_t total = uint32_t(logical.text.size());
    cutRows(line, columns, [&](uint32_t from, uint32_t to, bool padded) {
        // The last row keeps blank cells in a pen after the text, as far as it reaches.
        const uint32_t end = to >= line.extent ? std::max(to, std::min(total, from + columns)) : to;
        cuts.push_back({from, end, padded});
    });
    cachedLine = erased + qint64(index);
}

size_t TerminalScrollback::Lazy::memoryUsage() const
{
    return store.memoryUsage() + lines.capacity() * sizeof(Line) + rowEnd.capacity() * sizeof(qint64)
        + logical.text.capacity() * sizeof(uint32_t) + cuts.capacity() * sizeof(Cut);
}

int TerminalScrollback::lazyLines() const
{
    return m_lazy ? m_lazy->count() : 0;
}

void TerminalScrollback::lazyLine(int index, TerminalLine &out) const
{
    const Lazy &lazy = *m_lazy;
    const auto [at, row] = lazy.locate(lazy.droppedRows + index);
    const Lazy::Line &line = lazy.lines[at];
    const uint32_t *first = lazy.record(line.record);
    if (line.records == 1 && line.begin == 0 && (first[0] & countMask) <= lazy.columns) {
        // A line alone that fits is its record as it is (as the reflow copies it).
        lazy.store.physicalLine(int(line.record - (lazy.storeTaken - quint64(lazy.store.m_count))), out);
        return;
    }
    lazy.cut(at);
    const Lazy::Cut &cut = lazy.cuts[size_t(row)];
    if (!lazy.scratch)
        lazy.scratch = std::make_unique<TerminalScrollback>(1);
    size_t run = 0;
    lazy.scratch->appendRow(lazy.logical, cut.from, cut.to, run, size_t(row) + 1 < lazy.cuts.size(), cut.padded);
    lazy.scratch->physicalLine(lazy.scratch->m_count - 1, out);
}

bool TerminalScrollback::lazyWrapped(int index) const
{
    const Lazy &lazy = *m_lazy;
    const auto [at, row] = lazy.locate(lazy.droppedRows + index);
    return lazy.rowsBefore(at) + row + 1 < lazy.rowEnd[at];
}

void TerminalScrollback::dropLazyLine()
{
    Lazy &lazy = *m_lazy;
    ++lazy.droppedRows;
    while (lazy.head < lazy.lines.size() && lazy.droppedRows >= lazy.rowEnd[lazy.head]) {
        // The whole line went: so do its records.
        for (int k = 0; k < lazy.lines[lazy.head].records; ++k)
            lazy.store.dropOldest();
        ++lazy.head;
    }
    if (lazy.head >= lazy.lines.size())
        m_lazy.reset();
}

void TerminalScrollback::takeNewestLazy()
{
    if (lazyLines() == 0 || m_count > 0)
        return;
    Lazy &lazy = *m_lazy;
    const size_t at = lazy.lines.size() - 1;
    lazy.cut(at);
    const qint64 firstRow = std::max<qint64>(0, lazy.droppedRows - lazy.rowsBefore(at));
    Logical logical = std::move(lazy.logical);
    const std::vector<Lazy::Cut> cuts = lazy.cuts;
    lazy.cachedLine = -1;
    // Out of the lazy part first, so the rows taken in do not count twice against the limit.
    for (int k = 0; k < lazy.lines[at].records; ++k) {
        lazy.store.dropNewest();
        --lazy.storeTaken;
    }
    lazy.lines.pop_back();
    lazy.rowEnd.pop_back();
    if (lazy.head >= lazy.lines.size())
        m_lazy.reset();
    const quint64 pushed = m_pushedTotal;
    size_t run = 0;
    for (size_t k = size_t(firstRow); k < cuts.size(); ++k)
        appendRow(logical, cuts[k].from, cuts[k].to, run, k + 1 < cuts.size(), cuts[k].padded);
    m_pushedTotal = pushed; // lines moved, none arrived
}

void TerminalScrollback::moveToLazy(int records, int columns, std::span<Place> places)
{
    if (!m_lazy)
        m_lazy = std::make_unique<Lazy>();
    Lazy &lazy = *m_lazy;
    const uint32_t width = uint32_t(std::max(1, columns));

    // The lines of text the records make; a place on a record moves into its line.
    const quint64 base = lazy.storeTaken;
    std::vector<qint64> lineOf(static_cast<size_t>(records));
    std::vector<uint32_t> startOf(static_cast<size_t>(records));
    for (int i = 0; i < records;) {
        int j = i;
        while (j + 1 < records && (slot(j)[0] & wrappedBit))
            ++j;
        Lazy::Line line;
        line.record = base + quint64(i);
        line.records = j - i + 1;
        line.columns = width;
        uint32_t start = 0;
        for (int k = i; k <= j; ++k) {
            const uint32_t *r = slot(k);
            lineOf[size_t(k)] = lazy.erased + qint64(lazy.lines.size());
            startOf[size_t(k)] = start;
            line.wide = line.wide || (r[0] & wideBit);
            start += cellsOf(r, k < j, width);
        }
        // The text ends at the last cell written.
        for (int k = j; k >= i && line.extent == 0; --k) {
            const uint32_t *r = slot(k);
            uint32_t n = std::min(r[0] & countMask, cellsOf(r, k < j, width));
            while (n > 0 && r[headerWords + n - 1] == 0)
                --n;
            if (n > 0)
                line.extent = startOf[size_t(k)] + n;
        }
        lazy.lines.push_back(line);
        i = j + 1;
    }
    for (Place &p : places) {
        if (p.line <= -2) {
            const size_t k = size_t(-2 - p.line);
            p.line = lineOf[k];
            p.offset += startOf[k];
        }
    }

    // The records themselves: taken over whole when there is no lazy part yet, and the newest
    // copied back, else copied over.
    if (lazy.store.m_count == 0 && records * 2 >= m_count) {
        TerminalScrollback kept(m_limit);
        for (int k = records; k < m_count; ++k)
            kept.copyRecord(slot(k));
        std::swap(lazy.store.m_limit, m_limit);
        std::swap(lazy.store.m_head, m_head);
        std::swap(lazy.store.m_count, m_count);
        lazy.store.m_lines.swap(m_lines);
        lazy.store.m_blocks.swap(m_blocks);
        std::swap(lazy.store.m_spare, m_spare);
        while (lazy.store.m_count > records)
            lazy.store.dropNewest();
        std::swap(m_limit, kept.m_limit);
        std::swap(m_head, kept.m_head);
        std::swap(m_count, kept.m_count);
        m_lines.swap(kept.m_lines);
        m_blocks.swap(kept.m_blocks);
        std::swap(m_spare, kept.m_spare);
    } else {
        lazy.store.setLimit(lazy.store.m_count + records);
        for (int k = 0; k < records; ++k)
            lazy.store.copyRecord(slot(k));
        for (int k = 0; k < records; ++k)
            dropOldest();
    }
    lazy.storeTaken += quint64(records);
    // (Counted by layOutLazy(), at the new width.)
}

void TerminalScrollback::layOutLazy(int columns)
{
    Lazy &lazy = *m_lazy;
    // Rows dropped from the oldest line become cells cut off its start.
    if (lazy.head < lazy.lines.size() && lazy.droppedRows > lazy.rowsBefore(lazy.head)) {
        Lazy::Line &oldest = lazy.lines[lazy.head];
        oldest.begin = lazy.rowStart(oldest, lazy.columns, lazy.droppedRows - lazy.rowsBefore(lazy.head));
    }
    lazy.lines.erase(lazy.lines.begin(), lazy.lines.begin() + qsizetype(lazy.head));
    lazy.erased += qint64(lazy.head);
    lazy.head = 0;
    lazy.columns = uint32_t(std::max(1, columns));
    lazy.rowEnd.clear();
    for (size_t i = 0; i < lazy.lines.size(); ++i)
        lazy.rowEnd.push_back(lazy.rowsBefore(i) + lazy.rowCount(lazy.lines[i], lazy.columns));
    lazy.droppedRows = 0;
    lazy.cachedLine = -1;
    if (lazy.lines.empty())
        m_lazy.reset();
}

TerminalScrollback::Place TerminalScrollback::lazyPlace(int index, int column) const
{
    const Lazy &lazy = *m_lazy;
    const auto [at, row] = lazy.locate(lazy.droppedRows + index);
    const uint32_t start = lazy.rowStart(lazy.lines[at], lazy.columns, row);
    return {lazy.erased + qint64(at), start + uint32_t(std::max(0, column))};
}

TerminalScrollback::Mark TerminalScrollback::lazyMark(Place place) const
{
    if (!m_lazy)
        return {-1};
    const Lazy &lazy = *m_lazy;
    const qint64 index = place.line - lazy.erased;
    if (index < qint64(lazy.head) || index >= qint64(lazy.lines.size()))
        return {-1};
    const Lazy::Line &line = lazy.lines[size_t(index)];
    if (place.offset < line.begin)
        return {-1};
    // The row the cell is on, or the last one for a place past the text.
    qint64 row = 0;
    qint64 k = 0;
    uint32_t start = line.begin;
    lazy.cutRows(line, lazy.columns, [&](uint32_t from, uint32_t, bool) {
        if (from <= place.offset) {
            row = k;
            start = from;
        }
        ++k;
    });
    const qint64 at = lazy.rowsBefore(size_t(index)) + row - lazy.droppedRows;
    if (at < 0)
        return {-1};
    return {int(at), int(std::min(place.offset - start, lazy.columns - 1)), false};
}
