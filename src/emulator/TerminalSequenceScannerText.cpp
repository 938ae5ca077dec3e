// TerminalSequenceScanner: text beyond ASCII, looked at for the code points libvterm 0.1.4
// gets wrong (C1 controls sent as UTF-8, broken UTF-8, marks after the last column).

#include "TerminalSequenceScanner.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {
enum class CodePoint { Plain, C1, Mark };

// What a well-formed UTF-8 sequence of n bytes (2 to 4) is to us: a C1 control (U+0080 to
// U+009F), which libvterm 0.1.4 prints with a width of -1 and so erases the character before
// it; a code point that may be a combining mark (a superset of what libvterm combines: the
// blocks that hold marks, zero-width characters and variation selectors); or plain text.
CodePoint classify(const unsigned char *s, int n)
{
    const unsigned b0 = s[0], b1 = s[1];
    if (n == 2) {
        if (b0 == 0xc2)
            return b1 < 0xa0 ? CodePoint::C1 : CodePoint::Plain;
        // U+0300..U+037F, U+0480..U+04BF, U+0580..U+07FF
        return b0 == 0xcc || b0 == 0xcd || b0 == 0xd2 || b0 >= 0xd6 ? CodePoint::Mark : CodePoint::Plain;
    }
    if (n == 3) {
        const unsigned b2 = s[2];
        bool mark = false;
        switch (b0) {
        case 0xe0: // U+0800..U+0FFF: the Indic scripts, Thai, Lao, Tibetan
            mark = true;
            break;
        case 0xe1: // U+1000..U+1DFF; not the Latin and Greek of U+1E00..U+1FFF
            mark = b1 < 0xb8;
            break;
        case 0xe2: // zero-width and format characters, marks for symbols, Coptic, Cyrillic
            mark = (b1 == 0x80 && ((b2 >= 0x8b && b2 <= 0x8f) || (b2 >= 0xaa && b2 <= 0xae)))
                || (b1 == 0x81 && b2 >= 0xa0 && b2 <= 0xaf) || (b1 == 0x83 && b2 >= 0x90)
                || (b1 == 0xb3 && b2 >= 0xaf && b2 <= 0xb1) || (b1 == 0xb5 && b2 == 0xbf) || (b1 == 0xb7 && b2 >= 0xa0);
            break;
        case 0xe3: // ideographic tone marks, the combining kana sound marks
            mark = (b1 == 0x80 && b2 >= 0xaa && b2 <= 0xaf) || (b1 == 0x82 && (b2 == 0x99 || b2 == 0x9a));
            break;
        case 0xea: // U+A000..U+ABFF (Hangul syllables start at U+AC00)
            mark = b1 < 0xb0;
            break;
        case 0xef: // U+FB1E, variation selectors, half marks, the byte-order mark, U+FFF9..U+FFFB
            mark = (b1 == 0xac && b2 == 0x9e) || (b1 == 0xb8 && (b2 <= 0x8f || (b2 >= 0xa0 && b2 <= 0xaf)))
                || (b1 == 0xbb && b2 == 0xbf) || (b1 == 0xbf && b2 >= 0xb9 && b2 <= 0xbb);
            break;
        default:
            break;
        }
        return mark ? CodePoint::Mark : CodePoint::Plain;
    }
    // Supplementary planes: historic scripts, musical symbols, tags and variation selectors.
    if (b0 == 0xf0)
        return b1 == 0x90 || b1 == 0x91 || b1 == 0x96 || b1 == 0x9b || b1 == 0x9d || b1 == 0x9e ? CodePoint::Mark
                                                                                             : CodePoint::Plain;
    return b0 == 0xf3 && b1 == 0xa0 ? CodePoint::Mark : CodePoint::Plain;
}

// How a byte beyond ASCII starts a code point: not at all (0: a continuation byte), as the lead
// byte of a sequence of 2 to 4 bytes, negative when classify() must look at it and positive
// when it is plain text whatever follows (most of CJK, Hangul), or 1 for a byte that is never
// valid but that libvterm takes for a lead byte all the same (0xc0, 0xc1, 0xf5 and above).
constexpr std::array<int8_t, 128> leadBytes = [] {
    std::array<int8_t, 128> t{};
    for (int b = 0xc0; b <= 0xff; ++b)
        t[b - 0x80] = 1;
    for (int b = 0xc2; b <= 0xdf; ++b)
        t[b - 0x80] = b == 0xc2 || b == 0xcc || b == 0xcd || b == 0xd2 || b >= 0xd6 ? -2 : 2;
    for (int b = 0xe0; b <= 0xef; ++b)
        t[b - 0x80] = b <= 0xe3 || b == 0xea || b == 0xef ? -3 : 3;
    for (int b = 0xf0; b <= 0xf4; ++b)
        t[b - 0x80] = b == 0xf0 || b == 0xf3 ? -4 : 4;
    return t;
}();

// How many of the n - 1 bytes after p (as many as there are before end) are continuation bytes.
int continuationsAfter(const unsigned char *p, const unsigned char *end, int n)
{
    int i = 1;
    while (i < n && p + i < end && (p[i] & 0xc0) == 0x80)
        ++i;
    return i - 1;
}

char32_t decode(const unsigned char *p, int n)
{
    char32_t cp = p[0] & (0x7f >> n);
    for (int i = 1; i < n; ++i)
        cp = cp << 6 | (p[i] & 0x3f);
    return cp;
}

// The block libvterm 0.1.4 gives a width of two whatever the character.
bool wideInLibvterm(char32_t cp)
{
    return cp >= 0x2e80 && cp <= 0xa4cf;
}
} // namespace

const char *TerminalSequenceScanner::scanBeyondAscii(const char *p, const char *end)
{
    // Past the code points beyond ASCII that need nothing from us. One that does is reported
    // when it comes first: a C1 control is dropped, broken UTF-8 replaced, a mark handed to
    // the owner.
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    const auto *e = reinterpret_cast<const unsigned char *>(end);
    const auto *start = s;
    while (s < e && *s >= 0x80) {
        const int lead = leadBytes[*s - 0x80];
        if (lead == 0) { // libvterm prints a replacement character for it
            ++s;
            continue;
        }
        const int n = lead < 0 ? -lead : lead;
        const int continuations = continuationsAfter(s, e, n);
        if (n == 1 || continuations < n - 1) {
            // libvterm keeps an unfinished character across controls and sequences and
            // finishes it with the continuation bytes that come next, whatever comes between:
            // a C1 control made that way is printed with a width of -1, and its cursor walks off
            // the left edge (where HTS then writes before its tab-stop array). The lead byte and
            // the continuation bytes it has become one replacement character instead, as in a
            // decoder. (feed() keeps back a character cut by the end of the data.)
            if (s != start)
                break;
            m_skip = 1 + continuations;
            m_event = Event::Malformed;
            return p;
        }
        CodePoint kind = lead < 0 ? classify(s, n) : CodePoint::Plain;
        // Far enough from the right edge, libvterm combines a mark with what comes before on
        // its own; counting two columns for each code point keeps that side of the edge. Not
        // the marks its width table counts as wide (the kana sound marks, the ideographic tone
        // marks): it moves the cursor on by two after combining one.
        if (kind == CodePoint::Mark && m_room > 0 && !m_marginMode && !wideInLibvterm(decode(s, n)))
            kind = CodePoint::Plain;
        m_room -= 2;
        const bool passed = m_passMark && s == start;
        m_passMark = false;
        if (kind != CodePoint::Plain && !passed) {
            if (s != start)
                break;
            m_skip = n;
            if (kind == CodePoint::Mark) {
                std::memcpy(m_mark, s, size_t(n));
                m_markLength = n;
                m_markCodePoint = decode(s, n);
                m_event = Event::Mark;
            }
            return p;
        }
        s += n;
    }
    return reinterpret_cast<const char *>(s);
}
