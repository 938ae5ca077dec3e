// TerminalScreen: whole lines of output written straight into the grid, and their line feeds
// scrolled here.
//
// Most of what floods a terminal (`cat`, build logs, `find`, coloured logs) is lines of text,
// each ending in CR LF on the bottom row, where every line feed scrolls the screen. Handing
// each line to libvterm cost about as much as writing it: its parse of the first and last
// characters, the CUF, the CR LF and its scroll callback. After a line feed libvterm scrolled
// the whole screen with (so its scroll region is the screen and the cursor is on the bottom
// row), the lines that follow in the same piece are written here instead, and so are their
// line feeds (the top row to the scroll-back, a blank row in the pen's colours at the bottom,
// as libvterm's scroll does). As for a stretch (writeStyledText), libvterm prints the first
// step, and the result is checked (so it applies what it keeps that we do not see: a single
// shift, protected cells); the batch ends with a step held back that libvterm prints after it
// is brought up to date (the pen in SGRs, the cursor on its row), so a mark or REP that
// follows finds the right character, and libvterm decides anything but the steps of a
// stretch, CR LF and SGRs. It also decides the first wrap of a batch (whether autowrap is on,
// which only it knows); the batch wraps the lines after that itself, as libvterm's wrap does:
// the row is marked wrapped (and padded where a wide character left its last cell), and the
// screen scrolls in the pen of the step that goes on. In a narrow pane every line wraps.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"
#include "TerminalScreenSteps.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace TerminalSteps;

namespace {
[[gnu::always_inline]] inline void storeStep(TerminalCell *at, const CellWords &words, char32_t cp, int width)
{
    if (width == 2) {
        storeCell(at, words.fg | cp, words.rest | wideHeadWord);
        storeCell(at + 1, words.fg, words.rest | wideTailWord);
    } else {
        storeCell(at, words.fg | cp, words.rest);
    }
}
} // namespace

void TerminalScreen::Private::scrollScreenUpUnfilled()
{
    // What onScrollRect() does for a line feed on the bottom row of the whole screen.
    resizeRun.active = false;
    pushToScrollback(0, primary.isWrapped(0), primary.isPadded(0));
    primary.scrollUpUnfilled();
    damageRows(0, primary.rows());
}

bool TerminalScreen::Private::libvtermAutowraps()
{
    std::string reply;
    outputCapture = &reply;
    static const char query[] = "\x1b[?7$p";
    vterm_input_write(vt, query, sizeof query - 1);
    outputCapture = nullptr;
    return reply == "\x1b[?7;1$y";
}

void TerminalScreen::Private::flushStepCarry()
{
    if (stepCarryLength == 0)
        return;
    char kept[sizeof stepCarry];
    const size_t length = std::exchange(stepCarryLength, 0);
    std::memcpy(kept, stepCarry, length);
    linesResume = false;
    feedPiece(kept, length);
}

const char *TerminalScreen::Private::writeLines(const char *p, const char *end, bool resume)
{
    TerminalGrid &g = primary;
    const int rows = g.rows();
    const int cols = g.columns();
    if (!(screenScrolled || resume) || grid != &primary || wrap.pending || insertMode || swallowGlyph || scannerAttrs
        || scanner.faint() || scanner.concealed() || rows < 2 || cols < 8)
        return p;
    VTermPos at{0, 0};
    vterm_state_get_cursorpos(state, &at);
    if (at.row != rows - 1 || (at.col != 0 && !resume) || at.col >= cols - 2)
        return p;
    // libvterm moves each row's kind (double width or height) along when it scrolls.
    for (int r = 0; r < rows; ++r) {
        const VTermLineInfo *info = vterm_state_get_lineinfo(state, r);
        if (info && (info->doublewidth || info->doubleheight))
            return p;
    }

    // libvterm prints the first step on the blank bottom row; it must be what we would write.
    // A batch resumed goes on where the last one printed its step held, on the same row.
    const QueriedWidths &queried = queriedWidths();
    const StretchPen libvtermPen(pen.fg, pen.bg, vtermAttrs);
    StretchPen cur = libvtermPen; // the pen of the step held (after its SGRs)
    Step held;
    if (!resume) {
        if (!readStep(p, end, queried, cur, held))
            return p;
        vterm_input_write(vt, p, size_t(held.end - p));
        p = held.end;
        VTermPos pos{0, 0};
        vterm_state_get_cursorpos(state, &pos);
        const TerminalCell &printed = g.row(rows - 1)[0];
        const uint16_t wideBits = TerminalAttr::WideHead | TerminalAttr::WideTail;
        if (wrap.pending || pos.row != rows - 1 || pos.col != held.width || printed.ch != held.cp
            || (printed.attrs & TerminalAttr::Protected)
            || (printed.attrs & wideBits) != (held.width == 2 ? TerminalAttr::WideHead : 0))
            return p;
        if (!sameLook(StretchPen(pen.fg, pen.bg, vtermAttrs), cur))
            return p;
    }

    // As in a stretch, each step is written once the next one is known to fit, so one is
    // always held for libvterm. A line ends in CR LF (and any empty lines after it) only where
    // the next line's first step is readable: it becomes the step held, on a fresh row.
    StretchPen printedPen = cur; // libvterm's pen as it was last brought up to date
    StretchPen written = cur; // libvterm's pen once it has what was written
    CellWords words = cellWords(cur);
    TerminalCell *row = g.row(rows - 1);
    // libvterm wrapped a line of this batch (or of the one it resumes): autowrap is on, and
    // nothing but steps and line ends has come since, so the batch wraps lines itself.
    bool wrapsOwn = resume && linesWrapOwn;
    int limit = wrapsOwn ? cols : cols - 2; // until then the last two columns are libvterm's
    int col = resume ? at.col : held.width; // where the step held goes
    bool pending = false;                   // the probe is libvterm's, not held
    qsizetype steps = 0;
    int feeds = 0;
    // A row the batch scrolled in is blanked (in the pen of its line feed) only where nothing
    // was written: from the column given on, once the batch is done with it.
    bool unfilled = false;
    TerminalCell unfilledBlank;
    auto finishRow = [&](int from) {
        if (std::exchange(unfilled, false))
            g.fillRow(rows - 1, from, unfilledBlank);
    };
    auto newRow = [&](int done, const TerminalCell &blank) {
        finishRow(done);
        scrollScreenUpUnfilled();
        unfilled = true;
        unfilledBlank = blank;
        row = g.row(rows - 1);
        col = 0;
    };
    // The step held is written where it goes; libvterm's pen then needs what it carried.
    auto storeHeld = [&]() __attribute__((always_inline)) {
        storeStep(row + col, words, held.cp, held.width);
        if (held.styled)
            written = cur;
        ++steps;
    };
    // A line that goes on past the row's last two columns: libvterm is brought up to date and
    // prints the steps from `from` that fill them and the first one on the next row, so it
    // decides the wrap (and its scroll); then the batch goes on after that step. False where
    // it did not wrap (autowrap off, the line ends first): the batch ends at `from`, or where
    // libvterm has got to.
    const char *stop = nullptr;
    auto wrapRow = [&](const char *from) {
        const char *upTo = from;
        StretchPen ahead = cur;
        Step step;
        bool fullRow = false; // only a full row wraps by autowrap: a wide character always does
        for (int x = pending ? col + held.width : col; x <= cols;) {
            if (!readStep(upTo, end, queried, ahead, step))
                return false;
            upTo = step.end;
            if (x + step.width > cols) {
                fullRow = x == cols;
                break; // this one goes on the next row
            }
            x += step.width;
            if (x == cols && (upTo == end || *upTo == '\r'))
                return false; // the line fills the row exactly: no wrap to decide here
        }
        if (pending) {
            storeHeld();
            col += held.width;
            pending = false;
        }
        finishRow(col);
        written = cur;
        const std::string change = penChange(printedPen, written);
        if (!change.empty())
            vterm_input_write(vt, change.data(), change.size());
        moveStateCursorRight(col, true);
        damageRow(rows - 1);
        // In one write with what follows, as libvterm's own path gives it: a wide character
        // left at the edge (autowrap off) is settled only where that write ends (see stop).
        vterm_input_write(vt, from, size_t(upTo - from));
        p = upTo;
        VTermPos pos{0, 0};
        vterm_state_get_cursorpos(state, &pos);
        if (wrap.pending || pos.row != rows - 1 || pos.col != step.width) {
            stop = upTo;
            return false;
        }
        row = g.row(rows - 1);
        col = step.width;
        cur = StretchPen(pen.fg, pen.bg, vtermAttrs);
        printedPen = cur;
        written = cur;
        words = cellWords(cur);
        // libvterm wraps a wide character that finds one column left with autowrap off too:
        // that wrap proves nothing, so libvterm is asked (a CJK line in a pane of an odd
        // width wraps that way every time).
        if (fullRow || libvtermAutowraps()) {
            wrapsOwn = true;
            limit = cols;
        }
        return true;
    };
    // The step at `from` (its SGRs applied: `stepPen`) does not fit on the row: the row wraps
    // and the step goes first on the next one, as after wrapRow() once wraps are ours.
    auto wrapOwn = [&](const char *from, const StretchPen &stepPen, int width) {
        if (pending) {
            storeHeld();
            col += held.width;
            pending = false;
        }
        g.setWrapped(rows - 1, true);
        if (width == 2 && col == cols - 1)
            g.setPadded(rows - 1, true);
        TerminalCell blank;
        blank.fg = stepPen.fg();
        blank.bg = stepPen.bg();
        newRow(col, blank);
        p = from;
    };
    for (const char *q = p; q < end;) {
        // SGRs, then a character or the end of the line.
        StretchPen next = cur;
        bool styled = false;
        const char *c = q;
        while (c < end && *c == '\x1b') {
            if (end - c < 3 || c[1] != '[' || !(c = readSgr(c, end, next)))
                break;
            styled = true;
        }
        if (!c || c == end)
            break;
        if (*c == '\r') {
            if (end - c < 2 || c[1] != '\n')
                break;
            const char *u = c + 2;
            int lineFeeds = 1;
            while (end - u >= 2 && u[0] == '\r' && u[1] == '\n') {
                u += 2;
                ++lineFeeds;
            }
            StretchPen nextLine = next;
            Step first;
            if (u == end || !readStep(u, end, queried, nextLine, first))
                break;
            // The line is done: its last step, the SGRs after it, the line feeds.
            const int done = pending ? col + held.width : col;
            if (pending)
                storeHeld();
            written = next;
            TerminalCell blank;
            blank.fg = next.fg();
            blank.bg = next.bg();
            for (int k = 0; k < lineFeeds; ++k)
                newRow(k == 0 ? done : 0, blank);
            feeds += lineFeeds;
            held = first;
            pending = true;
            cur = nextLine;
            words = cellWords(cur);
            p = u;
            q = first.end;
            continue;
        }
        const int atCol = pending ? col + held.width : col;
        if (const auto b = static_cast<unsigned char>(*c); b >= 0x20 && b < 0x7f) {
            // A run of plain text: all of it that fits on the row but its last character at once
            // (read no further than fits: a line of a narrow pane goes on on the next row).
            const bool single = c + 1 == end || static_cast<unsigned char>(c[1]) - 0x20u >= 0x5fu;
            const ptrdiff_t room = limit - atCol;
            const ptrdiff_t n = single || room <= 1
                ? std::min<ptrdiff_t>(1, room)
                : TerminalSequenceScanner::skipPrintableAscii(c, c + std::min(end - c, room)) - c;
            if (n <= 0) {
                if (wrapsOwn)
                    wrapOwn(q, next, 1);
                else if (!wrapRow(q))
                    break;
                q = p;
                continue;
            }
            if (pending)
                storeHeld();
            if (styled) {
                cur = next;
                words = cellWords(cur);
            }
            if (n > 1)
                storeAsciiCells(row + atCol, c, n - 1, words);
            if (styled && n > 1)
                written = cur;
            steps += n - 1;
            col = atCol + int(n) - 1;
            p = n > 1 ? c + n - 1 : q;
            held.end = c + n;
            held.cp = static_cast<unsigned char>(c[n - 1]);
            held.width = 1;
            held.styled = styled && n == 1;
            pending = true;
            q = held.end;
            continue;
        }
        char32_t cp = 0;
        int width = 0;
        const int length = stretchCharacter(c, end, queried, cp, width);
        if (length == 0)
            break;
        if (atCol + width > limit) {
            if (wrapsOwn)
                wrapOwn(q, next, width);
            else if (!wrapRow(q))
                break;
            q = p;
            continue;
        }
        if (pending) {
            storeHeld();
            col = atCol;
            p = held.end;
        }
        if (styled) {
            cur = next;
            words = cellWords(cur);
        }
        held.end = c + length;
        held.cp = cp;
        held.width = width;
        held.styled = styled;
        pending = true;
        q = held.end;
        // The characters after it while no SGR comes between them (CJK text), without the
        // checks for SGRs and line ends; anything else goes back to the loop above. In locals,
        // which stay in registers (the lambdas above share the others).
        const CellWords w = words;
        TerminalCell *const cells = row;
        int x = col;
        Step h = held;
        const char *at = q;
        const char *start = p;
        qsizetype stored = 0;
        while (at < end) {
            const int more = stretchCharacter(at, end, queried, cp, width);
            if (more == 0 || x + h.width + width > limit)
                break;
            storeStep(cells + x, w, h.cp, h.width);
            x += h.width;
            start = at;
            h = Step{at + more, cp, width, false};
            at += more;
            ++stored;
        }
        if (stored > 0) {
            if (held.styled)
                written = cur;
            steps += stored;
            col = x;
            p = start;
            held = h;
            q = at;
        }
    }
    finishRow(col); // the step held, if any, is libvterm's to print there
    if (stop) {
        // libvterm has all up to there and did not wrap: it is up to date already. What
        // follows goes on in a write of its own, at whose end the edge is settled, unless
        // nothing follows.
        directCells += quint64(steps);
        if (stop == end && wrap.wideAtEdge && wrap.pending)
            settleWideAtEdge();
        return stop;
    }
    if (steps > 0 || feeds > 0) {
        // libvterm catches up: the pen, then its cursor, still on the bottom row, to the step held.
        const std::string change = penChange(printedPen, written);
        if (!change.empty())
            vterm_input_write(vt, change.data(), change.size());
        moveStateCursorRight(col, true);
        damageRow(rows - 1);
        directCells += quint64(steps);
    }
    // Where the piece ends inside the lines (a 4 KiB read ends anywhere), libvterm prints the
    // step held now, and the batch goes on in the next piece: an SGR the piece ends inside of
    // is kept back for it (see feed()). Not where feed() keeps back part of a character.
    if (carryLength > 0)
        return p;
    const char *tail = pending ? held.end : p;
    for (StretchPen scratch; tail < end && *tail == '\x1b';) {
        const char *after = end - tail >= 3 && tail[1] == '[' ? readSgr(tail, end, scratch) : nullptr;
        if (!after)
            break;
        tail = after; // whole SGRs of the forms a step takes go to libvterm with it
    }
    bool prefix = tail == end;
    if (!prefix && *tail == '\x1b' && size_t(end - tail) < sizeof stepCarry) {
        prefix = end - tail == 1 || tail[1] == '[';
        for (const char *t = tail + 2; prefix && t < end; ++t)
            prefix = (*t >= '0' && *t <= '9') || *t == ';';
    }
    if (!prefix)
        return p;
    // The step may be at the right edge now (writeToState settles a wide one there).
    if (tail > p)
        writeToState(p, tail);
    stepCarryLength = size_t(end - tail);
    std::memcpy(stepCarry, tail, stepCarryLength);
    linesResume = true;
    linesWrapOwn = wrapsOwn;
    return end;
}
