#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"
#include "TerminalScreenSteps.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

const VTermStateCallbacks TerminalScreen::Private::stateCallbacks = {
    &TerminalScreen::Private::onPutGlyph,
    &TerminalScreen::Private::onMoveCursor,
    &TerminalScreen::Private::onScrollRect,
    &TerminalScreen::Private::onMoveRect,
    &TerminalScreen::Private::onErase,
    &TerminalScreen::Private::onInitPen,
    &TerminalScreen::Private::onSetPenAttr,
    &TerminalScreen::Private::onSetTermProp,
    &TerminalScreen::Private::onBell,
    &TerminalScreen::Private::onResize,
    nullptr, // line info (double width) is asked for where it matters
};

namespace {
bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// Bytes a UTF-8 sequence starting with `lead` has (1 for anything that is not a lead byte).
int utf8Length(char lead)
{
    const auto c = static_cast<unsigned char>(lead);
    return c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 1;
}

// How many bytes at the end of the data are the start of a UTF-8 character still missing
// some of its bytes.
size_t incompleteUtf8Tail(const char *data, size_t size)
{
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const char c = data[size - back];
        if (isContinuation(c))
            continue;
        return size_t(utf8Length(c)) > back ? back : 0;
    }
    return 0;
}

// How many bytes at the end of the data are the start of a sequence libvterm's decoder
// still waits for more of (it reads lead bytes up to six bytes long, valid or not).
size_t danglingUtf8Tail(const char *data, size_t size)
{
    for (size_t back = 1; back <= 5 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xc0) == 0x80)
            continue;
        const size_t length = c >= 0xfe ? 1 : c >= 0xfc ? 6 : c >= 0xf8 ? 5 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// libvterm is fed in bounded pieces so that a huge string never makes it buffer much.
constexpr size_t maxStateWrite = 64 * 1024;

TerminalColor fromVTerm(const VTermColor &c)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&c))
        return TerminalColor::indexed(c.indexed.idx);
    return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}
} // namespace

TerminalScreen::Private::Private(TerminalScreen *screen, int columns, int rows, int scrollbackLimit)
    : q(screen)
    , primary(columns, rows)
    , alternate(columns, rows)
    , grid(&primary)
    , scrollback(scrollbackLimit)
    , damage(size_t(primary.rows()), 1)
{
    resetPalette();
    vt = vterm_new(primary.rows(), primary.columns());
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Private::onOutput, this);
    state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &stateCallbacks, this);
    vterm_state_reset(state, 1);
    saveDefaultCursor();
}

void TerminalScreen::Private::saveDefaultCursor()
{
    // DECRC with nothing saved goes home with the default pen, as in xterm; libvterm's saved
    // pen starts as black on black, and a full reset keeps what was saved before it.
    static const char save[] = "\x1b" "7";
    vterm_input_write(vt, save, sizeof save - 1);
}

TerminalScreen::Private::~Private()
{
    vterm_free(vt);
}

void TerminalScreen::Private::resetPalette()
{
    // xterm's colours, but for a lighter blue: its 0x0000ee is barely readable on black, and
    // directories in `ls` are drawn in it.
    static constexpr uint32_t base[16] = {
        0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x2e6ee6, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
        0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff,
    };
    for (int i = 0; i < 16; ++i)
        palette[size_t(i)] = base[i];
    static constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        palette[size_t(16 + i)] = uint32_t(steps[i / 36]) << 16 | uint32_t(steps[i / 6 % 6]) << 8 | uint32_t(steps[i % 6]);
    for (int i = 0; i < 24; ++i) {
        const uint32_t v = uint32_t(8 + i * 10);
        palette[size_t(232 + i)] = v << 16 | v << 8 | v;
    }
}

// ---------------------------------------------------------------- feeding

void TerminalScreen::Private::writeToState(const char *p, const char *end)
{
    while (p < end) {
        size_t n = std::min(size_t(end - p), maxStateWrite);
        // Never cut a UTF-8 character between two writes (see feed()).
        for (int back = 0; back < 3 && p + n < end && n > 1 && isContinuation(p[n]); ++back)
            --n;
        vterm_input_write(vt, p, n);
        p += n;
    }
    if (wrap.wideAtEdge && wrap.pending)
        settleWideAtEdge();
}

void TerminalScreen::Private::writeSegment(const char *p, const char *next, const char *end)
{
    // A segment may end on the start of a character that the byte after it does not complete
    // (the scanner stops before a run of text, a mark, a C1 control it drops). libvterm waits
    // for the rest across writes and then makes something of it that depends on how the
    // following bytes are cut (a replacement character, or nothing at all); inside one write it
    // makes one replacement character. So it gets that here, whatever the cut.
    if (next < end && !isContinuation(*next)) {
        const size_t tail = danglingUtf8Tail(p, size_t(next - p));
        if (tail > 0) {
            writeToState(p, next - tail);
            static const char replacement[] = "\xef\xbf\xbd";
            vterm_input_write(vt, replacement, 3);
            return;
        }
    }
    writeToState(p, next);
}

void TerminalScreen::Private::sendToChild(const char *data, size_t size)
{
    if (size && q->onOutput)
        q->onOutput(data, size);
}

void TerminalScreen::Private::onOutput(const char *s, size_t len, void *user)
{
    auto *d = static_cast<Private *>(user);
    if (d->outputCapture) {
        d->outputCapture->append(s, len);
        return;
    }
    // Status-string replies (DECRQSS) must carry only what the terminal itself knows: a
    // reply with anything but parameters and final characters is replaced by "invalid".
    const bool dcs = (len >= 2 && s[0] == 0x1b && s[1] == 'P') || (len >= 1 && static_cast<unsigned char>(s[0]) == 0x90);
    if (dcs) {
        const size_t start = s[0] == 0x1b ? 2 : 1;
        bool ok = len >= start + 2;
        for (size_t i = start; ok && i < len; ++i) {
            const char c = s[i];
            const bool tail = (i + 2 == len && c == 0x1b) || (i + 1 == len && c == '\\')
                || (i + 1 == len && static_cast<unsigned char>(c) == 0x9c);
            ok = tail || (c >= '0' && c <= '9') || c == ';' || c == ':' || c == '$' || c == ' ' || c == '"'
                || c == 'q' || c == 'r' || c == 's' || c == 'm';
        }
        if (!ok) {
            static const char invalid[] = "\x1bP0$r\x1b\\";
            d->sendToChild(invalid, sizeof invalid - 1);
            return;
        }
    }
    // libvterm does not know synchronized output; answer the mode query (DECRQM) for it.
    static const char syncQuery[] = "\x1b[?2026;0$y";
    if (len == sizeof syncQuery - 1 && std::memcmp(s, syncQuery, len) == 0) {
        const char *reply = d->synchronized ? "\x1b[?2026;1$y" : "\x1b[?2026;2$y";
        d->sendToChild(reply, std::strlen(reply));
        return;
    }
    // libvterm sends LF for keypad Enter in normal keypad mode; terminals send CR, as Return.
    if (d->keypadEnterPending && len == 1 && s[0] == '\n') {
        d->sendToChild("\r", 1);
        return;
    }
    d->sendToChild(s, len);
}

void TerminalScreen::feed(const char *data, size_t size)
{
    if (!data || size == 0)
        return;
    // The SGR the last piece ended inside of, kept back by writeLines(), comes first.
    if (d->stepCarryLength > 0) {
        d->joined.assign(d->stepCarry, d->stepCarryLength);
        d->joined.append(data, size);
        d->stepCarryLength = 0;
        data = d->joined.data();
        size = d->joined.size();
    }
    // libvterm 0.1.4 turns a UTF-8 character cut by the end of a write into replacement
    // characters, and reads from a pty cut anywhere. An unfinished character at the end is
    // held back and completed from the next piece.
    if (d->carryLength > 0) {
        const size_t need = size_t(utf8Length(d->carry[0])) - d->carryLength;
        size_t take = 0;
        while (take < need && take < size && isContinuation(data[take]))
            ++take;
        std::memcpy(d->carry + d->carryLength, data, take);
        d->carryLength += take;
        data += take;
        size -= take;
        if (take < need && size == 0)
            return; // still unfinished
        char piece[4];
        size_t pieceLength = d->carryLength;
        std::memcpy(piece, d->carry, pieceLength);
        d->carryLength = 0;
        if (take < need) {
            // Broken off by something else: one replacement character, as a decoder gives.
            std::memcpy(piece, "\xef\xbf\xbd", 3);
            pieceLength = 3;
        }
        d->feedPiece(piece, pieceLength);
        if (size == 0)
            return;
    }
    const size_t tail = incompleteUtf8Tail(data, size);
    if (tail > 0) {
        std::memcpy(d->carry, data + size - tail, tail);
        d->carryLength = tail;
        size -= tail;
    }
    d->feedPiece(data, size);
}

void TerminalScreen::Private::feedPiece(const char *data, size_t size)
{
    TerminalScreen::Private *d = this;
    if (size == 0)
        return;
    const char *p = data;
    const char *end = data + size;
    // Only what comes straight after the lines of the last piece goes on with them.
    if (std::exchange(linesResume, false) && directText && scanner.readyForText())
        p = writeLines(p, end, true);
    while (p < end) {
        if (directText && scanner.readyForText()) {
            p = writeStyledText(p, end);
            if (p == end)
                break;
        }
        int room = 0;
        if (!wrap.pending) {
            VTermPos cursor{0, 0};
            vterm_state_get_cursorpos(state, &cursor);
            // A double-width line is half as wide: its room is not known here.
            const VTermLineInfo *info = vterm_state_get_lineinfo(state, cursor.row);
            if (!info || !(info->doublewidth || info->doubleheight))
                room = grid->columns() - cursor.col;
        }
        d->scanner.setRoom(room);
        const char *next = d->scanner.scan(p, end);
        if (!d->scanner.segmentDropped())
            d->writeSegment(p, next, end);
        p = next;
        if (d->scanner.event() == TerminalSequenceScanner::Event::Text) {
            if (d->directText)
                d->writeText(p, d->scanner.textEnd());
            else
                d->writeToState(p, d->scanner.textEnd());
            p = d->scanner.textEnd();
            continue;
        }
        d->handleScannerEvent();
        // After a line feed that scrolled the screen, the lines that follow may be written
        // and scrolled here (TerminalScreenLines.cpp).
        if (d->screenScrolled && d->directText && d->scanner.event() == TerminalSequenceScanner::Event::LineFeed
            && d->scanner.readyForText() && p < end)
            p = d->writeLines(p, end);
    }
    if (d->scanner.stateMachineInSequence())
        d->keepHeldSequence(data, size);
    else if (!d->heldSequence.empty())
        d->heldSequence.clear();
}

void TerminalScreen::Private::keepHeldSequence(const char *data, size_t size)
{
    // An ESC starts every sequence libvterm holds a part of, and none goes on past another.
    const char *end = data + size;
    const char *start = end;
    while (start > data && start[-1] != '\x1b')
        --start;
    if (start > data)
        heldSequence.assign(start - 1, end);
    else if (!heldSequence.empty())
        heldSequence.append(data, size);
    if (heldSequence.size() > maxHeldSequence)
        heldSequence.clear();
}

void TerminalScreen::Private::writeText(const char *p, const char *end)
{
    // Printable ASCII in a row is written straight into the grid, which is most of what
    // programs print. libvterm still prints two characters ahead of each stretch, so it
    // applies whatever it keeps that we do not see (a pending wrap, a single shift, protected
    // cells) and we can check the result; it prints the row's last two columns, so it decides
    // every wrap; and it prints the run's last character, so a combining mark that follows
    // finds it. The cursor is then moved over the stretch.
    constexpr ptrdiff_t minStretch = 4;
    TerminalGrid &g = *grid;
    const int cols = g.columns();
    while (end - p > 2) {
        vterm_input_write(vt, p, 2);
        p += 2;
        VTermPos pos{0, 0};
        vterm_state_get_cursorpos(state, &pos);
        const ptrdiff_t n = std::min<ptrdiff_t>(end - p - 1, cols - 2 - pos.col);
        if (n < minStretch)
            continue;
        if (wrap.pending || unsigned(pos.row) >= unsigned(g.rows()) || pos.col < 2)
            break;
        // A double-width line is half as wide to libvterm, which prints there itself.
        const VTermLineInfo *info = vterm_state_get_lineinfo(state, pos.row);
        if (info && (info->doublewidth || info->doubleheight))
            continue;
        TerminalCell *row = g.row(pos.row);
        const TerminalCell &a = row[pos.col - 2];
        const TerminalCell &b = row[pos.col - 1];
        if (a.ch != char32_t(p[-2]) || b.ch != char32_t(p[-1]) || ((a.attrs | b.attrs) & TerminalAttr::Protected))
            break;
        // The pen as two words, the code point in the low half of the first (copying a cell
        // whole goes through the stack).
        static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, ch) == 0);
        TerminalSteps::CellWords words;
        std::memcpy(&words, &pen, sizeof words);
        words.fg &= ~uint64_t(0xffffffff);
        TerminalSteps::storeAsciiCells(row + pos.col, p, n, words);
        // A wide character whose first half was just written over loses its second half.
        const int after = pos.col + int(n);
        if (after < cols && (row[after].attrs & TerminalAttr::WideTail)) {
            row[after].ch = 0;
            row[after].attrs &= ~TerminalAttr::WideTail;
        }
        // No need to remember the place for REP: libvterm always prints the run's last
        // character after the stretch.
        damageRow(pos.row);
        directCells += quint64(n);
        p += n;
        moveStateCursorRight(int(n));
    }
    writeToState(p, end);
}

void TerminalScreen::Private::moveStateCursorRight(int columns, bool fromLineStart)
{
    // CUF n, without a format call per stretch.
    char move[24];
    char *m = move;
    if (fromLineStart)
        *m++ = '\r';
    if (columns > 0) {
        *m++ = '\x1b';
        *m++ = '[';
        char digits[8];
        int count = 0;
        for (unsigned v = unsigned(columns); v; v /= 10)
            digits[count++] = char('0' + v % 10);
        while (count)
            *m++ = digits[--count];
        *m++ = 'C';
    }
    vterm_input_write(vt, move, size_t(m - move));
}

// ---------------------------------------------------------------- libvterm callbacks

int TerminalScreen::Private::onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
{
    auto *d = static_cast<Private *>(user);
    d->screenScrolled = false;
    d->linesResume = false;
    // The common case, kept small: one narrow code point over a narrow cell away from the
    // right edge, no wrap to decide.
    TerminalGrid &g = *d->grid;
    if (!d->wrap.pending && info->width == 1 && info->chars[1] == 0 && unsigned(pos.row) < unsigned(g.rows())
        && pos.col >= 0 && pos.col < g.columns() - 2) {
        TerminalCell &cell = g.row(pos.row)[pos.col];
        if (!(cell.attrs & (TerminalAttr::WideHead | TerminalAttr::WideTail)) && info->chars[0] <= 0x10ffff) {
            cell = d->pen;
            cell.ch = info->chars[0];
            if (info->protected_cell)
                cell.attrs |= TerminalAttr::Protected;
            d->damage[size_t(pos.row)] = 1;
            d->anyDamage = true;
            d->lastGlyph = {true, pos.row, pos.col};
            return 1;
        }
    }
    // A wide character over two narrow cells, equally far from the edge.
    if (!d->wrap.pending && info->width == 2 && info->chars[1] == 0 && unsigned(pos.row) < unsigned(g.rows())
        && pos.col >= 0 && pos.col < g.columns() - 3 && !d->insertMode) {
        TerminalCell *cells = g.row(pos.row) + pos.col;
        constexpr uint16_t wide = TerminalAttr::WideHead | TerminalAttr::WideTail;
        if (!((cells[0].attrs | cells[1].attrs) & wide) && info->chars[0] <= 0x10ffff) {
            cells[0] = d->pen;
            cells[0].ch = info->chars[0];
            cells[0].attrs |= TerminalAttr::WideHead | (info->protected_cell ? TerminalAttr::Protected : 0);
            cells[1] = d->pen;
            cells[1].attrs = (cells[0].attrs & ~TerminalAttr::WideHead) | TerminalAttr::WideTail;
            d->damage[size_t(pos.row)] = 1;
            d->anyDamage = true;
            d->lastGlyph = {true, pos.row, pos.col};
            return 1;
        }
    }
    d->putGlyph(info, pos);
    return 1;
}

void TerminalScreen::Private::putGlyph(VTermGlyphInfo *info, VTermPos pos)
{
    Private *d = this;
    if (swallowGlyph)
        return;
    TerminalGrid &g = *d->grid;
    const int cols = g.columns();
    if (pos.row < 0 || pos.row >= g.rows() || pos.col < 0 || pos.col >= cols)
        return;

    if (d->wrap.pending) {
        if (pos.col == 0 && pos.row == d->wrap.row + 1) {
            // The row before went on into this one: a soft wrap. A row already in the
            // scroll-back went there marked as wrapped.
            if (!d->wrap.inScrollback)
                g.setWrapped(d->wrap.row, true);
            // A wide character that did not fit in the last column leaves it as padding.
            if (info->width > 1 && d->wrap.roomLeft) {
                if (d->wrap.inScrollback)
                    d->scrollback.setNewestPadded(true);
                else
                    g.setPadded(d->wrap.row, true);
            }
        } else {
            d->cancelPendingWrap();
        }
        d->wrap.pending = false;
        d->wrap.inScrollback = false;
    }

    const int width = info->width > 1 ? 2 : 1;
    // In insert mode libvterm makes room for one column, whatever the width; a wide character
    // needs one more, or it covers the character after it.
    if (width == 2 && insertMode && pos.col + 2 < cols)
        onScrollRect({pos.row, pos.row + 1, pos.col + 1, cols}, 0, -1, this);
    TerminalCell *row = g.row(pos.row);
    TerminalCell &cell = row[pos.col];

    // Writing over half of a wide character erases its other half.
    if ((cell.attrs & TerminalAttr::WideTail) && pos.col > 0) {
        row[pos.col - 1].ch = 0;
        row[pos.col - 1].attrs &= ~TerminalAttr::WideHead;
    }
    const int last = pos.col + width - 1;
    if (last < cols && (row[last].attrs & TerminalAttr::WideHead) && last + 1 < cols) {
        row[last + 1].ch = 0;
        row[last + 1].attrs &= ~TerminalAttr::WideTail;
    }

    char32_t ch = info->chars[0];
    if (info->chars[1] != 0) {
        int n = 1;
        while (n < 255 && info->chars[n] != 0)
            ++n;
        ch = g.storeCluster(pos.row, info->chars, n);
    } else if (ch > 0x10ffff) {
        ch = 0xfffd;
    }
    cell.ch = ch;
    cell.fg = d->pen.fg;
    cell.bg = d->pen.bg;
    cell.attrs = d->pen.attrs | (info->protected_cell ? TerminalAttr::Protected : 0);
    if (width == 2) {
        if (pos.col + 1 < cols) {
            cell.attrs |= TerminalAttr::WideHead;
            TerminalCell &tail = row[pos.col + 1];
            tail.ch = 0;
            tail.fg = d->pen.fg;
            tail.bg = d->pen.bg;
            tail.attrs = (cell.attrs & ~TerminalAttr::WideHead) | TerminalAttr::WideTail;
        }
    }
    d->damageRow(pos.row);
    d->lastGlyph = {true, pos.row, pos.col};

    const int endCol = pos.col + width;
    if (endCol >= cols)
        g.setPadded(pos.row, false); // the last column holds text now
    if (endCol >= cols - 1) {
        d->wrap.pending = true;
        d->wrap.row = pos.row;
        d->wrap.cursor = endCol >= cols ? pos : VTermPos{pos.row, endCol};
        d->wrap.roomLeft = endCol < cols;
        d->wrap.wideAtEdge = width == 2 && endCol == cols;
    }
}

void TerminalScreen::Private::cancelPendingWrap()
{
    if (wrap.pending && wrap.inScrollback)
        scrollback.setNewestWrapped(false);
    wrap.pending = false;
    wrap.inScrollback = false;
    wrap.wideAtEdge = false;
}

int TerminalScreen::Private::onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user)
{
    auto *d = static_cast<Private *>(user);
    (void)visible;
    d->screenScrolled = false;
    d->linesResume = false;
    if (d->wrap.pending && (pos.row != d->wrap.cursor.row || pos.col != d->wrap.cursor.col))
        d->cancelPendingWrap();
    d->damageRow(oldpos.row);
    d->damageRow(pos.row);
    return 1;
}

void TerminalScreen::Private::pushToScrollback(int row, bool wrapped, bool padded)
{
    scrollback.push(primary.row(row), primary.columns(), primary.clusters(row), wrapped, padded);
}

int TerminalScreen::Private::onInitPen(void *user)
{
    auto *d = static_cast<Private *>(user);
    d->pen = TerminalCell{};
    d->vtermAttrs = 0;
    d->scanner.resetPen();
    d->scannerAttrs = 0;
    return 1;
}

int TerminalScreen::Private::onSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
{
    auto *d = static_cast<Private *>(user);
    auto setBit = [d](uint16_t bit, bool on) {
        d->vtermAttrs = on ? (d->vtermAttrs | bit) : (d->vtermAttrs & ~bit);
    };
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setBit(TerminalAttr::Bold, val->boolean);
        break;
    case VTERM_ATTR_UNDERLINE:
        d->vtermAttrs = uint16_t((d->vtermAttrs & ~TerminalAttr::UnderlineMask)
                                 | ((std::clamp(val->number, 0, 3) << TerminalAttr::UnderlineShift) & TerminalAttr::UnderlineMask));
        break;
    case VTERM_ATTR_ITALIC:
        setBit(TerminalAttr::Italic, val->boolean);
        break;
    case VTERM_ATTR_BLINK:
        setBit(TerminalAttr::Blink, val->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        setBit(TerminalAttr::Inverse, val->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        setBit(TerminalAttr::Strike, val->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        d->pen.fg = fromVTerm(val->color);
        break;
    case VTERM_ATTR_BACKGROUND:
        d->pen.bg = fromVTerm(val->color);
        break;
    default:
        break;
    }
    d->pen.attrs = d->penAttrs();
    return 1;
}

int TerminalScreen::Private::onSetTermProp(VTermProp prop, VTermValue *val, void *user)
{
    auto *d = static_cast<Private *>(user);
    d->screenScrolled = false;
    d->linesResume = false;
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        d->cursorVisible = val->boolean;
        break;
    case VTERM_PROP_CURSORBLINK:
        d->cursorBlink = val->boolean;
        break;
    case VTERM_PROP_CURSORSHAPE:
        d->cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
            : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT            ? CursorShape::Bar
                                                                        : CursorShape::Block;
        break;
    case VTERM_PROP_MOUSE:
        d->mouse = val->number == VTERM_PROP_MOUSE_CLICK ? MouseMode::Click
            : val->number == VTERM_PROP_MOUSE_DRAG       ? MouseMode::Drag
            : val->number == VTERM_PROP_MOUSE_MOVE       ? MouseMode::Move
                                                         : MouseMode::None;
        break;
    case VTERM_PROP_REVERSE:
        d->reverse = val->boolean;
        d->damageAll();
        break;
    case VTERM_PROP_ALTSCREEN: {
        const bool on = val->boolean;
        if (on == d->alt)
            break;
        d->cancelPendingWrap();
        d->lastGlyph.valid = false;
        d->alt = on;
        if (on) {
            VTermPos cursor{0, 0};
            vterm_state_get_cursorpos(d->state, &cursor);
            d->primaryCursor = cursor;
            d->primaryCursorMoved = false;
            d->alternate.resize(d->primary.columns(), d->primary.rows(), TerminalCell{});
            d->alternate.clearAll(d->eraseCell());
            d->grid = &d->alternate;
        } else {
            d->grid = &d->primary;
        }
        d->damageAll();
        break;
    }
    default:
        // Titles come from our own reading of OSC, which survives sequences cut in pieces.
        break;
    }
    return 1;
}

int TerminalScreen::Private::onBell(void *user)
{
    auto *d = static_cast<Private *>(user);
    if (d->q->onBell)
        d->q->onBell();
    return 1;
}

// ---------------------------------------------------------------- public API

TerminalScreen::TerminalScreen(int columns, int rows, int scrollbackLimit)
    : d(std::make_unique<Private>(this, columns, rows, scrollbackLimit))
{
}

TerminalScreen::~TerminalScreen() = default;

int TerminalScreen::columns() const
{
    return d->grid->columns();
}

int TerminalScreen::rows() const
{
    return d->grid->rows();
}

void TerminalScreen::reset()
{
    feed("\x1b" "c", 2);
}

void TerminalScreen::setDirectText(bool on)
{
    d->directText = on;
}

quint64 TerminalScreen::directTextCells() const
{
    return d->directCells;
}
