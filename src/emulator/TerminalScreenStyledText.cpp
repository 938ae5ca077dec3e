// TerminalScreen: text in many colours and CJK text written straight into the grid.
//
// Output that changes colour on nearly every cell (syntax highlighting, `ls --color`, progress
// bars, coloured logs) and East Asian text cost libvterm a parse of every SGR and a glyph call
// for every character. A stretch of such output inside one row is written here instead: each
// SGR of a common form is applied to the pen as libvterm would apply it, each character goes
// into its cells with that pen, and libvterm is brought up to date once at the end (the pen
// in one SGR, the cursor in one CUF). As for plain ASCII (writeText), libvterm prints the
// first character of the stretch (so it applies what it keeps that we do not see, and we check
// the result), the row's last two columns (so it decides every wrap) and the stretch's last
// character (so a combining mark that follows finds it).

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The pen as far as a stretch changes it. In two words, each only ever read and written whole:
// a step copies the pen, and a word read back as pieces of what was stored waits on the store.
struct StretchPen
{
    static constexpr uint64_t resetBit = uint64_t(1) << 32;
    uint64_t colours = 0; // the foreground in the low half, the background in the high (packed)
    uint64_t flags = 0;   // libvterm's attribute bits (TerminalAttr), and resetBit once an SGR 0 came:
                          // libvterm is given the whole pen afterwards

    StretchPen() = default;
    StretchPen(TerminalColor fg, TerminalColor bg, uint16_t attrs)
        : colours(fg.packed() | uint64_t(bg.packed()) << 32)
        , flags(attrs)
    {
    }
    TerminalColor fg() const { return TerminalColor::fromPacked(uint32_t(colours)); }
    TerminalColor bg() const { return TerminalColor::fromPacked(uint32_t(colours >> 32)); }
    uint16_t attrs() const { return uint16_t(flags); }
    bool reset() const { return flags & resetBit; }
    void setFg(TerminalColor c) { colours = (colours & ~uint64_t(0xffffffff)) | c.packed(); }
    void setBg(TerminalColor c) { colours = (colours & uint64_t(0xffffffff)) | uint64_t(c.packed()) << 32; }
    void setAttrs(uint16_t a) { flags = (flags & ~uint64_t(0xffff)) | a; }
};

bool sameLook(const StretchPen &a, const StretchPen &b)
{
    return a.colours == b.colours && a.attrs() == b.attrs();
}

// An SGR at p (ESC [ ... m) of the forms the stretch applies itself: the attributes libvterm
// keeps, on and off, and colours (the eight, the bright eight, 256 and direct, the defaults).
// Anything else (faint and concealed, which the scanner follows; sub-parameters; fonts; values
// out of range) ends the stretch, and goes the usual way. Returns the end of the SGR, or null.
[[gnu::noinline]] const char *applySgr(const char *p, const char *end, StretchPen &pen)
{
    constexpr int maxParams = 16;
    int params[maxParams];
    int count = 0;
    int value = -1;
    const char *q = p + 2;
    for (;; ++q) {
        if (q == end)
            return nullptr;
        const char c = *q;
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999)
                return nullptr;
        } else if (c == ';' && value >= 0 && count < maxParams - 1) {
            params[count++] = value;
            value = -1;
        } else if (c == 'm' && (value >= 0 || count == 0)) {
            params[count++] = value < 0 ? 0 : value;
            break;
        } else {
            return nullptr;
        }
    }
    StretchPen next = pen;
    auto setBit = [&next](uint16_t bit, bool on) { next.setAttrs(on ? (next.attrs() | bit) : (next.attrs() & ~bit)); };
    for (int i = 0; i < count; ++i) {
        const int v = params[i];
        if (v >= 30 && v <= 37) {
            next.setFg(TerminalColor::indexed(uint8_t(v - 30)));
        } else if (v >= 40 && v <= 47) {
            next.setBg(TerminalColor::indexed(uint8_t(v - 40)));
        } else if (v >= 90 && v <= 97) {
            next.setFg(TerminalColor::indexed(uint8_t(v - 90 + 8)));
        } else if (v >= 100 && v <= 107) {
            next.setBg(TerminalColor::indexed(uint8_t(v - 100 + 8)));
        } else if (v == 38 || v == 48) {
            TerminalColor colour;
            if (i + 2 < count && params[i + 1] == 5 && params[i + 2] <= 255) {
                colour = TerminalColor::indexed(uint8_t(params[i + 2]));
                i += 2;
            } else if (i + 4 < count && params[i + 1] == 2 && params[i + 2] <= 255 && params[i + 3] <= 255
                       && params[i + 4] <= 255) {
                colour = TerminalColor::rgb(uint8_t(params[i + 2]), uint8_t(params[i + 3]), uint8_t(params[i + 4]));
                i += 4;
            } else {
                return nullptr;
            }
            if (v == 38)
                next.setFg(colour);
            else
                next.setBg(colour);
        } else {
            switch (v) {
            case 0:
                next = StretchPen{};
                next.flags = StretchPen::resetBit;
                break;
            case 1: setBit(TerminalAttr::Bold, true); break;
            case 3: setBit(TerminalAttr::Italic, true); break;
            case 4:
                next.setAttrs(uint16_t((next.attrs() & ~TerminalAttr::UnderlineMask) | (1 << TerminalAttr::UnderlineShift)));
                break;
            case 5: setBit(TerminalAttr::Blink, true); break;
            case 7: setBit(TerminalAttr::Inverse, true); break;
            case 9: setBit(TerminalAttr::Strike, true); break;
            case 22: setBit(TerminalAttr::Bold, false); break;
            case 23: setBit(TerminalAttr::Italic, false); break;
            case 24: setBit(TerminalAttr::UnderlineMask, false); break;
            case 25: setBit(TerminalAttr::Blink, false); break;
            case 27: setBit(TerminalAttr::Inverse, false); break;
            case 29: setBit(TerminalAttr::Strike, false); break;
            case 39: next.setFg({}); break;
            case 49: next.setBg({}); break;
            default:
                return nullptr;
            }
        }
    }
    pen = next;
    return q + 1;
}

// Symbols and emoji that some width tables count as wide and others not: the technical and
// other symbols and dingbats (U+2300 to U+2BFF, none of them combining) and the emoji blocks
// (U+1F300 to U+1F6FF and U+1F900 to U+1F9FF). Each is taken with the width libvterm gives it:
// its table changes with its version and is not exported, so libvterm is asked, once.
struct WideBlock
{
    char32_t first;
    char32_t last;
};
constexpr WideBlock symbolBlock{0x2300, 0x2bff};
constexpr WideBlock emojiBlock{0x1f300, 0x1f9ff};

struct QueriedWidths
{
    std::array<uint8_t, symbolBlock.last - symbolBlock.first + 1> symbols{};
    std::array<uint8_t, emojiBlock.last - emojiBlock.first + 1> emoji{};
};

const QueriedWidths &queriedWidths()
{
    static const auto table = [] {
        QueriedWidths widths;
        VTerm *vt = vterm_new(1, 8);
        vterm_set_utf8(vt, 1);
        VTermState *state = vterm_obtain_state(vt);
        vterm_state_reset(state, 1);
        auto ask = [&](char32_t cp) -> uint8_t {
            char bytes[6] = {'\r'};
            size_t n = 1;
            if (cp < 0x10000) {
                bytes[n++] = char(0xe0 | (cp >> 12));
            } else {
                bytes[n++] = char(0xf0 | (cp >> 18));
                bytes[n++] = char(0x80 | ((cp >> 12) & 0x3f));
            }
            bytes[n++] = char(0x80 | ((cp >> 6) & 0x3f));
            bytes[n++] = char(0x80 | (cp & 0x3f));
            bytes[n++] = ' ';
            vterm_input_write(vt, bytes, n);
            VTermPos pos{0, 0};
            vterm_state_get_cursorpos(state, &pos);
            // A space after it: a code point that combined, or was dropped, does not show as 2.
            return uint8_t(pos.col - 1);
        };
        for (char32_t cp = symbolBlock.first; cp <= symbolBlock.last; ++cp)
            widths.symbols[cp - symbolBlock.first] = ask(cp);
        for (char32_t cp = emojiBlock.first; cp <= emojiBlock.last; ++cp) {
            if (cp < 0x1f700 || cp >= 0x1f900)
                widths.emoji[cp - emojiBlock.first] = ask(cp);
        }
        vterm_free(vt);
        return widths;
    }();
    return table;
}

// A character the stretch writes: printable ASCII, a code point two columns wide in every
// width table and never combining (kana, the CJK ideographs of the basic block, Hangul
// syllables), or a symbol or emoji libvterm counts as wide. Returns its length (0 for anything
// else) and sets the code point and width.
[[gnu::always_inline]] inline int stretchCharacter(const char *p, const char *end, const QueriedWidths &queried,
                                                   char32_t &cp, int &width)
{
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 >= 0x20 && b0 < 0x7f) {
        cp = b0;
        width = 1;
        return 1;
    }
    width = 2;
    if (b0 == 0xf0 && end - p >= 4 && static_cast<unsigned char>(p[1]) == 0x9f) {
        const auto b2 = static_cast<unsigned char>(p[2]);
        const auto b3 = static_cast<unsigned char>(p[3]);
        if ((b2 & 0xc0) != 0x80 || (b3 & 0xc0) != 0x80)
            return 0;
        cp = 0x1f000 | char32_t(b2 & 0x3f) << 6 | char32_t(b3 & 0x3f);
        return cp >= emojiBlock.first && cp <= emojiBlock.last && queried.emoji[cp - emojiBlock.first] == 2 ? 4 : 0;
    }
    if (b0 < 0xe2 || b0 > 0xed || end - p < 3)
        return 0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    if ((b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80)
        return 0;
    cp = char32_t(b0 & 0x0f) << 12 | char32_t(b1 & 0x3f) << 6 | char32_t(b2 & 0x3f);
    if (b0 == 0xe2)
        return cp >= symbolBlock.first && cp <= symbolBlock.last && queried.symbols[cp - symbolBlock.first] == 2 ? 3 : 0;
    const bool wide = (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30a1 && cp <= 0x30fa) || (cp >= 0x4e00 && cp <= 0x9fff)
        || (cp >= 0xac00 && cp <= 0xd7a3);
    return wide ? 3 : 0;
}

// One step of a stretch: any number of SGRs, then one character.
struct Step
{
    const char *end = nullptr;
    char32_t cp = 0;
    int width = 0;
    bool styled = false; // it had SGRs
};

// Reads the step at p, applying its SGRs to `pen`; false where a stretch cannot go on (pen
// is then left as it may be).
[[gnu::always_inline]] inline bool readStep(const char *p, const char *end, const QueriedWidths &queried,
                                            StretchPen &pen, Step &step)
{
    step.styled = false;
    while (p < end && *p == '\x1b') {
        if (end - p < 3 || p[1] != '[')
            return false;
        p = applySgr(p, end, pen);
        if (!p)
            return false;
        step.styled = true;
    }
    if (p == end)
        return false;
    const int length = stretchCharacter(p, end, queried, step.cp, step.width);
    if (length == 0)
        return false;
    step.end = p + length;
    return true;
}

// A pen as the cells of a stretch get it: two aligned stores a cell, as in writeText.
struct CellWords
{
    uint64_t fg; // the colour in the high half of the first word; the code point goes in the low
    uint64_t rest; // the background and the attributes
};
[[gnu::always_inline]] inline CellWords cellWords(const StretchPen &pen)
{
    return {pen.colours << 32, pen.colours >> 32 | uint64_t(pen.attrs()) << 32};
}
constexpr uint64_t wideHeadWord = uint64_t(TerminalAttr::WideHead) << 32;
constexpr uint64_t wideTailWord = uint64_t(TerminalAttr::WideTail) << 32;
static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, ch) == 0 && offsetof(TerminalCell, fg) == 4
              && offsetof(TerminalCell, bg) == 8 && offsetof(TerminalCell, attrs) == 12);

[[gnu::always_inline]] inline void storeCell(TerminalCell *cell, uint64_t first, uint64_t second)
{
    char *out = reinterpret_cast<char *>(cell);
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &second, 8);
}

// SGR parameters that take libvterm's pen from `from` to `to`, as separate sequences (a whole
// pen can have more parameters than libvterm takes in one).
std::string penChange(const StretchPen &from, const StretchPen &to)
{
    std::string out;
    auto sgr = [&out](const char *params) {
        out += "\x1b[";
        out += params;
        out += 'm';
    };
    const StretchPen base = to.reset() ? StretchPen{} : from;
    if (to.reset())
        sgr("0");
    std::string attrs;
    auto attr = [&](uint16_t bit, const char *on, const char *off) {
        if ((base.attrs() & bit) == (to.attrs() & bit))
            return;
        if (!attrs.empty())
            attrs += ';';
        attrs += (to.attrs() & bit) ? on : off;
    };
    attr(TerminalAttr::Bold, "1", "22");
    attr(TerminalAttr::Italic, "3", "23");
    attr(TerminalAttr::UnderlineMask, "4", "24");
    attr(TerminalAttr::Blink, "5", "25");
    attr(TerminalAttr::Inverse, "7", "27");
    attr(TerminalAttr::Strike, "9", "29");
    if (!attrs.empty())
        sgr(attrs.c_str());
    auto colour = [&](const TerminalColor &was, const TerminalColor &now, int base10) {
        if (was == now)
            return;
        char params[32];
        if (now.isDefault())
            std::snprintf(params, sizeof params, "%d", base10 + 9);
        else if (now.isIndexed())
            std::snprintf(params, sizeof params, "%d;5;%d", base10 + 8, now.index());
        else
            std::snprintf(params, sizeof params, "%d;2;%d;%d;%d", base10 + 8, now.red, now.green, now.blue);
        sgr(params);
    };
    colour(base.fg(), to.fg(), 30);
    colour(base.bg(), to.bg(), 40);
    return out;
}

} // namespace

const char *TerminalScreen::Private::writeStyledText(const char *p, const char *end)
{
    constexpr int minSteps = 4; // fewer are not worth bringing libvterm up to date for
    if (end - p < minSteps)
        return p;
    auto printable = [](char c) { return c >= 0x20 && c < 0x7f; };
    const auto first = static_cast<unsigned char>(*p);
    if (!(first == 0x1b || printable(char(first)) || (first >= 0xe2 && first <= 0xed) || first == 0xf0))
        return p;
    // Four plain characters are four steps with neither colour nor a wide character: plain
    // ASCII, which writeText is quicker at.
    if (printable(p[0]) && printable(p[1]) && printable(p[2]) && printable(p[3]))
        return p;
    if (wrap.pending || insertMode || swallowGlyph || scannerAttrs || scanner.faint() || scanner.concealed()
        || !scanner.readyForText())
        return p;
    const QueriedWidths &queried = queriedWidths();
    // Enough of a stretch ahead, before anything is changed.
    const StretchPen libvtermPen(this->pen.fg, this->pen.bg, vtermAttrs);
    Step step;
    {
        const char *q = p;
        StretchPen ahead = libvtermPen;
        bool styled = false;
        for (int n = 0; n < minSteps; ++n) {
            if (!readStep(q, end, queried, ahead, step))
                return p;
            styled = styled || step.width == 2 || step.styled;
            q = step.end;
        }
        if (!styled)
            return p;
    }
    TerminalGrid &g = *grid;
    const int cols = g.columns();
    {
        VTermPos at{0, 0};
        vterm_state_get_cursorpos(state, &at);
        if (unsigned(at.row) >= unsigned(g.rows()) || at.col + 2 * minSteps + 2 > cols)
            return p;
    }

    // libvterm prints the first step; what it wrote must be what we would have written.
    StretchPen pen = libvtermPen;
    readStep(p, end, queried, pen, step);
    vterm_input_write(vt, p, size_t(step.end - p));
    p = step.end;
    VTermPos pos{0, 0};
    vterm_state_get_cursorpos(state, &pos);
    if (wrap.pending || unsigned(pos.row) >= unsigned(g.rows()) || pos.col < step.width || pos.col >= cols)
        return p;
    const VTermLineInfo *info = vterm_state_get_lineinfo(state, pos.row);
    if (info && (info->doublewidth || info->doubleheight))
        return p;
    TerminalCell *row = g.row(pos.row);
    const TerminalCell &printed = row[pos.col - step.width];
    const uint16_t wideBits = TerminalAttr::WideHead | TerminalAttr::WideTail;
    if (printed.ch != step.cp || (printed.attrs & TerminalAttr::Protected)
        || (printed.attrs & wideBits) != (step.width == 2 ? TerminalAttr::WideHead : 0))
        return p;
    const StretchPen printedPen(this->pen.fg, this->pen.bg, vtermAttrs);
    if (!sameLook(printedPen, pen))
        return p;

    // Each step is written once the one after it is known to fit, so the last goes to libvterm;
    // never into the row's last two columns or over half a wide character (the cells from
    // `limit` on). `pen` and `words` are the pen of the step read but not written yet.
    pen = printedPen;
    CellWords words = cellWords(pen);
    const int startCol = pos.col;
    // The cells before `limit` are known to hold no half of a wide character; it is moved on a
    // few cells ahead of the stretch as it goes, not to the edge at once (most rows are blank).
    int limit = startCol;
    auto extendLimit = [&](int to) {
        to = std::min(to, cols - 2);
        while (limit < to && !(row[limit].attrs & wideBits))
            ++limit;
    };
    int col = startCol;
    bool pending = false;
    Step held; // that step
    StretchPen written = pen; // the pen after the last step written, with `reset` when any SGR 0 came
    qsizetype steps = 0;
    for (const char *q = p; q < end;) {
        StretchPen next;
        if (*q == '\x1b') {
            next = pen;
            if (!readStep(q, end, queried, next, step))
                break;
        } else {
            const int length = stretchCharacter(q, end, queried, step.cp, step.width);
            if (length == 0)
                break;
            step.end = q + length;
            step.styled = false;
        }
        const int at = pending ? col + held.width : col;
        if (at + step.width > limit) {
            extendLimit(at + step.width + 16);
            if (at + step.width > limit)
                break;
        }
        if (pending) {
            if (held.width == 2) {
                storeCell(row + col, words.fg | held.cp, words.rest | wideHeadWord);
                storeCell(row + col + 1, words.fg, words.rest | wideTailWord);
            } else {
                storeCell(row + col, words.fg | held.cp, words.rest);
            }
            // The pen changes only with a step's SGRs.
            if (held.styled)
                written = pen;
            col = at;
            p = held.end;
            ++steps;
        }
        if (step.styled) {
            pen = next;
            words = cellWords(pen);
        }
        held = step;
        pending = true;
        q = step.end;
    }
    if (steps == 0)
        return p;

    // libvterm catches up: the pen, then the cursor over what was written.
    const std::string change = penChange(printedPen, written);
    if (!change.empty())
        vterm_input_write(vt, change.data(), change.size());
    char move[16] = "\x1b[";
    char *m = move + 2;
    char digits[8];
    int count = 0;
    for (unsigned v = unsigned(col - startCol); v; v /= 10)
        digits[count++] = char('0' + v % 10);
    while (count)
        *m++ = digits[--count];
    *m++ = 'C';
    vterm_input_write(vt, move, size_t(m - move));
    damageRow(pos.row);
    directCells += quint64(steps);
    return p;
}
