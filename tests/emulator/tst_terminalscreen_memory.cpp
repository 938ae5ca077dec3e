// Output and resizes that made libvterm read and write past the ends of its arrays, heap
// corruption that later aborted the program: a cursor saved on a larger screen and restored
// after it shrank, and broken UTF-8 that libvterm completed into a C1 control, which it prints
// with a width of -1 (the cursor walks off the left edge, and HTS there writes before its
// tab-stop array). Each case checks where the cursor and the text land, which is wrong
// whenever the cursor left the screen, so a plain build catches it; the suite also runs these
// under valgrind (libvterm is not built with the sanitizers, so only valgrind sees its reads).

#include "TerminalScreen.h"
#include "random_output.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {
struct Screen
{
    TerminalScreen screen{80, 24, 1000};
    QByteArray replies;
    Screen()
    {
        screen.onOutput = [this](const char *data, size_t size) { replies.append(data, qsizetype(size)); };
    }
    void feed(const QByteArray &bytes, bool oneByteAtATime = false)
    {
        if (!oneByteAtATime) {
            screen.feed(bytes);
            return;
        }
        for (char c : bytes)
            screen.feed(&c, 1);
    }
    // Where libvterm itself has the cursor, as a cursor position report tells the program
    // (the screen's own cursor() is kept on the screen whatever libvterm holds).
    TerminalPos reportedCursor()
    {
        replies.clear();
        screen.feed("\x1b[6n", 4);
        static const QRegularExpression report(QStringLiteral("^\x1b\\[(\\d+);(\\d+)R$"));
        const QRegularExpressionMatch m = report.match(QString::fromLatin1(replies));
        if (!m.hasMatch())
            return {-1, -1};
        return {m.captured(1).toInt() - 1, m.captured(2).toInt() - 1};
    }
};

// One resize (columns, rows) or one piece of output.
struct Step
{
    int columns = 0;
    int rows = 0;
    QByteArray bytes;
};
using Steps = QList<Step>;

Step resizeTo(int columns, int rows)
{
    return {columns, rows, {}};
}

Step output(const QByteArray &bytes)
{
    return {0, 0, bytes};
}
} // namespace

Q_DECLARE_METATYPE(Steps)

class TestScreenMemory : public QObject
{
    Q_OBJECT
private slots:
    void restoredCursorAfterShrink_data();
    void restoredCursorAfterShrink();
    void brokenUtf8_data();
    void brokenUtf8();
    void binaryOutputRecorded();
    void randomOutputAndResizes_data();
    void randomOutputAndResizes();
    void randomOutputCutAnywhere_data();
    void randomOutputCutAnywhere();
    void longRepeatInBatches();
};

void TestScreenMemory::restoredCursorAfterShrink_data()
{
    // The cursor saved, the screen made smaller, the cursor restored, then an X printed: the
    // cursor comes back to the nearest cell, as in xterm, and the X is written there.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    const QByteArray at20x70 = "\x1b[20;70H";
    QTest::newRow("DECRC, fewer rows and columns")
        << Steps{output(at20x70 + "\x1b" "7"), resizeTo(40, 10), output("\x1b" "8")} << 9 << 39;
    QTest::newRow("DECRC, fewer rows") << Steps{output("\x1b[20;5H\x1b" "7"), resizeTo(80, 10), output("\x1b" "8")} << 9 << 4;
    QTest::newRow("DECRC, fewer columns (reflowed)")
        << Steps{output("\x1b[3;70H\x1b" "7"), resizeTo(40, 24), output("\x1b" "8")} << 2 << 39;
    QTest::newRow("DECRC, one cell") << Steps{output(at20x70 + "\x1b" "7"), resizeTo(1, 1), output("\x1b" "8")} << 0 << 0;
    QTest::newRow("DECRC, two shrinks")
        << Steps{output(at20x70 + "\x1b" "7"), resizeTo(60, 15), resizeTo(3, 2), output("\x1b" "8")} << 1 << 2;
    QTest::newRow("DECRC with character sets to restore")
        << Steps{output(at20x70 + "\x1b(0\x1b" "7\x1b(B"), resizeTo(40, 10), output("\x1b" "8")} << 9 << 39;
    QTest::newRow("DECRC in origin mode")
        << Steps{output(at20x70 + "\x1b" "7\x1b[?6h"), resizeTo(40, 10), output("\x1b" "8")} << 9 << 39;
    QTest::newRow("DECRC, then text at once")
        << Steps{output(at20x70 + "\x1b" "7"), resizeTo(40, 10), output("\x1b" "8" "\x1bH\t\x1b[1J")} << 9 << 39;
    QTest::newRow("SCORC") << Steps{output(at20x70 + "\x1b[s"), resizeTo(40, 10), output("\x1b[u")} << 9 << 39;
    QTest::newRow("mode 1048") << Steps{output(at20x70 + "\x1b[?1048h"), resizeTo(30, 5), output("\x1b[?1048l")} << 4 << 29;
    // Leaving the alternate screen, the cursor follows the normal screen's text through the
    // reflow: column 69 of 80 is column 29 of the next row at 40.
    QTest::newRow("mode 1049, shrunk on the alternate screen")
        << Steps{output(at20x70 + "\x1b[?1049h"), resizeTo(40, 10), output("\x1b[?1049l")} << 9 << 29;
    QTest::newRow("mode 1049, fewer rows on the alternate screen")
        << Steps{output(at20x70 + "\x1b[?1049h"), resizeTo(80, 10), output("\x1b[?1049l")} << 9 << 69;
    QTest::newRow("mode 1049 with bracketed paste")
        << Steps{output(at20x70 + "\x1b[?1049;2004h"), resizeTo(40, 10), output("\x1b[?1049;2004l")} << 9 << 29;
    // Found by a random run: text down a one-column screen, the cursor saved on its last row,
    // then a wide screen of fewer rows.
    QTest::newRow("one column, then wide and lower")
        << Steps{resizeTo(1, 43), output("rld Lpa+AUW0fCsP750\":12/34/0m\x1b" "7"), resizeTo(139, 28), output("\x1b" "8")}
        << 27 << 0;
}

void TestScreenMemory::restoredCursorAfterShrink()
{
    QFETCH(Steps, steps);
    QFETCH(int, row);
    QFETCH(int, column);
    for (const bool oneByteAtATime : {false, true}) {
        Screen s;
        for (const Step &step : steps) {
            if (step.columns > 0)
                s.screen.resize(step.columns, step.rows);
            else
                s.feed(step.bytes, oneByteAtATime);
        }
        const TerminalPos cursor = s.reportedCursor();
        QCOMPARE(cursor.line, row);
        QCOMPARE(cursor.column, column);
        s.feed("X");
        QCOMPARE(s.screen.cellText(column, row), QString("X"));
        QVERIFY(!s.screen.altScreen());
    }
}

void TestScreenMemory::brokenUtf8_data()
{
    // Printed from the first column, then HTS: a C1 control that libvterm put together would
    // leave its cursor at column -1 and the tab stop would go one byte before its array. An
    // unfinished character is one replacement character, as a decoder gives, and a
    // continuation byte on its own another. `text` is what the row shows.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column");
    const QString r = QStringLiteral("\uFFFD");
    QTest::newRow("lead byte, BEL, continuation") << QByteArray("\xc2\x07\x8a") << r + r << 2;
    QTest::newRow("lead byte, SGR, continuation") << QByteArray("\xc2\x1b[1m\x8a") << r + r << 2;
    QTest::newRow("lead byte, DECSC, continuation") << QByteArray("\xc2\x1b" "7\x95") << r + r << 2;
    QTest::newRow("lead byte, CAN, continuation") << QByteArray("\xc2\x18\x92") << r + r << 2;
    QTest::newRow("lead byte, DEL, continuation") << QByteArray("\xc2\x7f\x8a") << r + r << 2;
    QTest::newRow("two lead bytes, continuation") << QByteArray("\xc2\xc2\x8a") << r << 1; // then a whole C1, dropped
    QTest::newRow("three-byte lead, then a C1") << QByteArray("\xe2\xc2\x8a") << r << 1;
    QTest::newRow("unfinished three bytes, SO, continuation") << QByteArray("\xe3\x81\x0e\x81\x0f") << r + r << 2;
    QTest::newRow("never-valid lead bytes") << QByteArray("\xc0\x07\x8a\xf8\x07\x8a") << r + r + r + r << 4;
    // Found by the stress run: a lead byte at the end of random bytes, REP of what came of it.
    QTest::newRow("repeated") << QByteArray("\xc2\x1b[?7h\x8a\x1b[30b") << QString(r).repeated(32) << 32;
    // Whole characters and what libvterm makes of damaged ones stay as they were.
    QTest::newRow("whole characters") << QByteArray("\xe3\x81\x82" "a\xc3\xa9") << QStringLiteral("\u3042a\u00e9") << 4;
    QTest::newRow("unfinished, then text") << QByteArray("\xe3\x81" "ab") << r + "ab" << 3;
}

void TestScreenMemory::brokenUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, column);
    for (const bool oneByteAtATime : {false, true}) {
        Screen s;
        s.screen.resize(40, 5);
        s.feed("\x1b[3;1H");
        s.feed(bytes, oneByteAtATime);
        s.feed("\x1bH");
        const TerminalPos cursor = s.reportedCursor();
        QCOMPARE(cursor.line, 2);
        QCOMPARE(cursor.column, column);
        QCOMPARE(s.screen.text({2, 0}, {2, 39}), text);
        // The tab stop set there is where a tab goes.
        s.feed("\r\t");
        QCOMPARE(s.reportedCursor().column, std::min(column, 8));
        s.screen.resize(30, 5); // libvterm's tab-stop array is freed and made again
    }
}

void TestScreenMemory::binaryOutputRecorded()
{
    // `cat` of a compressed file, as a pty gave it: before broken UTF-8 was replaced, it left
    // libvterm's cursor in column -1. Fed whole, in pty-sized reads and a byte at a time.
    QFile file(QStringLiteral(VELMORA_EMULATOR_RECORDINGS "/cat-bzip2.typescript"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray recorded = file.readAll();
    for (const qsizetype piece : {recorded.size(), qsizetype(4095), qsizetype(1)}) {
        Screen s;
        s.screen.resize(100, 30);
        for (qsizetype at = 0; at < recorded.size(); at += piece)
            s.feed(recorded.mid(at, piece));
        s.feed("\x18\x1b[0m\x1bH");
        const TerminalPos cursor = s.reportedCursor();
        QVERIFY2(cursor.line >= 0 && cursor.line < 30 && cursor.column >= 0 && cursor.column < 100,
                 qPrintable(QStringLiteral("piece %1: row %2, column %3").arg(piece).arg(cursor.line).arg(cursor.column)));
        s.screen.resize(99, 30);
        s.feed("\x1b[HX");
        QCOMPARE(s.screen.cellText(0, 0), QString("X"));
    }
}

void TestScreenMemory::randomOutputAndResizes_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestScreenMemory::randomOutputAndResizes()
{
    // What the stress run does to a screen, without the threads: random output with resizes
    // (down to one row or column) in between. libvterm's cursor stays on the screen after
    // every piece.
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    Screen s;
    QByteArray out;
    for (int step = 0; step < 300; ++step) {
        if (rng.bounded(6) == 0) {
            const int columns = rng.bounded(4) == 0 ? 1 + int(rng.bounded(3)) : 1 + int(rng.bounded(150));
            const int rows = rng.bounded(4) == 0 ? 1 + int(rng.bounded(3)) : 1 + int(rng.bounded(60));
            s.screen.resize(columns, rows);
        }
        for (int piece = 0; piece < 10; ++piece) {
            out.clear();
            appendRandomOutput(rng, out, 1);
            s.feed(out);
            // Whatever sequence the piece left open ends here, or it would swallow the report.
            s.feed("\x18\x1b\\");
            const TerminalPos cursor = s.reportedCursor();
            if (cursor.line < 0 || cursor.line >= s.screen.rows() || cursor.column < 0
                || cursor.column >= s.screen.columns())
                QFAIL(qPrintable(QStringLiteral("step %1, after bytes %2: the cursor at row %3, column %4 of a %5 x %6 screen")
                                     .arg(step)
                                     .arg(QString::fromLatin1(out.toHex(' ')))
                                     .arg(cursor.line)
                                     .arg(cursor.column)
                                     .arg(s.screen.columns())
                                     .arg(s.screen.rows())));
        }
    }
}

void TestScreenMemory::randomOutputCutAnywhere_data()
{
    randomOutputAndResizes_data();
}

void TestScreenMemory::randomOutputCutAnywhere()
{
    // What the stress run's reader thread does, on one thread (so valgrind can follow it):
    // the random output cut wherever a read ends, resizes between the reads that carry a
    // selection's ends along, and a cursor report at the end.
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    Screen s;
    QByteArray out;
    appendRandomOutput(rng, out, 256 * 1024);
    for (qsizetype at = 0; at < out.size();) {
        const qsizetype n = std::min<qsizetype>(out.size() - at, 1 + rng.bounded(rng.bounded(4) ? 64 : 4096));
        s.screen.feed(out.constData() + at, size_t(n));
        at += n;
        if (rng.bounded(40) == 0) {
            TerminalPos ends[2] = {{-int(rng.bounded(50)), int(rng.bounded(150))}, {int(rng.bounded(60)), int(rng.bounded(150))}};
            s.screen.resize(1 + int(rng.bounded(150)), 1 + int(rng.bounded(60)), ends);
        }
    }
    s.feed("\x18\x1b\\");
    const TerminalPos cursor = s.reportedCursor();
    QVERIFY(cursor.line >= 0 && cursor.line < s.screen.rows() && cursor.column >= 0 && cursor.column < s.screen.columns());
}

void TestScreenMemory::longRepeatInBatches()
{
    // REP hands libvterm its run in batches; a repeat longer than one batch fills the screen
    // all the same.
    Screen s;
    s.screen.resize(200, 60);
    s.feed("\x1b[H\xe4\xb8\xad\x1b[5999b");
    for (int row : {0, 30, 59})
        QCOMPARE(s.screen.cellText(198, row), QString::fromUtf8("\xe4\xb8\xad"));
    s.feed("\x1b[Hz\x1b[11999b");
    for (int row : {0, 30, 59})
        QCOMPARE(s.screen.cellText(199, row), QString("z"));
}

QTEST_GUILESS_MAIN(TestScreenMemory)
#include "tst_terminalscreen_memory.moc"
