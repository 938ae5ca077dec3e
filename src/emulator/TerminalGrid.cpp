#include "TerminalGrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TerminalGrid::TerminalGrid(int columns, int rows)
    : m_columns(std::max(1, columns))
    , m_rows(std::max(1, rows))
{
    m_order.resize(size_t(m_rows));
    for (int i = 0; i < m_rows; ++i)
        m_order[size_t(i)] = i;
    m_cells.assign(size_t(m_rows) * size_t(m_columns), TerminalCell{});
    m_rowData.resize(size_t(m_rows));
    updateRowPointers();
}

void TerminalGrid::updateRowPointers()
{
    m_rowPointers.resize(2 * size_t(m_rows));
    TerminalCell *base = m_cells.data();
    for (size_t i = 0; i < m_rowPointers.size(); ++i)
        m_rowPointers[i] = base + size_t(m_order[i % size_t(m_rows)]) * size_t(m_columns);
}

char32_t TerminalGrid::storeCluster(int r, const uint32_t *chars, int count)
{
    count = std::min(count, 255);
    std::vector<char32_t> &store = clusters(r);
    // Overwritten graphemes leave their code points behind; rebuild the store from the
    // row's cells before it grows without bound.
    if (store.size() + size_t(count) > size_t(m_columns) * 8 + 256) {
        std::vector<char32_t> fresh;
        TerminalCell *cells = row(r);
        for (int c = 0; c < m_columns; ++c) {
            TerminalCell &cell = cells[c];
            if (!cell.isCluster())
                continue;
            const uint32_t off = TerminalCell::clusterOffset(cell.ch);
            const uint32_t len = TerminalCell::clusterLength(cell.ch);
            if (off + len > store.size()) {
                cell.ch = 0;
                continue;
            }
            cell.ch = TerminalCell::makeCluster(uint32_t(fresh.size()), len);
            fresh.insert(fresh.end(), store.begin() + off, store.begin() + off + len);
        }
        store.swap(fresh);
    }
    const uint32_t offset = uint32_t(store.size());
    store.insert(store.end(), chars, chars + count);
    return TerminalCell::makeCluster(offset, uint32_t(count));
}

void TerminalGrid::clearAll(const TerminalCell &blank)
{
    std::fill(m_cells.begin(), m_cells.end(), blank);
    for (RowData &d : m_rowData) {
        d.clusters.clear();
        d.wrapped = false;
        d.padded = false;
    }
}

void TerminalGrid::straighten()
{
    if (m_start == 0)
        return;
    std::rotate(m_order.begin(), m_order.begin() + m_start, m_order.end());
    m_start = 0;
    // The row pointers are rebuilt by the caller, which moves rows next.
}

void TerminalGrid::scrollUp(int top, int bottom, int count, const TerminalCell &blank)
{
    if (count > 0)
        scroll(top, bottom, count, blank);
}

void TerminalGrid::scrollDown(int top, int bottom, int count, const TerminalCell &blank)
{
    if (count > 0)
        scroll(top, bottom, -count, blank);
}

void TerminalGrid::scroll(int top, int bottom, int by, const TerminalCell &blank)
{
    top = std::max(0, top);
    bottom = std::min(m_rows, bottom);
    const int height = bottom - top;
    if (height <= 0 || by == 0)
        return;
    // Up by n is a rotation of [top, bottom) by n rows, down by n one by height - n.
    const int count = std::min(std::abs(by), height);
    const int turn = by > 0 ? count : height - count;
    if (top == 0 && bottom == m_rows) {
        // The whole screen: turn the ring; the rows that leave come back at the other end.
        m_start = (m_start + turn) % m_rows;
    } else {
        // A region: rotate its row indexes (with the ring straightened out first).
        straighten();
        std::rotate(m_order.begin() + top, m_order.begin() + top + turn, m_order.begin() + bottom);
        updateRowPointers();
    }
    const int cleared = by > 0 ? bottom - count : top;
    for (int r = cleared; r < cleared + count; ++r)
        clearRow(r, blank);
}

void TerminalGrid::scrollUpUnfilled()
{
    m_start = m_start + 1 == m_rows ? 0 : m_start + 1;
    RowData &data = m_rowData[size_t(physical(m_rows - 1))];
    data.clusters.clear();
    data.wrapped = false;
    data.padded = false;
}

void TerminalGrid::fillRow(int r, int column, const TerminalCell &blank)
{
    if (column >= m_columns)
        return;
    TerminalCell *cells = row(r) + column;
    const size_t count = size_t(m_columns - column);
    if (blank.ch == 0 && blank.fg.packed() == 0 && blank.bg.packed() == 0 && blank.attrs == 0)
        std::memset(static_cast<void *>(cells), 0, count * sizeof(TerminalCell));
    else
        std::fill(cells, cells + count, blank);
}

void TerminalGrid::clearRow(int r, const TerminalCell &blank)
{
    fillRow(r, 0, blank);
    RowData &data = m_rowData[size_t(physical(r))];
    data.clusters.clear();
    data.wrapped = false;
    data.padded = false;
}

void TerminalGrid::copyCell(int toColumn, int toRow, const TerminalCell &from, const std::vector<char32_t> &fromClusters)
{
    TerminalCell copy = from;
    if (from.isCluster()) {
        const uint32_t off = TerminalCell::clusterOffset(from.ch);
        const uint32_t len = TerminalCell::clusterLength(from.ch);
        if (off + len <= fromClusters.size()) {
            // Copy out first: the source store may be the target row's own.
            std::vector<uint32_t> chars(fromClusters.begin() + off, fromClusters.begin() + off + len);
            copy.ch = storeCluster(toRow, chars.data(), int(chars.size()));
        } else {
            copy.ch = 0;
        }
    }
    cell(toColumn, toRow) = copy;
}

void TerminalGrid::resize(int columns, int rows, const TerminalCell &blank)
{
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    if (columns == m_columns && rows == m_rows)
        return;
    std::vector<TerminalCell> cells(static_cast<size_t>(rows) * static_cast<size_t>(columns), blank);
    std::vector<RowData> data(static_cast<size_t>(rows));
    const int keepRows = std::min(rows, m_rows);
    const int keepCols = std::min(columns, m_columns);
    for (int r = 0; r < keepRows; ++r) {
        const TerminalCell *src = row(r);
        TerminalCell *dst = cells.data() + size_t(r) * size_t(columns);
        std::copy(src, src + keepCols, dst);
        // A wide character cut in half at the new right edge loses its left half too.
        if (keepCols > 0 && (dst[keepCols - 1].attrs & TerminalAttr::WideHead) && keepCols < m_columns
            && keepCols == columns)
            dst[keepCols - 1] = blank;
        RowData &old = m_rowData[size_t(physical(r))];
        data[size_t(r)].clusters = std::move(old.clusters);
        data[size_t(r)].wrapped = old.wrapped && columns == m_columns;
        data[size_t(r)].padded = old.padded && columns == m_columns;
    }
    m_columns = columns;
    m_rows = rows;
    m_start = 0;
    m_order.resize(size_t(rows));
    for (int i = 0; i < rows; ++i)
        m_order[size_t(i)] = i;
    m_cells.swap(cells);
    m_rowData.swap(data);
    updateRowPointers();
}

void TerminalGrid::setRow(int r, const TerminalLine &line, const TerminalCell &blank)
{
    clearRow(r, blank);
    const int n = std::min(m_columns, line.columns());
    for (int c = 0; c < n; ++c)
        copyCell(c, r, line.cells[size_t(c)], line.clusters);
    TerminalCell *cells = row(r);
    if (n > 0 && n < line.columns() && (cells[n - 1].attrs & TerminalAttr::WideHead))
        cells[n - 1] = blank;
    // A wrapped line is at most as wide as the screen it was wrapped on (its trailing blanks
    // may have been trimmed); one that is wider was cut here and no longer runs on.
    const bool fits = line.columns() <= m_columns;
    setWrapped(r, line.wrapped && fits);
    setPadded(r, line.padded && line.wrapped && fits);
}

void TerminalGrid::copyRow(int r, TerminalLine &out) const
{
    const TerminalCell *cells = row(r);
    out.cells.assign(cells, cells + m_columns);
    out.clusters = clusters(r);
    out.wrapped = isWrapped(r);
    out.padded = isPadded(r);
}
