// The terminal core: what lands in which cell, the scroll-back, the alternate screen, resize.

#include "TerminalScreen.h"

#include <QTest>

namespace {
// A screen that records what it writes back to the child.
struct Term
{
    TerminalScreen screen;
    QByteArray output;

    explicit Term(int cols = 20, int rows = 5, int scrollback = 10000)
        : screen(cols, rows, scrollback)
    {
        screen.onOutput = [this](const char *d, size_t n) { output.append(d, qsizetype(n)); };
    }
    void feed(const QByteArray &b) { screen.feed(b); }
    QString row(int r) const
    {
        return screen.text({r, 0}, {r, screen.columns() - 1});
    }
    QString at(int c, int r) const { return screen.characterAt(c, r).value_or(QString()); }
};
} // namespace

class TestTerminalScreen : public QObject
{
    Q_OBJECT
private slots:
    void textLandsInCells();
    void emptyCellsHaveNoCharacter();
    void colours_data();
    void colours();
    void attributes_data();
    void attributes();
    void attributesChangeWithinOneFeed_data();
    void attributesChangeWithinOneFeed();
    void wideCharacters();
    void combiningJoinsBase();
    void overwritingHalfAWideCharacter();
    void scrollIntoScrollback();
    void scrollbackKeepsColoursAndLimit();
    void eraseScrollback_data();
    void eraseScrollback();
    void scrollRegionDoesNotFeedScrollback();
    void insertDeleteCharacters();
    void repeatPrecedingCharacter_data();
    void repeatPrecedingCharacter();
    void alternateScreen();
    void resizeShrinkPushesRowsAndGrowPullsBack();
    void resizeNarrowerCutsWideCharacter();
    void resizeEndsScrollRegion();
    void softWrapJoinsLinesInText();
    void wordAndLineSelection();
    void damageTracksChangedRows();
    void invalidUtf8();
};

void TestTerminalScreen::textLandsInCells()
{
    Term t;
    t.feed("ab\r\ncd\x1b[3;5Hx");
    QCOMPARE(t.at(0, 0), QString("a"));
    QCOMPARE(t.at(1, 0), QString("b"));
    QCOMPARE(t.at(0, 1), QString("c"));
    QCOMPARE(t.at(4, 2), QString("x"));
    QCOMPARE(t.screen.cursor(), (TerminalPos{2, 5}));
    QVERIFY(!t.screen.characterAt(-1, 0));
    QVERIFY(!t.screen.characterAt(0, 5));
    QVERIFY(!t.screen.characterAt(20, 0));
}

void TestTerminalScreen::emptyCellsHaveNoCharacter()
{
    Term t;
    t.feed("a b");
    QCOMPARE(t.at(1, 0), QString(" ")); // a space the program wrote is a character
    QVERIFY(!t.screen.characterAt(3, 0));
    t.feed("\x1b[2K");
    QVERIFY(!t.screen.characterAt(0, 0));
}

void TestTerminalScreen::colours_data()
{
    QTest::addColumn<QByteArray>("sgr");
    QTest::addColumn<int>("fgKind");
    QTest::addColumn<int>("fg");   // index or 0xRRGGBB
    QTest::addColumn<int>("bgKind");
    QTest::addColumn<int>("bg");
    const int D = TerminalColor::Default, I = TerminalColor::Indexed, R = TerminalColor::Rgb;
    QTest::newRow("none") << QByteArray("") << D << 0 << D << 0;
    QTest::newRow("basic") << QByteArray("\x1b[31;42m") << I << 1 << I << 2;
    QTest::newRow("bright") << QByteArray("\x1b[91;104m") << I << 9 << I << 12;
    QTest::newRow("256") << QByteArray("\x1b[38;5;202;48;5;17m") << I << 202 << I << 17;
    QTest::newRow("truecolor") << QByteArray("\x1b[38;2;1;2;3;48;2;250;128;0m") << R << 0x010203 << R << 0xfa8000;
    QTest::newRow("colon truecolor") << QByteArray("\x1b[38:2:10:20:30m") << R << 0x0a141e << D << 0;
    QTest::newRow("reset to default") << QByteArray("\x1b[31;42m\x1b[39;49m") << D << 0 << D << 0;
    QTest::newRow("sgr 0") << QByteArray("\x1b[38;5;99m\x1b[0m") << D << 0 << D << 0;
}

void TestTerminalScreen::colours()
{
    QFETCH(QByteArray, sgr);
    Term t;
    t.feed(sgr + "X");
    const TerminalCell &c = t.screen.cell(0, 0);
    QFETCH(int, fgKind);
    QFETCH(int, fg);
    QFETCH(int, bgKind);
    QFETCH(int, bg);
    QCOMPARE(int(c.fg.kind), fgKind);
    QCOMPARE(int(c.bg.kind), bgKind);
    auto value = [](TerminalColor col) {
        return col.isIndexed() ? col.index() : col.isRgb() ? int(col.red << 16 | col.green << 8 | col.blue) : 0;
    };
    QCOMPARE(value(c.fg), fg);
    QCOMPARE(value(c.bg), bg);
}

void TestTerminalScreen::attributes_data()
{
    QTest::addColumn<QByteArray>("sgr");
    QTest::addColumn<int>("attrs");
    using namespace TerminalAttr;
    QTest::newRow("bold") << QByteArray("\x1b[1m") << int(Bold);
    QTest::newRow("dim") << QByteArray("\x1b[2m") << int(Dim);
    QTest::newRow("italic") << QByteArray("\x1b[3m") << int(Italic);
    QTest::newRow("underline") << QByteArray("\x1b[4m") << int(1 << UnderlineShift);
    QTest::newRow("double underline") << QByteArray("\x1b[21m") << int(2 << UnderlineShift);
    QTest::newRow("curly underline") << QByteArray("\x1b[4:3m") << int(3 << UnderlineShift);
    QTest::newRow("blink") << QByteArray("\x1b[5m") << int(Blink);
    QTest::newRow("inverse") << QByteArray("\x1b[7m") << int(Inverse);
    QTest::newRow("conceal") << QByteArray("\x1b[8m") << int(Conceal);
    QTest::newRow("strike") << QByteArray("\x1b[9m") << int(Strike);
    QTest::newRow("bold dim italic") << QByteArray("\x1b[1;2;3m") << int(Bold | Dim | Italic);
    QTest::newRow("22 ends bold and dim") << QByteArray("\x1b[1;2m\x1b[22m") << 0;
    QTest::newRow("0 ends everything") << QByteArray("\x1b[1;2;7;8;9m\x1b[m") << 0;
    QTest::newRow("colour 2 is not dim") << QByteArray("\x1b[38;2;2;2;2m\x1b[48;5;2m") << 0;
    QTest::newRow("dim split across feeds") << QByteArray("\x1b[") << int(Dim); // second half below
}

void TestTerminalScreen::attributes()
{
    QFETCH(QByteArray, sgr);
    QFETCH(int, attrs);
    Term t;
    t.feed(sgr);
    if (sgr == "\x1b[")
        t.feed("2m");
    t.feed("X");
    QCOMPARE(int(t.screen.cell(0, 0).attrs & TerminalAttr::StyleMask), attrs);
}

void TestTerminalScreen::attributesChangeWithinOneFeed_data()
{
    // Each character is written with the attributes in force at that point of the stream,
    // however many SGRs share one read.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("attrs"); // per column
    using namespace TerminalAttr;
    QTest::newRow("dim after bold")
        << QByteArray("a\x1b[1mb\x1b[0m \x1b[2mc") << QList<int>{0, Bold, 0, Dim};
    QTest::newRow("concealed after plain")
        << QByteArray("a\x1b[4mb\x1b[24m\x1b[8mc\x1b[28md") << QList<int>{0, 1 << UnderlineShift, Conceal, 0};
    QTest::newRow("dim ended then bold")
        << QByteArray("\x1b[2ma\x1b[22mb\x1b[1mc") << QList<int>{Dim, 0, Bold};
    QTest::newRow("dim kept across other SGRs")
        << QByteArray("\x1b[2ma\x1b[3mb\x1b[23mc") << QList<int>{Dim, Dim | Italic, Dim};
}

void TestTerminalScreen::attributesChangeWithinOneFeed()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, attrs);
    Term t;
    t.feed(stream);
    for (int col = 0; col < attrs.size(); ++col)
        QCOMPARE(int(t.screen.cell(col, 0).attrs & TerminalAttr::StyleMask), attrs.at(col));
}

void TestTerminalScreen::wideCharacters()
{
    Term t(10, 3);
    t.feed("a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c"); // a 中 b 😀 c
    QCOMPARE(t.at(0, 0), QString("a"));
    QCOMPARE(t.at(1, 0), QString::fromUtf8("\xe4\xb8\xad"));
    QCOMPARE(t.screen.cell(1, 0).width(), 2);
    QVERIFY(!t.screen.characterAt(2, 0));
    QCOMPARE(t.screen.cell(2, 0).width(), 0);
    QCOMPARE(t.at(3, 0), QString("b"));
    QCOMPARE(t.at(4, 0), QString::fromUtf8("\xf0\x9f\x98\x80"));
    QVERIFY(!t.screen.characterAt(5, 0));
    QCOMPARE(t.at(6, 0), QString("c"));
    QCOMPARE(t.row(0), QString::fromUtf8("a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c"));

    // A wide character that does not fit in the last column wraps whole.
    Term w(5, 3);
    w.feed("abcd\xe4\xb8\xad");
    QVERIFY(!w.screen.characterAt(4, 0));
    QCOMPARE(w.at(0, 1), QString::fromUtf8("\xe4\xb8\xad"));
}

void TestTerminalScreen::combiningJoinsBase()
{
    Term t;
    t.feed("e\xcc\x81x");
    QCOMPARE(t.at(0, 0), QString::fromUtf8("e\xcc\x81"));
    QCOMPARE(t.at(1, 0), QString("x"));
    // Split across feeds, and several marks on one base.
    Term s;
    s.feed("a");
    s.feed("\xcc\x81");
    s.feed("\xcc\xa3" "b");
    QCOMPARE(s.at(0, 0), QString::fromUtf8("a\xcc\x81\xcc\xa3"));
    QCOMPARE(s.at(1, 0), QString("b"));
    // Emoji with a variation selector stays one cell.
    Term v;
    v.feed("\xe2\x9d\xa4\xef\xb8\x8f!");
    QCOMPARE(v.at(0, 0), QString::fromUtf8("\xe2\x9d\xa4\xef\xb8\x8f"));
    // Kana with a sound mark written apart (as in file names from some systems), in the middle
    // of a line: one character two columns wide, and the text after it right behind.
    Term k;
    k.feed("ab\xe3\x81\x8b\xe3\x82\x99\xe3\x81\xaf\xe3\x82\x9a" "c");
    QCOMPARE(k.at(2, 0), QString::fromUtf8("\xe3\x81\x8b\xe3\x82\x99"));
    QCOMPARE(k.at(4, 0), QString::fromUtf8("\xe3\x81\xaf\xe3\x82\x9a"));
    QCOMPARE(k.at(6, 0), QString("c"));
    QCOMPARE(k.screen.cursor().column, 7);
}

void TestTerminalScreen::overwritingHalfAWideCharacter()
{
    Term t(10, 2);
    t.feed("\xe4\xb8\xad\xe6\x96\x87"); // 中文 in columns 0-3
    t.feed("\x1b[1;2Hx");               // over the right half of 中
    QVERIFY(!t.screen.characterAt(0, 0));
    QCOMPARE(t.screen.cell(0, 0).width(), 1);
    QCOMPARE(t.at(1, 0), QString("x"));
    QCOMPARE(t.at(2, 0), QString::fromUtf8("\xe6\x96\x87"));
    t.feed("\x1b[1;3Hy"); // over the left half of 文
    QCOMPARE(t.at(2, 0), QString("y"));
    QVERIFY(!t.screen.characterAt(3, 0));
    QCOMPARE(t.screen.cell(3, 0).width(), 1);
}

void TestTerminalScreen::scrollIntoScrollback()
{
    Term t(10, 3);
    for (int i = 1; i <= 7; ++i)
        t.feed(QByteArray("line") + QByteArray::number(i) + (i < 7 ? "\r\n" : ""));
    QCOMPARE(t.screen.scrollbackLines(), 4);
    QCOMPARE(t.screen.scrollbackPushed(), quint64(4));
    QCOMPARE(t.row(0), QString("line5"));
    QCOMPARE(t.row(2), QString("line7"));
    // Oldest first; -1 is the newest.
    QCOMPARE(t.screen.text({-4, 0}, {-4, 9}), QString("line1"));
    QCOMPARE(t.screen.text({-1, 0}, {-1, 9}), QString("line4"));
    QCOMPARE(t.screen.text({-4, 0}, {2, 9}), QString("line1\nline2\nline3\nline4\nline5\nline6\nline7"));
}

void TestTerminalScreen::scrollbackKeepsColoursAndLimit()
{
    Term t(12, 2, 3);
    t.feed("\x1b[31mred\x1b[0m \x1b[1;44mbold\x1b[0m \xe4\xb8\xad\r\n");
    t.feed("\x1b[48;5;5m\x1b[K\x1b[0m\r\n\r\n"); // a coloured blank line is kept, not trimmed away
    const TerminalLine l = t.screen.line(-1);
    QCOMPARE(l.columns(), 12);
    QCOMPARE(int(l.cells[0].bg.kind), int(TerminalColor::Indexed));
    QCOMPARE(l.cells[11].bg.index(), 5);
    const TerminalLine first = t.screen.line(-2);
    QCOMPARE(first.text(0), QString("r"));
    QCOMPARE(int(first.cells[0].fg.kind), int(TerminalColor::Indexed));
    QCOMPARE(first.cells[0].fg.index(), 1);
    QVERIFY(first.cells[4].bold());
    QCOMPARE(first.cells[4].bg.index(), 4);
    QVERIFY(!first.cells[8].bold());
    QCOMPARE(first.text(9), QString::fromUtf8("\xe4\xb8\xad"));
    QCOMPARE(first.cells[10].width(), 0);
    QCOMPARE(first.columns(), 11); // trailing blank cells are not stored

    for (int i = 0; i < 10; ++i)
        t.feed(QByteArray::number(i) + "\r\n");
    QCOMPARE(t.screen.scrollbackLines(), 3);
    QCOMPARE(t.screen.scrollbackPushed(), quint64(12));
    QCOMPARE(t.screen.text({-3, 0}, {-1, 9}), QString("6\n7\n8"));
}

void TestTerminalScreen::scrollRegionDoesNotFeedScrollback()
{
    Term t(10, 5);
    t.feed("top\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\r\nd\r\ne");
    QCOMPARE(t.screen.scrollbackLines(), 0);
    QCOMPARE(t.row(0), QString("top"));
    QCOMPARE(t.row(1), QString("c"));
    QCOMPARE(t.row(3), QString("e"));
    // Reverse index at the top margin scrolls the region down.
    t.feed("\x1b[2;1H\x1bM");
    QCOMPARE(t.row(1), QString());
    QCOMPARE(t.row(2), QString("c"));
    // Insert and delete lines.
    t.feed("\x1b[r\x1b[1;1H\x1b[2L");
    QCOMPARE(t.row(2), QString("top"));
    t.feed("\x1b[1M");
    QCOMPARE(t.row(1), QString("top"));
    QCOMPARE(t.screen.scrollbackLines(), 0);
}

void TestTerminalScreen::insertDeleteCharacters()
{
    Term t(10, 2);
    t.feed("abcdef\x1b[1;3H\x1b[2@");
    QCOMPARE(t.row(0), QString("ab  cdef"));
    t.feed("\x1b[3P");
    QCOMPARE(t.row(0), QString("abdef"));
    t.feed("\x1b[1;2H\x1b[2X");
    QCOMPARE(t.row(0), QString("a  ef"));
}

void TestTerminalScreen::repeatPrecedingCharacter_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("row0");
    QTest::addColumn<QString>("row1");
    QTest::newRow("three more") << QByteArray("x\x1b[3b") << QString("xxxx") << QString();
    QTest::newRow("default one") << QByteArray("ab\x1b[b") << QString("abb") << QString();
    QTest::newRow("wide") << QByteArray("\xe4\xb8\xad\x1b[2b") << QString::fromUtf8("\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad") << QString();
    QTest::newRow("combining") << QByteArray("e\xcc\x81\x1b[1b") << QString::fromUtf8("e\xcc\x81" "e\xcc\x81") << QString();
    QTest::newRow("wraps like text") << QByteArray("abcdefgh\x1b[4b") << QString("abcdefghhh") << QString("hh");
    // libvterm loops forever on REP with nothing printed before.
    QTest::newRow("nothing printed yet") << QByteArray("\x1b[5b") << QString() << QString();
    QTest::newRow("after a reset") << QByteArray("x\x1b" "c\x1b[5b") << QString() << QString();
    QTest::newRow("huge count stays bounded") << QByteArray("\x1b[3;1Hz\x1b[999999999b") << QString("zzzzzzzzzz") << QString("zzzzzzzzzz");
}

void TestTerminalScreen::repeatPrecedingCharacter()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, row0);
    QFETCH(QString, row1);
    for (int cut = 0; cut <= input.size(); ++cut) {
        Term t(10, 3);
        t.feed(input.left(cut));
        t.feed(input.mid(cut));
        QVERIFY2(t.row(0) == row0, qPrintable(QString("cut %1: %2").arg(cut).arg(t.row(0))));
        QCOMPARE(t.row(1), row1);
    }
}

void TestTerminalScreen::alternateScreen()
{
    Term t(10, 3);
    t.feed("shell$ ");
    t.feed("\x1b[?1049h");
    QVERIFY(t.screen.altScreen());
    QCOMPARE(t.row(0), QString());
    t.feed("\x1b[Hvim\r\n1\r\n2\r\n3\r\n4");
    QCOMPARE(t.screen.scrollbackLines(), 0); // the alternate screen has no scroll-back
    t.feed("\x1b[?1049l");
    QVERIFY(!t.screen.altScreen());
    QCOMPARE(t.row(0), QString("shell$"));
    QCOMPARE(t.screen.cursor(), (TerminalPos{0, 7}));
}

void TestTerminalScreen::resizeShrinkPushesRowsAndGrowPullsBack()
{
    Term t(10, 5);
    t.feed("1\r\n2\r\n3\r\n4\r\n5");
    t.screen.resize(10, 3);
    QCOMPARE(t.screen.rows(), 3);
    QCOMPARE(t.screen.scrollbackLines(), 2);
    QCOMPARE(t.row(0), QString("3"));
    QCOMPARE(t.row(2), QString("5"));
    QCOMPARE(t.screen.cursor(), (TerminalPos{2, 1}));
    t.screen.resize(10, 5);
    QCOMPARE(t.screen.scrollbackLines(), 0);
    QCOMPARE(t.row(0), QString("1"));
    QCOMPARE(t.row(4), QString("5"));
    QCOMPARE(t.screen.cursor(), (TerminalPos{4, 1}));

    // With the cursor near the top, blank rows below it go first and nothing is pushed.
    Term u(10, 5);
    u.feed("a\r\nb");
    u.screen.resize(10, 2);
    QCOMPARE(u.screen.scrollbackLines(), 0);
    QCOMPARE(u.row(0), QString("a"));
    QCOMPARE(u.row(1), QString("b"));
    // Writing after a resize lands where the cursor is.
    u.feed("c");
    QCOMPARE(u.row(1), QString("bc"));
}

void TestTerminalScreen::resizeNarrowerCutsWideCharacter()
{
    // The alternate screen is cut, not reflowed: a wide character cut in half goes whole.
    Term t(6, 2);
    t.feed("\x1b[?1049habcd\xe4\xb8\xad");
    t.screen.resize(5, 2);
    QCOMPARE(t.screen.columns(), 5);
    QVERIFY(!t.screen.characterAt(4, 0));
    QCOMPARE(t.screen.cell(4, 0).width(), 1);
    t.screen.resize(12, 2);
    QCOMPARE(t.row(0), QString("abcd"));
    t.feed("\x1b[1;12Hz");
    QCOMPARE(t.at(11, 0), QString("z"));
}

void TestTerminalScreen::resizeEndsScrollRegion()
{
    // A region below the new bottom must not survive the resize (libvterm would scroll a
    // negative number of rows with it).
    Term t(20, 24);
    t.feed("\x1b[5;15r\x1b[20;3H");
    t.screen.resize(20, 1);
    t.screen.resize(20, 22);
    t.feed("x\n\n\n");
    QCOMPARE(t.screen.cursor().column, 3);
    // The whole screen scrolls again, into the scroll-back.
    t.feed("\x1b[22;1H\r\nbottom\r\n");
    QVERIFY(t.screen.scrollbackLines() > 0);
    QCOMPARE(t.row(20), QString("bottom"));
    // The cursor stays where it was.
    Term c(20, 10);
    c.feed("\x1b[2;8r\x1b[6;4H");
    c.screen.resize(30, 10);
    QCOMPARE(c.screen.cursor(), (TerminalPos{5, 3}));
}

void TestTerminalScreen::softWrapJoinsLinesInText()
{
    Term t(5, 4);
    t.feed("hello world\r\nnext");
    QVERIFY(t.screen.isRowWrapped(0));
    QVERIFY(t.screen.isRowWrapped(1));
    QVERIFY(!t.screen.isRowWrapped(2));
    QCOMPARE(t.screen.text({0, 0}, {3, 4}), QString("hello world\nnext"));
    // A line that exactly fills the width and then gets CR LF is not wrapped.
    Term e(5, 3);
    e.feed("abcde\r\nf");
    QVERIFY(!e.screen.isRowWrapped(0));
    QCOMPARE(e.screen.text({0, 0}, {1, 4}), QString("abcde\nf"));
    // The wrap is remembered when the wrapped row scrolls into the scroll-back.
    Term s(5, 2);
    s.feed("x\r\nabcdefghijk");
    QCOMPARE(s.screen.scrollbackLines(), 2);
    QCOMPARE(s.screen.text({-1, 0}, {1, 4}), QString("abcdefghijk"));
    // A line feed after a full row is a real line end, on screen and into the scroll-back.
    Term lf(5, 3);
    lf.feed("abcde\nZ");
    QCOMPARE(lf.screen.text({0, 0}, {1, 4}), QString("abcde\n    Z"));
    Term lfs(5, 1);
    lfs.feed("abcde\nZ");
    QCOMPARE(lfs.screen.scrollbackLines(), 1);
    QCOMPARE(lfs.screen.text({-1, 0}, {0, 4}), QString("abcde\n    Z"));
}

void TestTerminalScreen::wordAndLineSelection()
{
    Term t(14, 3);
    t.feed("ls /usr/bin \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"); // 日本語 crosses the right edge
    auto [a, b] = t.screen.wordAt({0, 5});
    QCOMPARE(a, (TerminalPos{0, 3}));
    QCOMPARE(b, (TerminalPos{0, 10}));
    QCOMPARE(t.screen.text(a, b), QString("/usr/bin"));
    // A word that wraps onto the next row is taken whole.
    auto [c, d] = t.screen.wordAt({1, 0});
    QCOMPARE(c, (TerminalPos{0, 12}));
    QCOMPARE(t.screen.text(c, d), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    auto [l1, l2] = t.screen.lineAt(1);
    QCOMPARE(l1, (TerminalPos{0, 0}));
    QCOMPARE(t.screen.text(l1, l2), QString::fromUtf8("ls /usr/bin \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    // A blank selects nothing more than itself.
    auto [e, f] = t.screen.wordAt({2, 4});
    QCOMPARE(e, f);
    // Block selection.
    Term blk(10, 3);
    blk.feed("abcdef\r\n12345\r\nxy");
    QCOMPARE(blk.screen.blockText({0, 1}, {2, 3}), QString("bcd\n234\ny"));
}

void TestTerminalScreen::damageTracksChangedRows()
{
    Term t(10, 4);
    t.feed("x");
    t.screen.clearDamage();
    QVERIFY(!t.screen.hasDamage());
    t.feed("\x1b[3;1Hy");
    QVERIFY(t.screen.isRowDamaged(2));
    QVERIFY(!t.screen.isRowDamaged(1));
    QVERIFY(!t.screen.isRowDamaged(3));
    t.screen.clearDamage();
    t.feed("\x1b[4;1H\n"); // a scroll changes every row
    for (int r = 0; r < 4; ++r)
        QVERIFY(t.screen.isRowDamaged(r));
}

void TestTerminalScreen::invalidUtf8()
{
    Term t;
    t.feed("a\xff" "b\xc3" "c\xe4\xb8" "d\xed\xa0\x80" "e");
    // Every stray byte becomes at most a replacement character; the text after survives.
    const QString row = t.row(0);
    QVERIFY(row.startsWith('a'));
    QVERIFY(row.contains('b'));
    QVERIFY(row.contains('c'));
    QVERIFY(row.contains('d'));
    QVERIFY(row.endsWith('e'));
    for (QChar ch : row)
        QVERIFY(ch == QChar(0xfffd) || ch.isLetter());
    // A character cut by the end of a feed (as reads from a pty cut it) is completed by the
    // next one, wherever the cut falls; libvterm alone would show replacement characters.
    const QByteArray text("ab\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xf0\x9f\x98\x80" "e\xcc\x81z");
    const QString expected = QString::fromUtf8(text);
    for (int cut = 0; cut <= text.size(); ++cut) {
        for (int cut2 = cut; cut2 <= text.size(); ++cut2) {
            Term s;
            s.feed(text.left(cut));
            s.feed(text.mid(cut, cut2 - cut));
            s.feed(text.mid(cut2));
            QVERIFY2(s.row(0) == expected, qPrintable(QString("cuts %1 %2: %3").arg(cut).arg(cut2).arg(s.row(0))));
        }
    }
    Term one;
    for (char c : text)
        one.screen.feed(&c, 1);
    QCOMPARE(one.row(0), expected);
    // An unfinished character followed by something else is one replacement character.
    Term bad;
    bad.feed("x\xe4");
    bad.feed("y");
    QCOMPARE(bad.row(0), QString::fromUtf8("x\xef\xbf\xbdy"));
    // A byte valid UTF-8 never starts with (libvterm still takes it for a lead byte), cut off
    // by a read, loses nothing that follows it: the row is the same as from one read.
    for (const QByteArray &lead : {QByteArray("\xf5"), QByteArray("\xc0"), QByteArray("\xfd"), QByteArray("\xf8\x80"), QByteArray("\xc1")}) {
        Term whole;
        whole.feed("a" + lead + "2b");
        Term s;
        s.feed("a" + lead);
        s.feed("2b");
        QVERIFY(whole.row(0).contains('2'));
        QCOMPARE(s.row(0), whole.row(0));
        // Also when a long run of text follows in the same read.
        Term run;
        run.feed("a" + lead + "2" + QByteArray(30, 'b'));
        QVERIFY(run.row(0).contains("2bbb"));
    }
}

void TestTerminalScreen::eraseScrollback_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<bool>("byteByByte");
    QTest::addColumn<bool>("erases");
    QTest::newRow("ED 3") << QByteArray("\x1b[3J") << false << true;
    QTest::newRow("ED 3 cut between reads") << QByteArray("\x1b[3J") << true << true;
    QTest::newRow("clear's ED 2 then ED 3") << QByteArray("\x1b[H\x1b[2J\x1b[3J") << false << true;
    QTest::newRow("ED 2 alone keeps the history") << QByteArray("\x1b[2J") << false << false;
    QTest::newRow("private ED 3 is another sequence") << QByteArray("\x1b[?3J") << false << false;
}

void TestTerminalScreen::eraseScrollback()
{
    QFETCH(QByteArray, sequence);
    QFETCH(bool, byteByByte);
    QFETCH(bool, erases);
    Term t(20, 5);
    for (int i = 0; i < 30; ++i)
        t.feed("line " + QByteArray::number(i) + "\r\n");
    t.feed("last");
    QVERIFY(t.screen.scrollbackLines() > 0);
    if (byteByByte) {
        for (char c : sequence)
            t.screen.feed(&c, 1);
    } else {
        t.feed(sequence);
    }
    QCOMPARE(t.screen.scrollbackLines() == 0, erases);
    if (sequence == "\x1b[3J")
        QCOMPARE(t.row(4), QString("last")); // the live screen stays
}

QTEST_GUILESS_MAIN(TestTerminalScreen)
#include "tst_terminalscreen.moc"
