#pragma once

#include "TerminalCell.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

// The lines that scrolled off the top of the normal screen, oldest first, at most `limit` of
// them (the oldest are dropped). Each line is kept compactly: trailing blanks are trimmed,
// a cell costs one 32-bit word of text, and colours and attributes are kept as runs.
class TerminalScrollback
{
public:
    explicit TerminalScrollback(int limit = 10000);

    int size() const { return m_count; }
    int limit() const { return m_limit; }
    // Changes the limit, dropping the oldest lines when there are more.
    void setLimit(int limit);
    // Lines ever pushed, dropped ones included: lets a view keep its place while lines arrive.
    quint64 pushedTotal() const { return m_pushedTotal; }

    void push(const TerminalCell *cells, int columns, const std::vector<char32_t> &clusters, bool wrapped);
    // Index 0 is the oldest line. Out-of-range indexes give an empty line.
    void line(int index, TerminalLine &out) const;
    bool isWrapped(int index) const;
    void setNewestWrapped(bool wrapped);
    // Removes the newest line into `out`; false when there is none.
    bool popNewest(TerminalLine &out);
    void clear();

    // Bytes held by the stored lines (for memory figures).
    size_t memoryUsage() const;

private:
    using Record = std::vector<uint32_t>;
    const Record &record(int index) const { return m_lines[size_t((m_head + index) % m_limit)]; }

    int m_limit;
    int m_head = 0; // slot of the oldest line
    int m_count = 0;
    quint64 m_pushedTotal = 0;
    std::vector<Record> m_lines;
    std::vector<uint32_t> m_runs; // scratch for push()
    std::vector<uint32_t> m_clusterScratch;
};
