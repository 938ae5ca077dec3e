// TerminalScreen: libvterm's scroll, move and erase callbacks on our grid and scroll-back.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <algorithm>
#include <cstring>

// Shifts and blanks grid cells at libvterm's request while keeping the scroll-back and the
// undecided wrap in step. A full-width vertical scroll moves whole rows inside the grid and may
// first push the top rows into the scroll-back; other scrolls go through moveCells(), then
// eraseCells() for the gap left behind. repairWide() blanks halves of wide characters cut at an
// edge. The three callbacks get their object from the user pointer and first clear screenScrolled
// and linesResume, so a flag set by an earlier scroll does not outlive the next change.
int TerminalScreen::Private::onScrollRect(VTermRect rect, int downward, int rightward, void *user)
{
    auto *d = static_cast<Private *>(user);
    d->screenScrolled = false;
    d->linesResume = false;
    TerminalGrid &g = *d->grid;
    rect.start_row = std::max(0, rect.start_row);
    rect.end_row = std::min(g.rows(), rect.end_row);
    rect.start_col = std::max(0, rect.start_col);
    rect.end_col = std::min(g.columns(), rect.end_col);
    const int height = rect.end_row - rect.start_row;
    const int width = rect.end_col - rect.start_col;
    if (height <= 0 || width <= 0)
        return 1;

    if (rightward == 0 && rect.start_col == 0 && rect.end_col == g.columns()) {
        const TerminalCell blank = d->eraseCell();
        // Capped so the loops below stay inside the rectangle: a scroll by 100 in a 24-row region
        // counts as 24.
        const int n = std::min(std::abs(downward), height);
        // A second scroll while a wrap is still undecided means it was a line feed.
        if (d->wrap.pending && d->wrap.inScrollback)
            d->cancelPendingWrap();
        if (downward > 0) {
            // Lines scrolled off the top go to the scroll-back; lines removed by delete-line
            // (CSI M with the cursor on the top row) are gone, as in xterm.
            VTermPos cursor{0, 0};
            vterm_state_get_cursorpos(d->state, &cursor);
            // A line feed scrolls with the cursor on the region's bottom row, delete-line with it
            // on the top row. In a one-row region both are the same row, and that counts as a line
            // feed.
            const bool deleteLine = cursor.row == rect.start_row && cursor.row != rect.end_row - 1;
            // The alternate screen and regions that start below row 0 leave no history.
            if (d->grid == &d->primary && rect.start_row == 0 && !deleteLine) {
                // Output scrolled: a later resize starts from this screen afresh.
                d->resizeRun.active = false;
                // Must run before scrollUp(), which overwrites these rows. Top row first keeps the
                // scroll-back in reading order.
                for (int r = 0; r < n; ++r) {
                    // The wrap of this row is not decided yet, so it is stored as wrapped for now;
                    // inScrollback remembers that the guess may have to be taken back.
                    const bool tentative = d->wrap.pending && d->wrap.row == r;
                    d->pushToScrollback(r, g.isWrapped(r) || tentative, g.isPadded(r));
                    if (tentative)
                        d->wrap.inScrollback = true;
                }
                // The whole screen went up: the scroll region is the screen (see writeLines()).
                d->screenScrolled = rect.end_row == g.rows();
            }
            g.scrollUp(rect.start_row, rect.end_row, n, blank);
            if (d->wrap.pending && d->wrap.row >= rect.start_row && d->wrap.row < rect.end_row) {
                // The undecided row moves up with its text: row 23 becomes 22 after one line. It
                // may become -1 when the row went to the scroll-back, and stays pending there; a
                // row that was deleted has nothing left to wrap.
                d->wrap.row -= n;
                d->wrap.cursor.row -= n;
                if (d->wrap.row < rect.start_row && !d->wrap.inScrollback) {
                    d->wrap.pending = false;
                }
            }
        } else if (downward < 0) {
            g.scrollDown(rect.start_row, rect.end_row, n, blank);
            if (d->wrap.pending)
                d->cancelPendingWrap();
        }
        d->damageRows(rect.start_row, rect.end_row);
        return 1;
    }

    if (d->wrap.pending)
        d->cancelPendingWrap();
    // The shift is as large as the rectangle, so no cell survives it. Returning here also keeps
    // the source and target below from being empty.
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        d->eraseCells(rect, false);
        return 1;
    }
    // Source and target are the rectangle with the shift cut off at opposite ends. Inserting 2
    // cells at column 10 of 80 comes as rightward -2: columns 10 to 77 are the source and 12 to 79
    // the target, which leaves 10 and 11 to erase.
    VTermRect src = rect;
    VTermRect dest = rect;
    if (downward >= 0) {
        dest.end_row = rect.end_row - downward;
        src.start_row = rect.start_row + downward;
    } else {
        dest.start_row = rect.start_row - downward;
        src.end_row = rect.end_row + downward;
    }
    if (rightward >= 0) {
        dest.end_col = rect.end_col - rightward;
        src.start_col = rect.start_col + rightward;
    } else {
        dest.start_col = rect.start_col - rightward;
        src.end_col = rect.end_col + rightward;
    }
    d->moveCells(dest, src);
    // Text moved right into the last column (ICH): it is text there, not padding.
    if (rightward < 0 && rect.end_col == g.columns()) {
        for (int r = rect.start_row; r < rect.end_row; ++r)
            g.setPadded(r, false);
    }
    if (downward > 0)
        d->eraseCells({rect.end_row - downward, rect.end_row, rect.start_col, rect.end_col}, false);
    else if (downward < 0)
        d->eraseCells({rect.start_row, rect.start_row - downward, rect.start_col, rect.end_col}, false);
    // When this strip reaches the last column, eraseCells() also drops the row's wrap mark.
    if (rightward > 0)
        d->eraseCells({rect.start_row, rect.end_row, rect.end_col - rightward, rect.end_col}, false);
    else if (rightward < 0)
        d->eraseCells({rect.start_row, rect.end_row, rect.start_col, rect.start_col - rightward}, false);
    for (int r = rect.start_row; r < rect.end_row; ++r) {
        // The shift may have split a wide character at the edges. end_col can be one past the
        // grid, which repairWide() ignores.
        d->repairWide(r, rect.start_col);
        d->repairWide(r, rect.end_col - 1);
        d->repairWide(r, rect.end_col);
    }
    // Nonzero tells libvterm the scroll is done; on zero it would fall back to separate move and
    // erase calls.
    return 1;
}

int TerminalScreen::Private::onMoveRect(VTermRect dest, VTermRect src, void *user)
{
    static_cast<Private *>(user)->screenScrolled = false;
    static_cast<Private *>(user)->linesResume = false;
    static_cast<Private *>(user)->moveCells(dest, src);
    return 1;
}

// Copies the overlap of both sizes and leaves the vacated cells as they were; the caller erases
// them. Rows outside the grid are skipped, but columns are not checked, so they must already fit.
void TerminalScreen::Private::moveCells(VTermRect dest, VTermRect src)
{
    TerminalGrid &g = *grid;
    const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (height <= 0 || width <= 0)
        return;
    const bool upward = dest.start_row <= src.start_row;
    for (int i = 0; i < height; ++i) {
        // Rows may overlap, so the copy starts at the end that is overwritten first. Moving rows 5
        // to 8 down by one copies 8 to 9, then 7 to 8; from the top, row 5 would be smeared over
        // all of them.
        const int k = upward ? i : height - 1 - i;
        const int from = src.start_row + k;
        const int to = dest.start_row + k;
        if (from < 0 || to < 0 || from >= g.rows() || to >= g.rows())
            continue;
        if (from == to) {
            // Same row: grapheme references stay valid, so the cells move as they are.
            TerminalCell *row = g.row(to);
            std::memmove(static_cast<void *>(row + dest.start_col), row + src.start_col, size_t(width) * sizeof(TerminalCell));
        } else {
            // A grapheme cell holds an offset into its own row's cluster store, so it means
            // nothing in another row without that store.
            const std::vector<char32_t> clusters = g.clusters(from);
            const TerminalCell *fromRow = g.row(from);
            for (int c = 0; c < width; ++c)
                g.copyCell(dest.start_col + c, to, fromRow[src.start_col + c], clusters);
        }
        damageRow(to);
    }
}

// Keeps the rule that a wide head is directly followed by its tail. A half without its partner
// loses its mark and its character but keeps its colours. Call it after changing cells next to the
// given column.
void TerminalScreen::Private::repairWide(int row, int column)
{
    TerminalGrid &g = *grid;
    if (row < 0 || row >= g.rows() || column < 0 || column >= g.columns())
        return;
    TerminalCell *cells = g.row(row);
    TerminalCell &c = cells[column];
    if ((c.attrs & TerminalAttr::WideTail) && (column == 0 || !(cells[column - 1].attrs & TerminalAttr::WideHead))) {
        c.attrs &= ~TerminalAttr::WideTail;
        c.ch = 0;
    }
    if ((c.attrs & TerminalAttr::WideHead)
        && (column + 1 >= g.columns() || !(cells[column + 1].attrs & TerminalAttr::WideTail))) {
        c.attrs &= ~TerminalAttr::WideHead;
        c.ch = 0;
    }
}

void TerminalScreen::Private::eraseCells(VTermRect rect, bool selective)
{
    TerminalGrid &g = *grid;
    rect.start_row = std::max(0, rect.start_row);
    rect.end_row = std::min(g.rows(), rect.end_row);
    rect.start_col = std::max(0, rect.start_col);
    rect.end_col = std::min(g.columns(), rect.end_col);
    if (rect.start_row >= rect.end_row || rect.start_col >= rect.end_col)
        return;
    const TerminalCell blank = eraseCell();
    // A selective erase goes cell by cell even over full rows, because clearRow() would take the
    // protected cells too.
    const bool wholeRows = rect.start_col == 0 && rect.end_col == g.columns() && !selective;
    for (int r = rect.start_row; r < rect.end_row; ++r) {
        if (wholeRows) {
            g.clearRow(r, blank);
        } else {
            TerminalCell *cells = g.row(r);
            for (int c = rect.start_col; c < rect.end_col; ++c) {
                if (selective && (cells[c].attrs & TerminalAttr::Protected))
                    continue;
                cells[c] = blank;
            }
            // The neighbours outside the rectangle may have lost their other half: erasing from
            // column 10 leaves a head in column 9 without its tail.
            repairWide(r, rect.start_col - 1);
            repairWide(r, rect.end_col);
            // With its end erased, the row no longer runs on into the next one.
            if (rect.end_col == g.columns())
                g.setWrapped(r, false);
        }
    }
    damageRows(rect.start_row, rect.end_row);
}

int TerminalScreen::Private::onErase(VTermRect rect, int selective, void *user)
{
    auto *d = static_cast<Private *>(user);
    d->screenScrolled = false;
    d->linesResume = false;
    d->eraseCells(rect, selective != 0);
    return 1;
}
