#pragma once

#include "TerminalCell.h"

#include <vector>

// The cells of one screen (the normal or the alternate one). Rows live in a ring: a scroll of
// the whole screen only moves the ring's start, and a scroll of a region moves row indices,
// never cells. Row numbers given to the methods are screen rows, 0 at the top.
class TerminalGrid
{
public:
    TerminalGrid(int columns, int rows);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }

    TerminalCell *row(int r) { return m_rowPointers[size_t(m_start + r)]; }
    const TerminalCell *row(int r) const { return m_rowPointers[size_t(m_start + r)]; }
    TerminalCell &cell(int column, int r) { return row(r)[column]; }
    const TerminalCell &cell(int column, int r) const { return row(r)[column]; }

    // The code point store of a row's multi-code-point graphemes.
    std::vector<char32_t> &clusters(int r) { return m_rowData[size_t(physical(r))].clusters; }
    const std::vector<char32_t> &clusters(int r) const { return m_rowData[size_t(physical(r))].clusters; }
    bool isWrapped(int r) const { return m_rowData[size_t(physical(r))].wrapped; }
    void setWrapped(int r, bool wrapped)
    {
        RowData &data = m_rowData[size_t(physical(r))];
        data.wrapped = wrapped;
        data.padded = data.padded && wrapped;
    }
    // A wrapped row whose last cell is the room a wide character left when it went on to the
    // next row (see TerminalLine::padded).
    bool isPadded(int r) const { return m_rowData[size_t(physical(r))].padded; }
    void setPadded(int r, bool padded) { m_rowData[size_t(physical(r))].padded = padded; }

    // Stores a grapheme of several code points in the row and returns the cell value for it.
    char32_t storeCluster(int r, const uint32_t *chars, int count);

    // Fills a whole row with `blank` and forgets its graphemes and wrap flag.
    void clearRow(int r, const TerminalCell &blank);
    void clearAll(const TerminalCell &blank);

    // Moves rows [top, bottom) up by `count` (content moves towards row 0); the rows that come
    // in at the bottom are cleared to `blank`.
    void scrollUp(int top, int bottom, int count, const TerminalCell &blank);
    // Moves rows [top, bottom) down by `count`; rows coming in at the top are cleared.
    void scrollDown(int top, int bottom, int count, const TerminalCell &blank);
    // The whole screen up one row, the row that comes in at the bottom forgetting its graphemes
    // and flags but keeping its old cells: for a writer that writes them all, or fills the
    // rest with fillRow(), before anything reads them (writing a row twice costs a flood of
    // lines a tenth of its time).
    void scrollUpUnfilled();
    // Fills the cells of row `r` from `column` to the end with `blank`.
    void fillRow(int r, int column, const TerminalCell &blank);

    // Copies one cell to another place, carrying its grapheme into the target row's store.
    void copyCell(int toColumn, int toRow, const TerminalCell &from, const std::vector<char32_t> &fromClusters);

    // New size; rows keep their content from the top (cut or padded with `blank`).
    void resize(int columns, int rows, const TerminalCell &blank);
    // Copies a line into a row (cut or padded to the width); a line cut keeps no wrap.
    void setRow(int r, const TerminalLine &line, const TerminalCell &blank);
    void copyRow(int r, TerminalLine &out) const;

private:
    // Rows [top, bottom) up by `by` (down when negative); the rows that come in are cleared.
    void scroll(int top, int bottom, int by, const TerminalCell &blank);

    struct RowData
    {
        std::vector<char32_t> clusters;
        bool wrapped = false;
        bool padded = false;
    };

    int physical(int r) const
    {
        int i = m_start + r;
        if (i >= m_rows)
            i -= m_rows;
        return m_order[size_t(i)];
    }
    // Makes screen row 0 the first ring position, so a region's indexes are contiguous (the
    // row pointers are then out of step until updateRowPointers()).
    void straighten();
    void updateRowPointers();

    int m_columns;
    int m_rows;
    int m_start = 0;          // ring position of screen row 0 in m_order
    std::vector<int> m_order; // physical row of each ring position
    std::vector<TerminalCell> m_cells;
    std::vector<RowData> m_rowData; // by physical row
    // The cells of each ring position, twice over: screen row r is at m_start + r, so turning
    // the whole screen changes no pointer.
    std::vector<TerminalCell *> m_rowPointers;
};
