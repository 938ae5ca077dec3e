// A change of columns rewraps the text: on the screen and in the scroll-back, the cursor on its
// character, wide characters whole, the alternate screen only cut, and the same screen back
// after a round trip.

#include "TerminalScreen.h"
#include "screen_comparison.h"
#include "written_text.h"

#include <QFile>
#include <QRandomGenerator>
#include <cmath>
#include <QTest>

namespace {
using Sizes = QList<QPair<int, int>>;

QByteArray numbersOnOneLine()
{
    QByteArray out;
    for (int i = 1; i <= 70; ++i)
        out += QByteArray::number(i) + (i < 70 ? " " : "");
    return out;
}

QByteArray manyLines(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "line " + QByteArray::number(i) + ": " + QByteArray(i * 7 % 150, char('a' + i % 26)) + "\r\n";
    return out;
}

const QByteArray japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
                            "\xe3\x83\x88\xe3\x82\x92\xe6\x8a\x98\xe3\x82\x8a\xe8\xbf\x94\xe3\x81\x97\xe3\x81\xbe"
                            "\xe3\x81\x99\xe3\x80\x82"; // 日本語のテキストを折り返します。
const QByteArray emoji = "\xf0\x9f\x98\x80 ok \xf0\x9f\x8e\x89\xf0\x9f\x91\x8d caf\x65\xcc\x81 \xe2\x9d\xa4\xef\xb8\x8f ";

QString wholeText(const TerminalScreen &s)
{
    return s.text({-s.scrollbackLines(), 0}, {s.rows() - 1, s.columns() - 1});
}

QString rowText(const TerminalScreen &s, int row)
{
    return s.text({row, 0}, {row, s.columns() - 1});
}
} // namespace

class TestTerminalScreenReflow : public QObject
{
    Q_OBJECT
private slots:
    void sameAsWrittenAtTheNewWidth_data();
    void sameAsWrittenAtTheNewWidth();
    void longLineInTilesAndBack();
    void wideCharacterMovesWholeAndLeavesPadding();
    void roundTripGivesBackTheScreen_data();
    void roundTripGivesBackTheScreen();
    void cursorFollowsItsCharacter();
    void alternateScreenIsCutNotReflowed();
    void placesFollowTheirText();
    void randomResizesKeepTheText();
    void lazyHistoryReadsAsIfRewrappedAtOnce();
    void lazyHistoryThroughAStormAndOutput();
    void doubleWidthLineTurnsDirectTextOffOnlyWhileThere_data();
    void doubleWidthLineTurnsDirectTextOffOnlyWhileThere();
    void resizeInsideASequenceKeepsIt_data();
    void resizeInsideASequenceKeepsIt();
    void realColouredOutputResizedAtEveryRead();
};

void TestTerminalScreenReflow::sameAsWrittenAtTheNewWidth_data()
{
    // What a screen shows after its columns change is what it shows when the same output is
    // written at the new width: the model every reflow is checked against (cells, colours,
    // wrap flags, the cursor and the scroll-back).
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("widths"); // the first one is the width it is written at
    const QByteArray prompt = "\r\n$ ";
    const QByteArray path = "/home/user/projects/velmora/src/emulator/TerminalScreenResize.cpp";
    const QByteArray sgr = "\x1b[31mred \x1b[1;42mbold on green\x1b[0m plain \x1b[38;2;1;2;3mtrue\x1b[m ";
    QTest::newRow("numbers on one line") << numbersOnOneLine() + prompt << 10 << QList<int>{80, 29, 80, 13, 200, 80};
    QTest::newRow("a wrapped path") << path + prompt + path << 10 << QList<int>{80, 29, 30, 7, 80};
    QTest::newRow("Japanese, odd widths") << japanese.repeated(4) + prompt + japanese << 8 << QList<int>{80, 29, 17, 3, 4, 80};
    QTest::newRow("emoji and graphemes") << emoji.repeated(6) + prompt << 8 << QList<int>{80, 11, 12, 80};
    QTest::newRow("colours") << sgr.repeated(5) + prompt + sgr << 8 << QList<int>{80, 29, 33, 120, 80};
    QTest::newRow("scroll-back") << manyLines(60) + "$ " << 10 << QList<int>{80, 29, 100, 40, 80};
    QTest::newRow("lines exactly as wide as the screen")
        << (QByteArray(40, 'x') + "\r\n").repeated(12) + QByteArray(40, 'y') << 6 << QList<int>{40, 39, 41, 20, 40};
    QTest::newRow("ends at the right edge") << QByteArray(60, 'z') << 5 << QList<int>{20, 30, 60, 15, 20};
    QTest::newRow("wide character ends at the edge") << "abc" + japanese.left(9) << 5 << QList<int>{9, 5, 9, 4, 9};
    QTest::newRow("empty lines and trailing spaces") << "a   \r\n\r\n\r\nb" + QByteArray(50, ' ') + "c\r\n\r\n" << 9
                                                      << QList<int>{60, 10, 60};
    QTest::newRow("screen one row high") << manyLines(8) + numbersOnOneLine() << 1 << QList<int>{80, 29, 80};
    QTest::newRow("mixed, into the scroll-back") << (sgr + japanese + emoji + "\r\n").repeated(15) + path << 7
                                                << QList<int>{120, 50, 19, 77, 120};
}

void TestTerminalScreenReflow::sameAsWrittenAtTheNewWidth()
{
    QFETCH(QByteArray, output);
    QFETCH(int, rows);
    QFETCH(QList<int>, widths);
    TerminalScreen screen(widths.first(), rows);
    screen.feed(output);
    // The same with every scroll-back line left to be rewrapped when read.
    TerminalScreen lazy(widths.first(), rows);
    lazy.setReflowNearLines(0);
    lazy.feed(output);
    for (int i = 1; i < widths.size(); ++i) {
        screen.resize(widths[i], rows);
        lazy.resize(widths[i], rows);
        TerminalScreen written(widths[i], rows);
        written.feed(output);
        const std::string diff = firstScreenDifference(screen, written);
        QVERIFY2(diff.empty(), ("at " + std::to_string(widths[i]) + " columns: " + diff).c_str());
        const std::string lazyDiff = firstScreenDifference(lazy, written);
        QVERIFY2(lazyDiff.empty(), ("lazy, at " + std::to_string(widths[i]) + " columns: " + lazyDiff).c_str());
    }
}

void TestTerminalScreenReflow::longLineInTilesAndBack()
{
    // The case the issue was found with: a session alone, then in a tile about 29 columns wide.
    TerminalScreen s(80, 24);
    s.feed(numbersOnOneLine() + "\r\n$ ");
    const QString before = wholeText(s);
    s.resize(29, 11);
    QCOMPARE(rowText(s, 0), QString("1 2 3 4 5 6 7 8 9 10 11 12 13"));
    QCOMPARE(rowText(s, 1), QString(" 14 15 16 17 18 19 20 21 22 2"));
    QVERIFY(s.isRowWrapped(0));
    QCOMPARE(s.text({0, 0}, {6, 28}).left(20), QString("1 2 3 4 5 6 7 8 9 10"));
    QVERIFY(s.text({0, 0}, {7, 28}).contains(" 69 70\n$"));
    QCOMPARE(s.cursor(), (TerminalPos{7, 2}));
    s.resize(80, 24);
    QCOMPARE(wholeText(s), before);
    QCOMPARE(s.cursor(), (TerminalPos{3, 2}));
    // Typing goes on after the prompt.
    s.feed("ls");
    QCOMPARE(rowText(s, 3), QString("$ ls"));
}

void TestTerminalScreenReflow::wideCharacterMovesWholeAndLeavesPadding()
{
    // 日本語 at five columns: two characters fit, the third goes on to the next row and the
    // cell it leaves is padding, which is not a space in the text.
    TerminalScreen s(10, 3);
    s.feed("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
    s.resize(5, 3);
    QCOMPARE(rowText(s, 0), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"));
    QCOMPARE(s.cell(4, 0).ch, char32_t(0));
    QCOMPARE(s.cell(0, 1).width(), 2);
    QVERIFY(s.line(0).padded);
    QCOMPARE(s.text({0, 0}, {1, 4}), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    s.resize(10, 3);
    QCOMPARE(rowText(s, 0), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    QVERIFY(!s.isRowWrapped(0));

    // Padding left by the terminal itself, as the text was written, is not text either.
    TerminalScreen w(5, 3);
    w.feed("ab\xe6\x97\xa5\xe6\x9c\xac");
    QVERIFY(w.line(0).padded);
    QCOMPARE(w.text({0, 0}, {1, 4}), QString::fromUtf8("ab\xe6\x97\xa5\xe6\x9c\xac"));
    w.resize(6, 3);
    QCOMPARE(rowText(w, 0), QString::fromUtf8("ab\xe6\x97\xa5\xe6\x9c\xac"));
    // Written over, the last cell is text again.
    w.feed("\x1b[1;1Habcd\x1b[1;5Hx");
    QCOMPARE(rowText(w, 0), QString("abcdx"));
}

void TestTerminalScreenReflow::roundTripGivesBackTheScreen_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<Sizes>("sizes"); // the first one is the size it is written at

    const QByteArray coloured = "\x1b[1;38;5;202mbuild\x1b[0m \x1b[42m ok \x1b[0m " + japanese + " " + emoji;
    const QByteArray promptLine = "\x1b[32muser@host\x1b[0m:\x1b[34m~/src\x1b[0m$ ";
    const Sizes singleTilesSingle{{100, 30}, {29, 9}, {100, 30}};
    const Sizes fontBiggerSmaller{{100, 30}, {80, 24}, {66, 20}, {100, 30}};
    const Sizes storm{{100, 30}, {99, 30}, {97, 29}, {60, 22}, {31, 12}, {5, 3}, {44, 17}, {150, 40}, {100, 30}};
    const QByteArray fewLines = coloured + "\r\n" + numbersOnOneLine() + "\r\n" + promptLine;
    const QByteArray history = manyLines(80) + coloured.repeated(3) + "\r\n" + promptLine;
    // Cleared with ED 2 (the history above stays out of sight).
    const QByteArray cleared = history + "\x1b[H\x1b[2J" + numbersOnOneLine() + "\r\n" + promptLine;
    // A program on the normal screen that drew a frame and then erased its lower part.
    const QByteArray frame = history + "\r\n" + (coloured + "\r\n").repeated(6) + "\x1b[4A\r\x1b[J" + promptLine;
    // The cursor in the middle of the text, and past its end.
    const QByteArray editing = history + numbersOnOneLine() + "\x1b[3D";
    const QByteArray beyond = fewLines + "\x1b[6;90H";
    for (const auto &[name, sizes] : {std::pair{"single, tiles, single", singleTilesSingle},
                                      std::pair{"font bigger and smaller", fontBiggerSmaller},
                                      std::pair{"resize storm", storm}}) {
        QTest::newRow((std::string(name) + ": a few lines").c_str()) << fewLines << sizes;
        QTest::newRow((std::string(name) + ": history").c_str()) << history << sizes;
        QTest::newRow((std::string(name) + ": cleared screen").c_str()) << cleared << sizes;
        QTest::newRow((std::string(name) + ": frame erased below").c_str()) << frame << sizes;
        QTest::newRow((std::string(name) + ": cursor inside a line").c_str()) << editing << sizes;
        QTest::newRow((std::string(name) + ": cursor past the text").c_str()) << beyond << sizes;
    }
}

void TestTerminalScreenReflow::roundTripGivesBackTheScreen()
{
    QFETCH(QByteArray, output);
    QFETCH(Sizes, sizes);
    TerminalScreen screen(sizes.first().first, sizes.first().second);
    TerminalScreen untouched(sizes.first().first, sizes.first().second);
    screen.feed(output);
    untouched.feed(output);
    const WrittenText text = readWrittenText(screen);
    for (const auto &[columns, rows] : sizes.mid(1)) {
        screen.resize(columns, rows);
        // In between, the text is all still there, in order, and the cursor on its place.
        const WrittenText now = readWrittenText(screen);
        const std::string diff = writtenTextDifference(text, now);
        QVERIFY2(diff.empty(), (std::to_string(columns) + " x " + std::to_string(rows) + ": " + diff).c_str());
        QCOMPARE(now.cursorLine, text.cursorLine);
        QCOMPARE(now.cursorCells, text.cursorCells);
    }
    const std::string diff = firstScreenDifference(screen, untouched);
    QVERIFY2(diff.empty(), diff.c_str());
}

void TestTerminalScreenReflow::cursorFollowsItsCharacter()
{
    // Lines that no longer fit above the cursor go into the scroll-back and come back.
    TerminalScreen s(40, 5);
    s.feed("one\r\ntwo\r\n" + QByteArray(100, 'x') + "\r\n$ ");
    QCOMPARE(s.cursor(), (TerminalPos{4, 2}));
    QCOMPARE(s.scrollbackLines(), 1);
    s.resize(20, 5);
    QCOMPARE(s.cursor(), (TerminalPos{4, 2}));
    QCOMPARE(s.scrollbackLines(), 3);
    QCOMPARE(rowText(s, 4), QString("$"));
    s.resize(40, 5);
    QCOMPARE(s.scrollbackLines(), 1);
    QCOMPARE(rowText(s, 0), QString("two"));

    // A cursor past the right edge (its wrap still to come) stays after its character.
    TerminalScreen e(10, 3);
    e.feed("0123456789");
    e.resize(15, 3);
    QCOMPARE(e.cursor(), (TerminalPos{0, 10}));
    e.feed("a");
    QCOMPARE(rowText(e, 0), QString("0123456789a"));
    TerminalScreen f(10, 3);
    f.feed("0123456789");
    f.resize(5, 3);
    QCOMPARE(f.cursor(), (TerminalPos{1, 4}));
    f.feed("a");
    QCOMPARE(rowText(f, 1), QString("56789"));
    QCOMPARE(rowText(f, 2), QString("a"));
    QVERIFY(f.isRowWrapped(1));

    // Rows only: nothing is rewrapped.
    TerminalScreen r(10, 4);
    r.feed("0123456789abc\r\n$ ");
    r.resize(10, 2);
    QVERIFY(r.isRowWrapped(-1) || r.line(-1).wrapped);
    QCOMPARE(r.cursor(), (TerminalPos{1, 2}));
    r.resize(10, 4);
    QCOMPARE(rowText(r, 0), QString("0123456789"));
    QCOMPARE(r.cursor(), (TerminalPos{2, 2}));
}

void TestTerminalScreenReflow::alternateScreenIsCutNotReflowed()
{
    const QByteArray shell = numbersOnOneLine() + "\r\n$ vim";
    TerminalScreen s(80, 6);
    s.feed(shell);
    s.feed("\x1b[?1049h\x1b[H" + QByteArray(80, 'A') + "\x1b[2;1H" + QByteArray(80, 'B'));
    s.resize(30, 6);
    // The program's screen is cut to the new width and waits for it to draw again.
    QCOMPARE(rowText(s, 0), QString(30, 'A'));
    QCOMPARE(rowText(s, 1), QString(30, 'B'));
    QVERIFY(!s.isRowWrapped(0));
    // Back on the normal screen, its text was reflowed, with the cursor after "$ vim".
    s.feed("\x1b[?1049l");
    TerminalScreen written(30, 6);
    written.feed(shell);
    const std::string diff = firstScreenDifference(s, written);
    QVERIFY2(diff.empty(), diff.c_str());
    s.feed("\r\n$ ");
    QCOMPARE(rowText(s, s.cursor().line), QString("$"));
}

void TestTerminalScreenReflow::placesFollowTheirText()
{
    TerminalScreen s(40, 6, 60);
    s.feed(manyLines(40) + numbersOnOneLine() + "\r\n$ ");
    auto charAt = [&s](TerminalPos p) { return s.line(p.line).text(p.column); };
    // A character deep in the scroll-back, one on the screen, and the start of a line.
    std::vector<TerminalPos> places{{-20, 7}, {2, 15}, {-5, 0}};
    std::vector<QString> chars;
    for (const TerminalPos &p : places)
        chars.push_back(charAt(p));
    for (int width : {17, 63, 23, 40}) {
        s.resize(width, 6, places);
        for (size_t i = 0; i < places.size(); ++i)
            QCOMPARE(charAt(places[i]), chars[i]);
    }
    // A place whose line is dropped at the history limit ends up above the first line.
    std::vector<TerminalPos> oldest{{-s.scrollbackLines(), 0}};
    s.resize(5, 6, oldest);
    QVERIFY(oldest[0].line < -s.scrollbackLines());
}

void TestTerminalScreenReflow::randomResizesKeepTheText()
{
    // The fuzz mode in small: text, colours and line ends in random pieces with random
    // resizes between them. No text is lost or invented: everything written is still there in
    // order, with its pen, and a resize changes nothing of it.
    struct Piece
    {
        const char *bytes;
        int graphemes; // each byte one grapheme, or the whole piece one
    };
    static const Piece pieces[] = {{"a", 1}, {"word ", 5}, {"  ", 2}, {"Z", 1}, {"\xe6\x97\xa5", 0},
                                   {"\xe3\x81\x82", 0}, {"\xf0\x9f\x98\x80", 0}, {"e\xcc\x81", 0},
                                   {"\xe2\x9d\xa4\xef\xb8\x8f", 0}, {"\xef\xbc\xa1", 0}, {"-", 1}, {"0123456789", 10}};
    struct Pen
    {
        const char *sgr;
        WrittenCell pen; // what it sets (fg, bg, style); SGR 0 sets everything back
    };
    const Pen pens[] = {{"\x1b[0m", {}},
                        {"\x1b[31m", {QString(), 1, TerminalColor::indexed(1).packed(), 0, 0}},
                        {"\x1b[1m", {QString(), 1, 0, 0, TerminalAttr::Bold}},
                        {"\x1b[4m", {QString(), 1, 0, 0, 1 << TerminalAttr::UnderlineShift}},
                        {"\x1b[7m", {QString(), 1, 0, 0, TerminalAttr::Inverse}},
                        {"\x1b[44m", {QString(), 1, 0, TerminalColor::indexed(4).packed(), 0}},
                        {"\x1b[38;5;99m", {QString(), 1, TerminalColor::indexed(99).packed(), 0, 0}}};
    for (quint32 seed = 1; seed <= 12; ++seed) {
        QRandomGenerator rng(seed);
        TerminalScreen s(int(3 + rng.bounded(100)), int(1 + rng.bounded(30)), 100000);
        WrittenText model;
        model.lines.emplace_back();
        WrittenCell pen;
        auto where = [seed](int step) { return "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": "; };
        for (int step = 0; step < 400; ++step) {
            const quint32 op = rng.bounded(100);
            if (op < 8) {
                const WrittenText before = readWrittenText(s);
                s.resize(int(3 + rng.bounded(120)), int(1 + rng.bounded(40)));
                const WrittenText after = readWrittenText(s);
                const std::string diff = writtenTextDifference(before, after);
                QVERIFY2(diff.empty(), (where(step) + diff).c_str());
                QVERIFY2(after.cursorAtEnd(), where(step).c_str());
            } else if (op < 18) {
                const Pen &p = pens[rng.bounded(int(std::size(pens)))];
                s.feed(p.sgr);
                if (p.pen == WrittenCell{})
                    pen = {};
                pen.fg = p.pen.fg ? p.pen.fg : pen.fg;
                pen.bg = p.pen.bg ? p.pen.bg : pen.bg;
                pen.style |= p.pen.style;
            } else if (op < 26) {
                s.feed("\r\n");
                model.lines.emplace_back();
            } else {
                for (int n = int(1 + rng.bounded(30)); n > 0; --n) {
                    const Piece &piece = pieces[rng.bounded(int(std::size(pieces)))];
                    s.feed(piece.bytes);
                    const QString text = QString::fromUtf8(piece.bytes);
                    for (int g = 0; g < std::max(1, piece.graphemes); ++g) {
                        WrittenCell cell = pen;
                        cell.text = piece.graphemes ? text.mid(g, 1) : text;
                        model.lines.back().push_back(cell);
                    }
                }
            }
        }
        // Widths are the terminal's to say; the model only knows what was written.
        const std::string diff = writtenTextDifference(readWrittenText(s), model, false);
        QVERIFY2(diff.empty(), ("seed " + std::to_string(seed) + ": " + diff).c_str());
    }
}

namespace {
// Everything a reader can ask of the history agrees between two screens: each line's cells up
// to the end of its text (text, colours, attributes), wrap and padding, the cursor, the copied
// text, and the counts a view keeps its place by. Blank cells after the text may differ: a
// line filled with a background colour keeps as much of it as the last cut left, and a line
// cut once to a narrow width and widened again keeps less than one cut only at the end.
std::string historyDifference(const TerminalScreen &a, const TerminalScreen &b)
{
    if (a.columns() != b.columns() || a.rows() != b.rows())
        return "size";
    if (!(a.cursor() == b.cursor()))
        return "cursor";
    if (a.scrollbackLines() != b.scrollbackLines())
        return "scroll-back length " + std::to_string(a.scrollbackLines()) + " against " + std::to_string(b.scrollbackLines());
    if (a.scrollbackPushed() != b.scrollbackPushed())
        return "lines pushed " + std::to_string(a.scrollbackPushed()) + " against " + std::to_string(b.scrollbackPushed());
    auto textEnd = [](const TerminalLine &l) {
        int n = l.columns();
        while (n > 0 && l.cells[size_t(n - 1)].ch == 0 && !l.cells[size_t(n - 1)].isWideTail())
            --n;
        return n;
    };
    TerminalLine x, y;
    for (int l = -a.scrollbackLines(); l < a.rows(); ++l) {
        a.line(l, x);
        b.line(l, y);
        const std::string at = "line " + std::to_string(l);
        if (x.wrapped != y.wrapped || x.padded != y.padded)
            return at + ": wrap or padding";
        const int n = textEnd(x);
        if (n != textEnd(y))
            return at + ": length of text " + std::to_string(n) + " against " + std::to_string(textEnd(y));
        for (int c = 0; c < n; ++c) {
            const TerminalCell &p = x.cells[size_t(c)];
            const TerminalCell &q = y.cells[size_t(c)];
            if (x.text(c) != y.text(c) || p.attrs != q.attrs || !(p.fg == q.fg) || !(p.bg == q.bg))
                return at + ": cell " + std::to_string(c);
        }
    }
    if (wholeText(a) != wholeText(b))
        return "copied text";
    return {};
}
} // namespace

void TestTerminalScreenReflow::lazyHistoryReadsAsIfRewrappedAtOnce()
{
    // A screen that leaves its older scroll-back to be rewrapped when read, against its twin
    // that rewraps everything at once, fed the same at random: text, wide characters, pens,
    // line ends, resizes of columns and rows one after another (a second before anything read
    // the first), places followed through them, full-screen programs, the history erased, and
    // the oldest lines dropping at the limit while lazy ones are still there.
    static const char *const pieces[] = {"a", "word ", "  ", "\xe6\x97\xa5", "\xe3\x81\x82\xe3\x81\x84", "\xf0\x9f\x98\x80",
                                         "e\xcc\x81", "\x1b[31m", "\x1b[44m", "\x1b[0m", "0123456789",
                                         "\xef\xbc\xa1\xef\xbc\xa2", "-"};
    for (quint32 seed = 1; seed <= 24; ++seed) {
        QRandomGenerator rng(seed);
        const int limits[] = {40, 150, 100000};
        const int limit = limits[rng.bounded(3)];
        const int columns = int(3 + rng.bounded(90));
        const int rows = int(1 + rng.bounded(20));
        TerminalScreen eager(columns, rows, limit);
        TerminalScreen lazy(columns, rows, limit);
        eager.setReflowNearLines(1 << 30);
        lazy.setReflowNearLines(int(rng.bounded(4)));
        auto where = [seed](int step) { return "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": "; };
        auto both = [&](const QByteArray &bytes) {
            eager.feed(bytes);
            lazy.feed(bytes);
        };
        for (int step = 0; step < 500; ++step) {
            const quint32 op = rng.bounded(100);
            if (op < 12) {
                const int newColumns = rng.bounded(4) == 0 ? eager.columns() : int(3 + rng.bounded(110));
                const int newRows = rng.bounded(3) == 0 ? int(1 + rng.bounded(30)) : eager.rows();
                // Places anywhere in the history and on the screen.
                std::vector<TerminalPos> eagerPlaces, lazyPlaces;
                for (int k = 0; k < 4; ++k) {
                    const int line = -int(rng.bounded(quint32(eager.scrollbackLines() + 1))) + int(rng.bounded(quint32(eager.rows())));
                    eagerPlaces.push_back({line, int(rng.bounded(quint32(eager.columns())))});
                }
                lazyPlaces = eagerPlaces;
                eager.resize(newColumns, newRows, eagerPlaces);
                lazy.resize(newColumns, newRows, lazyPlaces);
                for (size_t k = 0; k < eagerPlaces.size(); ++k) {
                    const bool dropped = eagerPlaces[k].line < -eager.scrollbackLines();
                    QVERIFY2(dropped == (lazyPlaces[k].line < -lazy.scrollbackLines()), where(step).c_str());
                    if (!dropped)
                        QVERIFY2(eagerPlaces[k] == lazyPlaces[k], (where(step) + "place " + std::to_string(k)).c_str());
                }
            } else if (op < 20) {
                both("\r\n");
            } else if (op < 23) {
                // A burst of output, enough to scroll lines off and reach the limit.
                QByteArray burst;
                for (int n = int(rng.bounded(60)); n > 0; --n)
                    burst += QByteArray(int(rng.bounded(2 * quint32(eager.columns()) + 5)), char('a' + n % 26)) + "\r\n";
                both(burst);
            } else if (op < 25) {
                both("\x1b[?1049h\x1b[H\x1b[2Jfull screen\x1b[5;3Hprogram");
                if (rng.bounded(2))
                    eager.resize(int(3 + rng.bounded(110)), eager.rows()), lazy.resize(eager.columns(), eager.rows());
                both("\x1b[?1049l");
            } else if (op < 26) {
                both("\x1b[3J");
            } else {
                QByteArray text;
                for (int n = int(1 + rng.bounded(12)); n > 0; --n)
                    text += pieces[rng.bounded(int(std::size(pieces)))];
                both(text);
            }
            if (op < 12 || step % 25 == 0) {
                const std::string diff = historyDifference(lazy, eager);
                QVERIFY2(diff.empty(), (where(step) + diff).c_str());
            }
        }
        const std::string diff = historyDifference(lazy, eager);
        QVERIFY2(diff.empty(), ("seed " + std::to_string(seed) + ": " + diff).c_str());
    }
}

void TestTerminalScreenReflow::lazyHistoryThroughAStormAndOutput()
{
    // The storm in small, with the default number of lines rewrapped at once: a long
    // history dragged through many widths with output between the resizes, the oldest lines
    // dropping at the limit, then read at the end as if it had been written at the last width.
    QByteArray history;
    for (int i = 0; i < 3000; ++i)
        history += "line " + QByteArray::number(i) + " " + QByteArray(i * 13 % 230, char('a' + i % 26))
            + (i % 9 == 0 ? japanese : QByteArray()) + "\r\n";
    TerminalScreen s(200, 30, 2000);
    s.feed(history);
    TerminalScreen eager(200, 30, 2000);
    eager.setReflowNearLines(1 << 30);
    eager.feed(history);
    for (int step = 0; step < 60; ++step) {
        const int columns = 140 + int(60 * std::cos(step * 0.3));
        s.resize(columns, 30);
        eager.resize(columns, 30);
        if (step % 7 == 3) {
            const QByteArray more = "output " + QByteArray::number(step) + " " + QByteArray(300, 'o') + "\r\n";
            s.feed(more.repeated(40));
            eager.feed(more.repeated(40));
        }
    }
    const std::string diff = historyDifference(s, eager);
    QVERIFY2(diff.empty(), diff.c_str());
}

void TestTerminalScreenReflow::doubleWidthLineTurnsDirectTextOffOnlyWhileThere_data()
{
    QTest::addColumn<QByteArray>("gone"); // what takes the double-width line away
    QTest::newRow("scrolled out") << QByteArray("\r\n").repeated(12);
    QTest::newRow("erased") << QByteArray("\x1b[H\x1b[2J");
    QTest::newRow("made single-width") << QByteArray("\x1b[H\x1b#5");
    QTest::newRow("full reset") << QByteArray("\x1b" "c");
}

void TestTerminalScreenReflow::doubleWidthLineTurnsDirectTextOffOnlyWhileThere()
{
    QFETCH(QByteArray, gone);
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog").repeated(2);
    TerminalScreen s(80, 10);
    TerminalScreen reference(80, 10);
    reference.setDirectText(false);
    auto feed = [&](const QByteArray &b) {
        s.feed(b);
        reference.feed(b);
    };
    feed("\x1b#6" + text.left(30) + "\r\n");
    // Other rows take the direct path even while the double-width line is there.
    quint64 before = s.directTextCells();
    feed(text + "\r\n");
    QVERIFY(s.directTextCells() > before);
    // On the double-width line itself libvterm prints, and both screens agree.
    feed("\x1b[1;1H" + text.left(30));
    std::string diff = firstScreenDifference(s, reference);
    QVERIFY2(diff.empty(), diff.c_str());
    feed(gone);
    before = s.directTextCells();
    feed("\x1b[1;1H" + text);
    QVERIFY(s.directTextCells() > before);
    diff = firstScreenDifference(s, reference);
    QVERIFY2(diff.empty(), diff.c_str());
}

void TestTerminalScreenReflow::resizeInsideASequenceKeepsIt_data()
{
    // A read from the pty may end anywhere in a sequence, and the window may be resized right
    // then: the sequence still does what it says, as if the resize had come before it.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QByteArray>("after");
    const QByteArray scrolled = manyLines(14); // the line batch is on after a scroll
    QTest::newRow("256-colour SGR") << QByteArray("plain ") << QByteArray("\x1b[1;38;5;196m") << QByteArray("red\x1b[0m tail");
    QTest::newRow("truecolour SGR after scrolling")
        << scrolled << QByteArray("\x1b[48;2;10;20;30m") << QByteArray("shaded\x1b[0m\r\nnext line\r\n");
    QTest::newRow("SGR after scrolling") << scrolled << QByteArray("\x1b[38;5;4m") << (QByteArray("blue text") + "\x1b[0m\r\n").repeated(3);
    QTest::newRow("cursor position") << QByteArray("abc") << QByteArray("\x1b[3;7H") << QByteArray("X");
    QTest::newRow("erase in line") << QByteArray("abcdefgh\x1b[1;3H") << QByteArray("\x1b[0K") << QByteArray("Y");
    QTest::newRow("character set") << QByteArray("a") << QByteArray("\x1b(0") << QByteArray("qqqx\x1b(B");
    QTest::newRow("saved cursor") << QByteArray("ab") << QByteArray("\x1b" "7") << QByteArray("cd\x1b" "8Z");
    QTest::newRow("bracketed paste mode") << QByteArray("a") << QByteArray("\x1b[?2004h") << QByteArray("b");
    QTest::newRow("cursor report") << QByteArray("abc\r\nde") << QByteArray("\x1b[6n") << QByteArray("f");
}

void TestTerminalScreenReflow::resizeInsideASequenceKeepsIt()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, sequence);
    QFETCH(QByteArray, after);
    const Sizes sizes{{45, 10}, {60, 7}, {75, 12}};
    for (const bool direct : {true, false}) {
        for (const auto &[columns, rows] : sizes) {
            for (qsizetype cut = 1; cut < sequence.size(); ++cut) {
                TerminalScreen resizedInside(60, 10);
                TerminalScreen resizedFirst(60, 10);
                QByteArray insideReplies, firstReplies;
                resizedInside.onOutput = [&](const char *data, size_t size) { insideReplies.append(data, qsizetype(size)); };
                resizedFirst.onOutput = [&](const char *data, size_t size) { firstReplies.append(data, qsizetype(size)); };
                resizedInside.setDirectText(direct);
                resizedFirst.setDirectText(direct);
                resizedInside.feed(before + sequence.left(cut));
                resizedInside.resize(columns, rows);
                resizedInside.feed(sequence.mid(cut) + after);
                resizedFirst.feed(before);
                resizedFirst.resize(columns, rows);
                resizedFirst.feed(sequence + after);
                const std::string where = std::string(direct ? "direct" : "libvterm") + ", " + std::to_string(columns) + "x"
                    + std::to_string(rows) + ", cut after " + std::to_string(cut) + ": ";
                const std::string diff = firstScreenDifference(resizedInside, resizedFirst);
                QVERIFY2(diff.empty(), (where + diff).c_str());
                QVERIFY2(insideReplies == firstReplies, (where + insideReplies.toStdString() + " against " + firstReplies.toStdString()).c_str());
                QCOMPARE(resizedInside.bracketedPaste(), resizedFirst.bracketedPaste());
            }
        }
    }
}

void TestTerminalScreenReflow::realColouredOutputResizedAtEveryRead()
{
    // git's coloured graph log, read in small pieces with the window going to a tile's width
    // and back after every read: the same screen as the output read at once.
    QFile file(QStringLiteral(VELMORA_EMULATOR_RECORDINGS "/git-log-graph.typescript"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray recording = file.readAll();
    TerminalScreen whole(100, 30);
    whole.feed(recording);
    for (const qsizetype piece : {3, 7, 64}) {
        TerminalScreen resized(100, 30);
        for (qsizetype at = 0; at < recording.size(); at += piece) {
            resized.feed(recording.mid(at, piece));
            resized.resize(61, 30);
            resized.resize(100, 30);
        }
        const std::string diff = firstScreenDifference(resized, whole);
        QVERIFY2(diff.empty(), (std::to_string(piece) + "-byte reads: " + diff).c_str());
    }
}

QTEST_GUILESS_MAIN(TestTerminalScreenReflow)
#include "tst_terminalscreen_reflow.moc"
