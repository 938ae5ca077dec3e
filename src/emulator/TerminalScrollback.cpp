#include "TerminalScrollback.h"
#include "TerminalCellSimd.h"
#include "TerminalScrollbackLazy.h"
#include "TerminalScrollbackRecord.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(VELMORA_SCROLLBACK_PORTABLE)
#include <emmintrin.h>
#define VELMORA_SCROLLBACK_SSE2 1
#ifdef VELMORA_CELLS_AVX2
#include <immintrin.h>
#define VELMORA_SCROLLBACK_AVX2 1
#endif
#endif

using namespace TerminalScrollbackRecord;

namespace {
constexpr uint16_t blankAttrs = uint16_t(~TerminalAttr::Protected);
// Blocks start small (an idle terminal keeps little) and grow to blockWords; the ring is then
// made of blocks of that size, which are large enough that the end left over when a record does
// not fit is a small share.
constexpr size_t firstBlockWords = 1024;

static_assert(offsetof(TerminalCell, fg) == 4 && offsetof(TerminalCell, bg) == 8 && offsetof(TerminalCell, attrs) == 12);

uint32_t textWord(const TerminalCell &c)
{
    return c.ch | uint32_t(c.attrs & wideBits) << 19;
}

// The fg and bg colours of a cell as one word.
uint64_t colours(const TerminalCell &c)
{
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(&c) + offsetof(TerminalCell, fg), sizeof v);
    return v;
}

bool isTrailingBlank(const TerminalCell &c)
{
    return c.ch == 0 && (c.attrs & blankAttrs) == 0 && c.bg.isDefault();
}

bool hasDefaultPen(const TerminalCell &c)
{
    return colours(c) == 0 && (c.attrs & runAttrs) == 0;
}

// Columns left once the blank cells at the right end are cut off.
int trimmedLength(const TerminalCell *cells, int n)
{
#ifdef VELMORA_SCROLLBACK_SSE2
    // Four cells at a time: their text, background kind and attributes must all be zero.
    const __m128i mask = _mm_set_epi32(blankAttrs, 0xff, 0, -1);
    const __m128i zero = _mm_setzero_si128();
    while (n >= 4) {
        const auto *p = reinterpret_cast<const __m128i *>(cells + n - 4);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, mask), zero)) != 0xffff)
            break;
        n -= 4;
    }
#endif
    while (n > 0 && isTrailingBlank(cells[n - 1]))
        --n;
    return n;
}

struct TextScan
{
    bool uniform;    // every cell has the pen of the first one
    bool anyCluster; // some cell refers to a grapheme of the row
    bool anyWide;    // some cell is the left half of a wide character
};

#ifdef VELMORA_SCROLLBACK_AVX2
// encodeText for eight cells or more. Two cells a register: the code points and attributes of
// eight are gathered as in the SSE2 loop, lane by lane, then put back in order.
struct EightCells
{
    __m256i diff;
    __m256i text;
};

[[gnu::target("avx2"), gnu::always_inline]] inline void encodeEight(const TerminalCell *cells, __m256i ref, uint32_t *out,
                                                                     EightCells &acc)
{
    const __m256i wide = _mm256_set1_epi32(wideBits);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto *p = reinterpret_cast<const __m256i *>(cells);
    const __m256i a = _mm256_loadu_si256(p);
    const __m256i b = _mm256_loadu_si256(p + 1);
    const __m256i x = _mm256_loadu_si256(p + 2);
    const __m256i y = _mm256_loadu_si256(p + 3);
    acc.diff = _mm256_or_si256(acc.diff, _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(a, ref), _mm256_xor_si256(b, ref)),
                                                         _mm256_or_si256(_mm256_xor_si256(x, ref), _mm256_xor_si256(y, ref))));
    // Lane 0 holds cells 0, 2, 4, 6 of the eight, lane 1 cells 1, 3, 5, 7.
    const __m256i ch = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(a, b), _mm256_unpacklo_epi32(x, y));
    const __m256i attrs = _mm256_unpackhi_epi64(_mm256_unpackhi_epi32(a, b), _mm256_unpackhi_epi32(x, y));
    const __m256i words =
        _mm256_permutevar8x32_epi32(_mm256_or_si256(ch, _mm256_slli_epi32(_mm256_and_si256(attrs, wide), 19)), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), words);
    acc.text = _mm256_or_si256(acc.text, words);
}

[[gnu::target("avx2")]] TextScan encodeTextAvx2(const TerminalCell *cells, int n, uint32_t *out)
{
    const __m256i ref = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cells)));
    EightCells acc{_mm256_setzero_si256(), _mm256_setzero_si256()};
    int c = 0;
    for (; c + 8 <= n; c += 8)
        encodeEight(cells + c, ref, out + c, acc);
    if (c < n)
        encodeEight(cells + n - 8, ref, out + n - 8, acc); // again with some before them: the same words
    const __m256i pen = _mm256_set_epi32(runAttrs, -1, -1, 0, runAttrs, -1, -1, 0);
    const bool uniform =
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(acc.diff, pen), _mm256_setzero_si256())) == -1;
    const bool anyCluster = _mm256_movemask_ps(_mm256_castsi256_ps(acc.text)) != 0;
    const bool anyWide = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(acc.text, 2))) != 0; // headBit to the sign
    return {uniform, anyCluster, anyWide};
}

#endif

// Writes the text word of each of `n` (at least one) cells and tells whether they share a pen.
TextScan encodeText(const TerminalCell *cells, int n, uint32_t *out)
{
#ifdef VELMORA_SCROLLBACK_AVX2
    if (n >= 8 && terminalCellsUseAvx2())
        return encodeTextAvx2(cells, n, out);
#endif
#ifdef VELMORA_SCROLLBACK_SSE2
    if (n >= 4) {
        // Four cells are transposed so their code points and attributes sit in one register
        // each; the pen is compared against the first cell's and the differences gathered.
        const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells));
        const __m128i wide = _mm_set1_epi32(wideBits);
        __m128i diff = _mm_setzero_si128();
        __m128i text = _mm_setzero_si128();
        // The last four may take some cells again with those before them: they get the same words.
        for (int next = 0; next < n; next += 4) {
            const int c = std::min(next, n - 4);
            const auto *p = reinterpret_cast<const __m128i *>(cells + c);
            const __m128i a = _mm_loadu_si128(p);
            const __m128i b = _mm_loadu_si128(p + 1);
            const __m128i x = _mm_loadu_si128(p + 2);
            const __m128i y = _mm_loadu_si128(p + 3);
            diff = _mm_or_si128(diff, _mm_or_si128(_mm_or_si128(_mm_xor_si128(a, ref), _mm_xor_si128(b, ref)),
                                                   _mm_or_si128(_mm_xor_si128(x, ref), _mm_xor_si128(y, ref))));
            const __m128i ch = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(x, y));
            const __m128i attrs = _mm_unpackhi_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(x, y));
            const __m128i words = _mm_or_si128(ch, _mm_slli_epi32(_mm_and_si128(attrs, wide), 19));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), words);
            text = _mm_or_si128(text, words);
        }
        const __m128i pen = _mm_set_epi32(runAttrs, -1, -1, 0);
        const bool uniform = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(diff, pen), _mm_setzero_si128())) == 0xffff;
        const bool anyCluster = _mm_movemask_ps(_mm_castsi128_ps(text)) != 0;
        const bool anyWide = _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(text, 2))) != 0; // headBit to the sign
        return {uniform, anyCluster, anyWide};
    }
#endif
    const uint64_t refColours = colours(cells[0]);
    const uint32_t refAttrs = cells[0].attrs & runAttrs;
    uint64_t diff = 0;
    uint32_t all = 0;
    for (int c = 0; c < n; ++c) {
        const uint32_t w = textWord(cells[c]);
        out[c] = w;
        all |= w;
        diff |= (colours(cells[c]) ^ refColours) | ((cells[c].attrs & runAttrs) ^ refAttrs);
    }
    return {diff == 0, (all & TerminalCell::clusterFlag) != 0, (all & headBit) != 0};
}

// Bit i is set when text word i of the `n` (at most four) given refers to a grapheme.
unsigned clusterBits(const uint32_t *text, int n)
{
#ifdef VELMORA_SCROLLBACK_SSE2
    if (n == 4)
        return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text)))));
#endif
    unsigned bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= (text[i] >> 31) << i;
    return bits;
}

void writeRun(uint32_t *run, int column, const TerminalCell &c)
{
    run[0] = uint32_t(column) | uint32_t(c.attrs & runAttrs) << 16;
    std::memcpy(run + 1, &c.fg, sizeof(uint32_t));
    std::memcpy(run + 2, &c.bg, sizeof(uint32_t));
}

// Writes a run wherever the pen changes; returns how many. Room for 3 * n words is needed.
uint32_t encodeRuns(const TerminalCell *cells, int n, uint32_t *out)
{
    uint32_t runs = 0;
    uint64_t lastColours = 0;
    uint32_t lastAttrs = 0xffffffff; // no pen yet: the first cell opens a run
    for (int c = 0; c < n; ++c) {
        // Every cell is written into the next free run; only a change of pen keeps it.
        const uint64_t col = colours(cells[c]);
        const uint32_t attrs = cells[c].attrs & runAttrs;
        uint32_t *run = out + 3 * runs;
        run[0] = uint32_t(c) | attrs << 16;
        std::memcpy(run + 1, reinterpret_cast<const char *>(cells + c) + offsetof(TerminalCell, fg), 2 * sizeof(uint32_t));
        runs += ((col ^ lastColours) | (attrs ^ lastAttrs)) != 0;
        lastColours = col;
        lastAttrs = attrs;
    }
    return runs;
}

// Turns text words back into cells, one run of a pen at a time.
class CellDecoder
{
public:
    CellDecoder(const uint32_t *text, TerminalCell *out)
        : m_text(text)
        , m_out(out)
    {
    }

    // Cells [from, to) in one pen (attributes and the fg and bg words as stored).
    void fill(uint32_t from, uint32_t to, uint16_t attrs, uint32_t fg, uint32_t bg) const
    {
        uint32_t c = from;
#ifdef VELMORA_SCROLLBACK_SSE2
        // Four at a time: code points and width flags are spread back into one register per cell.
        if (to - c >= 4) {
            const __m128i pen = _mm_set_epi32(attrs, int(bg), int(fg), 0);
            for (; c + 4 <= to; c += 4) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_text + c));
                const __m128i keep = _mm_or_si128(m_codePoint, _mm_and_si128(_mm_srai_epi32(w, 31), m_reference));
                const __m128i ch = _mm_and_si128(w, keep);
                const __m128i flags = _mm_and_si128(_mm_srli_epi32(w, 19), m_wide);
                const __m128i chLow = _mm_unpacklo_epi32(ch, m_zero);
                const __m128i chHigh = _mm_unpackhi_epi32(ch, m_zero);
                const __m128i flagsLow = _mm_unpacklo_epi32(m_zero, flags);
                const __m128i flagsHigh = _mm_unpackhi_epi32(m_zero, flags);
                auto *p = reinterpret_cast<__m128i *>(m_out + c);
                _mm_storeu_si128(p, _mm_or_si128(pen, _mm_unpacklo_epi64(chLow, flagsLow)));
                _mm_storeu_si128(p + 1, _mm_or_si128(pen, _mm_unpackhi_epi64(chLow, flagsLow)));
                _mm_storeu_si128(p + 2, _mm_or_si128(pen, _mm_unpacklo_epi64(chHigh, flagsHigh)));
                _mm_storeu_si128(p + 3, _mm_or_si128(pen, _mm_unpackhi_epi64(chHigh, flagsHigh)));
            }
        }
#endif
        for (; c < to; ++c) {
            const uint32_t w = m_text[c];
            // A grapheme reference keeps all its bits but the width flags; a code point has 21 bits.
            const uint32_t keep = (w & TerminalCell::clusterFlag) ? ~(headBit | tailBit) : 0x1fffffu;
            const uint32_t words[3] = {w & keep, fg, bg}; // ch, fg, bg lie one after another
            std::memcpy(static_cast<void *>(m_out + c), words, sizeof words);
            m_out[c].attrs = uint16_t(attrs | ((w >> 19) & wideBits));
        }
    }

private:
    const uint32_t *m_text;
    TerminalCell *m_out;
#ifdef VELMORA_SCROLLBACK_SSE2
    const __m128i m_zero = _mm_setzero_si128();
    const __m128i m_codePoint = _mm_set1_epi32(0x1fffff);
    const __m128i m_reference = _mm_set1_epi32(int(~(headBit | tailBit)));
    const __m128i m_wide = _mm_set1_epi32(wideBits);
#endif
};
} // namespace

TerminalScrollback::TerminalScrollback(int limit)
    : m_limit(std::max(1, limit))
{
}

TerminalScrollback::~TerminalScrollback() = default;

void TerminalScrollback::setLimit(int limit)
{
    limit = std::max(1, limit);
    if (limit == m_limit)
        return;
    while (size() > limit)
        dropOldestLine();
    std::vector<uint32_t *> lines;
    lines.reserve(size_t(m_count));
    for (int i = 0; i < m_count; ++i)
        lines.push_back(slot(i));
    m_lines = std::move(lines);
    m_limit = limit;
    m_head = 0;
}

void TerminalScrollback::dropOldestBlock()
{
    Block &oldest = m_blocks.front();
    if (m_blocks.size() > 1) {
        retire(std::move(oldest));
        m_blocks.erase(m_blocks.begin());
    } else {
        oldest.used = 0;
    }
}

void TerminalScrollback::retire(Block &&block)
{
    // One emptied block of the usual size is kept: a full ring then turns over without
    // allocating. Others go back to the system.
    if (block.size == blockWords && !m_spare.words) {
        m_spare = std::move(block);
        m_spare.used = 0;
        m_spare.lines = 0;
    }
    block = Block();
}

void TerminalScrollback::startBlock(size_t have, size_t need)
{
    if (m_blocks.empty()) {
        Block b;
        b.size = std::max(firstBlockWords, need);
        b.words.reset(new uint32_t[b.size]);
        m_blocks.push_back(std::move(b));
        return;
    }
    if (m_blocks.size() == 1) {
        // The only block: when most of it is lines already dropped, its live lines move to the
        // front; while it is smaller than the usual size, it grows.
        Block &b = m_blocks.front();
        uint32_t *base = b.words.get();
        const size_t oldest = b.lines > 0 ? size_t(slot(0) - base) : b.used;
        const size_t live = b.used - oldest;
        const size_t required = live + need;
        uint32_t *target = nullptr;
        if (required * 2 <= b.size) {
            target = base;
            std::memmove(target, base + oldest, live * sizeof(uint32_t));
        } else if (b.size < blockWords) {
            const size_t size = std::max(std::min(b.size * 2, blockWords), required);
            target = new uint32_t[size];
            std::memcpy(target, base + oldest, live * sizeof(uint32_t));
            b.size = size;
        }
        if (target) {
            std::memmove(target + live, base + b.used, have * sizeof(uint32_t));
            for (int i = 0; i < m_count; ++i) {
                uint32_t *&line = m_lines[position(i)];
                line = target + (line - base - ptrdiff_t(oldest));
            }
            if (target != base)
                b.words.reset(target);
            b.used = live;
            return;
        }
    }
    Block fresh;
    if (m_spare.words && m_spare.size >= need) {
        fresh = std::move(m_spare);
        m_spare = Block();
    } else {
        fresh.size = std::max(blockWords, need);
        fresh.words.reset(new uint32_t[fresh.size]);
    }
    Block &last = m_blocks.back();
    std::memcpy(fresh.words.get(), last.words.get() + last.used, have * sizeof(uint32_t));
    const bool lastEmpty = last.lines == 0;
    m_blocks.push_back(std::move(fresh));
    if (lastEmpty) {
        retire(std::move(m_blocks[m_blocks.size() - 2]));
        m_blocks.erase(m_blocks.end() - 2);
    }
}

void TerminalScrollback::dropOldestLine()
{
    if (lazyLines() > 0)
        dropLazyLine();
    else if (m_count > 0)
        dropOldest();
}

void TerminalScrollback::addLineSlot(uint32_t *rec)
{
    if (m_lines.size() == m_lines.capacity())
        m_lines.reserve(std::min(size_t(m_limit), std::max<size_t>(256, 2 * m_lines.capacity())));
    m_lines.push_back(rec);
}

void TerminalScrollback::keepSpare()
{
    m_spare.size = blockWords;
    m_spare.words.reset(new uint32_t[blockWords]);
}

void TerminalScrollback::push(const TerminalCell *cells, int columns, const std::vector<char32_t> &clusters, bool wrapped,
                              bool padded)
{
    const int count = trimmedLength(cells, columns);
    const size_t n = size_t(count);
    const bool fills = makeRoomForOne();

    // Text and one run are what most lines need; more room is asked for only when needed.
    uint32_t *rec = room(0, headerWords + n + 3);
    uint32_t runs = 0;
    TextScan scan{true, false, false};
    if (count > 0) {
        scan = encodeText(cells, count, rec + headerWords);
        if (!scan.uniform) {
            rec = room(headerWords + n, headerWords + 4 * n);
            runs = encodeRuns(cells, count, rec + headerWords + n);
        } else if (!hasDefaultPen(cells[0])) {
            writeRun(rec + headerWords + n, 0, cells[0]);
            runs = 1;
        }
    }
    size_t size = headerWords + n + 3 * runs;

    uint32_t clusterWords = 0;
    if (scan.anyCluster) {
        // Graphemes are renumbered into this line's own store, after the runs. Each is usually
        // referenced once, so the row's store (kept small by the grid) is the room asked for;
        // more only when one is referenced several times.
        rec = room(size, size + clusters.size());
        size_t avail = m_blocks.back().size - m_blocks.back().used - size;
        uint32_t *text = rec + headerWords;
        for (int group = 0; group < count; group += 4) {
            for (unsigned bits = clusterBits(text + group, std::min(4, count - group)); bits; bits &= bits - 1) {
                const int c = group + std::countr_zero(bits);
                const uint32_t off = TerminalCell::clusterOffset(cells[c].ch);
                const uint32_t len = TerminalCell::clusterLength(cells[c].ch);
                const uint32_t flags = uint32_t(cells[c].attrs & wideBits) << 19;
                if (off + len > clusters.size() || clusterWords + len >= maxClusterWords) {
                    text[c] = flags;
                    continue;
                }
                if (clusterWords + len > avail) {
                    rec = room(size + clusterWords, size + clusterWords + std::max<size_t>(len, clusters.size()));
                    avail = m_blocks.back().size - m_blocks.back().used - size;
                    text = rec + headerWords;
                }
                text[c] = TerminalCell::makeCluster(clusterWords, len) | flags;
                std::copy(clusters.begin() + off, clusters.begin() + off + len, rec + size + clusterWords);
                clusterWords += len;
            }
        }
        size += clusterWords;
    }
    rec[0] = uint32_t(count) | (wrapped ? wrappedBit : 0) | (wrapped && padded ? paddedBit : 0) | (scan.anyWide ? wideBit : 0);
    rec[1] = runs;
    rec[2] = clusterWords;
    commit(rec, size, fills);
}

void TerminalScrollback::line(int index, TerminalLine &out) const
{
    const int lazy = lazyLines();
    if (index >= 0 && index < lazy)
        lazyLine(index, out);
    else
        physicalLine(index - lazy, out);
}

void TerminalScrollback::physicalLine(int index, TerminalLine &out) const
{
    if (index < 0 || index >= m_count) {
        out.clear();
        return;
    }
    const uint32_t *r = slot(index);
    const uint32_t count = r[0] & countMask;
    const uint32_t runs = r[1];
    const uint32_t clusterWords = r[2];
    out.wrapped = r[0] & wrappedBit;
    out.padded = r[0] & paddedBit;
    // Every cell is written below, so cells already there are not cleared first.
    out.cells.resize(count);
    const uint32_t *text = r + headerWords;
    const uint32_t *run = text + count;
    const CellDecoder decoder(text, out.cells.data());
    if (runs == 0)
        decoder.fill(0, count, 0, 0, 0);
    for (uint32_t k = 0; k < runs; ++k) {
        const uint32_t *p = run + 3 * k;
        const uint32_t end = k + 1 < runs ? (p[3] & 0xffff) : count;
        decoder.fill(p[0] & 0xffff, std::min(end, count), uint16_t(p[0] >> 16), p[1], p[2]);
    }
    const uint32_t *store = run + 3 * runs;
    out.clusters.assign(store, store + clusterWords);
}

bool TerminalScrollback::isWrapped(int index) const
{
    const int lazy = lazyLines();
    if (index >= 0 && index < lazy)
        return lazyWrapped(index);
    index -= lazy;
    if (index < 0 || index >= m_count)
        return false;
    return slot(index)[0] & wrappedBit;
}

void TerminalScrollback::setNewestWrapped(bool wrapped)
{
    if (m_count == 0)
        takeNewestLazy();
    if (m_count == 0)
        return;
    uint32_t &head = slot(m_count - 1)[0];
    head = wrapped ? (head | wrappedBit) : (head & ~(wrappedBit | paddedBit));
}

void TerminalScrollback::setNewestPadded(bool padded)
{
    if (m_count == 0)
        takeNewestLazy();
    if (m_count == 0)
        return;
    uint32_t &head = slot(m_count - 1)[0];
    head = padded && (head & wrappedBit) ? (head | paddedBit) : (head & ~paddedBit);
}

bool TerminalScrollback::popNewest(TerminalLine &out)
{
    if (m_count == 0)
        takeNewestLazy();
    if (m_count == 0)
        return false;
    ++m_generation;
    physicalLine(m_count - 1, out);
    dropNewest();
    return true;
}

void TerminalScrollback::dropNewest()
{
    // The newest record is the last one of the newest block: its room is taken back.
    Block &b = m_blocks.back();
    b.used = size_t(slot(m_count - 1) - b.words.get());
    --b.lines;
    --m_count;
    if (b.lines == 0) {
        if (m_blocks.size() > 1) {
            retire(std::move(b));
            m_blocks.pop_back();
        } else {
            b.used = 0;
        }
    }
}

void TerminalScrollback::clear()
{
    ++m_generation;
    m_lazy.reset();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_spare = Block();
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_head = 0;
    m_count = 0;
}

size_t TerminalScrollback::memoryUsage() const
{
    size_t words = m_spare.size;
    for (const Block &b : m_blocks)
        words += b.size;
    return words * sizeof(uint32_t) + m_lines.capacity() * sizeof(uint32_t *) + m_blocks.capacity() * sizeof(Block)
        + (m_lazy ? m_lazy->memoryUsage() : 0);
}
