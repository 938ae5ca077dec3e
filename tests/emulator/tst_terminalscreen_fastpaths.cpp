// The fast paths must leave exactly what the slow ones leave. Plain text written straight
// into the grid is checked against libvterm's own path (two screens, one with the direct path
// off, compared after each piece of output); sequences read whole in one pass are checked
// against the same bytes fed one at a time, which takes the byte-by-byte path.

#include "TerminalScreen.h"
#include "TerminalSequenceScanner.h"
#include "screen_comparison.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
const QByteArray line40 = "The quick brown fox jumps over the lazy ";

struct Pair
{
    TerminalScreen direct;
    TerminalScreen reference;
    // What each says back: a status-string request for the pen (DECRQSS m) shows whether
    // libvterm was left with the pen the direct path wrote with.
    QByteArray directReplies;
    QByteArray referenceReplies;
    Pair(int cols, int rows)
        : direct(cols, rows, 100)
        , reference(cols, rows, 100)
    {
        reference.setDirectText(false);
        direct.onOutput = [this](const char *data, size_t size) { directReplies.append(data, qsizetype(size)); };
        reference.onOutput = [this](const char *data, size_t size) { referenceReplies.append(data, qsizetype(size)); };
    }
    std::string feed(const QByteArray &bytes)
    {
        direct.feed(bytes);
        reference.feed(bytes);
        if (directReplies != referenceReplies)
            return "replies " + directReplies.toStdString() + " against " + referenceReplies.toStdString();
        // A row changed but not marked would keep its old paint.
        for (int r = 0; r < reference.rows(); ++r) {
            if (reference.isRowDamaged(r) && !direct.isRowDamaged(r))
                return "row " + std::to_string(r) + " not damaged";
        }
        direct.clearDamage();
        reference.clearDamage();
        return firstScreenDifference(direct, reference);
    }
    // The stream in pieces of random length, as reads from a pty cut it.
    std::string feedCut(const QByteArray &stream, QRandomGenerator &random)
    {
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype n = 1 + qsizetype(random.bounded(400));
            if (std::string diff = feed(stream.mid(at, n)); !diff.empty())
                return diff;
            at += n;
        }
        return {};
    }
};

// Text in a colour a cell, as syntax highlighting and coloured listings write it.
QByteArray colouredCells(int count, int first = 0)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "\x1b[38;5;" + QByteArray::number((first + i) % 256) + "m" + char('!' + (first + i) % 94);
    return out;
}
const QByteArray askPen = "\x1bP$qm\x1b\\";
const QByteArray kanji = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"; // three wide characters
const QByteArray kana = "\xe3\x81\x8b\xe3\x82\xab\xea\xb0\x80"; // hiragana, katakana, Hangul
} // namespace

class TestFastPaths : public QObject
{
    Q_OBJECT
private slots:
    void sameAsLibvterm_data();
    void sameAsLibvterm();
    void randomMixes();
    void randomStyledMixes();
    void styledTextReallyLands();
    void brokenCharacterBeforeARun();
    void randomLines();
    void linesReallyLand();
    void linesGoOnAcrossReads();
    void wrapsOnShortScreens();
    void textRunsReallyLand();
    void sequencesWholeAndCut();
    void printableRunsEndAtTheFirstOtherByte();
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
    // Text in changing colours and CJK text (writeStyledText).
    QTest::newRow("a colour on every cell") << 80 << QByteArrayList{(colouredCells(79) + "\x1b[0m\r\n").repeated(15) + askPen};
    QTest::newRow("every SGR the stretch applies")
        << 80 << QByteArrayList{QByteArray("\x1b[1;3;4;5;7;9mAB\x1b[22;23;24;25;27;29mCD\x1b[31;42mEF\x1b[91;102mGH\x1b[38;2;1;2;3;48;5;200mIJ"
                                 "\x1b[39;49mKL\x1b[0mMN\x1b[mOP\x1b[1m\x1b[4mQR\x1b[37;40;1mST").repeated(3) + askPen};
    QTest::newRow("SGRs the stretch leaves alone")
        << 80 << QByteArrayList{colouredCells(10) + "\x1b[2ma\x1b[31mbcd\x1b[22m" + colouredCells(10) + "\x1b[8me\x1b[32mfgh\x1b[28m"
                                + colouredCells(10) + "\x1b[21mi\x1b[58;5;3mj\x1b[38:5:9mk\x1b[38;5;300ml\x1b[11mm\x1b[;1mn"
                                + "\x1b[4:3mo\x1b[38;2;1;2mp\x1b[53mq" + colouredCells(20) + askPen};
    QTest::newRow("a reset after a font") << 80 << QByteArrayList{"\x1b[11;4:2m" + colouredCells(6) + "\x1b[0mabc" + colouredCells(6) + askPen};
    QTest::newRow("a double underline kept") << 80 << QByteArrayList{"\x1b[21m" + colouredCells(20) + askPen + "\x1b[24m" + colouredCells(5) + askPen};
    QTest::newRow("colours up to the edge and wrapping") << 40 << QByteArrayList{colouredCells(200) + askPen};
    QTest::newRow("colours cut between reads") << 80 << QByteArrayList{colouredCells(30).left(77), colouredCells(30).mid(77), "\x1b[3", "8;5;1mx" + colouredCells(9)};
    QTest::newRow("colours over wide characters") << 80 << QByteArrayList{kanji.repeated(20), "\r" + colouredCells(50)};
    QTest::newRow("colours with a pending wrap") << 40 << QByteArrayList{"\x1b[1;40Hz", colouredCells(30)};
    QTest::newRow("colours in DEC graphics") << 80 << QByteArrayList{"\x1b(0\x1b[31mq\x1b[32mq\x1b[33mq\x1b[34mq\x1b[35mqqqq\x1b(B" + colouredCells(8)};
    QTest::newRow("colours after a single shift") << 80 << QByteArrayList{"\x1b*0\x1bN\x1b[31mq\x1b[32mq\x1b[33mq\x1b[34mq\x1b[35mq"};
    QTest::newRow("colours in insert mode") << 80 << QByteArrayList{line40 + "\r\x1b[4h" + colouredCells(30) + "\x1b[4l" + colouredCells(30)};
    QTest::newRow("colours on protected cells") << 80 << QByteArrayList{"\x1b[1\"q" + colouredCells(30) + "\x1b[0\"q\x1b[2K" + colouredCells(30)};
    QTest::newRow("colours then a combining mark") << 80 << QByteArrayList{colouredCells(20) + "e\xcc\x81" + colouredCells(20), "\xcc\x81"};
    QTest::newRow("colours then repeat") << 80 << QByteArrayList{colouredCells(20) + "\x1b[30b" + colouredCells(5)};
    QTest::newRow("colours on a double-width line") << 80 << QByteArrayList{"\x1b#6" + colouredCells(60)};
    QTest::newRow("colours within margins") << 80 << QByteArrayList{"\x1b[?69h\x1b[10;30s\x1b[1;10H" + colouredCells(60)};
    QTest::newRow("a CJK line") << 80 << QByteArrayList{(kanji.repeated(12) + kana.repeated(2) + " ok\r\n").repeated(12)};
    QTest::newRow("CJK reaching the edge") << 41 << QByteArrayList{kanji.repeated(30), "\r\n" + kana.repeated(30)};
    QTest::newRow("CJK over narrow text") << 80 << QByteArrayList{line40 + line40, "\r" + kanji.repeated(5) + "\x1b[3Ca" + kanji.repeated(5)};
    QTest::newRow("CJK with a combining kana mark") << 80 << QByteArrayList{kana.repeated(8) + "\xe3\x82\x99" + kanji.repeated(4), "\xe3\x82\x9a"};
    QTest::newRow("CJK in colour with emoji") << 80 << QByteArrayList{("\x1b[31m" + kanji + "\x1b[32m" + kana + "\xf0\x9f\x98\x80\x1b[0m" + kanji.repeated(3) + "\r\n").repeated(20) + askPen};
    QTest::newRow("emoji in a stretch")
        << 80 << QByteArrayList{("\x1b[33m" + kanji + "\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8e\x89\xf0\x9f\x9a\x80\xf0\x9f\x94\xa5" + kana
                                 + "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" + kanji + "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" + kanji
                                 + "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5" + kanji + "\xf0\x9f\x98\x80\xef\xb8\x8f" + kanji + "\xf0\x9f\x8c\xa1" + kanji + "\r\n")
                                    .repeated(6)};
    // Symbols libvterm counts as wide (a check mark, a watch, a star) and narrow (a sun, a heart),
    // with emoji presentation selectors after them, in colour and in a CJK line.
    const QByteArray symbols = "\xe2\x9c\x85\xe2\x8c\x9a\xe2\xad\x90\xe2\x98\x80\xef\xb8\x8f\xe2\x9d\xa4\xef\xb8\x8f\xe2\x9c\x85\xe2\x9a\xa1\xe2\x98\x85";
    QTest::newRow("symbols in a stretch") << 80 << QByteArrayList{(kanji + symbols + "\x1b[35m" + symbols + kana + "\x1b[0m ok\r\n").repeated(12) + askPen};
    QTest::newRow("symbols up to the edge") << 41 << QByteArrayList{(kanji + "\xe2\x9c\x85\xe2\x9a\xa1").repeated(12)};
    QTest::newRow("colours running into wide characters")
        << 80 << QByteArrayList{line40.left(30) + kanji.repeated(5) + "x" + kanji.repeated(3), "\r" + colouredCells(70), "\r\x1b[31C" + kanji.repeated(10)};
    QTest::newRow("CJK cut between reads") << 80 << QByteArrayList{kanji.repeated(4).left(13), kanji.repeated(4).mid(13), kanji.repeated(9)};
    QTest::newRow("CJK in insert mode") << 80 << QByteArrayList{line40 + "\r\x1b[4h" + kanji.repeated(6) + "\x1b[4l" + kanji.repeated(6)};
    // Whole lines after a line feed that scrolled the screen (writeLines).
    const QByteArray coloured40 = colouredCells(40);
    QTest::newRow("lines in colour, a pen left on")
        << 80 << QByteArrayList{(coloured40 + "\r\n").repeated(30) + "\x1b[0m" + (line40 + "\r\n").repeated(3) + askPen};
    QTest::newRow("lines whose background fills the new rows")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(3) + ("\x1b[44m" + line40 + "\x1b[41m\r\n\x1b[42mx\r\n").repeated(12) + "\x1b[0m" + line40};
    QTest::newRow("empty lines among lines")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + (line40 + "\r\n\r\n\r\n" + kanji + "\r\n\r\n").repeated(10)};
    QTest::newRow("lines up to the last columns")
        << 42 << QByteArrayList{(line40.left(39) + "\r\n" + line40 + "\r\n" + line40 + "x\r\n" + line40 + "xy\r\n" + line40 + "xyz\r\n").repeated(8)};
    QTest::newRow("CJK lines up to the last columns")
        << 41 << QByteArrayList{(line40 + "\r\n" + kanji.repeated(6) + "\xe6\x97\xa5\xe6\x9c\xac\r\n" + kanji.repeated(7) + "\r\n" + "x" + kanji.repeated(6) + "\xe6\x97\xa5\r\n").repeated(8)};
    QTest::newRow("lines below a scroll region")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[2;8r\x1b[10;1H" + (line40 + "\r\n").repeated(12)};
    QTest::newRow("lines in a scroll region")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[2;10r\x1b[10;1H" + (line40 + "\r\n").repeated(12) + "\x1b[r"};
    QTest::newRow("lines after the scroll region is set to the screen")
        << 80 << QByteArrayList{"\x1b[1;10r\x1b[10;1H" + (line40 + "\r\n").repeated(12)};
    QTest::newRow("lines in a protected pen")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[1\"q" + (line40 + "\r\n").repeated(12) + "\x1b[0\"q\x1b[2J"};
    QTest::newRow("lines after a single shift")
        << 80 << QByteArrayList{"\x1b*0" + (line40 + "\r\n").repeated(12) + "\x1bN" + ("qqqq" + line40 + "\r\n").repeated(12)};
    QTest::newRow("lines under a double-width line")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b#6" + (line40 + "\r\n").repeated(12)};
    QTest::newRow("a mark where the last line ended")
        << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[10;40H\xcc\x81\x1b[10;41H\xcc\x81"};
    QTest::newRow("repeat after lines") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[5b" + (line40 + "\r\n").repeated(3) + "x\x1b[5b"};
    QTest::newRow("lines then SU and SD") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[2S" + (line40 + "\r\n").repeated(3) + "\x1b[2T" + (line40 + "\r\n").repeated(3)};
    QTest::newRow("lines with controls") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + (line40 + "\t|\r\n" + line40 + "\b\b\r\n" + line40 + "\n\r" + line40 + "\r\r\n").repeated(6)};
    QTest::newRow("lines with a mark and a selector") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + (line40 + "e\xcc\x81\r\n\xe2\x9c\x85\xef\xb8\x8f" + kanji + "\r\n").repeated(6)};
    QTest::newRow("lines on the alternate screen") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[?1049h\x1b[10;1H" + (line40 + "\r\n").repeated(12) + "\x1b[?1049l" + (line40 + "\r\n").repeated(3)};
    QTest::newRow("lines with faint text") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[2m" + (line40 + "\r\n").repeated(6) + "\x1b[22m" + (line40 + "\r\n").repeated(6)};
    QTest::newRow("lines in insert mode") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[4h" + (line40 + "\r\n").repeated(6) + "\x1b[4l"};
    // Lines longer than the row: libvterm wraps them, and the batch goes on on the next row.
    const QByteArray line79 = line40 + line40.left(39);
    QTest::newRow("lines that wrap") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + (line79 + "\r\n").repeated(20)};
    QTest::newRow("coloured lines that wrap") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + (colouredCells(100) + "\x1b[0m\r\n").repeated(8) + askPen};
    QTest::newRow("CJK lines that wrap leaving room") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + ("x" + kanji.repeated(9) + "\r\n" + kanji.repeated(9) + "\r\n").repeated(8)};
    QTest::newRow("lines as wide as the row and one more") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + (line40 + "x\r\n" + line40 + "xy\r\n" + line40 + "\x1b[31mx\x1b[0m\r\n").repeated(8)};
    QTest::newRow("lines that wrap with autowrap off") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + "\x1b[?7l" + (line79 + "\r\n").repeated(6) + "\x1b[?7h" + (line79 + "\r\n").repeated(6)};
    QTest::newRow("a line that wraps many times") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40.repeated(30) + "\r\n" + line40};
    QTest::newRow("a mark after a wrap") << 41 << QByteArrayList{(line40 + "\r\n").repeated(12) + line79 + "e\xcc\x81" + line40 + "\r\n"};
    // After libvterm's first wrap in a batch, the batch wraps the lines that follow itself.
    const QByteArray warm = (line40 + "\r\n").repeated(12) + line79 + "\r\n";
    const QByteArray line41 = line40 + "!";
    QTest::newRow("wraps at the last column")
        << 41 << QByteArrayList{warm + (line41 + line41 + "x\r\n" + line41 + "xy\r\n" + line41.repeated(3) + "z\r\n" + line40 + "ab\r\n").repeated(6)};
    QTest::newRow("lines exactly as wide as the row, then CR LF")
        << 41 << QByteArrayList{warm + (line41 + "\r\n" + line41 + line41 + "\r\n\r\n" + line79 + "\r\n").repeated(6) + line41, "\r\n" + line41 + "x"};
    QTest::newRow("a full row, then CR or LF alone")
        << 41 << QByteArrayList{warm + line79 + "\r\n" + line41 + "\rover\r\n" + line79 + "\r\n" + line41 + "\nnext\r\n" + line79 + "\r\n" + line41 + "\x1b[Kx"};
    QTest::newRow("wide characters at the wrap")
        << 41 << QByteArrayList{warm + (kanji.repeated(7) + "\r\n" + "x" + kanji.repeated(7) + "\r\n" + kanji.repeated(14) + "\r\n" + "xy" + kanji.repeated(14) + "\r\n"
                                        + line40 + "\xf0\x9f\x98\x80!\r\n" + line40.left(39) + "\xf0\x9f\x98\x80\xe2\x9c\x85\r\n").repeated(4)};
    QTest::newRow("SGR across the wrap")
        << 41 << QByteArrayList{warm + (line40 + "\x1b[44m!\x1b[31mnext row\x1b[0m\r\n" + line40 + "!\x1b[42;1mX\x1b[0m tail\r\n" + line40.left(39) + "\x1b[45m" + kanji + "\x1b[0m\r\n"
                                        + colouredCells(90) + "\x1b[43m\r\n\x1b[0m").repeated(4) + askPen};
    QTest::newRow("wraps into a short scroll-back")
        << 41 << QByteArrayList{warm + (line79 + line79 + "\r\n" + "x" + kanji.repeated(9) + "\r\n").repeated(60)};
    QTest::newRow("autowrap off after wraps")
        << 41 << QByteArrayList{warm + line79 + "\r\n" + line79 + "\x1b[?7l" + line79 + "\r\n" + line79 + "\r\n", line79 + "\r\n\x1b[?7h" + line79 + "\r\n" + line79};
    // A wide character filling the last two columns with autowrap off leaves the cursor where
    // what follows in the same write finds it (libvterm's own path settles it only after).
    const QByteArray toEdge = (line40 + "\r\n").repeated(12) + "\x1b[?7l\r\nx" + kanji.repeated(6) + kanji.left(6);
    const QByteArray wideAfter = "\xe8\xaa\x97";
    QTest::newRow("autowrap off: a wide character at the edge, then text") << 41 << QByteArrayList{toEdge + wideAfter + "Q\r\n" + line40};
    QTest::newRow("autowrap off: a wide character at the edge, then a broken one") << 41 << QByteArrayList{toEdge + wideAfter + "\xaa\r\n" + line40};
    QTest::newRow("autowrap off: a wide character at the edge, then CR") << 41 << QByteArrayList{toEdge + wideAfter + "\rQ\r\n" + line40};
    QTest::newRow("a broken byte ends a CSI, then lines") << 20 << QByteArrayList{"\x1b[8=\xfb" + QByteArray(12, '\n') + "T\xb0" + line40};
    QTest::newRow("a character ends a CSI, then lines") << 20 << QByteArrayList{"\x1b[3\xe6\x97\xa5x" + QByteArray(12, '\n') + "T\xe6\x97\xa5" + line40};
    QTest::newRow("autowrap off: a wide character wrapped first") << 20 << QByteArrayList{"\n\n\n\x1b[?7l\n\r\nx" + kanji.repeated(7) + "\r\n" + line40};
    QTest::newRow("autowrap off: a read ending at the edge") << 41 << QByteArrayList{toEdge + wideAfter, "Q\r\n" + line40};
    QTest::newRow("a read ending at the wrap")
        << 41 << QByteArrayList{warm + line79 + "\r\n" + line40, "!", "x" + line79 + "\r\n" + line40 + "!", "\r\n" + line40 + kanji.left(3), kanji + "\r\n" + line79};
    QByteArrayList cutWraps;
    const QByteArray wrapping = warm + (line79 + "\r\n" + "\x1b[33m" + line79 + "\x1b[0m\r\n" + "x" + kanji.repeated(9) + "\r\n").repeated(8);
    for (qsizetype at = 0, n = 1; at < wrapping.size(); at += n, n = n % 53 + 1)
        cutWraps << wrapping.mid(at, n);
    QTest::newRow("wrapping lines cut everywhere") << 41 << cutWraps;
    // Reads that end inside those lines, inside an SGR or after one (a batch goes on in the next).
    QByteArrayList cutLines;
    const QByteArray colouredLines = (line40 + "\r\n").repeated(12) + (colouredCells(60) + "\x1b[0m\r\n" + kanji.repeated(5) + "\r\n").repeated(6);
    for (qsizetype at = 0; at < colouredLines.size(); at += 37)
        cutLines << colouredLines.mid(at, 37);
    QTest::newRow("coloured lines cut everywhere") << 80 << cutLines;
    QTest::newRow("a cut SGR that turns out faint") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40 + "\x1b[", "2m" + line40 + "\r\n" + line40};
    QTest::newRow("a cut SGR that turns out a mode") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40 + "\x1b[", "?1049h" + line40 + "\r\n" + line40};
    QTest::newRow("a cut SGR broken off") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40 + "\x1b[3", "\x1b" "c" + line40};
    QTest::newRow("output ending inside an SGR") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40 + "\x1b[38;5"};
    QTest::newRow("a read ending after an SGR") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40 + "\x1b[31m", "red\r\n" + line40, "\x1b[0m", "\r\n" + line40};
    QTest::newRow("a read ending on a CR") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + line40 + "\r", "\n" + line40 + "\r\n" + line40};
    QTest::newRow("a read ending inside a character") << 80 << QByteArrayList{(line40 + "\r\n").repeated(12) + kanji + kanji.left(2), kanji.mid(2) + "\r\n" + line40};
    QTest::newRow("a broken character before a run") << 20 << QByteArrayList{"1xx" + kanji + "xxxxxxxxxxe\xcc\x81|xxxxxxxxx\xf7xxxxxxxxxe1006h"};
    QTest::newRow("narrow screen") << 5 << QByteArrayList{long200};
    QTest::newRow("narrow screen in colour") << 9 << QByteArrayList{colouredCells(60) + kanji.repeated(10)};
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
        const std::string diff = pair.feedCut(stream, random);
        QVERIFY2(diff.empty(), (std::to_string(round) + ": " + diff).c_str());
    }
}

void TestFastPaths::randomStyledMixes()
{
    // Colour stretches and CJK among what changes how text prints, cut at random.
    static const QByteArrayList tokens = {
        "\r\n", "\r", "\t", "\b", "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1b)0", "\x1b[4h", "\x1b[4l", "\x1b[1\"q", "\x1b[0\"q",
        "\x1b[?7l", "\x1b[?7h", "\x1b[12;77H", "\x1b[3C", "\x1b[K", "\x1b[2m", "\x1b[22m", "\x1b[8m", "\x1b[28m", "\x1b[0m",
        "\x1b[5b", "\xcc\x81", "\xe3\x82\x99", "\xf0\x9f\x98\x80", "\x1b[2;8r", "\x1b[r", "\x1b#6", "\x1b[2@", "\x1b[3P",
        "\x1b[11m", "\x1b[21m", "\x1b[4:3m", "\x1b[?1049h", "\x1b[?1049l", "\x1b" "c", askPen,
    };
    static const QByteArrayList sgrs = {
        "\x1b[1m", "\x1b[3;4m", "\x1b[5;7;9m", "\x1b[22;23;24;25;27;29m", "\x1b[31m", "\x1b[42m", "\x1b[93;104m",
        "\x1b[38;5;123m", "\x1b[48;5;7m", "\x1b[38;2;10;20;30m", "\x1b[48;2;1;1;1m", "\x1b[39m", "\x1b[49m", "\x1b[0m", "\x1b[m",
    };
    // Emoji of the blocks the styled path knows, a skin tone, a joiner, a flag's half, one
    // libvterm counts narrow.
    static const QByteArrayList emoji = {
        "\xf0\x9f\x98\x80", "\xf0\x9f\x91\x8d", "\xf0\x9f\x8f\xbd", "\xe2\x80\x8d", "\xf0\x9f\x87\xaf",
        "\xf0\x9f\x8c\xa1", "\xf0\x9f\xa4\x94", "\xef\xb8\x8f", "\xe2\x9c\x85", "\xe2\xad\x90", "\xe2\x98\x80",
        "\xe2\x9d\xa4", "\xe2\x8c\x9a",
    };
    QRandomGenerator random(20261221);
    for (int round = 0; round < 60; ++round) {
        const int columns = 2 + int(random.bounded(100));
        Pair pair(columns, 3 + int(random.bounded(20)));
        QByteArray stream;
        for (int i = 0; i < 200; ++i) {
            if (random.bounded(3)) {
                const int cells = int(random.bounded(120));
                for (int c = 0; c < cells; ++c) {
                    if (random.bounded(2))
                        stream += sgrs[int(random.bounded(sgrs.size()))];
                    stream += random.bounded(4) ? QByteArray(1, char('!' + random.bounded(94)))
                        : random.bounded(3)     ? kana.mid(3 * int(random.bounded(3)), 3)
                                                : emoji[int(random.bounded(emoji.size()))];
                }
            } else {
                stream += tokens[int(random.bounded(tokens.size()))];
            }
        }
        const std::string diff = pair.feedCut(stream, random);
        QVERIFY2(diff.empty(), (std::to_string(round) + ": " + diff).c_str());
    }
}

void TestFastPaths::randomLines()
{
    // Lines of text, colours and CJK, as `cat` of a log gives them, with what may come between
    // them, on screens of every size, cut at random; the scroll-back overflows.
    static const QByteArrayList between = {
        "\r\n", "\r\n\r\n", "\n", "\r", "\t", "\x1b[0m", "\x1b[44m", "\x1b[2m", "\x1b[22m", "\x1b[5b", "\xcc\x81",
        "\x1b[2;6r", "\x1b[r", "\x1b[99;1H", "\x1b[1\"q", "\x1b[0\"q", "\x1b#6", "\x1bN", "\x1b[S", "\x1b[4h", "\x1b[4l",
        "\x1b[?1049h", "\x1b[?1049l", "\x1bM", "\x1b" "D", "\x1b[3A", "\x1b[K", askPen, "\xef\xb8\x8f",
    };
    static const QByteArrayList sgrs = {"\x1b[1m", "\x1b[31m", "\x1b[42m", "\x1b[38;5;123m", "\x1b[48;2;1;2;3m", "\x1b[0m", "\x1b[m", "\x1b[4;7m"};
    static const QByteArrayList wide = {kanji.left(3), kana.mid(3, 3), "\xf0\x9f\x98\x80", "\xe2\x9c\x85", "\xe2\x98\x80"};
    QRandomGenerator random(20261222);
    for (int round = 0; round < 80; ++round) {
        const int columns = 2 + int(random.bounded(110));
        Pair pair(columns, 1 + int(random.bounded(30)));
        QByteArray stream;
        for (int i = 0; i < 400; ++i) {
            const int kind = int(random.bounded(10));
            const int cells = int(random.bounded(columns + 6));
            for (int c = 0; c < cells; ++c) {
                if (kind >= 7 && random.bounded(2))
                    stream += sgrs[int(random.bounded(sgrs.size()))];
                stream += kind < 5 || random.bounded(3) ? QByteArray(1, char('!' + random.bounded(94)))
                                                        : wide[int(random.bounded(wide.size()))];
            }
            if (random.bounded(3) && kind >= 7)
                stream += sgrs[int(random.bounded(sgrs.size()))];
            stream += random.bounded(12) ? QByteArray("\r\n") : between[int(random.bounded(between.size()))];
        }
        const std::string diff = pair.feedCut(stream, random);
        QVERIFY2(diff.empty(), (std::to_string(round) + ": " + diff).c_str());
    }
}

void TestFastPaths::linesReallyLand()
{
    // Lines after a scroll are written here whole but for the first and last step of each
    // batch (the comparisons above would pass without it); writeText leaves three characters
    // of every line to libvterm.
    TerminalScreen screen(100, 5, 1000);
    screen.feed((line40 + "\r\n").repeated(6));
    const quint64 before = screen.directTextCells();
    screen.feed(("\x1b[32m" + line40 + "\x1b[0m\r\n").repeated(50) + line40);
    QVERIFY2(screen.directTextCells() >= before + 50 * 40 - 2, std::to_string(screen.directTextCells() - before).c_str());
    QCOMPARE(screen.scrollbackLines(), 52);
    QCOMPARE(screen.cellText(0, 3), "T");
    QCOMPARE(screen.cell(5, 3).fg, TerminalColor::indexed(2));
    QCOMPARE(screen.cell(45, 3).fg, TerminalColor{});
    QCOMPARE(screen.cursor().line, 4);
    QCOMPARE(screen.cursor().column, 40);
    TerminalLine line;
    screen.line(-1, line);
    QCOMPARE(line.text(39), " ");
    QCOMPARE(line.cells[1].fg, TerminalColor::indexed(2));

    // Lines that wrap: libvterm prints the steps at the first wrap and the one after it, and
    // the batch wraps the others itself (with libvterm at every wrap, 76 cells a line).
    TerminalScreen narrow(41, 5, 1000);
    narrow.feed((line40 + "\r\n").repeated(6));
    const quint64 beforeWraps = narrow.directTextCells();
    narrow.feed((line40 + line40.left(39) + "\r\n").repeated(50));
    QVERIFY2(narrow.directTextCells() >= beforeWraps + 50 * 79 - 20, std::to_string(narrow.directTextCells() - beforeWraps).c_str());
    QCOMPARE(narrow.scrollbackLines(), 6 + 100 - 4);
    for (int l = -6; l < 0; ++l)
        QCOMPARE(narrow.line(l).wrapped, l % 2 == 0);
    QVERIFY(narrow.isRowWrapped(2));
    QVERIFY(!narrow.isRowWrapped(3));
    QCOMPARE(narrow.cellText(0, 2), "T");
    QCOMPARE(narrow.cellText(40, 2), "T");
    QCOMPARE(narrow.cellText(0, 3), "h");

    // CJK lines in a pane of odd width: every row ends a column short of a wide character,
    // which libvterm wraps whether autowrap is on or not. The batch asks libvterm, and wraps
    // the lines after that itself (with libvterm at every wrap, under 28 of 30 cells a line); the
    // question's answer goes nowhere.
    for (const bool autowrap : {true, false}) {
        Pair cjk(41, 5);
        QVERIFY(cjk.feed((autowrap ? "" : "\x1b[?7l") + (line40 + "\r\n").repeated(6)).empty());
        const quint64 beforeCjk = cjk.direct.directTextCells();
        const std::string diff = cjk.feed((kanji.repeated(10) + "\r\n").repeated(40));
        QVERIFY2(diff.empty(), diff.c_str());
        QVERIFY(cjk.directReplies.isEmpty());
        const quint64 cells = cjk.direct.directTextCells() - beforeCjk;
        if (autowrap)
            QVERIFY2(cells >= 40 * 30 - 20, std::to_string(cells).c_str());
        else
            QVERIFY2(cells < 40 * 28, std::to_string(cells).c_str()); // libvterm decides every row's end
        QVERIFY(cjk.feed(askPen + "\x1b[?7$p").empty());
    }
}

void TestFastPaths::wrapsOnShortScreens()
{
    // Wrapped rows go to the scroll-back as soon as they are made on a screen of a row or two.
    const QByteArray line79 = line40 + line40.left(39);
    const QByteArray stream = (line40 + "\r\n").repeated(3) + line79 + "\r\n"
        + (line79 + line79 + "\r\n" + "x" + kanji.repeated(9) + "\r\n" + line40 + "!\r\n").repeated(8);
    for (int rows = 1; rows <= 3; ++rows) {
        Pair pair(41, rows);
        const std::string diff = pair.feed(stream);
        QVERIFY2(diff.empty(), (std::to_string(rows) + " rows: " + diff).c_str());
    }
}

void TestFastPaths::linesGoOnAcrossReads()
{
    // Reads that end inside an SGR: the batch goes on in the next read, and what the screen
    // shows in between is what libvterm's own path shows.
    Pair pair(100, 6);
    QByteArray stream = (line40 + "\r\n").repeated(8);
    for (int i = 0; i < 30; ++i)
        stream += colouredCells(70, i) + "\x1b[0m\r\n";
    QVERIFY(pair.feed(stream.left(stream.indexOf("\x1b[38;5;4m") + 6)).empty());
    // A resize while part of an SGR is kept back.
    pair.direct.resize(90, 7);
    pair.reference.resize(90, 7);
    const quint64 before = pair.direct.directTextCells();
    QByteArray rest = stream.mid(stream.indexOf("\x1b[38;5;4m") + 6);
    for (qsizetype at = 0; at < rest.size(); at += 41) {
        const std::string diff = pair.feed(rest.mid(at, 41));
        QVERIFY2(diff.empty(), (std::to_string(at) + ": " + diff).c_str());
    }
    // Most cells written directly, though every read holds only four of them and one of those
    // is printed by libvterm (without the batch going on across reads: next to none).
    QVERIFY2(pair.direct.directTextCells() >= before + 29 * 70 / 2, std::to_string(pair.direct.directTextCells() - before).c_str());
    QVERIFY(pair.feed(askPen).empty());
}

void TestFastPaths::styledTextReallyLands()
{
    // The styled path itself takes such text (the comparisons above would pass without it).
    TerminalScreen screen(100, 5);
    screen.feed(colouredCells(79) + "\r\n" + kanji.repeated(10));
    QVERIFY(screen.directTextCells() >= 100);
    QCOMPARE(screen.cell(40, 0).fg, TerminalColor::indexed(40));
    QCOMPARE(screen.cellText(40, 0), QString(QChar('!' + 40)));
    QCOMPARE(screen.cellText(20, 1), QString::fromUtf8(kanji.mid(3 * (10 % 3), 3)));
    QCOMPARE(screen.cell(20, 1).width(), 2);
    QCOMPARE(screen.cursor().column, 60);
    // Emoji that libvterm counts as wide, too.
    const quint64 before = screen.directTextCells();
    screen.feed("\r\n" + QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x94\xa5").repeated(10));
    QVERIFY(screen.directTextCells() >= before + 15);
    QCOMPARE(screen.cellText(8, 2), QString::fromUtf8("\xf0\x9f\x98\x80"));
    QCOMPARE(screen.cell(8, 2).width(), 2);
    // And the symbols it counts as wide (a check mark, a star).
    const quint64 beforeSymbols = screen.directTextCells();
    screen.feed("\r\n" + QByteArray("\xe2\x9c\x85\xe2\xad\x90").repeated(10));
    QVERIFY(screen.directTextCells() >= beforeSymbols + 15);
    QCOMPARE(screen.cellText(8, 3), QString::fromUtf8("\xe2\x9c\x85"));
    QCOMPARE(screen.cell(8, 3).width(), 2);
}

void TestFastPaths::brokenCharacterBeforeARun()
{
    // A byte that starts a character the next byte does not continue is one replacement
    // character, however the text after it is cut into writes (it used to vanish when a long
    // run of text followed).
    for (const bool direct : {true, false}) {
        TerminalScreen screen(40, 3);
        screen.setDirectText(direct);
        screen.feed("abc\xf7" + line40.left(20) + "|\xe4\xb8" + line40.left(12));
        QCOMPARE(screen.cellText(3, 0), QString(QChar(0xfffd)));
        QCOMPARE(screen.cellText(4, 0), QString("T"));
        QCOMPARE(screen.cellText(25, 0), QString(QChar(0xfffd)));
        QCOMPARE(screen.cellText(26, 0), QString("T"));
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

void TestFastPaths::printableRunsEndAtTheFirstOtherByte()
{
    // The run of printable ASCII the direct paths write at once ends at the first other byte
    // (the edges of the printable range and beyond), or at the end given, wherever they fall
    // in the sixteen- and eight-byte steps.
    static const unsigned char others[] = {0x00, 0x0d, 0x1b, 0x1f, 0x7f, 0x80, 0xc3, 0xff};
    for (const unsigned char other : others) {
        for (int at = 0; at < 40; ++at) {
            QByteArray text = line40;
            text[at] = char(other);
            for (int length = 0; length <= 40; ++length) {
                const char *begin = text.constData();
                const char *end = TerminalSequenceScanner::skipPrintableAscii(begin, begin + length);
                QCOMPARE(end - begin, std::min(at, length));
            }
        }
    }
    QByteArray edges = line40;
    edges[3] = ' ';
    edges[20] = '~';
    QCOMPARE(TerminalSequenceScanner::skipPrintableAscii(edges.constData(), edges.constData() + 40) - edges.constData(), 40);
}

QTEST_GUILESS_MAIN(TestFastPaths)
#include "tst_terminalscreen_fastpaths.moc"
