#pragma once

#include "TerminalCell.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// The lines that scrolled off the top of the normal screen, oldest first, at most `limit` of
// them (the oldest are dropped). Each line is kept compactly: trailing blanks are trimmed,
// a cell costs one 32-bit word of text, and colours and attributes are kept as runs (none for
// a line in the default pen). Lines are packed one after another into large blocks, so a push
// allocates nothing once the ring is full and the blocks emptied at the old end are reused.
class TerminalScrollback
{
public:
    explicit TerminalScrollback(int limit = 10000);
    ~TerminalScrollback();
    TerminalScrollback(const TerminalScrollback &) = delete;
    TerminalScrollback &operator=(const TerminalScrollback &) = delete;

    int size() const { return m_count + lazyLines(); }
    int limit() const { return m_limit; }
    // Changes the limit, dropping the oldest lines when there are more.
    void setLimit(int limit);
    // Lines ever pushed, dropped ones included: lets a view keep its place while lines arrive.
    quint64 pushedTotal() const { return m_pushedTotal; }
    // Changes whenever lines leave other than by the oldest being dropped (clear, pop): a
    // reader that walks the lines over several turns starts again.
    quint64 generation() const { return m_generation; }

    // `padded`: of a wrapped line, its last cell is the room a wide character left (see
    // TerminalLine::padded).
    void push(const TerminalCell *cells, int columns, const std::vector<char32_t> &clusters, bool wrapped,
              bool padded = false);
    // Index 0 is the oldest line. Out-of-range indexes give an empty line.
    void line(int index, TerminalLine &out) const;
    bool isWrapped(int index) const;
    void setNewestWrapped(bool wrapped);
    void setNewestPadded(bool padded);
    // Removes the newest line into `out`; false when there is none.
    bool popNewest(TerminalLine &out);
    void clear();

    // A place a reflow carries along with its text: `line` is an index (0 the oldest), `column`
    // a cell. An `extends` mark counts as text, so its line reaches at least that far (the
    // cursor standing past the end of what was written).
    struct Mark
    {
        int line = 0;
        int column = 0;
        bool extends = false;
        // Out: an extending mark right after the text, where that fills its last row: it is
        // put in the last column (as the cursor stands there before the wrap).
        bool pastEdge = false;
    };
    // Wraps every line again at `toColumns`, the wrapped ones having been wrapped at
    // `fromColumns`: each run of wrapped lines is joined and cut anew, a wide character is never
    // split (the cell it leaves is padding), hard line ends stay. Each mark moves with the cell
    // it names (a column past the end names the place right after the text); one whose line
    // is dropped for the limit gets line -1. Counts as pushing every
    // new line (pushedTotal() grows by size()).
    // Only the newest `atOnce` lines (and the rest of the wrapped line the oldest of them belongs
    // to) are rewrapped now. The older ones keep their records and are only counted at the new
    // width; each is cut when it is read, so a storm of resizes costs what the newest lines
    // cost, and every reader sees the history as if it were all rewrapped. Marks there may
    // not extend their line.
    void reflow(int fromColumns, int toColumns, std::span<Mark> marks = {}, int atOnce = std::numeric_limits<int>::max());
    // Lines laid out at the current width but not yet cut (see reflow()).
    int lazyLines() const;

    // Bytes held by the stored lines (for memory figures).
    size_t memoryUsage() const;

private:
    // Blocks grow to this size (TerminalScrollback.cpp says why).
    static constexpr size_t blockWords = 16384;
    struct Block
    {
        std::unique_ptr<uint32_t[]> words;
        size_t size = 0;  // words
        size_t used = 0;  // words from the start holding records (dropped ones included)
        int lines = 0;    // live lines whose record is here
    };

    // Ring position of line `index` (0 <= index < m_limit), without a division.
    size_t position(int index) const
    {
        const int at = m_head + index;
        return size_t(at >= m_limit ? at - m_limit : at);
    }
    uint32_t *slot(int index) const { return m_lines[position(index)]; }
    // Room for a record of `need` words at the end of the newest block; the first `have` words
    // of it, already written there but not yet committed, move along when the room is elsewhere.
    // These three run for every line pushed, so they are inline; the rare parts are not.
    uint32_t *room(size_t have, size_t need)
    {
        if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < need)
            startBlock(have, need);
        Block &b = m_blocks.back();
        return b.words.get() + b.used;
    }
    void startBlock(size_t have, size_t need);
    // Before a record is written: drops the oldest line when full; true when this line fills the ring.
    bool makeRoomForOne()
    {
        ++m_pushedTotal;
        if (m_count == m_limit) {
            dropOldest();
            return false;
        }
        if (size() >= m_limit) {
            dropLazyLine();
            return false;
        }
        return m_count + 1 == m_limit;
    }
    // Makes the record of `size` words at `rec` (in the newest block) the newest line.
    void commit(uint32_t *rec, size_t size, bool fills)
    {
        Block &b = m_blocks.back();
        b.used += size;
        ++b.lines;
        const size_t at = position(m_count);
        if (at < m_lines.size())
            m_lines[at] = rec;
        else
            addLineSlot(rec);
        ++m_count;
        // From now on the ring turns over: keep a block ready for the newest end.
        if (fills && b.size == blockWords && !m_spare.words)
            keepSpare();
    }
    void addLineSlot(uint32_t *rec);
    void keepSpare();
    // The oldest physical record goes (dropOldest) or the oldest line, lazy ones first.
    void dropOldest()
    {
        Block &oldest = m_blocks.front();
        --oldest.lines;
        m_head = int(position(1));
        --m_count;
        if (oldest.lines == 0)
            dropOldestBlock();
    }
    // The oldest block, its last line gone.
    void dropOldestBlock();
    void dropOldestLine();
    // The newest physical record goes, unread.
    void dropNewest();
    void physicalLine(int index, TerminalLine &out) const;
    void retire(Block &&block);
    // Appends the record of another scroll-back unchanged.
    void copyRecord(const uint32_t *record);
    struct Logical;
    void appendRow(const Logical &line, uint32_t from, uint32_t to, size_t &run, bool wrapped, bool padded);
    // Adds the record of one line to `line`, as wide as `columns` when wrapped.
    static void appendRecord(Logical &line, const uint32_t *record, bool wrapped, uint32_t columns);
    // The rewrap of the physical records, all at once.
    void reflowNow(int fromColumns, int toColumns, std::span<Mark> marks);
    // The lazy part (TerminalScrollbackLazy.cpp).
    struct Lazy;
    // A place in the text of a lazy line: the line (as Lazy counts them), the cell from its start.
    struct Place
    {
        qint64 line = -1;
        uint32_t offset = 0;
    };
    void lazyLine(int index, TerminalLine &out) const;
    bool lazyWrapped(int index) const;
    void dropLazyLine();
    // When no physical record is left, the newest lazy line is cut into physical ones.
    void takeNewestLazy();
    // Moves the oldest `records` physical records (whole lines) into the lazy part; a place
    // with line -2 - k names record k and becomes a place in its lazy line.
    void moveToLazy(int records, int columns, std::span<Place> places);
    void layOutLazy(int columns);
    Place lazyPlace(int index, int column) const;
    // Where a place is now, counted as line() counts; line -1 once dropped.
    Mark lazyMark(Place place) const;

    int m_limit;
    int m_head = 0; // slot of the oldest line
    int m_count = 0;
    quint64 m_pushedTotal = 0;
    quint64 m_generation = 0;
    std::vector<uint32_t *> m_lines; // record of each line, a ring of up to m_limit slots
    std::vector<Block> m_blocks;     // oldest first; the last one takes new records
    Block m_spare;                   // an emptied block kept for the next one needed
    std::unique_ptr<Lazy> m_lazy;    // the older lines not yet cut at the current width
};
