#include "TerminalSequenceScanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr char ESC = 0x1b;
constexpr char BEL = 0x07;
constexpr char CAN = 0x18;
constexpr char SUB = 0x1a;

bool isWatchedMode(int mode)
{
    return mode == 47 || mode == 1004 || mode == 1049 || mode == 2004 || mode == 2026;
}

bool savesCursor(int mode)
{
    return mode == 1048 || mode == 1049;
}

} // namespace

const char *TerminalSequenceScanner::skipPrintableAscii(const char *p, const char *end)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time: a signed byte above 0x1f is 0x20 to 0x7f, and 0x7f is not text.
    const __m128i controls = _mm_set1_epi8(0x1f);
    const __m128i del = _mm_set1_epi8(0x7f);
    // Bit i is set where byte i of the sixteen at q is not text.
    auto others = [&](const char *q) __attribute__((always_inline)) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i text = _mm_andnot_si128(_mm_cmpeq_epi8(x, del), _mm_cmpgt_epi8(x, controls));
        return ~unsigned(_mm_movemask_epi8(text)) & 0xffffu;
    };
    if (end - p >= 16) {
        for (; end - p >= 16; p += 16) {
            if (const unsigned other = others(p))
                return p + std::countr_zero(other);
        }
        // The rest as the last sixteen: the bytes before p in them are text already.
        if (p == end)
            return end;
        const char *last = end - 16;
        const unsigned other = others(last);
        return other ? last + std::countr_zero(other) : end;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, sizeof x);
        // A byte below 0x20, or one whose low seven bits are all set (0x7f), or one above 0x7f.
        const uint64_t below = (x - 0x20 * ones) & ~x;
        const uint64_t above = ((x & ~highs) + ones) | x;
        if ((below | above) & highs)
            break;
        p += 8;
    }
    while (p < end && static_cast<unsigned char>(*p) - 0x20u < 0x5fu)
        ++p;
    return p;
}

void TerminalSequenceScanner::resetPrinting()
{
    m_gl = 0;
    std::fill(std::begin(m_asciiSet), std::end(m_asciiSet), true);
    std::fill(std::begin(m_designation), std::end(m_designation), 'B');
    std::fill(std::begin(m_savedDesignation), std::end(m_savedDesignation), 'B');
    m_savedGl = 0;
    m_insertMode = false;
    m_marginMode = false;
}

void TerminalSequenceScanner::noteEscape(char intermediate, char final)
{
    if (intermediate >= '(' && intermediate <= '+') {
        m_asciiSet[intermediate - '('] = final == 'B';
        if (final == '0' || final == 'A' || final == 'B')
            m_designation[intermediate - '('] = final;
    } else if (intermediate >= '-' && intermediate <= '/') {
        m_asciiSet[intermediate - ','] = false; // a 96-character set is never plain ASCII
    }
}

void TerminalSequenceScanner::saveCharsets()
{
    std::copy(std::begin(m_designation), std::end(m_designation), m_savedDesignation);
    m_savedGl = m_gl;
}

bool TerminalSequenceScanner::restoreCharsets()
{
    // Only what differs is designated again, as DECRC is frequent (status lines, progress bars).
    m_charsetRestore.clear();
    for (int g = 0; g < 4; ++g) {
        if (m_designation[g] != m_savedDesignation[g]) {
            m_charsetRestore += ESC;
            m_charsetRestore += char('(' + g);
            m_charsetRestore += m_savedDesignation[g];
            m_designation[g] = m_savedDesignation[g];
        }
        m_asciiSet[g] = m_designation[g] == 'B';
    }
    if (m_gl != m_savedGl) {
        static const char *const shifts[4] = {"\x0f", "\x0e", "\x1bn", "\x1bo"}; // SI, SO, LS2, LS3
        m_charsetRestore += shifts[m_savedGl];
        m_gl = m_savedGl;
    }
    return !m_charsetRestore.empty();
}

void TerminalSequenceScanner::reset()
{
    resetPrinting();
    m_state = State::Ground;
    m_event = Event::None;
    m_paramCount = 0;
    m_osc.clear();
    m_oscOverflow = false;
    resetPen();
}

const char *TerminalSequenceScanner::scan(const char *p, const char *end)
{
    m_event = Event::None;
    m_dropped = m_state == State::CsiDiscard || m_state == State::Dcs || m_state == State::DcsEscape
        || m_state == State::Osc || m_state == State::OscEscape
        || m_state == State::DropString || m_state == State::DropStringEscape;
    if (m_state != State::Ground)
        m_room = 0;
    if (m_skip > 0 && p < end) {
        const char *q = p + std::min<ptrdiff_t>(m_skip, end - p);
        m_skip = 0;
        m_dropped = true;
        m_event = Event::Discarded;
        return q;
    }
    while (p < end) {
        switch (m_state) {
        case State::Ground: {
            // Only ESC, the line feeds and the shifts matter here; everything else is text or
            // a control the state machine handles alone. Runs of printable ASCII are measured
            // on the way, eight bytes at a time, so that long ones can be reported.
            for (;;) {
                const char *run = p;
                p = skipPrintableAscii(p, end);
                m_room -= int(std::min<ptrdiff_t>(p - run, 1 << 20));
                if (p - run >= minTextRun && plainText()) {
                    m_textEnd = p;
                    m_event = Event::Text;
                    return run;
                }
                if (p == end)
                    return end;
                const auto c = static_cast<unsigned char>(*p);
                if (c >= 0x80) {
                    const char *stop = scanBeyondAscii(p, end);
                    if (stop == p) // a C1 control, broken UTF-8 or a mark (see scanBeyondAscii)
                        return p;
                    p = stop;
                    // A control after text beyond ASCII: libvterm gets the text first, so the
                    // screen can settle where a wide character left the cursor.
                    if (p != end && static_cast<unsigned char>(*p) < 0x20)
                        return p;
                    continue;
                }
                ++p;
                m_room = 0; // a control or a sequence may move the cursor
                if (c == 0x1b) {
                    if (p != end && *p == '[') {
                        if (const char *q = quickCsi(p + 1, end)) {
                            p = q;
                            if (m_event != Event::None)
                                return p;
                            continue;
                        }
                    }
                    break;
                }
                if (c >= 0x0a && c <= 0x0c) {
                    m_event = Event::LineFeed;
                    return p;
                }
                noteControl(char(c));
            }
            m_state = State::Escape;
            break;
        }
        case State::Escape: {
            const char c = *p++;
            switch (c) {
            case '[':
                if (const char *q = quickCsi(p, end)) {
                    p = q;
                    m_state = State::Ground;
                    if (m_event != Event::None)
                        return p;
                    break;
                }
                m_state = State::Csi;
                m_leader = 0;
                m_intermediate = 0;
                m_paramCount = 0;
                m_current = -1;
                m_currentIsSub = false;
                m_separators = 0;
                break;
            case ']':
                // OSC is collected here and never reaches libvterm, whose string handling
                // reads freed memory when a string arrives in more than one piece.
                m_state = State::Osc;
                m_osc.clear();
                m_oscOverflow = false;
                m_introducer = true;
                m_event = Event::Cancel;
                return p - 1;
            case 'P':
                // DCS is collected here and handed over whole, never in pieces.
                m_state = State::Dcs;
                m_dcs.clear();
                m_dcsOverflow = false;
                m_introducer = true; // the 'P' comes round again, as part of the dropped bytes
                m_event = Event::Cancel;
                return p - 1;
            case 'X':
            case '^':
            case '_':
                m_state = State::DropString;
                m_event = Event::Cancel;
                return p - 1;
            case 'c':
                m_state = State::Ground;
                resetPrinting();
                m_event = Event::FullReset;
                return p;
            case 'n': // LS2
            case 'o': // LS3
                m_gl = c == 'n' ? 2 : 3;
                m_state = State::Ground;
                break;
            case 'D':
                m_state = State::Ground;
                m_event = Event::LineFeed;
                return p;
            case '7': // DECSC
                m_state = State::Ground;
                saveCharsets();
                break;
            case '8': // DECRC
                m_state = State::Ground;
                restoreCharsets();
                m_event = Event::CursorRestored;
                return p;
            case ESC:
                break;
            case CAN:
            case SUB:
                m_state = State::Ground;
                break;
            default:
                if (c >= 0x20 && c <= 0x2f) {
                    m_state = State::EscapeIntermediate;
                    m_escIntermediate = c;
                } else if (c >= 0x30 && c <= 0x7e) {
                    m_state = State::Ground;
                } else {
                    noteControl(c);
                }
                // C0 controls are executed inside the sequence, DEL and bytes above 0x7f are
                // ignored there: libvterm stays in the escape either way, and so do we.
                break;
            }
            break;
        }
        case State::EscapeIntermediate: {
            const char c = *p;
            if (c == '[' || c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                // libvterm opens a CSI (and the strings) after intermediates too, so they
                // are followed here the same way.
                m_state = State::Escape;
                break;
            }
            ++p;
            if (c == ESC) {
                m_state = State::Escape;
            } else if (c >= 0x30 && c <= 0x7e) {
                m_state = State::Ground;
                noteEscape(m_escIntermediate, c);
            } else if (c == CAN || c == SUB) {
                m_state = State::Ground;
            } else if (c >= 0x20 && c <= 0x2f) {
                m_escIntermediate = 0x7f; // more than one: none of ours
            } else {
                noteControl(c);
            }
            break;
        }
        case State::Csi:
        case State::CsiIgnore: {
            // Parameters, the bulk of most sequences, in a tight loop.
            if (m_state == State::Csi && m_intermediate == 0) {
                int v = m_current;
                while (p < end) {
                    unsigned digit = static_cast<unsigned char>(*p) - '0';
                    if (digit <= 9) {
                        // A run of digits; -1 (no digits yet) starts from 0.
                        int value = v < 0 ? 0 : v;
                        do {
                            value = std::min(value * 10 + int(digit), maxParamValue);
                            ++p;
                        } while (p < end && (digit = static_cast<unsigned char>(*p) - '0') <= 9);
                        v = value;
                        continue;
                    }
                    if (digit != ';' - '0' && digit != ':' - '0')
                        break;
                    if (++m_separators > maxSeparators) {
                        m_current = v;
                        m_state = State::CsiDiscard;
                        m_event = Event::Cancel;
                        return p;
                    }
                    m_params[m_paramCount] = v;
                    m_subParam[m_paramCount++] = m_currentIsSub;
                    m_currentIsSub = *p == ':';
                    v = -1;
                    ++p;
                }
                m_current = v;
                if (p == end)
                    break;
            }
            const char c = *p++;
            if (c >= '0' && c <= '9') {
                if (m_state == State::Csi && m_intermediate == 0) {
                    m_current = m_current < 0 ? c - '0' : std::min(m_current * 10 + (c - '0'), maxParamValue);
                } else {
                    m_state = State::CsiIgnore;
                }
            } else if (c == ';' || c == ':') {
                if (++m_separators > maxSeparators) {
                    m_state = State::CsiDiscard;
                    m_event = Event::Cancel;
                    return p - 1;
                }
                if (m_state == State::Csi && m_intermediate == 0) {
                    if (m_paramCount < maxParams) {
                        m_params[m_paramCount] = m_current;
                        m_subParam[m_paramCount++] = m_currentIsSub;
                    }
                    m_current = -1;
                    m_currentIsSub = c == ':';
                } else {
                    m_state = State::CsiIgnore;
                }
            } else if (c >= 0x3c && c <= 0x3f) {
                if (m_leader == 0 && m_paramCount == 0 && m_current < 0 && m_intermediate == 0)
                    m_leader = c;
                else
                    m_state = State::CsiIgnore;
            } else if (c >= 0x20 && c <= 0x2f) {
                m_intermediate = m_intermediate ? char(0x7f) : c; // two intermediates: not ours
            } else if (c == 'b' && m_state == State::Csi && m_leader == 0 && m_intermediate == 0) {
                const int first = m_paramCount > 0 ? m_params[0] : m_current;
                m_repeatCount = first <= 0 ? 1 : first;
                m_afterDiscard = Event::Repeat;
                m_state = State::CsiDiscard;
                m_event = Event::Cancel;
                return p - 1;
            } else if (c >= 0x40 && c <= 0x7e) {
                const bool ignore = m_state == State::CsiIgnore;
                m_state = State::Ground;
                if (!ignore && finishCsi(c)) {
                    if (m_event == Event::SgrRewrite || m_event == Event::SaveCursor
                        || ((m_event == Event::PrivateMode || m_event == Event::Modes) && m_modesSplit)) {
                        // The state machine holds all of the sequence but its final byte: it
                        // drops it (CAN), the final byte is dropped here, and the rewritten
                        // (or split) form takes its place.
                        m_state = State::CsiDiscard;
                        m_afterDiscard = m_event;
                        m_event = Event::Cancel;
                        return p - 1;
                    }
                    return p;
                }
            } else if (c == ESC) {
                m_state = State::Escape;
            } else if (c == CAN || c == SUB) {
                m_state = State::Ground;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                // The sequence ends here. The byte must not reach the state machine inside it
                // (libvterm would keep it as the start of a character, and text written beside
                // libvterm would not see that): the sequence is dropped, and the byte is read
                // again as the start of text.
                m_state = State::Ground;
                m_event = Event::Cancel;
                return p - 1;
            } else {
                // Other C0 controls are executed and the sequence goes on.
                noteControl(c);
            }
            break;
        }
        case State::CsiDiscard: {
            // Drop the rest of the sequence: up to its final byte, or to an ESC that starts
            // the next one (which is kept).
            const char *q = p;
            while (q < end) {
                const char c = *q;
                if (c == ESC) {
                    m_state = State::Ground;
                    break;
                }
                ++q;
                if (c == CAN || c == SUB || (c >= 0x40 && c <= 0x7e)) {
                    m_state = State::Ground;
                    m_event = m_afterDiscard;
                    m_afterDiscard = Event::Discarded;
                    return q;
                }
            }
            m_event = Event::Discarded;
            return q;
        }
        case State::DropString:
        case State::DropStringEscape: {
            const char *q = p;
            while (q < end) {
                const char c = *q;
                if (m_state == State::DropStringEscape) {
                    if (c == '\\') {
                        ++q;
                        m_state = State::Ground;
                    } else {
                        // ESC and something else: the ESC begins a new sequence.
                        m_state = State::Escape;
                        m_event = Event::ResendEscape;
                        return q;
                    }
                    break;
                }
                ++q;
                if (c == ESC)
                    m_state = State::DropStringEscape;
                else if (c == CAN || c == SUB) {
                    m_state = State::Ground;
                    break;
                }
            }
            if (q > p) {
                m_event = Event::Discarded;
                return q;
            }
            break;
        }
        case State::Osc:
        case State::OscEscape: {
            const char *q = p;
            if (m_introducer) {
                m_introducer = false;
                ++q;
            }
            while (q < end) {
                if (m_state == State::OscEscape) {
                    if (*q == '\\') {
                        m_state = State::Ground;
                        finishOsc(false);
                        return q + 1;
                    }
                    // ESC followed by anything else cancels the string and starts a new sequence.
                    m_state = State::Escape;
                    m_event = Event::ResendEscape;
                    return q;
                }
                // Copy the run up to the next control character in one go.
                const char *r = q;
                while (r < end && static_cast<unsigned char>(*r) >= 0x20)
                    ++r;
                if (r > q && !m_oscOverflow) {
                    if (m_osc.size() + size_t(r - q) > maxOscLength) {
                        m_oscOverflow = true;
                        std::string().swap(m_osc);
                    } else {
                        m_osc.append(q, size_t(r - q));
                    }
                }
                q = r;
                if (q == end)
                    break;
                const char c = *q++;
                if (c == BEL) {
                    m_state = State::Ground;
                    finishOsc(true);
                    return q;
                }
                if (c == ESC) {
                    m_state = State::OscEscape;
                } else if (c == CAN || c == SUB) {
                    m_state = State::Ground;
                    break;
                }
            }
            m_event = Event::Discarded;
            return q;
        }
        case State::Dcs:
        case State::DcsEscape: {
            const char *q = p;
            while (q < end) {
                const char c = *q;
                if (m_state == State::DcsEscape) {
                    if (c == '\\') {
                        ++q;
                        m_state = State::Ground;
                        if (!m_dcsOverflow)
                            m_event = Event::Dcs;
                        return q;
                    }
                    m_state = State::Escape;
                    m_event = Event::ResendEscape;
                    return q;
                }
                ++q;
                if (m_introducer) {
                    m_introducer = false;
                    continue;
                }
                if (c == ESC) {
                    m_state = State::DcsEscape;
                } else if (c == CAN || c == SUB) {
                    m_state = State::Ground;
                    break;
                } else if (static_cast<unsigned char>(c) >= 0x20) {
                    if (m_dcs.size() < maxDcsLength)
                        m_dcs.push_back(c);
                    else
                        m_dcsOverflow = true;
                }
            }
            m_event = Event::Discarded;
            return q;
        }
        }
    }
    return end;
}

namespace {
// The parameter bytes (digits and ';') at the start of a CSI: how many there are (`end` when
// they run to the end of the data), how many are separators, and whether a parameter is
// exactly "2" or "8".
struct ParamSpan
{
    const char *end;
    int separators;
    bool twoOrEight;
};

#if defined(__SSE2__)
struct ByteMasks
{
    unsigned inside, semis, twos, zeros;
};

ByteMasks masks16(const char *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i semi = _mm_cmpeq_epi8(v, _mm_set1_epi8(';'));
    const __m128i twos = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('2')), _mm_cmpeq_epi8(v, _mm_set1_epi8('8')));
    return {unsigned(_mm_movemask_epi8(_mm_or_si128(digit, semi))), unsigned(_mm_movemask_epi8(semi)),
            unsigned(_mm_movemask_epi8(twos)), unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))))};
}

int bitCount(unsigned x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return int((((x + (x >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}
#endif

// An SGR (digits and ';' only) that rewriteSgr() may have to change: it has an underline
// colour (58), a value above 255, an empty parameter among others, or ends in 38 or 48.
bool sgrMayNeedRewrite(const char *p, const char *end)
{
    if (p == end)
        return false;
    int value = 0;
    int digits = 0;
    for (const char *c = p;; ++c) {
        if (c == end || *c == ';') {
            if (digits == 0 || value == 58 || value > 255)
                return true;
            if (c == end)
                return value == 38 || value == 48;
            value = 0;
            digits = 0;
        } else {
            value = std::min(value * 10 + (*c - '0'), 1000);
            ++digits;
        }
    }
}

ParamSpan scanParams(const char *p, const char *end)
{
#if defined(__SSE2__)
    if (end - p >= 32) {
        // 32 bytes at once, which holds nearly every sequence.
        const ByteMasks lo = masks16(p);
        ByteMasks m = lo;
        if (lo.inside == 0xffff) {
            const ByteMasks hi = masks16(p + 16);
            m = {lo.inside | hi.inside << 16, lo.semis | hi.semis << 16, lo.twos | hi.twos << 16,
                 lo.zeros | hi.zeros << 16};
        }
        const unsigned outside = ~m.inside;
        if (outside) {
            const int length = __builtin_ctz(outside);
            const unsigned within = (1u << length) - 1;
            const unsigned semis = m.semis & within;
            // A 2 or 8 with a separator (or the start) before it and a separator (or the end) after;
            // a parameter with a leading zero ("02") is read in full to be sure.
            const unsigned starts = semis << 1 | 1u;
            const unsigned lone = m.twos & within & starts & (semis >> 1 | (length ? 1u << (length - 1) : 0u));
            const unsigned leadingZero = m.zeros & starts & ((within & ~semis) >> 1);
            return {p + length, length > 15 ? bitCount(semis) : 0, (lone | leadingZero) != 0};
        }
    }
#endif
    ParamSpan span{p, 0, false};
    const char *param = p;
    for (;; ++span.end) {
        const bool atEnd = span.end == end;
        const char c = atEnd ? 0 : *span.end;
        if (!atEnd && c >= '0' && c <= '9')
            continue;
        if ((span.end - param == 1 && (*param == '2' || *param == '8')) || (span.end - param > 1 && *param == '0'))
            span.twoOrEight = true;
        if (atEnd || c != ';')
            return span;
        ++span.separators;
        param = span.end + 1;
    }
}
} // namespace

const char *TerminalSequenceScanner::quickCsi(const char *p, const char *end)
{
    // Most sequences arrive whole, and most need nothing from us: find the final byte in one
    // pass and read the parameters only when they matter. Anything unusual (cut off,
    // sub-parameters, intermediates, controls inside, too many parameters, REP) is left to the
    // byte-by-byte path from the start.
    const char *q = p;
    char leader = 0;
    if (q < end && *q >= 0x3c && *q <= 0x3f)
        leader = *q++;
    const ParamSpan span = scanParams(q, end);
    if (span.end == end || span.separators > maxSeparators)
        return nullptr;
    const char final = *span.end;
    if (final < 0x40 || final > 0x7e || final == 'b')
        return nullptr;
    if (final == 'm' && leader == 0) {
        if (sgrMayNeedRewrite(q, span.end))
            return nullptr;
        // With neither attribute on, only a parameter that is exactly 2 or 8 can change one.
        if (m_faint || m_concealed || span.twoOrEight)
            quickSgr(q, span.end);
        return span.end + 1;
    }
    const bool scoCursor = (final == 's' || final == 'u') && leader == 0 && q == span.end;
    if (final != 'h' && final != 'l' && final != 'J' && !scoCursor)
        return span.end + 1;
    // More than one mode is split, and SCOSC kept from libvterm (see finishCsi()).
    if (((final == 'h' || final == 'l') && (leader == 0 || leader == '?') && span.separators > 0)
        || (scoCursor && final == 's' && !m_marginMode))
        return nullptr;

    int count = 0;
    int value = -1;
    for (const char *c = q; c != span.end; ++c) {
        if (*c == ';') {
            m_params[count] = value;
            m_subParam[count++] = false;
            value = -1;
        } else {
            value = std::min((value < 0 ? 0 : value) * 10 + (*c - '0'), maxParamValue);
        }
    }
    m_leader = leader;
    m_intermediate = 0;
    m_paramCount = count;
    m_current = value;
    m_currentIsSub = false;
    m_separators = count;
    finishCsi(final);
    return span.end + 1;
}

bool TerminalSequenceScanner::finishCsi(char final)
{
    if ((m_current >= 0 || m_paramCount > 0) && m_paramCount < maxParams) {
        m_params[m_paramCount] = m_current;
        m_subParam[m_paramCount++] = m_currentIsSub;
    }
    m_final = final;
    if (m_leader == 0 && m_intermediate == 0 && (final == 'h' || final == 'l')) {
        const bool insert = std::find(m_params, m_params + m_paramCount, 4) != m_params + m_paramCount;
        const bool insertChanged = insert && m_insertMode != (final == 'h');
        if (insert)
            m_insertMode = final == 'h';
        // As with private modes, libvterm 0.1.4 applies only the first one (CSI 20;4 h).
        m_modesSplit = m_paramCount > 1;
        if (m_modesSplit) {
            m_event = Event::Modes; // the owner takes insertMode() from it too
            return true;
        }
        if (insertChanged) {
            m_event = Event::InsertMode;
            return true;
        }
        return false;
    }
    if (m_leader == 0 && m_intermediate == 0 && final == 'J') {
        if (m_paramCount > 0 && m_params[0] == 3) {
            m_event = Event::EraseScrollback;
            return true;
        }
        return false;
    }
    if (m_leader == '?' && m_intermediate == 0 && (final == 'h' || final == 'l')) {
        if (std::find(m_params, m_params + m_paramCount, 69) != m_params + m_paramCount)
            m_marginMode = final == 'h';
        // 1048 and 1049 save and restore the cursor as DECSC and DECRC do.
        m_charsetRestore.clear();
        bool restored = false;
        if (std::any_of(m_params, m_params + m_paramCount, savesCursor)) {
            if (final == 'h')
                saveCharsets();
            else
                restored = (restoreCharsets(), true);
        }
        // libvterm 0.1.4 applies only the first mode of a sequence: one of several modes
        // is cancelled and the owner writes one sequence for each (see modesSplit()).
        m_modesSplit = m_paramCount > 1;
        if (m_modesSplit || std::any_of(m_params, m_params + m_paramCount, isWatchedMode)) {
            m_event = Event::PrivateMode; // the owner applies charsetRestore() too
            return true;
        }
        if (restored) {
            m_event = Event::CursorRestored;
            return true;
        }
        return false;
    }
    if (m_leader == 0 && m_intermediate == 0 && m_paramCount == 0 && ((final == 's' && !m_marginMode) || final == 'u')) {
        // SCOSC and SCORC, which libvterm 0.1.4 does not know: as DECSC and DECRC, as in xterm
        // (where CSI s sets the left and right margins instead while their mode is on).
        // libvterm takes CSI s for DECSLRM, which homes the cursor: it never gets it.
        if (final == 's') {
            saveCharsets();
            m_event = Event::SaveCursor;
        } else {
            restoreCharsets();
            m_event = Event::RestoreCursor;
        }
        return true;
    }
    if (m_leader == 0 && m_intermediate == 0 && final == 'm') {
        const bool rewrite = rewriteSgr();
        // Most SGRs are colours: with neither attribute on, only a 2 or an 8 can matter.
        bool candidate = m_faint || m_concealed;
        for (int i = 0; i < m_paramCount && !candidate; ++i)
            candidate = m_params[i] == 2 || m_params[i] == 8;
        const bool changed = candidate && applySgr();
        if (rewrite) {
            m_event = Event::SgrRewrite; // the owner takes faint() and concealed() from it too
            return true;
        }
        return changed;
    }
    if (m_leader == 0 && m_intermediate == '!' && final == 'p' && m_paramCount == 0) {
        // libvterm's soft reset keeps the character sets and insert mode.
        m_faint = false;
        m_concealed = false;
        m_event = Event::SoftReset;
        return true;
    }
    return false;
}

void TerminalSequenceScanner::finishOsc(bool bell)
{
    if (m_oscOverflow) {
        m_oscOverflow = false;
        m_event = Event::Discarded;
        return;
    }
    m_oscBell = bell;
    m_event = Event::Osc;
}
