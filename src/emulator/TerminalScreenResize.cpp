// Resizing a TerminalScreen: rows that fall off or come back, and the reflow of wrapped text
// on a change of columns.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {
// A place that left the scroll-back: above any line there is.
constexpr int droppedLine = std::numeric_limits<int>::min() / 2;
} // namespace

bool TerminalScreen::Private::rowIsBlank(int row) const
{
    if (primary.isWrapped(row))
        return false;
    const TerminalCell *cells = primary.row(row);
    return std::all_of(cells, cells + primary.columns(), [](const TerminalCell &c) {
        return c.ch == 0 && c.bg.isDefault() && (c.attrs & TerminalAttr::StyleMask) == 0;
    });
}

int TerminalScreen::Private::lastTextRow(int from) const
{
    int end = from;
    for (int r = primary.rows() - 1; r > end; --r) {
        if (!rowIsBlank(r))
            return r;
    }
    return end;
}

void TerminalScreen::Private::beginResizeRun(int cursorRow)
{
    // The first resize after output decides whether the screen counts as full: then the text
    // stays at the bottom whatever the width, taking lines from the history as it needs them.
    // Otherwise only the lines these resizes pushed out come back.
    if (resizeRun.active)
        return;
    resizeRun.active = true;
    resizeRun.full = lastTextRow(cursorRow) == primary.rows() - 1;
    resizeRun.pushed = 0;
    resizeRun.homeColumn = 0;
}

int TerminalScreen::Private::onResize(int rows, int cols, VTermPos *delta, void *user)
{
    static_cast<Private *>(user)->screenScrolled = false;
    static_cast<Private *>(user)->linesResume = false;
    static_cast<Private *>(user)->resizeGrids(rows, cols, delta);
    return 1;
}

void TerminalScreen::Private::resizeGrids(int rows, int cols, VTermPos *delta)
{
    // The cursor stands after a glyph in the last column, the wrap still to come.
    VTermPos cursorNow{0, 0};
    vterm_state_get_cursorpos(state, &cursorNow);
    const bool pastEdge = wrap.pending && !wrap.roomLeft && !alt && cursorNow.row == wrap.cursor.row
        && cursorNow.col == wrap.cursor.col;
    cancelPendingWrap();
    lastGlyph.valid = false;
    if (cols != primary.columns()) {
        if (alt) {
            // The alternate screen is only cut: its program draws it again for the new size.
            // The normal screen behind it is reflowed around the cursor it will get back.
            reflowPrimary(rows, cols, primaryCursor);
            primaryCursorMoved = true;
        } else {
            const VTermPos cursor = cursorNow;
            // Past the edge, the cursor's place in the text is right after its glyph.
            VTermPos moved{cursor.row, pastEdge ? primary.columns() : cursor.col};
            resizedPastEdge = reflowPrimary(rows, cols, moved);
            resizedCursor = moved;
            if (delta) {
                delta->row = moved.row - cursor.row;
                delta->col = moved.col - cursor.col;
            }
        }
    } else {
        resizeRows(rows, delta);
        resizedPastEdge = pastEdge;
    }
    alternate.resize(cols, rows, TerminalCell{});
    damage.assign(size_t(rows), 1);
    anyDamage = true;
}

void TerminalScreen::Private::resizeRows(int rows, VTermPos *delta)
{
    const int oldRows = primary.rows();
    const int cols = primary.columns();
    const TerminalCell blank{};
    VTermPos cursor{0, 0};
    vterm_state_get_cursorpos(state, &cursor);
    beginResizeRun(alt ? primaryCursor.row : cursor.row);
    // How far the text moved up (into the scroll-back) or down (out of it).
    int shift = 0;
    if (rows < oldRows) {
        int excess = oldRows - rows;
        // Blank rows below the cursor go first, then the top rows move to the scroll-back.
        const int keepBelow = alt ? -1 : cursor.row;
        int blankBottom = 0;
        for (int r = oldRows - 1; r > keepBelow && blankBottom < excess && rowIsBlank(r); --r)
            ++blankBottom;
        excess -= blankBottom;
        if (excess > 0) {
            for (int r = 0; r < excess; ++r)
                pushToScrollback(r, primary.isWrapped(r), primary.isPadded(r));
            primary.scrollUp(0, oldRows, excess, blank);
            if (!alt && delta)
                delta->row -= excess;
            resizeRun.pushed += excess;
            shift = -excess;
        }
        primary.resize(cols, rows, blank);
    } else if (rows > oldRows) {
        primary.resize(cols, rows, blank);
        const int pull = alt ? 0 : std::min(rows - oldRows, scrollback.size());
        if (pull > 0) {
            primary.scrollDown(0, rows, pull, blank);
            TerminalLine line;
            for (int r = pull - 1; r >= 0; --r) {
                scrollback.popNewest(line);
                primary.setRow(r, line, blank);
            }
            if (delta)
                delta->row += pull;
            if (pull >= resizeRun.pushed)
                resizeRun.homeColumn = 0;
            resizeRun.pushed = std::max(0, resizeRun.pushed - pull);
            shift = pull;
        }
    }
    // A cursor whose row went to the scroll-back stays on the top row: libvterm bounds the
    // moved cursor only from above.
    if (!alt && delta)
        delta->row = std::max(delta->row, -cursor.row);
    if (alt)
        primaryCursor.row = std::clamp(primaryCursor.row + shift, 0, rows - 1);
    for (TerminalPos &p : follow) {
        if (alt && p.line >= 0) {
            p.line = std::min(p.line, rows - 1);
            continue;
        }
        p.line += shift;
        if (alt && p.line >= 0)
            p.line = droppedLine; // it went back onto the normal screen, which is not shown
        else
            p.line = std::min(p.line, rows - 1);
    }
}

bool TerminalScreen::Private::reflowPrimary(int rows, int cols, VTermPos &cursor)
{
    const int oldRows = primary.rows();
    const int oldCols = primary.columns();
    const int oldSize = scrollback.size();
    cursor.row = std::clamp(cursor.row, 0, oldRows - 1);
    cursor.col = std::clamp(cursor.col, 0, oldCols);
    const int end = lastTextRow(cursor.row);
    beginResizeRun(cursor.row);

    // Marks: the cursor, the top of the screen, the earliest top the text may come back to,
    // then the places the caller follows.
    using Mark = TerminalScrollback::Mark;
    std::vector<Mark> marks;
    marks.reserve(3 + follow.size());
    marks.push_back({oldSize + cursor.row, cursor.col, true});
    marks.push_back({oldSize, 0, false});
    if (resizeRun.pushed > oldSize)
        resizeRun = {true, resizeRun.full, oldSize, 0};
    marks.push_back({oldSize - resizeRun.pushed, resizeRun.homeColumn, false});
    for (const TerminalPos &p : follow) {
        const bool inText = p.line < 0 || (!alt && p.line <= end);
        marks.push_back({inText ? oldSize + p.line : -1, p.column, false});
    }

    // The screen's text joins the scroll-back for the while, so one pass rewraps both and a
    // line that began in the history is joined with its rest on the screen.
    const int limit = scrollback.limit();
    const int growth = (end + 1) * (oldCols / cols + 2);
    scrollback.setLimit(int(std::min<qint64>(qint64(limit) + growth, std::numeric_limits<int>::max() / 2)));
    for (int r = 0; r <= end; ++r)
        scrollback.push(primary.row(r), oldCols, primary.clusters(r), primary.isWrapped(r), primary.isPadded(r));
    scrollback.reflow(oldCols, cols, marks, end + 1 + reflowNearLines);

    const int last = scrollback.size() - 1;
    const int at = std::max(0, marks[0].line);
    const int oldTop = std::max(0, marks[1].line);
    const int home = resizeRun.full ? 0 : std::max(0, marks[2].line);
    // The screen keeps its top unless the text down to its end no longer fits (rows go to the
    // scroll-back) or fits with room to spare (rows come back, down to `home`).
    int top = last - oldTop + 1 > rows ? last - rows + 1 : std::max(home, last - rows + 1);
    top = std::clamp(top, 0, at);

    const TerminalCell blank{};
    primary.resize(cols, rows, blank);
    primary.clearAll(blank);
    TerminalLine line;
    for (int k = last; k >= top; --k) {
        scrollback.popNewest(line);
        if (k - top < rows)
            primary.setRow(k - top, line, blank); // text below the cursor that no longer fits is lost
    }
    if (!resizeRun.full) {
        resizeRun.pushed = top - home;
        resizeRun.homeColumn = marks[2].line >= 0 ? marks[2].column : 0;
    }
    scrollback.setLimit(limit);
    cursor = {at - top, std::min(marks[0].column, cols - 1)};

    const int shownEnd = last - top;
    for (size_t i = 0; i < follow.size(); ++i) {
        TerminalPos &p = follow[i];
        const Mark &m = marks[3 + i];
        if (alt && p.line >= 0) {
            p.line = std::min(p.line, rows - 1);
            p.column = std::min(p.column, cols - 1);
        } else if (p.line > end) {
            // Below the text: the same distance below its new end.
            p.line = std::min(rows - 1, shownEnd + (p.line - end));
            p.column = std::min(p.column, cols - 1);
        } else if (m.line < 0) {
            p.line = droppedLine;
        } else {
            p.line = m.line - top;
            p.column = m.column;
        }
    }
    return marks[0].pastEdge;
}

void TerminalScreen::resize(int columns, int rows, std::span<TerminalPos> follow)
{
    columns = std::clamp(columns, 1, 4096);
    rows = std::clamp(rows, 1, 4096);
    if (columns == d->primary.columns() && rows == d->primary.rows())
        return;
    // An SGR kept back at the end of the last read reaches libvterm first, so what follows
    // treats it as any other sequence under way.
    d->flushStepCarry();
    d->follow = follow;
    d->resizedCursor.reset();
    d->resizedPastEdge = false;
    vterm_set_size(d->vt, rows, columns);
    d->follow = {};
    // A resize ends the scroll region, as in xterm. libvterm keeps it and only lowers its
    // bottom, so a region can end up above its own top and later scroll a negative number of
    // rows. The cursor stays where the resize put it.
    // The reset below must not land inside a sequence the last read ended in: that one is
    // cancelled and given again afterwards, so it still does what the program meant.
    std::string resumed;
    if (d->scanner.stateMachineInSequence()) {
        resumed.swap(d->heldSequence);
        static const char cancel = 0x18;
        vterm_input_write(d->vt, &cancel, 1);
        d->scanner.abandonSequence();
    }
    VTermPos pos{0, 0};
    vterm_state_get_cursorpos(d->state, &pos);
    if (d->resizedCursor)
        pos = *d->resizedCursor;
    // libvterm moves the cursor by what the resize says but bounds it only below.
    pos.row = std::clamp(pos.row, 0, rows - 1);
    pos.col = std::clamp(pos.col, 0, columns - 1);
    char reset[40];
    const int n = std::snprintf(reset, sizeof reset, "\x1b[r\x1b[%d;%dH", pos.row + 1, pos.col + 1);
    vterm_input_write(d->vt, reset, size_t(n));
    if (d->resizedPastEdge)
        d->reenterPendingWrap(pos.row);
    else
        d->resumePendingWrap(pos);
    if (!resumed.empty())
        d->feedPiece(resumed.data(), resumed.size());
}

void TerminalScreen::setReflowNearLines(int lines)
{
    d->reflowNearLines = std::max(0, lines);
}

void TerminalScreen::Private::resumePendingWrap(VTermPos cursor)
{
    // The cursor right after a glyph that ended one column short of the edge: a wide
    // character printed next goes on to the next row, which is a soft wrap (see putGlyph()).
    const int cols = primary.columns();
    if (alt || cols < 2 || cursor.col != cols - 1 || cursor.row < 0 || cursor.row >= primary.rows())
        return;
    const TerminalCell &before = primary.cell(cols - 2, cursor.row);
    const TerminalCell &at = primary.cell(cols - 1, cursor.row);
    if ((before.ch == 0 && !before.isWideTail()) || at.ch != 0 || at.isWideTail())
        return;
    wrap.pending = true;
    wrap.row = cursor.row;
    wrap.cursor = cursor;
    wrap.inScrollback = false;
    wrap.roomLeft = true;
}

void TerminalScreen::Private::reenterPendingWrap(int row)
{
    // libvterm cannot be told that the cursor stands past the edge; printing the last glyph
    // again puts it there. The cells printed over are put back as they were.
    const int cols = primary.columns();
    if (alt || row < 0 || row >= primary.rows())
        return;
    int col = cols - 1;
    if (col > 0 && primary.cell(col, row).isWideTail())
        --col;
    const QByteArray glyph = terminalCellText(primary.cell(col, row), primary.clusters(row)).toUtf8();
    if (glyph.isEmpty())
        return;
    const TerminalCell saved[2] = {primary.cell(col, row), primary.cell(std::min(col + 1, cols - 1), row)};
    char move[24];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, col + 1);
    vterm_input_write(vt, move, size_t(n));
    writeToState(glyph.constData(), glyph.constData() + glyph.size()); // settles a wide glyph too
    primary.cell(col, row) = saved[0];
    if (col + 1 < cols)
        primary.cell(col + 1, row) = saved[1];
    damageRow(row);
}

void TerminalScreen::Private::restorePrimaryCursor()
{
    primaryCursorMoved = false;
    char move[24];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", primaryCursor.row + 1, primaryCursor.col + 1);
    vterm_input_write(vt, move, size_t(n));
}
