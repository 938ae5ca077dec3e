// Escape sequences where the state machine underneath goes wrong on its own: each row is the
// bytes, what the screen must show (text, cursor, one cell's colours and attributes) and what
// goes back to the child. Every row is fed whole and one byte at a time, with the direct text
// path on and off.

#include "TerminalScreen.h"

#include <QFile>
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

// The screen's rows from the top, the cursor, and one cell with its text (default colours, no
// attributes, no reply, the normal screen unless changed).
Expected screen(const QStringList &rows, TerminalPos cursor, TerminalPos cell, const QString &text)
{
    Expected e;
    e.rows = rows;
    e.cursorRow = cursor.line;
    e.cursorColumn = cursor.column;
    e.row = cell.line;
    e.column = cell.column;
    e.text = text;
    return e;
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
    void recordedCombinedModes();
};

void TestEscapes::sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expected>("expected");
    using namespace TerminalAttr;
    const int curly = 3 << UnderlineShift;
    const TerminalColor none;
    auto cellA = [](TerminalColor fg, TerminalColor bg, int attrs) {
        Expected e = screen({"A"}, {0, 1}, {0, 0}, "A");
        e.fg = fg;
        e.bg = bg;
        e.attrs = attrs;
        return e;
    };

    // Underline colour (58) sets nothing else: not blink, bold, italic or a reset.
    QTest::newRow("58 indexed") << QByteArray("\x1b[58;5;196mA") << cellA(none, none, 0);
    QTest::newRow("58 rgb") << QByteArray("\x1b[58;2;1;2;3mA") << cellA(none, none, 0);
    QTest::newRow("58 keeps the colour") << QByteArray("\x1b[31m\x1b[58;2;255;0;0mA") << cellA(idx(1), none, 0);
    QTest::newRow("58 keeps curly underline") << QByteArray("\x1b[4:3m\x1b[58;2;255;0;0mA") << cellA(none, none, curly);
    QTest::newRow("58 among others") << QByteArray("\x1b[1;58;5;9;3mA") << cellA(none, none, Bold | Italic);
    QTest::newRow("58 colon form") << QByteArray("\x1b[4m\x1b[58:2::255:0:0mA") << cellA(none, none, 1 << UnderlineShift);
    QTest::newRow("58 alone") << QByteArray("\x1b[1m\x1b[58mA") << cellA(none, none, Bold);
    QTest::newRow("58 and faint") << QByteArray("\x1b[58;5;2;2mA") << cellA(none, none, Dim);
    // A colour selector with nothing after it keeps the colour (libvterm took the colour from
    // the arguments the sequence before left: here 5;200, from the cursor move).
    QTest::newRow("38 alone") << QByteArray("\x1b[1;5;200H\x1b[H\x1b[31m\x1b[38mA") << cellA(idx(1), none, 0);
    QTest::newRow("48 alone after others") << QByteArray("\x1b[1;5;200H\x1b[H\x1b[1;48mA") << cellA(none, none, Bold);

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
    const QString x18s(x18), x19s(x19);
    Expected report = screen({x18s + wide}, {0, 19}, {0, 18}, wide);
    report.reply = "\x1b[1;20R";
    QTest::newRow("wide at the edge, cursor report") << x18 + "中\x1b[6n" << report;
    QTest::newRow("wide at the edge, backspace") << x18 + "中\bY" << screen({x18s + "Y"}, {0, 19}, {0, 18}, "Y");
    QTest::newRow("wide at the edge, then wraps") << x18 + "中z" << screen({x18s + wide, "z"}, {1, 1}, {0, 18}, wide);
    QTest::newRow("wide at the edge, then a mark")
        << x18 + "中\xcc\x81" << screen({x18s + "\u4e2d\u0301"}, {0, 19}, {0, 18}, "\u4e2d\u0301");

    // A combining mark after a character in the last column joins it.
    QTest::newRow("mark in the last column")
        << x19 + "e\xcc\x81|" << screen({x19s + "e\u0301", "|"}, {1, 1}, {0, 19}, "e\u0301");
    QTest::newRow("two marks in the last column")
        << x19 + "e\xcc\x81\xcc\x82" << screen({x19s + "e\u0301\u0302"}, {0, 19}, {0, 19}, "e\u0301\u0302");
    QTest::newRow("mark in the last column after a wide character")
        << QByteArray("\x1b[1;18H中e\xcc\x81") << screen({QString(17, ' ') + wide + "e\u0301"}, {0, 19}, {0, 19}, "e\u0301");
    QTest::newRow("mark one column before the edge")
        << QByteArray("\x1b[1;17H中e\xcc\x81z") << screen({QString(16, ' ') + wide + "e\u0301z"}, {0, 19}, {0, 18}, "e\u0301");
    QTest::newRow("mark after text that wrapped")
        << QByteArray(25, 'x') + "e\xcc\x81" << screen({x19s + "x", "xxxxxe\u0301"}, {1, 6}, {1, 5}, "e\u0301");
    QTest::newRow("a letter after the last column wraps")
        << x19 + "e\xe0\xa4\x95" << screen({x19s + "e", QStringLiteral("क")}, {1, 1}, {0, 19}, "e");

    // Insert mode makes room for both columns of a wide character.
    QTest::newRow("insert a wide character")
        << QByteArray("abcdef\x1b[1;3H\x1b[4h中\x1b[4l") << screen({"ab" + wide + "cdef"}, {0, 4}, {0, 2}, wide);
    QTest::newRow("insert a wide character, pushing two off")
        << QByteArray("\x1b[1;15Habcdef\x1b[1;17H\x1b[4h中")
        << screen({QString(14, ' ') + "ab" + wide + "cd"}, {0, 18}, {0, 16}, wide);

    // C1 controls sent as UTF-8 never erase text.
    QTest::newRow("NEL as UTF-8") << QByteArray("a\xc2\x85" "b") << screen({"ab"}, {0, 2}, {0, 1}, "b");
    QTest::newRow("PAD as UTF-8") << QByteArray("ab\xc2\x80" "cd") << screen({"abcd"}, {0, 4}, {0, 1}, "b");
    QTest::newRow("CSI as UTF-8") << QByteArray("a\xc2\x9b" "31mb") << screen({"a31mb"}, {0, 5}, {0, 1}, "3");

    // DECRC brings back the character sets saved with the cursor.
    const QString line = QStringLiteral("─");
    Expected red = screen({line, "q"}, {0, 1}, {0, 0}, line);
    red.fg = idx(1);
    QTest::newRow("DECRC restores G0") << QByteArray("\x1b[31m\x1b(0\x1b" "7\x1b[m\x1b(B\x1b[2Hq\x1b" "8q") << red;
    QTest::newRow("DECRC restores the shift") << QByteArray("\x1b)0\x0e\x1b" "7\x0f\x1b" "8q")
                                              << screen({line}, {0, 1}, {0, 0}, line);
    QTest::newRow("1049 restores G0") << QByteArray("\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lq") << screen({line}, {0, 1}, {0, 0}, line);
    // Nothing saved: home, ASCII and the default colours (libvterm's saved pen starts as
    // black on black).
    QTest::newRow("DECRC without DECSC") << QByteArray("\x1b[2;3H\x1b[31m\x1b(0\x1b" "8q") << screen({"q"}, {0, 1}, {0, 0}, "q");
    QTest::newRow("DECRC after RIS") << QByteArray("\x1b[2;3H\x1b[31m\x1b" "7\x1b" "c\x1b" "8q")
                                     << screen({"q"}, {0, 1}, {0, 0}, "q");

    // libvterm applies only the first of several private modes in one sequence: each is applied.
    Expected normal = screen({"ab"}, {0, 2}, {0, 0}, "a");
    Expected altZZ = screen({"  ZZ"}, {0, 4}, {0, 2}, "Z");
    altZZ.alt = true;
    QTest::newRow("modes: leave the alternate screen second")
        << QByteArray("ab\x1b[?1049hZZ\x1b[?2004;1049l") << normal;
    QTest::newRow("modes: enter it second") << QByteArray("ab\x1b[?25;1049hZZ") << altZZ;
    Expected mouse = screen({"a"}, {0, 1}, {0, 0}, "a");
    mouse.reply = "\x1b[?1006;1$y\x1b[?1000;1$y";
    QTest::newRow("modes: mouse and its encoding") << QByteArray("a\x1b[?1000;1006h\x1b[?1006$p\x1b[?1000$p") << mouse;
    mouse.reply = "\x1b[?1006;2$y\x1b[?1000;2$y";
    QTest::newRow("modes: both reset") << QByteArray("a\x1b[?1000;1006h\x1b[?1006;1000l\x1b[?1006$p\x1b[?1000$p") << mouse;
    QTest::newRow("modes: 1048 after another") << QByteArray("\x1b[2;3H\x1b[?25;1048h\x1b[H\x1b[?25;1048lq")
                                              << screen({"", "  q"}, {1, 3}, {1, 2}, "q");
    QTest::newRow("modes: an empty one among them") << QByteArray("ab\x1b[?;1049hZZ") << altZZ;
    QTest::newRow("modes: three") << QByteArray("ab\x1b[?1049hZZ\x1b[?2004;1049;25l") << normal;
    // So it does of several ANSI modes (IRM 4, LNM 20).
    QTest::newRow("ANSI modes: insert second") << QByteArray("\x1b[20;4hab\x1b[Hc") << screen({"cab"}, {0, 1}, {0, 0}, "c");
    QTest::newRow("ANSI modes: new line second") << QByteArray("\x1b[4;20ha\nb") << screen({"a", "b"}, {1, 1}, {1, 0}, "b");
    QTest::newRow("ANSI modes: both reset") << QByteArray("\x1b[4;20h\x1b[20;4lab\x1b[Hc\nd")
                                            << screen({"cb", " d"}, {1, 2}, {0, 0}, "c");

    // SCOSC and SCORC (CSI s, CSI u) save and restore the cursor as DECSC and DECRC do; with
    // left and right margins on, CSI s sets the margins instead.
    Expected redQ = screen({"", "  q"}, {1, 3}, {1, 2}, "q");
    redQ.fg = idx(1);
    QTest::newRow("SCOSC, SCORC") << QByteArray("\x1b[2;3H\x1b[31m\x1b[s\x1b[m\x1b[H\x1b[uq") << redQ;
    QTest::newRow("SCORC restores G0") << QByteArray("\x1b(0\x1b[s\x1b(B\x1b[uq") << screen({line}, {0, 1}, {0, 0}, line);
    QTest::newRow("CSI s with margins on") << QByteArray("\x1b[?69h\x1b[2;3H\x1b[s\x1b[?69l\x1b[uq")
                                           << screen({"q"}, {0, 1}, {0, 0}, "q");

    // Mode 47 is the alternate screen, as 1047.
    Expected alternate = screen({"  ZZ"}, {0, 4}, {0, 2}, "Z");
    alternate.alt = true;
    QTest::newRow("47 on") << QByteArray("ab\x1b[?47hZZ") << alternate;
    QTest::newRow("47 off") << QByteArray("ab\x1b[?47hZZ\x1b[?47l") << screen({"ab"}, {0, 4}, {0, 0}, "a");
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

void TestEscapes::recordedCombinedModes()
{
    // vim with the mouse on turns reporting on and off with two modes in one sequence.
    QFile file(QStringLiteral(VELMORA_EMULATOR_RECORDINGS "/vim-mouse.typescript"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray recorded = file.readAll();
    const qsizetype on = recorded.indexOf("\x1b[?1002h");
    const qsizetype off = recorded.indexOf("\x1b[?1006;1000l");
    QVERIFY(on > 0 && off > on);
    for (const bool oneByOne : {false, true}) {
        TerminalScreen s(100, 30);
        QByteArray reply;
        s.onOutput = [&](const char *d, size_t n) { reply.append(d, qsizetype(n)); };
        auto feed = [&](const QByteArray &bytes) {
            if (!oneByOne)
                return s.feed(bytes);
            for (char c : bytes)
                s.feed(&c, 1);
        };
        feed(recorded.left(on));
        feed("\x1b[?1006$p");
        QVERIFY(reply.endsWith("\x1b[?1006;1$y"));
        feed(recorded.mid(on, off - on));
        QVERIFY(s.altScreen());
        QCOMPARE(s.mouseMode(), TerminalScreen::MouseMode::Drag);
        QVERIFY(s.bracketedPaste());
        QVERIFY(s.focusReporting());
        QCOMPARE(s.text({0, 0}, {0, 99}), QStringLiteral("hello from vim"));
        feed(recorded.mid(off));
        feed("\x1b[?1006$p");
        QVERIFY(reply.endsWith("\x1b[?1006;2$y"));
        QVERIFY(!s.altScreen());
        QCOMPARE(s.mouseMode(), TerminalScreen::MouseMode::None);
        QVERIFY(!s.bracketedPaste());
        QVERIFY(!s.focusReporting());
    }
}

QTEST_GUILESS_MAIN(TestEscapes)
#include "tst_terminalscreen_escapes.moc"
