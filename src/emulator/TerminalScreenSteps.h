#pragma once

// The steps of text the direct paths write themselves (TerminalScreenStyledText.cpp,
// TerminalScreenLines.cpp): a step is any number of SGRs of the common forms, then one
// character that prints the same in every width table.

#include "TerminalCell.h"
#include "TerminalCellSimd.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TerminalSteps {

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

inline bool sameLook(const StretchPen &a, const StretchPen &b)
{
    return a.colours == b.colours && a.attrs() == b.attrs();
}

// An SGR at p (ESC [ ... m) of the forms the stretch applies itself: the attributes libvterm
// keeps, on and off, and colours (the eight, the bright eight, 256 and direct, the defaults).
// Anything else (faint and concealed, which the scanner follows; sub-parameters; fonts; values
// out of range) ends the stretch, and goes the usual way. Returns the end of the SGR, or null.
const char *applySgr(const char *p, const char *end, StretchPen &pen);

// The same, with a 256-colour foreground or background alone (most of what colour output
// writes) read inline.
[[gnu::always_inline]] inline const char *readSgr(const char *p, const char *end, StretchPen &pen)
{
    if (end - p >= 9 && (p[2] == '3' || p[2] == '4') && p[3] == '8' && p[4] == ';' && p[5] == '5' && p[6] == ';') {
        const char *q = p + 7;
        unsigned index = 0;
        for (int digits = 0; digits < 3 && q < end && *q >= '0' && *q <= '9'; ++digits, ++q)
            index = index * 10 + unsigned(*q - '0');
        if (q > p + 7 && q < end && *q == 'm' && index <= 255) {
            if (p[2] == '3')
                pen.setFg(TerminalColor::indexed(uint8_t(index)));
            else
                pen.setBg(TerminalColor::indexed(uint8_t(index)));
            return q + 1;
        }
    }
    return applySgr(p, end, pen);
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

const QueriedWidths &queriedWidths();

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
        p = readSgr(p, end, pen);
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

#ifdef VELMORA_CELLS_AVX2
// storeAsciiCells for eight cells or more, two cells a store.
void storeAsciiCellsAvx2(TerminalCell *out, const char *text, ptrdiff_t n, const CellWords &words);
#endif

// Cells for `n` bytes of printable ASCII in one pen. Eight at a time: the bytes are widened to
// one word each and laid into the pen (a cell a store, where the loop of two stores a cell was
// the batch's largest cost after the scroll-back in a narrow pane).
[[gnu::always_inline]] inline void storeAsciiCells(TerminalCell *out, const char *text, ptrdiff_t n, const CellWords &words)
{
#ifdef VELMORA_CELLS_AVX2
    if (n >= 16 && terminalCellsUseAvx2()) {
        storeAsciiCellsAvx2(out, text, n, words);
        return;
    }
#endif
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i pen = _mm_set_epi64x(static_cast<long long>(words.rest), static_cast<long long>(words.fg));
        const __m128i zero = _mm_setzero_si128();
        // Two cells from [a, 0, b, 0]: one takes the low half, the next the high half.
        auto two = [&](__m128i *cell, __m128i pair) __attribute__((always_inline)) {
            _mm_storeu_si128(cell, _mm_or_si128(pen, _mm_move_epi64(pair)));
            _mm_storeu_si128(cell + 1, _mm_or_si128(pen, _mm_srli_si128(pair, 8)));
        };
        // The last eight may take some cells again with those before them: they get the same cells.
        for (ptrdiff_t next = 0; next < n; next += 8) {
            const ptrdiff_t i = std::min(next, n - 8);
            const __m128i bytes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i)), zero);
            const __m128i low = _mm_unpacklo_epi16(bytes, zero);
            const __m128i high = _mm_unpackhi_epi16(bytes, zero);
            auto *cell = reinterpret_cast<__m128i *>(out + i);
            two(cell, _mm_unpacklo_epi32(low, zero));
            two(cell + 2, _mm_unpackhi_epi32(low, zero));
            two(cell + 4, _mm_unpacklo_epi32(high, zero));
            two(cell + 6, _mm_unpackhi_epi32(high, zero));
        }
        return;
    }
#endif
    for (ptrdiff_t i = 0; i < n; ++i)
        storeCell(out + i, words.fg | static_cast<unsigned char>(text[i]), words.rest);
}

// SGR parameters that take libvterm's pen from `from` to `to`, as separate sequences (a whole
// pen can have more parameters than libvterm takes in one).
std::string penChange(const StretchPen &from, const StretchPen &to);

} // namespace TerminalSteps
