// Hostile and huge input: memory stays bounded and the terminal keeps working afterwards.

#include "TerminalScreen.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// Feeds `total` bytes made of `unit` repeated, in pty-sized pieces.
void feedRepeated(TerminalScreen &s, const QByteArray &unit, qint64 total)
{
    // Unit must not be empty, or this loop never ends. The chunk holds whole units and so may pass
    // 65536 bytes: a 39-byte unit gives 1681 copies, 65559 bytes. Only the last feed is cut short,
    // so exactly total bytes arrive, possibly ending inside a unit.
    QByteArray chunk;
    while (chunk.size() < 65536)
        chunk += unit;
    for (qint64 done = 0; done < total; done += chunk.size())
        s.feed(chunk.constData(), size_t(std::min<qint64>(chunk.size(), total - done)));
}

// Positions are {line, column}, both counted from 0. Callers compare with short strings, so they
// rely on the blank cells after the text being left out.
QString row(const TerminalScreen &s, int r)
{
    return s.text({r, 0}, {r, s.columns() - 1});
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads the columns with QFETCH.
class TestTerminalScreenLimits : public QObject
{
    Q_OBJECT
private slots:
    void hugeSequencesAreDropped_data();
    void hugeSequencesAreDropped();
    void hugeLineWithoutNewline();
    void sequencesTheParserMishandles_data();
    void sequencesTheParserMishandles();
    void scrollbackStaysCompact_data();
    void scrollbackStaysCompact();
    void randomBytesKeepStateSane();
    void extremeSizes();
};

void TestTerminalScreenLimits::hugeSequencesAreDropped_data()
{
    // Each sequence is split in three so that the test can repeat only the body up to 2 MiB,
    // between a valid start and a valid end.
    QTest::addColumn<QByteArray>("intro");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("terminator");
    QTest::newRow("OSC title 2 MiB") << QByteArray("\x1b]2;") << QByteArray("x") << QByteArray("\x07");
    QTest::newRow("OSC 52 2 MiB") << QByteArray("\x1b]52;c;") << QByteArray("QUFB") << QByteArray("\x1b\\");
    QTest::newRow("CSI parameters") << QByteArray("\x1b[") << QByteArray("1;") << QByteArray("m");
    QTest::newRow("CSI digits") << QByteArray("\x1b[") << QByteArray("9") << QByteArray("A");
    QTest::newRow("DCS") << QByteArray("\x1bP$q") << QByteArray("m") << QByteArray("\x1b\\");
    QTest::newRow("APC") << QByteArray("\x1b_") << QByteArray("G") << QByteArray("\x1b\\");
}

void TestTerminalScreenLimits::hugeSequencesAreDropped()
{
    QFETCH(QByteArray, intro);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, terminator);
    TerminalScreen s(40, 5);
    QByteArray out;
    QStringList titles;
    QStringList clipboard;
    s.onOutput = [&](const char *d, size_t n) { out.append(d, qsizetype(n)); };
    s.onTitleChanged = [&](const QString &t) { titles << t; };
    s.onClipboardWrite = [&](const QString &t) { clipboard << t; };
    // A short title goes first to show that the callback works. The final list must hold just this
    // one, so an empty list or a second, huge title both fail.
    s.feed("\x1b]2;before\x07");
    s.feed(intro);
    feedRepeated(s, body, 2 * 1024 * 1024);
    s.feed(terminator);
    // The absolute move to row 5, index 4 below, makes the result independent of where the cursor
    // was left. If the parser were still inside the huge sequence, this text would be swallowed.
    s.feed("\x1b[5;1Hstill alive");
    QCOMPARE(titles, QStringList{"before"});
    QVERIFY(clipboard.isEmpty());
    QCOMPARE(row(s, 4), QString("still alive"));
    // DECRQSS of a huge DCS must not be answered with its content.
    QVERIFY(out.size() < 64);
}

void TestTerminalScreenLimits::sequencesTheParserMishandles_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("red"); // whether the SGR after the sequence still applies
    // libvterm 0.1.4 overruns its argument array from the 17th CSI parameter on.
    QTest::newRow("17 parameters") << QByteArray("a\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mb\x1b[31mc") << QString("abc") << true;
    // H without values moves the cursor home. If it were obeyed, b would overwrite a and the row
    // would read "bc", so "abc" proves the whole sequence was dropped.
    QTest::newRow("17 empty parameters") << QByteArray("a\x1b[;;;;;;;;;;;;;;;;Hb\x1b[31mc") << QString("abc") << true;
    QTest::newRow("private, many") << QByteArray("a\x1b[?1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18hb\x1b[31mc")
                                   << QString("abc") << true;
    QTest::newRow("sub-parameters, many") << QByteArray("a\x1b[4:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1mb\x1b[31mc")
                                          << QString("abc") << true;
    // The counterpart to the dropped rows: here the red comes from the 16th parameter of the long
    // sequence itself, so a limit set too low fails.
    QTest::newRow("16 parameters still work") << QByteArray("a\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mb") << QString("ab") << true;
    QTest::newRow("too many, after intermediates") << QByteArray("a\x1b$#[1;5;;;;;;;;;;;;;;;;;;;;;;;;;;;rb\x1b[31mc") << QString("abc") << true;
    QTest::newRow("too many, with DEL and controls inside") << QByteArray("a\x1b[;;;;;;;;\x7f;;;;\x07;;;;;;;;;;Hb\x1b[31mc") << QString("abc") << true;
    // The ESC that ends the dropped sequence also starts the next one, which must still turn b
    // red.
    QTest::newRow("too many, ended by ESC") << QByteArray("a\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1\x1b[31mb") << QString("ab") << true;
    // libvterm keeps an escape open across DEL and bytes above 0x7f.
    QTest::newRow("status string after ESC and high bytes") << QByteArray("a\x1b\x80\x83P$q\b0m\x1b\\b\x1b[31mc") << QString("abc") << true;
    QTest::newRow("CSI after ESC, DEL and intermediates") << QByteArray("a\x1b$\x7f[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mb\x1b[31mc")
                                                         << QString("abc") << true;
    // SOS, PM and APC strings (kitty graphics, tmux passthrough) would be printed as text.
    QTest::newRow("APC") << QByteArray("a\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\b\x1b[31mc") << QString("abc") << true;
    QTest::newRow("PM") << QByteArray("a\x1b^privacy\x1b\\b\x1b[31mc") << QString("abc") << true;
    QTest::newRow("SOS") << QByteArray("a\x1bXstart\x1b\\b\x1b[31mc") << QString("abc") << true;
    QTest::newRow("APC ended by a sequence") << QByteArray("a\x1b_junk\x1b[31mb") << QString("ab") << true;
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    QTest::newRow("APC cancelled") << QByteArray("a\x1b_junk\x18" "b\x1b[31mc") << QString("abc") << true;
}

void TestTerminalScreenLimits::sequencesTheParserMishandles()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, shown);
    QFETCH(bool, red);
    // Whole, and cut at every byte.
    for (int cut = -1; cut <= input.size(); ++cut) {
        // A fresh screen for each cut keeps parser state and colours from leaking into the next
        // round.
        TerminalScreen s(40, 3);
        // Cut -1 feeds single bytes. Cuts 0 and input.size() leave one half empty, so they feed
        // the input whole.
        if (cut < 0) {
            for (char c : input)
                s.feed(&c, 1);
        } else {
            s.feed(input.left(cut));
            s.feed(input.mid(cut));
        }
        const QString where = QString("cut at %1").arg(cut);
        QVERIFY2(row(s, 0) == shown, qPrintable(where + ": " + row(s, 0)));
        // cell() takes the column first, unlike the {line, column} positions in row(). Each shown
        // character fills one cell, so the last one is at size - 1; SGR 31 gives it palette index
        // 1.
        const TerminalCell &last = s.cell(int(shown.size()) - 1, 0);
        QVERIFY2(!red || (last.fg.isIndexed() && last.fg.index() == 1), qPrintable(where));
    }
}

void TestTerminalScreenLimits::hugeLineWithoutNewline()
{
    TerminalScreen s(80, 24);
    // Each 39-byte unit fills 38 cells, as the last character is three bytes but two cells wide.
    // That makes about 1.2 million rows of 80 columns, far more than the scroll-back keeps.
    feedRepeated(s, "0123456789abcdefghijklmnopqrstuvwxyz\xe6\x97\xa5", 100 * 1000 * 1000);
    QCOMPARE(s.scrollbackLines(), TerminalScreen::defaultScrollbackLimit);
    QVERIFY2(s.scrollbackMemory() < 12 * 1024 * 1024, qPrintable(QString::number(s.scrollbackMemory())));
    // Everything on screen and in the scroll-back is one wrapped line.
    QVERIFY(s.line(-5000).wrapped);
    QVERIFY(s.isRowWrapped(0));
    s.feed("\r\nend");
    QCOMPARE(row(s, 23), QString("end"));
}

void TestTerminalScreenLimits::scrollbackStaysCompact_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("limitMiB");
    // One character less than the width, so each line takes one row and never wraps.
    const QByteArray plain = QByteArray(99, 'x') + "\r\n";
    QByteArray sgr;
    // 33 runs of three cells, each with its own colour index, again give 99 cells.
    for (int i = 0; i < 99; i += 3)
        sgr += "\x1b[38;5;" + QByteArray::number(i) + "mabc";
    sgr += "\x1b[0m\r\n";
    QTest::newRow("100 columns of text") << 100 << plain << 12;
    QTest::newRow("100 columns, a colour every 3 cells") << 100 << sgr << 12;
    QTest::newRow("200 columns of text") << 200 << (QByteArray(199, 'y') + "\r\n") << 24;
    // 3 MiB over 10000 lines is about 314 bytes a line, a quarter of what the full 100-column
    // lines get, so unused cells can't cost as much as text.
    QTest::newRow("short lines") << 100 << QByteArray("$ ls\r\n") << 3;
}

void TestTerminalScreenLimits::scrollbackStaysCompact()
{
    QFETCH(int, columns);
    QFETCH(QByteArray, line);
    QFETCH(int, limitMiB);
    TerminalScreen s(columns, 30);
    // With 30 rows the first 29 newlines don't scroll. The other 10001 do, which fills the
    // 10000-line ring and already discards one line.
    for (int i = 0; i < 10030; ++i)
        s.feed(line);
    QCOMPARE(s.scrollbackLines(), 10000);
    QVERIFY2(s.scrollbackMemory() <= size_t(limitMiB) * 1024 * 1024, qPrintable(QString::number(s.scrollbackMemory())));
    // Writing the ring over again reuses its storage.
    const size_t before = s.scrollbackMemory();
    // The ring is full, so these lines replace half of it, and the memory figure must not change
    // by a single byte.
    for (int i = 0; i < 5000; ++i)
        s.feed(line);
    QCOMPARE(s.scrollbackMemory(), before);
}

void TestTerminalScreenLimits::randomBytesKeepStateSane()
{
    // The fixed seed gives the same bytes and sizes on every run, so a failure can be repeated.
    QRandomGenerator rng(1234);
    TerminalScreen s(30, 8);
    qint64 out = 0;
    s.onOutput = [&](const char *, size_t n) { out += qint64(n); };
    QByteArray chunk(4096, 0);
    for (int i = 0; i < 256; ++i) {
        for (char &c : chunk) {
            // Mostly escape-sequence material, so the parser's corners are exercised.
            static const char pick[] = "\x1b[];?0123456789mhlHJKPq$\"\x07\x9c\xc3\xe4\xf0\n\r ";
            // Three bytes in four come from pick, the rest are any value. The - 1 leaves out the
            // literal's closing NUL.
            c = rng.bounded(4) ? pick[rng.bounded(int(sizeof pick - 1))] : char(rng.bounded(256));
        }
        s.feed(chunk);
        // Resizes after chunks 0, 64, 128 and 192, to 10-69 columns and 1-30 rows, while a
        // sequence may be half read.
        if (i % 64 == 0)
            s.resize(10 + int(rng.bounded(60)), 1 + int(rng.bounded(30)));
    }
    const TerminalPos c = s.cursor();
    QVERIFY(c.line >= 0 && c.line < s.rows());
    QVERIFY(c.column >= 0 && c.column < s.columns());
    // The input is 1 MiB in total, so replies may add up to at most about ten times what was fed.
    QVERIFY(out < 10 * 1024 * 1024);
    // The random bytes may stop inside a sequence or on the alternate screen. ESC c resets the
    // terminal, and the rest returns to the main screen, clears it and homes the cursor, so "ok"
    // lands in row 0.
    s.feed("\x1b" "c\x1b[?1049l\x1b[2J\x1b[Hok");
    QCOMPARE(row(s, 0), QString("ok"));
}

void TestTerminalScreenLimits::extremeSizes()
{
    TerminalScreen s(1, 1);
    // A character two cells wide can't fit in one column, and the insert and delete counts all
    // exceed the 1x1 screen.
    s.feed("\xe4\xb8\xad" "ab\r\n\x1b[5@\x1b[3P\x1b[10L\x1b[99M");
    QCOMPARE(s.columns(), 1);
    s.resize(0, -5); // clamped, never empty
    QCOMPARE(s.columns(), 1);
    QCOMPARE(s.rows(), 1);
    s.resize(100000, 3);
    QVERIFY(s.columns() <= 4096);
    // Column 99999 lies past any allowed width, so the cursor must stop at the last column and z
    // must land there.
    s.feed("\x1b[1;99999Hz");
    QCOMPARE(s.characterAt(s.columns() - 1, 0).value_or(QString()), QString("z"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTerminalScreenLimits)
#include "tst_terminalscreen_limits.moc"
