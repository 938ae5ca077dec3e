#include "TerminalScrollback.h"

#include <algorithm>

namespace {
// A record is: [cells | wrapped << 31] [runs] [cluster code points], then three words per
// run (start column | style bits << 16, fg, bg), one word per cell, the code points.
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

    uint32_t runCount = 0;
    size_t clusterTotal = 0;
    for (int c = 0; c < count; ++c) {
        if (c == 0 || !cells[c].sameStyle(cells[c - 1])
            || (cells[c].attrs & TerminalAttr::Protected) != (cells[c - 1].attrs & TerminalAttr::Protected))
            ++runCount;
        if (cells[c].isCluster())
            clusterTotal += TerminalCell::clusterLength(cells[c].ch);
    }
    Record &r = *rec;
    r.clear();
    r.reserve(3 + size_t(runCount) * 3 + size_t(count) + clusterTotal);
    r.push_back(uint32_t(count) | (wrapped ? wrappedBit : 0));
    r.push_back(0); // runs
    r.push_back(0); // cluster code points
    uint32_t runs = 0;
    for (int c = 0; c < count; ++c) {
        const TerminalCell &cell = cells[c];
        if (c == 0 || !cell.sameStyle(cells[c - 1])
            || (cell.attrs & TerminalAttr::Protected) != (cells[c - 1].attrs & TerminalAttr::Protected)) {
            r.push_back(uint32_t(c) | uint32_t(cell.attrs & runAttrs) << 16);
            r.push_back(cell.fg.packed());
            r.push_back(cell.bg.packed());
            ++runs;
        }
    }
    r[1] = runs;
    uint32_t clusterWords = 0;
    for (int c = 0; c < count; ++c) {
        const TerminalCell &cell = cells[c];
        uint32_t w = cell.ch;
        if (cell.isCluster()) {
            const uint32_t off = TerminalCell::clusterOffset(cell.ch);
            const uint32_t len = TerminalCell::clusterLength(cell.ch);
            if (off + len <= clusters.size() && clusterWords + len < (1u << 20)) {
                w = TerminalCell::makeCluster(clusterWords, len);
                clusterWords += len;
            } else {
                w = 0;
            }
        }
        if (cell.attrs & TerminalAttr::WideHead)
            w |= headBit;
        if (cell.attrs & TerminalAttr::WideTail)
            w |= tailBit;
        r.push_back(w);
    }
    r[2] = clusterWords;
    if (clusterWords) {
        for (int c = 0; c < count; ++c) {
            const TerminalCell &cell = cells[c];
            if (!(r[3 + runs * 3 + uint32_t(c)] & TerminalCell::clusterFlag))
                continue;
            const uint32_t off = TerminalCell::clusterOffset(cell.ch);
            const uint32_t len = TerminalCell::clusterLength(cell.ch);
            r.insert(r.end(), clusters.begin() + off, clusters.begin() + off + len);
        }
    }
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
    const uint32_t *run = r.data() + 3;
    const uint32_t *chars = run + runs * 3;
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
    out.clusters.assign(chars + count, chars + count + clusterWords);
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
