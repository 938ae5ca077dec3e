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
#include "TerminalScreenSteps.h"

#include <array>
#ifdef VELMORA_CELLS_AVX2
#include <immintrin.h>
#endif
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace TerminalSteps {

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

#ifdef VELMORA_CELLS_AVX2
[[gnu::target("avx2")]] void storeAsciiCellsAvx2(TerminalCell *out, const char *text, ptrdiff_t n, const CellWords &words)
{
    const __m256i pen = _mm256_setr_epi64x(static_cast<long long>(words.fg), static_cast<long long>(words.rest),
                                           static_cast<long long>(words.fg), static_cast<long long>(words.rest));
    for (ptrdiff_t next = 0; next < n; next += 8) {
        // The last eight may take some cells again with those before them: they get the same cells.
        const ptrdiff_t i = next + 8 <= n ? next : n - 8;
        // Eight bytes widened to [a, 0, b, 0, ...]: each four bytes of that, widened again, are
        // the first words of two cells.
        const __m128i bytes =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i)), _mm_setzero_si128());
        auto *at = reinterpret_cast<__m256i *>(out + i);
        _mm256_storeu_si256(at, _mm256_or_si256(pen, _mm256_cvtepu8_epi64(bytes)));
        _mm256_storeu_si256(at + 1, _mm256_or_si256(pen, _mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 4))));
        _mm256_storeu_si256(at + 2, _mm256_or_si256(pen, _mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 8))));
        _mm256_storeu_si256(at + 3, _mm256_or_si256(pen, _mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 12))));
    }
}
#endif

} // namespace TerminalSteps

using namespace TerminalSteps;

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
    moveStateCursorRight(col - startCol);
    damageRow(pos.row);
    directCells += quint64(steps);
    return p;
}
