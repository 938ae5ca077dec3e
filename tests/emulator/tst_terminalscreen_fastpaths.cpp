// The fast paths must leave exactly what the slow ones leave. Plain text written straight
// into the grid is checked against libvterm's own path (two screens, one with the direct path
// off, compared after each piece of output); sequences read whole in one pass are checked
// against the same bytes fed one at a time, which takes the byte-by-byte path.

#include "TerminalScreen.h"
#include "screen_comparison.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
const QByteArray line40 = "The quick brown fox jumps over the lazy ";

struct Pair
{
    TerminalScreen direct;
    TerminalScreen reference;
    Pair(int cols, int rows)
        : direct(cols, rows, 100)
        , reference(cols, rows, 100)
    {
        reference.setDirectText(false);
    }
    std::string feed(const QByteArray &bytes)
    {
        direct.feed(bytes);
        reference.feed(bytes);
        return firstScreenDifference(direct, reference);
    }
};
} // namespace

class TestFastPaths : public QObject
{
    Q_OBJECT
private slots:
    void sameAsLibvterm_data();
    void sameAsLibvterm();
    void randomMixes();
    void textRunsReallyLand();
    void sequencesWholeAndCut();
};

void TestFastPaths::sameAsLibvterm_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArrayList>("pieces");
    const QByteArray long200 = line40.repeated(5);
    QTest::newRow("lines that scroll") << 80 << QByteArrayList{(line40 + "\r\n").repeated(40)};
    QTest::newRow("one line wrapping many times") << 80 << QByteArrayList{long200 + long200};
    QTest::newRow("line exactly as wide as the screen") << 40 << QByteArrayList{line40, line40, "\r\n", line40 + "x"};
    QTest::newRow("pending wrap before a run") << 40 << QByteArrayList{"\x1b[1;40Hz", line40};
    QTest::newRow("autowrap off") << 40 << QByteArrayList{"\x1b[?7l" + long200 + "\r\n" + long200};
    QTest::newRow("DEC graphics in G0") << 80 << QByteArrayList{"\x1b(0" + line40 + "lqqqqqqqqqqqqqqqk\x1b(B" + line40};
    QTest::newRow("DEC graphics shifted in from G1") << 80 << QByteArrayList{"\x1b)0\x0e" + line40 + "\x0f" + line40};
    QTest::newRow("shift inside a sequence") << 80 << QByteArrayList{"\x1b)0\x1b[1\x0e;1H" + line40};
    QTest::newRow("locking shift to G2") << 80 << QByteArrayList{"\x1b*0\x1bn" + line40 + "\x0f" + line40};
    QTest::newRow("single shift") << 80 << QByteArrayList{"\x1b*0\x1bN" + line40 + "\x1bOqqqqqqqqqqqqqqqq"};
    QTest::newRow("UK set") << 80 << QByteArrayList{"\x1b(A#####################"};
    QTest::newRow("soft reset keeps the graphics set") << 80 << QByteArrayList{"\x1b(0\x1b[!pAAqqqqqqqqqqqqqqqqqqqqqq" + line40};
    QTest::newRow("soft reset keeps the shift") << 80 << QByteArrayList{"\x1b)0\x0e\x1b[!pAAqqqqqqqqqqqqqqqqqqqqqq"};
    QTest::newRow("soft reset keeps insert mode") << 80 << QByteArrayList{line40 + "\x1b[4h\x1b[!p\x1b[H" + line40};
    QTest::newRow("full reset ends the graphics set") << 80 << QByteArrayList{"\x1b(0\x1b" "c" + line40};
    QTest::newRow("insert mode") << 80 << QByteArrayList{line40 + "\r\x1b[4h" + line40 + "\x1b[4l\r" + line40};
    QTest::newRow("protected cells") << 80 << QByteArrayList{"\x1b[1\"q" + line40 + "\x1b[0\"q\x1b[2K" + line40};
    QTest::newRow("left and right margins") << 80 << QByteArrayList{"\x1b[?69h\x1b[10;30s\x1b[1;10H" + long200 + "\x1b[?69l" + long200};
    QTest::newRow("double-width line") << 80 << QByteArrayList{"\x1b#6" + long200};
    QTest::newRow("combining mark after a run") << 80 << QByteArrayList{line40 + "e\xcc\x81" + line40 + "\r\n"};
    QTest::newRow("combining mark in the next read") << 80 << QByteArrayList{line40 + "abc", "\xcc\x81 and more text here"};
    QTest::newRow("text over wide characters") << 80 << QByteArrayList{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", QByteArray("\xe6\x97\xa5").repeated(30), "\r" + line40 + "x"};
    QTest::newRow("run ends on half a wide character") << 80 << QByteArrayList{QByteArray("\xe6\x97\xa5").repeated(30), "\r" + line40.left(17)};
    QTest::newRow("colours and attributes") << 80 << QByteArrayList{"\x1b[1;4;38;5;196;48;2;1;2;3m" + line40 + "\x1b[2m" + line40 + "\x1b[0m" + line40};
    QTest::newRow("tabs and backspaces inside text") << 80 << QByteArrayList{line40 + "\t" + line40 + "\b\b\b" + line40};
    QTest::newRow("cursor moves between runs") << 80 << QByteArrayList{"\x1b[5;70H" + line40 + "\x1b[2;3H" + line40 + "\x1b[10D" + line40};
    QTest::newRow("scroll region") << 80 << QByteArrayList{"\x1b[3;6r\x1b[6;1H" + (line40 + "\n").repeated(20)};
    QTest::newRow("alternate screen") << 80 << QByteArrayList{"\x1b[?1049h" + long200 + "\x1b[?1049l" + line40};
    QTest::newRow("repeat after a run") << 80 << QByteArrayList{line40 + "\x1b[30b" + line40};
    QTest::newRow("run cut between reads") << 80 << QByteArrayList{line40.left(13), line40.mid(13), line40 + line40};
    QTest::newRow("narrow screen") << 5 << QByteArrayList{long200};
    QTest::newRow("very narrow screen") << 2 << QByteArrayList{long200};
}

void TestFastPaths::sameAsLibvterm()
{
    QFETCH(int, columns);
    QFETCH(QByteArrayList, pieces);
    Pair pair(columns, 10);
    for (const QByteArray &piece : pieces) {
        const std::string diff = pair.feed(piece);
        QVERIFY2(diff.empty(), diff.c_str());
    }
}

void TestFastPaths::randomMixes()
{
    // Text of every length mixed with what changes how it prints, in random order and random
    // cuts between reads.
    static const QByteArrayList tokens = {
        "\r\n", "\r", "\n", "\t", "\b", "\x1b(0", "\x1b(B", "\x1b)0", "\x0e", "\x0f", "\x1bn", "\x1bN",
        "\x1b[4h", "\x1b[4l", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[5;20s", "\x1b[?69l",
        "\x1b[!p", "\x1b[H", "\x1b[12;77H", "\x1b[3C", "\x1b[K", "\x1b[2J", "\x1b[31;1m", "\x1b[0m", "\x1b[5b",
        "\xe6\x97\xa5", "\xcc\x81", "\xf0\x9f\x98\x80", "\x1b[2;8r", "\x1b[r", "\x1b" "7", "\x1b" "8", "\x1bM",
        "\x1b#6", "\x1b#5", "\x1b(A", "\x1bo", "\x1b*B", "\x1b" "c", "\x1b[?1049h", "\x1b[?1049l", "\x1b[2@", "\x1b[3P",
    };
    QRandomGenerator random(20261220);
    for (int round = 0; round < 60; ++round) {
        const int columns = 2 + int(random.bounded(100));
        Pair pair(columns, 3 + int(random.bounded(20)));
        QByteArray stream;
        for (int i = 0; i < 300; ++i) {
            if (random.bounded(2))
                stream += line40.repeated(4).left(int(random.bounded(160)));
            else
                stream += tokens[int(random.bounded(tokens.size()))];
        }
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype n = 1 + qsizetype(random.bounded(400));
            const std::string diff = pair.feed(stream.mid(at, n));
            QVERIFY2(diff.empty(), (std::to_string(round) + ": " + diff).c_str());
            at += n;
        }
    }
}

void TestFastPaths::textRunsReallyLand()
{
    // The direct path itself: what it writes, with the current pen, in the right cells.
    TerminalScreen screen(100, 5);
    screen.feed("\x1b[32m" + line40 + line40 + "\r\nnext");
    QCOMPARE(screen.cellText(0, 0), "T");
    QCOMPARE(screen.cellText(79, 0), " ");
    QCOMPARE(screen.cellText(78, 0), "y");
    QCOMPARE(screen.cell(50, 0).fg, TerminalColor::indexed(2));
    QCOMPARE(screen.cellText(0, 1), "n");
    QCOMPARE(screen.cursor().column, 4);
    QVERIFY(screen.isRowDamaged(0));
}

void TestFastPaths::sequencesWholeAndCut()
{
    // SGR lists where faint and concealed hide among colours, modes, and lists too long.
    static const char *const params[] = {"0", "1", "2", "8", "22", "28", "38", "48", "58", "5", "2", "255", "", "4", "7", "02", "008", "0", "00", "99999999", "2004", "1004", "2026"};
    QRandomGenerator random(7);
    TerminalScreen whole(40, 6);
    TerminalScreen cut(40, 6);
    QByteArray batch;
    for (int i = 0; i < 4000; ++i) {
        QByteArray sequence = "\x1b[";
        const int count = int(random.bounded(i % 50 == 0 ? 20 : 8));
        for (int k = 0; k < count; ++k)
            sequence += QByteArray(k ? ";" : "") + params[random.bounded(int(std::size(params)))];
        static const char *const finals[] = {"m", "m", "m", "?2004h", "?2004l", "?1004h", "?2026l", "4h", "4l"};
        const QByteArray final = finals[random.bounded(int(std::size(finals)))];
        if (final.startsWith('?'))
            sequence.insert(2, '?');
        batch += sequence + final.right(1) + char('a' + i % 26);
        // Whole batches, so that most sequences are read with plenty of bytes after them.
        if (random.bounded(8) != 0)
            continue;
        whole.feed(batch);
        for (char c : std::as_const(batch))
            cut.feed(&c, 1);
        const std::string diff = firstScreenDifference(whole, cut);
        QVERIFY2(diff.empty(), (batch.toStdString() + ": " + diff).c_str());
        QCOMPARE(whole.bracketedPaste(), cut.bracketedPaste());
        QCOMPARE(whole.focusReporting(), cut.focusReporting());
        batch.clear();
    }
}

QTEST_GUILESS_MAIN(TestFastPaths)
#include "tst_terminalscreen_fastpaths.moc"
