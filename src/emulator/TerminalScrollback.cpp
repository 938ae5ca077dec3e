#include "TerminalScrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
// A record is: [cells | wrapped << 31] [runs] [cluster code points], then one word per cell,
// three words per run (start column | style bits << 16, fg, bg), the code points.
constexpr uint32_t wrappedBit = 1u << 31;
constexpr uint32_t headBit = 1u << 29;
constexpr uint32_t tailBit = 1u << 30;
constexpr uint16_t runAttrs = TerminalAttr::StyleMask | TerminalAttr::Protected;

bool isTrailingBlank(const TerminalCell &c)
{
    return c.ch == 0 && (c.attrs & ~TerminalAttr::Protected) == 0 && c.bg.isDefault();
}
} // namespace

TerminalScrollback::TerminalScrollback(int limit)
    : m_limit(std::max(1, limit))
{
}

void TerminalScrollback::setLimit(int limit)
{
    limit = std::max(1, limit);
    if (limit == m_limit)
        return;
    std::vector<Record> lines;
    const int keep = std::min(m_count, limit);
    lines.reserve(size_t(keep));
    for (int i = m_count - keep; i < m_count; ++i)
        lines.push_back(std::move(m_lines[size_t((m_head + i) % m_limit)]));
    m_lines = std::move(lines);
    m_limit = limit;
    m_head = 0;
    m_count = keep;
}

void TerminalScrollback::push(const TerminalCell *cells, int columns, const std::vector<char32_t> &clusters, bool wrapped)
{
    int count = columns;
    while (count > 0 && isTrailingBlank(cells[count - 1]))
        --count;

    Record *rec;
    if (m_count < m_limit) {
        const size_t slot = size_t((m_head + m_count) % m_limit);
        if (slot >= m_lines.size())
            m_lines.resize(slot + 1);
        rec = &m_lines[slot];
        ++m_count;
    } else {
        // Full: the oldest line's storage takes the new one, so nothing is allocated.
        rec = &m_lines[size_t(m_head)];
        m_head = (m_head + 1) % m_limit;
    }
    ++m_pushedTotal;

    // One pass: the text words go straight into the record, the style runs into a scratch
    // buffer that is appended after them.
    Record &r = *rec;
    if (r.capacity() < 6 + size_t(count))
        r.reserve(6 + size_t(count)); // text and one run: most lines
    r.resize(3 + size_t(count));
    uint32_t *words = r.data() + 3;
    m_runs.clear();
    uint64_t lastColours = 0;
    uint32_t lastAttrs = 0xffffffff; // no style yet: the first cell opens a run
    uint32_t allWords = 0;
    static_assert(offsetof(TerminalCell, bg) == offsetof(TerminalCell, fg) + 4);
    // Width flags go to bits 29 and 30 of the text word (WideHead is bit 10, WideTail 11).
    static_assert(TerminalAttr::WideHead == 1 << 10 && TerminalAttr::WideTail == 1 << 11);
    for (int c = 0; c < count; ++c) {
        const TerminalCell &cell = cells[c];
        uint64_t colours;
        std::memcpy(&colours, &cell.fg, sizeof colours);
        const uint32_t attrs = cell.attrs & runAttrs;
        if (((colours ^ lastColours) | (attrs ^ lastAttrs)) != 0) {
            m_runs.push_back(uint32_t(c) | attrs << 16);
            m_runs.push_back(cell.fg.packed());
            m_runs.push_back(cell.bg.packed());
            lastColours = colours;
            lastAttrs = attrs;
        }
        const uint32_t w = cell.ch | uint32_t(cell.attrs & (TerminalAttr::WideHead | TerminalAttr::WideTail)) << 19;
        words[c] = w;
        allWords |= w;
    }
    const bool anyCluster = allWords & TerminalCell::clusterFlag;
    uint32_t clusterWords = 0;
    if (anyCluster) {
        // Graphemes are renumbered into this line's own store, appended after the runs.
        m_clusterScratch.clear();
        for (int c = 0; c < count; ++c) {
            if (!cells[c].isCluster())
                continue;
            const uint32_t off = TerminalCell::clusterOffset(cells[c].ch);
            const uint32_t len = TerminalCell::clusterLength(cells[c].ch);
            uint32_t &w = words[c];
            const uint32_t flags = uint32_t(cells[c].attrs & (TerminalAttr::WideHead | TerminalAttr::WideTail)) << 19;
            if (off + len <= clusters.size() && clusterWords + len < (1u << 20)) {
                w = TerminalCell::makeCluster(clusterWords, len) | flags;
                clusterWords += len;
                m_clusterScratch.insert(m_clusterScratch.end(), clusters.begin() + off, clusters.begin() + off + len);
            } else {
                w = flags;
            }
        }
    }
    r[0] = uint32_t(count) | (wrapped ? wrappedBit : 0);
    r[1] = uint32_t(m_runs.size() / 3);
    r[2] = clusterWords;
    r.reserve(r.size() + m_runs.size() + clusterWords);
    r.insert(r.end(), m_runs.begin(), m_runs.end());
    if (clusterWords)
        r.insert(r.end(), m_clusterScratch.begin(), m_clusterScratch.end());
    // A line much shorter than the one whose storage it took gives the excess back.
    if (r.capacity() > 4 * r.size() + 256)
        r.shrink_to_fit();
}

void TerminalScrollback::line(int index, TerminalLine &out) const
{
    out.clear();
    if (index < 0 || index >= m_count)
        return;
    const Record &r = record(index);
    const uint32_t count = r[0] & ~wrappedBit;
    const uint32_t runs = r[1];
    const uint32_t clusterWords = r[2];
    out.wrapped = r[0] & wrappedBit;
    out.cells.resize(count);
    const uint32_t *chars = r.data() + 3;
    const uint32_t *run = chars + count;
    uint32_t nextRun = 0;
    TerminalCell style;
    for (uint32_t c = 0; c < count; ++c) {
        if (nextRun < runs && (run[nextRun * 3] & 0xffff) == c) {
            style.attrs = uint16_t(run[nextRun * 3] >> 16);
            style.fg = TerminalColor::fromPacked(run[nextRun * 3 + 1]);
            style.bg = TerminalColor::fromPacked(run[nextRun * 3 + 2]);
            ++nextRun;
        }
        TerminalCell cell = style;
        const uint32_t w = chars[c];
        if (w & TerminalCell::clusterFlag) {
            cell.ch = w & ~(headBit | tailBit);
        } else {
            cell.ch = w & 0x1fffff;
        }
        if (w & headBit)
            cell.attrs |= TerminalAttr::WideHead;
        if (w & tailBit)
            cell.attrs |= TerminalAttr::WideTail;
        out.cells[c] = cell;
    }
    out.clusters.assign(run + runs * 3, run + runs * 3 + clusterWords);
}

bool TerminalScrollback::isWrapped(int index) const
{
    if (index < 0 || index >= m_count)
        return false;
    return record(index)[0] & wrappedBit;
}

void TerminalScrollback::setNewestWrapped(bool wrapped)
{
    if (m_count == 0)
        return;
    uint32_t &head = m_lines[size_t((m_head + m_count - 1) % m_limit)][0];
    head = wrapped ? (head | wrappedBit) : (head & ~wrappedBit);
}

bool TerminalScrollback::popNewest(TerminalLine &out)
{
    if (m_count == 0)
        return false;
    line(m_count - 1, out);
    Record &r = m_lines[size_t((m_head + m_count - 1) % m_limit)];
    r.clear();
    --m_count;
    return true;
}

void TerminalScrollback::clear()
{
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_head = 0;
    m_count = 0;
}

size_t TerminalScrollback::memoryUsage() const
{
    size_t bytes = m_lines.capacity() * sizeof(Record);
    for (const Record &r : m_lines)
        bytes += r.capacity() * sizeof(uint32_t);
    return bytes;
}
