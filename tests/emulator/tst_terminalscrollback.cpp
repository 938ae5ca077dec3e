// The compact scroll-back store: every kind of row comes back exactly as it went in, and the
// ring keeps the right lines and gives memory back while it turns over, shrinks and grows.

#include "TerminalScrollback.h"

#include <QRandomGenerator>
#include <QTest>

#include <deque>

namespace {
// Pushes rows of cells into a TerminalScrollback and compares what line() and popNewest() give
// back with the rows that went in. Rows are built by hand or from a seeded random generator, and
// mismatch() is the single judge of equality: it returns an empty string on success and otherwise
// says which column differs. The ring's order, size and limits are tested against a deque that
// goes through the same operations, oldest line at the front. The last test reads only
// memoryUsage() and size() while the content is replaced, cut down and cleared.
struct Row
{
    std::vector<TerminalCell> cells;
    // The code points of all graphemes in the row, one after another. A cluster cell holds just an
    // offset and a length into this vector, so cells and clusters have to be pushed and compared
    // together.
    std::vector<char32_t> clusters;
};
} // namespace

// Lets QTest carry a Row through a data column; addColumn<Row>() and QFETCH(Row, ...) need the
// metatype.
Q_DECLARE_METATYPE(Row)

namespace {
TerminalCell cell(char32_t ch, TerminalColor fg = {}, TerminalColor bg = {}, uint16_t attrs = 0)
{
    TerminalCell c;
    c.ch = ch;
    c.fg = fg;
    c.bg = bg;
    c.attrs = attrs;
    return c;
}

Row blankRow(int columns)
{
    Row r;
    // With 0 columns the vector is empty, which is how the "no columns" case comes about.
    r.cells.assign(size_t(columns), TerminalCell());
    return r;
}

// Stores a grapheme in the row and puts it (one or two columns wide) at `column`.
void putCluster(Row &row, int column, std::vector<char32_t> points, bool wide, TerminalCell pen = {})
{
    TerminalCell c = pen;
    // The offset is the size of the store before the insert below, so this line has to come first.
    // In a row that already holds a two-point grapheme, the next one starts at offset 2.
    c.ch = TerminalCell::makeCluster(uint32_t(row.clusters.size()), uint32_t(points.size()));
    row.clusters.insert(row.clusters.end(), points.begin(), points.end());
    // Width bits in the pen are cleared before the head bit is set, so a narrow grapheme never
    // inherits a wide mark from its pen.
    c.attrs = uint16_t((c.attrs & ~(TerminalAttr::WideHead | TerminalAttr::WideTail)) | (wide ? TerminalAttr::WideHead : 0));
    row.cells[size_t(column)] = c;
    // The tail carries the pen's colours and no character. The caller must leave room for it, as
    // column + 1 is written without a check.
    if (wide) {
        TerminalCell tail = pen;
        tail.ch = 0;
        tail.attrs = uint16_t(tail.attrs | TerminalAttr::WideTail);
        row.cells[size_t(column) + 1] = tail;
    }
}

void putWide(Row &row, int column, char32_t ch, TerminalCell pen = {})
{
    TerminalCell head = pen;
    head.ch = ch;
    // Head and tail get the same pen and differ in the character and the width mark. The caller
    // has to make sure that column + 1 lies inside the row.
    head.attrs = uint16_t(head.attrs | TerminalAttr::WideHead);
    TerminalCell tail = pen;
    tail.ch = 0;
    tail.attrs = uint16_t(tail.attrs | TerminalAttr::WideTail);
    row.cells[size_t(column)] = head;
    row.cells[size_t(column) + 1] = tail;
}

bool blankAtEnd(const TerminalCell &c)
{
    // A foreground or protection alone doesn't save a blank cell, since neither would show. A
    // background does, and so does any other attribute: the tail of a wide character has no
    // character of its own, but its WideTail mark keeps it from being cut off its head.
    return c.ch == 0 && (c.attrs & ~TerminalAttr::Protected) == 0 && c.bg.isDefault();
}

// What the store must give back for `row`: the row without its blank end, every cell's
// colours and attributes as they were, graphemes with the same text.
QString mismatch(const Row &row, const TerminalLine &got, bool wrapped)
{
    int expected = int(row.cells.size());
    // Only the end is trimmed; blanks between kept cells count. A row with '$' in column 0 and
    // nineteen blanks is expected as 1 column, and a wholly blank row as 0.
    while (expected > 0 && blankAtEnd(row.cells[size_t(expected - 1)]))
        --expected;
    if (got.columns() != expected)
        return QString("columns %1, expected %2").arg(got.columns()).arg(expected);
    if (got.wrapped != wrapped)
        return QString("wrapped flag");
    for (int c = 0; c < expected; ++c) {
        const TerminalCell &in = row.cells[size_t(c)];
        const TerminalCell &out = got.cells[size_t(c)];
        auto where = [c] { return QString("column %1: ").arg(c); };
        if (!(in.fg == out.fg) || !(in.bg == out.bg))
            return where() + "colour";
        // The low twelve attribute bits are what has to survive. The returned value isn't masked,
        // so a stray higher bit in it fails the comparison.
        if ((in.attrs & 0x0fff) != out.attrs)
            return where() + QString("attributes %1, expected %2").arg(out.attrs).arg(in.attrs & 0x0fff);
        // Graphemes are compared by text and not by cell value, because the returned line has its
        // own cluster store and the offsets in it may differ from the ones pushed.
        if (in.isCluster()) {
            const QString text = terminalCellText(in, row.clusters);
            // A grapheme with text must also still be a cluster cell. A reference that yields no
            // text is held to the next check instead, which wants an empty cell.
            if (got.text(c) != text || (!text.isEmpty() && !out.isCluster()))
                return where() + "grapheme " + got.text(c) + ", expected " + text;
            if (text.isEmpty() && out.ch != 0)
                return where() + "a broken grapheme reference should come back empty";
        } else if (in.ch != out.ch) {
            return where() + QString("character %1, expected %2").arg(uint(out.ch)).arg(uint(in.ch));
        }
    }
    return {};
}

// Random rows that use everything a row can hold, with runs of equal pens of any length.
Row randomRow(QRandomGenerator &rng, int columns)
{
    static const TerminalColor colours[] = {TerminalColor(), TerminalColor::indexed(1), TerminalColor::indexed(200),
                                            TerminalColor::rgb(1, 2, 3), TerminalColor::rgb(255, 0, 128)};
    static const uint16_t attrs[] = {0, TerminalAttr::Bold, TerminalAttr::Protected,
                                     TerminalAttr::Italic | (2 << TerminalAttr::UnderlineShift), TerminalAttr::Inverse};
    Row row = blankRow(columns);
    // bounded() excludes its upper end, so the + 1 makes a completely full row possible. 0 gives a
    // row that is blank throughout.
    const int used = int(rng.bounded(columns + 1));
    TerminalCell pen;
    for (int c = 0; c < used; ++c) {
        // The pen changes on one cell in six on average and is otherwise carried on, which
        // produces the runs of equal pens.
        if (rng.bounded(6) == 0)
            pen = cell(0, colours[rng.bounded(5)], colours[rng.bounded(5)], attrs[rng.bounded(5)]);
        // Kinds 0 to 3 come up once in twenty each. The two wide kinds need a second free column;
        // on the last used cell they fall through to a plain character.
        const int kind = int(rng.bounded(20));
        if (kind == 0 && c + 1 < used) {
            putWide(row, c, U'\u65e5', pen);
            // Steps over the tail, which the next round would otherwise overwrite.
            ++c;
        } else if (kind == 1 && c + 1 < used) {
            putCluster(row, c, {U'\U0001F469', U'\u200d', U'\U0001F4BB'}, true, pen);
            ++c;
        } else if (kind == 2) {
            putCluster(row, c, {U'e', U'\u0301'}, false, pen);
        } else if (kind == 3) {
            row.cells[size_t(c)] = cell(0, pen.fg, pen.bg, pen.attrs); // a hole inside the text
        } else {
            // Gives 0x21 to 0x7e, the visible ASCII characters without the space.
            row.cells[size_t(c)] = cell(char32_t(0x21 + rng.bounded(0x5e)), pen.fg, pen.bg, pen.attrs);
        }
    }
    return row;
}
} // namespace

class TestTerminalScrollback : public QObject
{
    Q_OBJECT
private slots:
    void rowsComeBackExactly_data();
    void rowsComeBackExactly();
    void randomRowsComeBackExactly();
    void ringMatchesAModel_data();
    void ringMatchesAModel();
    void memoryFollowsWhatIsKept();
};

void TestTerminalScrollback::rowsComeBackExactly_data()
{
    QTest::addColumn<Row>("row");
    const TerminalColor red = TerminalColor::indexed(1);
    const TerminalColor blue = TerminalColor::indexed(4);
    const TerminalColor rgb = TerminalColor::rgb(10, 20, 30);

    QTest::newRow("blank row") << blankRow(80);
    // Zero cells are pushed here, and the line must still count as a line that can be read and
    // popped.
    QTest::newRow("no columns") << blankRow(0);
    {
        Row r = blankRow(80);
        for (int c = 0; c < 80; ++c)
            r.cells[size_t(c)] = cell(char32_t('a' + c % 26));
        QTest::newRow("full width, default pen") << r;
    }
    {
        Row r = blankRow(100);
        for (int c = 0; c < 61; ++c)
            r.cells[size_t(c)] = cell(char32_t('A' + c % 26), rgb, TerminalColor(), TerminalAttr::Bold);
        QTest::newRow("one coloured pen, blank end") << r;
    }
    // Every length around the four- and eight-cell steps, with the one odd cell at the end,
    // where the last step takes some cells a second time, or at the start.
    for (int len = 1; len <= 19; ++len) {
        Row last = blankRow(24);
        Row first = blankRow(24);
        for (int c = 0; c < len; ++c) {
            // With a length of 1 the last cell is also the first, so both rows are the same.
            last.cells[size_t(c)] = cell(char32_t('0' + c), c == len - 1 ? red : TerminalColor());
            first.cells[size_t(c)] = cell(char32_t('0' + c), c == 0 ? red : TerminalColor());
        }
        QTest::addRow("%d cells, pen changes on the last", len) << last;
        QTest::addRow("%d cells, pen changes after the first", len) << first;
    }
    // A wide character and a grapheme only in the cells the last step takes again.
    for (int len : {6, 7, 10, 11, 13, 15, 19}) {
        Row r = blankRow(24);
        for (int c = 0; c < len; ++c)
            r.cells[size_t(c)] = cell(char32_t('a' + c));
        // The wide character takes the last two used columns and the grapheme the one before. With
        // a length of 6 that is the grapheme in column 3, the head in 4 and the tail in 5.
        putWide(r, len - 2, U'\u65e5');
        putCluster(r, len - 3, {U'e', U'\u0301'}, false);
        QTest::addRow("%d cells, a wide character and a grapheme at the end", len) << r;
    }
    {
        Row r = blankRow(20);
        // The blue background keeps all 20 columns, and column 13 differs from its neighbours in a
        // single attribute bit.
        for (int c = 0; c < 20; ++c)
            r.cells[size_t(c)] = cell('x', red, blue, c == 13 ? TerminalAttr::Protected : 0);
        QTest::newRow("only protection changes") << r;
    }
    {
        Row r = blankRow(20);
        for (int c = 0; c < 20; ++c)
            r.cells[size_t(c)] = cell('x', TerminalColor(), c == 17 ? TerminalColor::rgb(0, 0, 1) : TerminalColor());
        QTest::newRow("only the background changes, late") << r;
    }
    {
        Row r = blankRow(30);
        for (int c = 0; c < 30; ++c)
            r.cells[size_t(c)] = cell(char32_t('a' + c % 26), TerminalColor::indexed(uint8_t(c)), TerminalColor::rgb(uint8_t(c), 1, 2),
                                      uint16_t(c & 0x3ff));
        QTest::newRow("a new pen on every cell") << r;
    }
    {
        Row r = blankRow(20);
        r.cells[0] = cell('$');
        // Columns 1 to 9 are blank with a default background, but they lie before kept cells, so
        // the row must come back with all 20 columns.
        for (int c = 10; c < 20; ++c)
            r.cells[size_t(c)] = cell(0, TerminalColor(), blue);
        QTest::newRow("blank end with a background is kept") << r;
    }
    {
        Row r = blankRow(20);
        r.cells[0] = cell('$');
        // The expected result is a single column: the red foreground and the protection on every
        // second cell are lost with the blank end.
        for (int c = 1; c < 20; ++c)
            r.cells[size_t(c)] = cell(0, red, TerminalColor(), c % 2 ? TerminalAttr::Protected : 0);
        QTest::newRow("blank end with only a foreground or protection is cut") << r;
    }
    {
        Row r = blankRow(20);
        // Every second character has the coloured pen (columns 0, 4, 8 and so on), so the pen
        // changes at each head while its tail still belongs to the old run.
        for (int c = 0; c < 20; c += 2)
            putWide(r, c, char32_t(0x4e00 + c), c % 4 ? TerminalCell() : cell(0, red, blue));
        QTest::newRow("full width of wide characters") << r;
    }
    {
        Row r = blankRow(10);
        // The tail in column 9 has no character and a default background. Only its width mark
        // stops the trimming, so 10 columns are expected.
        putWide(r, 8, U'\u4e2d');
        QTest::newRow("wide character in the last two columns") << r;
    }
    {
        Row r = blankRow(40);
        for (int c = 0; c < 40; ++c)
            r.cells[size_t(c)] = cell('.');
        putCluster(r, 0, {U'e', U'\u0301'}, false);
        putCluster(r, 5, {U'\u2764', U'\ufe0f'}, true, cell(0, red));
        putCluster(r, 38, {U'\U0001F1EF', U'\U0001F1F5'}, true);
        QTest::newRow("graphemes at both ends, one wide") << r;
    }
    {
        Row r = blankRow(6);
        for (int c = 0; c < 6; ++c)
            r.cells[size_t(c)] = cell('-');
        putCluster(r, 5, {U'a', U'\u0308'}, false);
        QTest::newRow("grapheme in the last column of a short row") << r;
    }
    {
        Row r = blankRow(8);
        r.cells[0] = cell('a');
        putCluster(r, 2, {U'o', U'\u0302'}, false);
        // The store holds two points at this time, so offset 500 is far outside. The cell must
        // come back empty, and the 'z' behind it must be unharmed.
        r.cells[4] = cell(TerminalCell::makeCluster(500, 2)); // refers past the row's store
        r.cells[5] = cell('z');
        QTest::newRow("broken grapheme reference") << r;
    }
    {
        Row r = blankRow(300);
        putCluster(r, 0, {U'\U0001F44D', U'\U0001F3FD'}, false);
        // Copies the cell, not its points: 300 cells refer to the same two code points at offset
        // 0.
        std::fill(r.cells.begin() + 1, r.cells.end(), r.cells[0]);
        QTest::newRow("one grapheme referenced by every cell") << r;
    }
    {
        // The widest screen, every cell its own pen and grapheme: larger than a block.
        Row r = blankRow(4096);
        // The low byte of the column goes into red and the high bits into green, so all 4096
        // colours differ. With three points per cell the row brings 12288 code points.
        for (int c = 0; c < 4096; ++c)
            putCluster(r, c, {char32_t('a' + c % 26), U'\u0301', U'\u0327'}, false, cell(0, TerminalColor::rgb(uint8_t(c), uint8_t(c >> 8), 0)));
        QTest::newRow("4096 columns of graphemes and pens") << r;
    }
}

void TestTerminalScrollback::rowsComeBackExactly()
{
    QFETCH(Row, row);
    // Alone, and behind lines that leave the block's end just too short for it.
    QRandomGenerator rng(3);
    const Row filler = randomRow(rng, 100);
    for (int before : {0, 1, 37, 300}) {
        TerminalScrollback sb(10000);
        for (int i = 0; i < before; ++i)
            sb.push(filler.cells.data(), int(filler.cells.size()), filler.clusters, false);
        // The same row goes in twice, first unwrapped and then wrapped, so size() - 2 and size() -
        // 1 below must differ in the flag alone.
        for (bool wrapped : {false, true})
            sb.push(row.cells.data(), int(row.cells.size()), row.clusters, wrapped);
        TerminalLine got;
        sb.line(sb.size() - 2, got);
        const QString plain = mismatch(row, got, false);
        QVERIFY2(plain.isEmpty(), qPrintable(QString("after %1 lines: ").arg(before) + plain));
        sb.line(sb.size() - 1, got);
        const QString wrapped = mismatch(row, got, true);
        QVERIFY2(wrapped.isEmpty(), qPrintable(QString("after %1 lines, wrapped: ").arg(before) + wrapped));
        // Popping must hand out the same content as line() did for the newest index.
        QVERIFY(sb.popNewest(got));
        QVERIFY(mismatch(row, got, true).isEmpty());
        // After the pop, the oldest line is read again to show that storing and removing the row
        // left it intact.
        if (before > 0) {
            sb.line(0, got);
            QVERIFY(mismatch(filler, got, false).isEmpty());
        }
    }
}

void TestTerminalScrollback::randomRowsComeBackExactly()
{
    QRandomGenerator rng(77);
    TerminalScrollback sb(500);
    std::deque<Row> kept;
    for (int i = 0; i < 3000; ++i) {
        const Row row = randomRow(rng, 1 + int(rng.bounded(160)));
        sb.push(row.cells.data(), int(row.cells.size()), row.clusters, false);
        kept.push_back(row);
        // Follows the store's rule of dropping the oldest line once the limit of 500 is passed. By
        // the end 2500 of the 3000 lines have gone.
        if (kept.size() > 500)
            kept.pop_front();
    }
    TerminalLine got;
    for (int i = 0; i < sb.size(); ++i) {
        sb.line(i, got);
        const QString what = mismatch(kept[size_t(i)], got, false);
        QVERIFY2(what.isEmpty(), qPrintable(QString("line %1: ").arg(i) + what));
    }
}

void TestTerminalScrollback::ringMatchesAModel_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("maxColumns");
    QTest::newRow("one line") << 1 << 50;
    QTest::newRow("three lines") << 3 << 200;
    QTest::newRow("one block's worth") << 150 << 120;
    QTest::newRow("many blocks") << 2000 << 300;
    QTest::newRow("lines wider than a block") << 20 << 4096;
}

// Pushes, pops, wrap marks and limit changes against a plain list of the lines expected.
void TestTerminalScrollback::ringMatchesAModel()
{
    QFETCH(int, limit);
    QFETCH(int, maxColumns);
    // The seed comes from the two parameters (1 and 50 give 81), so each data row has its own
    // sequence and a failure can be repeated.
    QRandomGenerator rng(uint32_t(limit * 31 + maxColumns));
    TerminalScrollback sb(limit);
    struct Kept
    {
        Row row;
        bool wrapped;
    };
    // The front is the oldest line, so an index here is the same index in the store.
    std::deque<Kept> model;
    int modelLimit = limit;
    // Counts lines ever pushed. Pops, drops and clear() leave it alone, and pushedTotal() has to
    // agree with that.
    quint64 pushed = 0;
    TerminalLine got;
    auto check = [&](int step) {
        QCOMPARE(sb.size(), int(model.size()));
        QCOMPARE(sb.pushedTotal(), pushed);
        // The ends every step, everything now and then.
        for (int i = 0; i < int(model.size()); ++i) {
            // On most steps only the first two and last two lines are compared. Every 97th step,
            // starting with step 0, goes through all of them.
            if (step % 97 != 0 && i > 1 && i < int(model.size()) - 2)
                continue;
            sb.line(i, got);
            const QString what = mismatch(model[size_t(i)].row, got, model[size_t(i)].wrapped);
            QVERIFY2(what.isEmpty(), qPrintable(QString("step %1, line %2: ").arg(step).arg(i) + what));
            QCOMPARE(sb.isWrapped(i), model[size_t(i)].wrapped);
        }
    };
    for (int step = 0; step < 4000; ++step) {
        const int action = int(rng.bounded(100));
        if (action < 70) {
            // Lines of very different lengths, so blocks fill unevenly.
            const int columns = rng.bounded(4) ? 1 + int(rng.bounded(std::min(maxColumns, 100))) : maxColumns;
            Row row = randomRow(rng, columns);
            const bool wrapped = rng.bounded(3) == 0;
            // The store is fed before the row is moved into the model; afterwards its cells would
            // be gone.
            sb.push(row.cells.data(), int(row.cells.size()), row.clusters, wrapped);
            ++pushed;
            model.push_back({std::move(row), wrapped});
            if (int(model.size()) > modelLimit)
                model.pop_front();
        } else if (action < 85) {
            const bool had = !model.empty();
            // An empty store must answer false, and a filled one true along with the line.
            QCOMPARE(sb.popNewest(got), had);
            if (had) {
                QVERIFY(mismatch(model.back().row, got, model.back().wrapped).isEmpty());
                model.pop_back();
            }
        } else if (action < 95) {
            const bool wrapped = rng.bounded(2);
            // On an empty store this must change nothing, just as the model skips it.
            sb.setNewestWrapped(wrapped);
            if (!model.empty())
                model.back().wrapped = wrapped;
        } else if (action < 99) {
            // Picks between half the limit and one and a half times it: 75 to 225 for 150. The
            // max() keeps it at 1 or more, as a limit of 1 could otherwise give 0.
            modelLimit = std::max(1, limit / 2 + int(rng.bounded(limit + 1)));
            sb.setLimit(modelLimit);
            while (int(model.size()) > modelLimit)
                model.pop_front();
        } else {
            // The limit last set stays in force after a clear, and the count of pushed lines isn't
            // reset.
            sb.clear();
            model.clear();
        }
        check(step);
        // A failed check inside the lambda returns from the lambda alone, so the loop has to ask
        // for the failure and stop here.
        if (QTest::currentTestFailed())
            return;
    }
    // An index on either side of the valid range must leave a line of no columns, whatever `got`
    // held before.
    sb.line(-1, got);
    QCOMPARE(got.columns(), 0);
    sb.line(sb.size(), got);
    QCOMPARE(got.columns(), 0);
}

void TestTerminalScrollback::memoryFollowsWhatIsKept()
{
    TerminalScrollback sb(10000);
    // The baseline for an unused store; clear() has to come back to exactly this figure at the
    // end.
    const size_t empty = sb.memoryUsage();
    Row tiny = blankRow(100);
    tiny.cells[0] = cell('$');
    sb.push(tiny.cells.data(), 100, tiny.clusters, false);
    QVERIFY2(sb.memoryUsage() - empty <= 8 * 1024, qPrintable(QString::number(sb.memoryUsage())));

    // Long coloured lines, then short ones: the ring turns over and hands the old blocks back.
    QRandomGenerator rng(5);
    Row wide = blankRow(200);
    // A new colour on each cell, so no two neighbours share a pen and the row is costly to keep.
    for (int c = 0; c < 200; ++c)
        wide.cells[size_t(c)] = cell(char32_t('a' + c % 26), TerminalColor::indexed(uint8_t(c)));
    for (int i = 0; i < 10000; ++i)
        sb.push(wide.cells.data(), 200, wide.clusters, false);
    const size_t full = sb.memoryUsage();
    // Between 4 and 20 bytes per cell are accepted: more than 8,000,000 and less than 40,000,000
    // bytes for two million cells.
    QVERIFY2(full > 10000 * 200 * 4, qPrintable(QString::number(full)));
    QVERIFY2(full < 10000 * 200 * 20, qPrintable(QString::number(full)));
    // As many lines as the limit, so the last wide one is pushed out. What remains may cost about
    // 104 bytes a line.
    for (int i = 0; i < 10000; ++i)
        sb.push(tiny.cells.data(), 100, tiny.clusters, false);
    QVERIFY2(sb.memoryUsage() < 1024 * 1024, qPrintable(QString::number(sb.memoryUsage())));

    // Lines of random length turning over a full ring: no creeping growth.
    for (int i = 0; i < 10000; ++i) {
        const Row row = randomRow(rng, 100);
        sb.push(row.cells.data(), 100, row.clusters, false);
    }
    // Measured once random lines have replaced all the short ones. The 30000 that follow turn the
    // ring over three more times and may add 5 percent at most.
    const size_t turning = sb.memoryUsage();
    for (int i = 0; i < 30000; ++i) {
        const Row row = randomRow(rng, 100);
        sb.push(row.cells.data(), 100, row.clusters, false);
    }
    QVERIFY2(sb.memoryUsage() <= turning + turning / 20,
             qPrintable(QString("%1 after, %2 before").arg(sb.memoryUsage()).arg(turning)));

    // A smaller limit drops the oldest lines and their blocks; clearing keeps nothing.
    QVERIFY2(turning > 2 * 1024 * 1024, qPrintable(QString::number(turning)));
    sb.setLimit(100);
    QVERIFY2(sb.memoryUsage() < 300 * 1024, qPrintable(QString::number(sb.memoryUsage())));
    QCOMPARE(sb.size(), 100);
    sb.clear();
    QCOMPARE(sb.memoryUsage(), empty);
    QCOMPARE(sb.size(), 0);
}

// No application object is created, as nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestTerminalScrollback)
#include "tst_terminalscrollback.moc"
