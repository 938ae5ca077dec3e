// Escape sequences where the state machine underneath goes wrong on its own: each row is the
// bytes, what the screen must show (text, cursor, one cell's colours and attributes) and what
// goes back to the child. Every row is fed whole and one byte at a time, with the direct text
// path on and off.

#include "TerminalScreen.h"

#include <QTest>

namespace {
struct Expected
{
    QStringList rows;
    int cursorRow = 0;
    int cursorColumn = 0;
    int column = 0; // the cell checked
    int row = 0;
    QString text;
    TerminalColor fg;
    TerminalColor bg;
    int attrs = 0;
    QByteArray reply;
    bool alt = false;
};

TerminalColor idx(int i)
{
    return TerminalColor::indexed(uint8_t(i));
}

TerminalColor rgb(int r, int g, int b)
{
    return TerminalColor::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
}

QString describe(TerminalColor c)
{
    return c.isDefault() ? QStringLiteral("default")
        : c.isIndexed()  ? QStringLiteral("index %1").arg(c.index())
                         : QStringLiteral("rgb(%1,%2,%3)").arg(c.red).arg(c.green).arg(c.blue);
}

const QByteArray x18(18, 'x');
const QByteArray x19(19, 'x');
const QString wide = QStringLiteral("中");
} // namespace

Q_DECLARE_METATYPE(Expected)

class TestEscapes : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
};

void TestEscapes::sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expected>("expected");
    using namespace TerminalAttr;
    const int curly = 3 << UnderlineShift;
    auto cellA = [](TerminalColor fg, TerminalColor bg, int attrs) {
        Expected e;
        e.rows = {"A"};
        e.cursorColumn = 1;
        e.text = "A";
        e.fg = fg;
        e.bg = bg;
        e.attrs = attrs;
        return e;
    };
    const TerminalColor none;

    // Underline colour (58) sets nothing else: not blink, bold, italic or a reset.
    QTest::newRow("58 indexed") << QByteArray("\x1b[58;5;196mA") << cellA(none, none, 0);
    QTest::newRow("58 rgb") << QByteArray("\x1b[58;2;1;2;3mA") << cellA(none, none, 0);
    QTest::newRow("58 keeps the colour") << QByteArray("\x1b[31m\x1b[58;2;255;0;0mA") << cellA(idx(1), none, 0);
    QTest::newRow("58 keeps curly underline") << QByteArray("\x1b[4:3m\x1b[58;2;255;0;0mA") << cellA(none, none, curly);
    QTest::newRow("58 among others") << QByteArray("\x1b[1;58;5;9;3mA") << cellA(none, none, Bold | Italic);
    QTest::newRow("58 colon form") << QByteArray("\x1b[4m\x1b[58:2::255:0:0mA") << cellA(none, none, 1 << UnderlineShift);
    QTest::newRow("58 alone") << QByteArray("\x1b[1m\x1b[58mA") << cellA(none, none, Bold);
    QTest::newRow("58 and faint") << QByteArray("\x1b[58;5;2;2mA") << cellA(none, none, Dim);

    // The colon form's colour space, and values out of range.
    QTest::newRow("38 colour space") << QByteArray("\x1b[38:2::1:2:3mA") << cellA(rgb(1, 2, 3), none, 0);
    QTest::newRow("48 colour space") << QByteArray("\x1b[48:2::1:2:3mA") << cellA(none, rgb(1, 2, 3), 0);
    QTest::newRow("38 colour space given") << QByteArray("\x1b[38:2:0:1:2:3mA") << cellA(rgb(1, 2, 3), none, 0);
    QTest::newRow("38 colon without space") << QByteArray("\x1b[38:2:4:5:6mA") << cellA(rgb(4, 5, 6), none, 0);
    QTest::newRow("index above 255") << QByteArray("\x1b[31m\x1b[38;5;300mA") << cellA(idx(1), none, 0);
    QTest::newRow("red above 255") << QByteArray("\x1b[32m\x1b[38;2;300;1;1mA") << cellA(idx(2), none, 0);
    QTest::newRow("out of range, then bold") << QByteArray("\x1b[38;5;300;1mA") << cellA(none, none, Bold);
    QTest::newRow("colon index above 255") << QByteArray("\x1b[44m\x1b[48:5:999mA") << cellA(none, idx(4), 0);
    QTest::newRow("empty component is 0") << QByteArray("\x1b[38;2;;1;2mA") << cellA(rgb(0, 1, 2), none, 0);
    QTest::newRow("colours in range stay") << QByteArray("\x1b[38;5;255;48;2;255;254;253mA")
                                           << cellA(idx(255), rgb(255, 254, 253), 0);

    // A wide character in the last two columns leaves the cursor on the last column.
    {
        Expected e;
        e.rows = {QString(x18) + wide};
        e.cursorColumn = 19;
        e.column = 18;
        e.text = wide;
        e.reply = "\x1b[1;20R";
        QTest::newRow("wide at the edge, cursor report") << x18 + "中\x1b[6n" << e;
        e.reply.clear();
        e.rows = {QString(x18) + "Y"};
        e.text = "Y";
        QTest::newRow("wide at the edge, backspace") << x18 + "中\bY" << e;
        e.rows = {QString(x18) + wide, "z"};
        e.cursorRow = 1;
        e.cursorColumn = 1;
        e.text = wide;
        QTest::newRow("wide at the edge, then wraps") << x18 + "中z" << e;
        e.rows = {QString(x18) + "\u4e2d\u0301"};
        e.cursorRow = 0;
        e.cursorColumn = 19;
        e.text = "\u4e2d\u0301";
        QTest::newRow("wide at the edge, then a mark") << x18 + "中\xcc\x81" << e;
    }
    // A combining mark after a character in the last column joins it.
    {
        Expected e;
        e.rows = {QString(x19) + "e\u0301", "|"};
        e.cursorRow = 1;
        e.cursorColumn = 1;
        e.column = 19;
        e.text = "e\u0301";
        QTest::newRow("mark in the last column") << x19 + "e\xcc\x81|" << e;
        e.rows = {QString(x19) + "e\u0301\u0302"};
        e.cursorRow = 0;
        e.cursorColumn = 19;
        e.text = "e\u0301\u0302";
        QTest::newRow("two marks in the last column") << x19 + "e\xcc\x81\xcc\x82" << e;
        e.rows = {QString(x19) + "e", QStringLiteral("क")};
        e.cursorRow = 1;
        e.cursorColumn = 1;
        e.text = "e";
        QTest::newRow("a letter after the last column wraps") << x19 + "e\xe0\xa4\x95" << e;
    }
    // Insert mode makes room for both columns of a wide character.
    {
        Expected e;
        e.rows = {"ab" + wide + "cdef"};
        e.cursorColumn = 4;
        e.column = 2;
        e.text = wide;
        QTest::newRow("insert a wide character") << QByteArray("abcdef\x1b[1;3H\x1b[4h中\x1b[4l") << e;
        e.rows = {QString(14, ' ') + "ab" + wide + "cd"};
        e.cursorColumn = 18;
        e.column = 16;
        QTest::newRow("insert a wide character, pushing two off") << QByteArray("\x1b[1;15Habcdef\x1b[1;17H\x1b[4h中") << e;
    }
    // C1 controls sent as UTF-8 never erase text.
    {
        Expected e;
        e.rows = {"ab"};
        e.cursorColumn = 2;
        e.column = 1;
        e.text = "b";
        QTest::newRow("NEL as UTF-8") << QByteArray("a\xc2\x85" "b") << e;
        e.rows = {"abcd"};
        e.cursorColumn = 4;
        e.text = "b";
        QTest::newRow("PAD as UTF-8") << QByteArray("ab\xc2\x80" "cd") << e;
        e.rows = {"a31mb"};
        e.cursorColumn = 5;
        e.text = "3";
        QTest::newRow("CSI as UTF-8") << QByteArray("a\xc2\x9b" "31mb") << e;
    }
    // DECRC brings back the character sets saved with the cursor.
    {
        Expected e;
        e.rows = {QStringLiteral("─"), "q"};
        e.cursorColumn = 1;
        e.text = QStringLiteral("─");
        e.fg = idx(1);
        QTest::newRow("DECRC restores G0") << QByteArray("\x1b[31m\x1b(0\x1b" "7\x1b[m\x1b(B\x1b[2Hq\x1b" "8q") << e;
        e.fg = none;
        e.rows = {QStringLiteral("─")};
        QTest::newRow("DECRC restores the shift") << QByteArray("\x1b)0\x0e\x1b" "7\x0f\x1b" "8q") << e;
        QTest::newRow("1049 restores G0") << QByteArray("\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lq") << e;
        // Nothing saved: home, ASCII and the default colours (libvterm's saved pen starts as
        // black on black).
        e.rows = {"q"};
        e.text = "q";
        QTest::newRow("DECRC without DECSC") << QByteArray("\x1b[2;3H\x1b[31m\x1b(0\x1b" "8q") << e;
        QTest::newRow("DECRC after RIS") << QByteArray("\x1b[2;3H\x1b[31m\x1b" "7\x1b" "c\x1b" "8q") << e;
    }
    // Mode 47 is the alternate screen, as 1047.
    {
        Expected e;
        e.rows = {"  ZZ"};
        e.cursorColumn = 4;
        e.column = 2;
        e.text = "Z";
        e.alt = true;
        QTest::newRow("47 on") << QByteArray("ab\x1b[?47hZZ") << e;
        e.rows = {"ab"};
        e.column = 0;
        e.text = "a";
        e.alt = false;
        QTest::newRow("47 off") << QByteArray("ab\x1b[?47hZZ\x1b[?47l") << e;
    }
}

void TestEscapes::sequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Expected, expected);
    for (const bool direct : {true, false}) {
        for (const bool oneByOne : {false, true}) {
            const QByteArray how = QByteArray(direct ? "direct" : "reference") + (oneByOne ? ", byte by byte" : ", whole");
            TerminalScreen s(20, 5);
            s.setDirectText(direct);
            QByteArray reply;
            s.onOutput = [&](const char *d, size_t n) { reply.append(d, qsizetype(n)); };
            if (oneByOne) {
                for (char c : bytes)
                    s.feed(&c, 1);
            } else {
                s.feed(bytes);
            }
            for (int r = 0; r < expected.rows.size(); ++r)
                QVERIFY2(s.text({r, 0}, {r, 19}) == expected.rows[r],
                         how + ": row " + QByteArray::number(r) + " is \"" + s.text({r, 0}, {r, 19}).toUtf8() + "\"");
            QVERIFY2(s.cursor() == (TerminalPos{expected.cursorRow, expected.cursorColumn}),
                     how + ": cursor at " + QByteArray::number(s.cursor().line) + "," + QByteArray::number(s.cursor().column));
            const TerminalCell &c = s.cell(expected.column, expected.row);
            QVERIFY2(s.cellText(expected.column, expected.row) == expected.text,
                     how + ": cell is \"" + s.cellText(expected.column, expected.row).toUtf8() + "\"");
            QVERIFY2(c.fg == expected.fg, how + ": foreground " + describe(c.fg).toUtf8());
            QVERIFY2(c.bg == expected.bg, how + ": background " + describe(c.bg).toUtf8());
            QVERIFY2((c.attrs & TerminalAttr::StyleMask) == expected.attrs,
                     how + ": attributes " + QByteArray::number(c.attrs & TerminalAttr::StyleMask, 16));
            QVERIFY2(reply == expected.reply, how + ": reply " + reply.toPercentEncoding());
            QCOMPARE(s.altScreen(), expected.alt);
        }
    }
}

QTEST_GUILESS_MAIN(TestEscapes)
#include "tst_terminalscreen_escapes.moc"
