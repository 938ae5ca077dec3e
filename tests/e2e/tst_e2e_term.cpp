// velmora-term in a private X server: what a person sees (colours, Japanese text on the
// cell grid), what typing reaches, and how it ends.
#include "XServer.h"
#include "ProcessHelpers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Count and bounding box of one colour's pixels. The edges are inclusive, so a width is right -
// left + 1.
struct Extent
{
    int count = 0;
    // The start values lie outside every image, so the first match sets all four edges. With no
    // match they stay as they are and the box means nothing; count == 0 is the sign to look for.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};

// Scans the whole image for exact matches, without tolerance. Rows are read as 32-bit pixels, so
// callers must convert the image to such a format first; an empty image gives count 0.
Extent extentOf(const QImage &image, QRgb color)
{
    Extent e;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops the top byte, so alpha, or the unused byte of an RGB32 pixel, cannot
            // spoil a match.
            if ((line[x] & 0xffffff) == (color & 0xffffff)) {
                ++e.count;
                e.left = qMin(e.left, x);
                e.right = qMax(e.right, x);
                e.top = qMin(e.top, y);
                e.bottom = qMax(e.bottom, y);
            }
        }
    }
    return e;
}

// Gone, or a zombie waiting for whoever adopted it: either way it no longer runs.
bool processRuns(qint64 pid)
{
    // The entry disappears once the process has been reaped, so a failed open means it is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "123 (sleep) S 1" the last ')' is at 10 and the state letter at 12.
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && line.mid(paren + 2, 1) != "Z";
}

} // namespace

// Each test drives the real terminal around a small script given with -e. The script reports back
// through the window title, a file or its exit code, and the test compares that with what was
// asked for.
class TestE2eTerm : public QObject
{
    Q_OBJECT

private slots:
    // Judges the drawing by pixels alone: each block has a background colour of its own, found
    // with extentOf, and the first red block serves as the yardstick for the cell width and for
    // the other blocks.
    void coloursAndJapaneseOnTheGrid()
    {
        XServer x;
        if (!x.start(1200, 800))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        // Blocks of known colours (xterm's palette and true colour), then ten ASCII cells and
        // ten wide characters (twenty cells) on backgrounds of their own.
        const QString script = writeScript(dir.filePath(QStringLiteral("colours.sh")),
            "printf '\\033]2;velmora-e2e-colours\\007'\n"
            "printf '\\033[41m      \\033[0m \\033[42m      \\033[0m \\033[44m      \\033[0m\\n'\n"
            "printf '\\033[48;5;21m      \\033[0m \\033[48;5;46m      \\033[0m \\033[48;5;208m      \\033[0m \\033[48;5;244m      \\033[0m\\n'\n"
            "printf '\\033[48;2;17;34;51m      \\033[0m \\033[101m      \\033[0m\\n'\n"
            "printf '\\033[45mABCDEFGHIJ\\033[0m\\n'\n"
            "printf '\\033[46m日本語の文字を表示中\\033[0m\\n'\n"
            "exec sleep 1000\n");
        auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")), {QStringLiteral("-e"), script});
        QVERIFY(term->waitForStarted());
        // The window title follows the program's OSC 2.
        QVERIFY2(!x.waitForWindow(QStringLiteral("velmora-e2e-colours")).isEmpty(), "no window with the title");

        // The last line is drawn and two shots in a row agree: every line is painted.
        const QString shot = dir.filePath(QStringLiteral("colours.png"));
        // Both start null, so the first shot differs from last and at least two shots are taken
        // unless the deadline passes.
        QImage image, last;
        QDeadlineTimer deadline(testMs(60000));
        // The cyan background belongs to the last line printed, so finding it shows that output
        // got that far; equal shots show that painting has settled. If time runs out the loop just
        // ends and the checks below judge the last shot.
        do {
            QThread::msleep(100);
            last = image;
            QVERIFY(x.screenshot(shot));
            // extentOf needs 32-bit pixels, and a common format also makes the comparison with
            // last one of pixels only.
            image = QImage(shot).convertToFormat(QImage::Format_RGB32);
        } while ((extentOf(image, qRgb(0, 205, 205)).count == 0 || image != last) && !deadline.hasExpired());
        // Everything below reads the image, so the terminal goes before checks that can return
        // early.
        stop(*term);

        // Indexes from 16 to 231 are a 6x6x6 cube: 208 = 16 + 36*5 + 6*2 + 0 gives levels 5, 2, 0,
        // which are 255, 135, 0. From 232 on they are greys: 244 gives 8 + 10*12 = 128.
        const struct { const char *name; QRgb rgb; } colours[] = {
            {"red 1", qRgb(205, 0, 0)},      {"green 2", qRgb(0, 205, 0)},     {"blue 4", qRgb(0x2e, 0x6e, 0xe6)},
            {"blue 21", qRgb(0, 0, 255)},    {"green 46", qRgb(0, 255, 0)},    {"orange 208", qRgb(255, 135, 0)},
            {"grey 244", qRgb(128, 128, 128)}, {"true colour", qRgb(17, 34, 51)}, {"bright red 9", qRgb(255, 0, 0)},
        };
        Extent red = extentOf(image, qRgb(205, 0, 0));
        for (const auto &c : colours) {
            const Extent e = extentOf(image, c.rgb);
            // Six whole cells of solid colour, and nothing of it anywhere else.
            QVERIFY2(e.count > 200, c.name);
            QCOMPARE(e.right - e.left + 1, red.right - red.left + 1);
            // Every block is six blanks on one row, so all have equal areas. A stray pixel beside
            // a block would widen its extent; one above or below it shows up here in the count.
            QCOMPARE(e.count, red.count);
        }
        // The red block is six blanks wide, so a 60 pixel run would mean 10 pixel cells.
        const int cellWidth = (red.right - red.left + 1) / 6;
        // These find the backgrounds left visible around the glyphs, magenta for the ASCII line
        // and cyan for the Japanese one.
        const Extent ascii = extentOf(image, qRgb(205, 0, 205));
        const Extent wide = extentOf(image, qRgb(0, 205, 205));
        // All three lines begin in the first column, so their left edges must agree.
        QCOMPARE(ascii.left, red.left);
        QCOMPARE(wide.left, red.left);
        // The runs' right edges may be inked by a glyph; their width is 10 and 20 cells.
        QVERIFY2(qAbs((ascii.right - ascii.left + 1) - 10 * cellWidth) <= 2, "ASCII run is not ten cells wide");
        // Ten characters at two cells each: with 10 pixel cells the run is 200 pixels wide. Were
        // they given one cell each, it would come to about 100.
        QVERIFY2(qAbs((wide.right - wide.left + 1) - 20 * cellWidth) <= 2, "wide run is not twenty cells wide");
        // The wide characters are drawn: plenty of ink inside their band.
        int ink = 0;
        // Any pixel in the band that is not exactly the background counts as ink, including the
        // blended edges of glyphs.
        for (int y = wide.top; y <= wide.bottom; ++y)
            for (int xx = wide.left; xx <= wide.right; ++xx)
                ink += (image.pixel(xx, y) & 0xffffff) != qRgb(0, 205, 205) ? 1 : 0;
        // With 10 pixel cells this asks for more than 400 pixels, an average of 40 for each of the
        // ten characters.
        QVERIFY2(ink > 10 * cellWidth * 4, "no glyphs in the Japanese line");
        // The shot is copied out because the temporary directory is deleted when dir goes out of
        // scope.
        QFile::copy(shot, QStringLiteral(VELMORA_BINARY_DIR "/tst_e2e_term-colours.png"));
    }

    // Follows keys from the X server through the terminal to a shell's read, then the shell's exit
    // code back out through the terminal's own.
    void typingReachesTheProgramAndExitCodeComesBack()
    {
        XServer x;
        if (!x.start(1000, 700))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("typed.txt"));
        // IFS= and -r keep the line exactly as it was typed, and printf '%s' adds no newline, so
        // the file can be compared byte for byte.
        const QString script = writeScript(dir.filePath(QStringLiteral("read.sh")),
            "printf '\\033]2;velmora-e2e-typing\\007'\n"
            "IFS= read -r line\n"
            "printf '%s' \"$line\" > '" + out.toUtf8() + "'\n"
            "exit 7\n");
        auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")), {QStringLiteral("-e"), script});
        QVERIFY(term->waitForStarted());
        const QString window = x.waitForWindow(QStringLiteral("velmora-e2e-typing"));
        QVERIFY2(!window.isEmpty(), "no window");
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // The pointer is moved inside the window first, so that the click lands there.
        x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("50"), QStringLiteral("50")});
        x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("hello world")});
        // Backspace erases one character, then Return ends the line.
        x.xdotool({QStringLiteral("key"), QStringLiteral("BackSpace"), QStringLiteral("Return")});
        // Nothing stops the terminal here: Return completes the read, the script exits, and the
        // terminal must follow by itself.
        QVERIFY(term->waitForFinished(testMs(60000)));
        QCOMPARE(term->exitStatus(), QProcess::NormalExit);
        // 7 is the script's own code, so neither a plain success (0) nor refused options (2) can
        // pass for it.
        QCOMPARE(term->exitCode(), 7);
        QFile typed(out);
        QVERIFY(typed.open(QIODevice::ReadOnly));
        QCOMPARE(typed.readAll(), QByteArray("hello worl"));
    }

    // Every spelling of the grid size means columns x rows; the toolkit must not take
    // -geometry for a window size in pixels.
    void geometryIsColumnsByRows_data()
    {
        QTest::addColumn<QStringList>("options");
        // stty prints rows before columns, the reverse of the option: 100x30 is expected as "30
        // 100".
        QTest::addColumn<QByteArray>("size");
        QTest::newRow("-geometry") << QStringList{QStringLiteral("-geometry"), QStringLiteral("100x30")} << QByteArray("30 100");
        QTest::newRow("-g") << QStringList{QStringLiteral("-g"), QStringLiteral("100x30")} << QByteArray("30 100");
        // The +10+20 part is a position and must leave the grid alone, so 57x13 still gives "13
        // 57".
        QTest::newRow("--geometry=, with a position") << QStringList{QStringLiteral("--geometry=57x13+10+20")} << QByteArray("13 57");
        QTest::newRow("default") << QStringList{} << QByteArray("24 80");
    }
    // Asks the program inside: stty reads the size of the terminal it runs on, which is what
    // programs lay themselves out by.
    void geometryIsColumnsByRows()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, size);
        XServer x;
        if (!x.start(1600, 1000))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("size.txt"));
        // The size is written under another name and then renamed, so out never exists half
        // written when waitForFile sees it. The sleep keeps the terminal open until the test stops
        // it.
        const QString script = writeScript(dir.filePath(QStringLiteral("size.sh")),
            "stty size > '" + out.toUtf8() + ".tmp'; mv '" + out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n"
            "exec sleep 1000\n");
        auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")), options + QStringList{QStringLiteral("-e"), script});
        QVERIFY(term->waitForStarted());
        QVERIFY2(waitForFile(out), "the program never ran");
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed(), size);
        stop(*term);
    }

    // --font-size sets the cell size: twice the points, about twice the window for one grid.
    void fontSizeScalesTheWindow()
    {
        XServer x;
        if (!x.start(1600, 1000))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        QList<QSize> sizes;
        for (const char *points : {"10", "20"}) {
            // Each round has its own title, so the wait cannot settle for a window of the other
            // size.
            const QByteArray title = QByteArray("velmora-e2e-font-") + points;
            const QString script = writeScript(dir.filePath(QStringLiteral("font.sh")),
                "printf '\\033]2;" + title + "\\007'\nexec sleep 1000\n");
            auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")),
                                 {QStringLiteral("--font-size"), QString::fromLatin1(points), QStringLiteral("-g"),
                                  QStringLiteral("40x10"), QStringLiteral("-e"), script});
            QVERIFY(term->waitForStarted());
            const QString window = x.waitForWindow(QString::fromLatin1(title));
            QVERIFY2(!window.isEmpty(), "no window");
            // With --shell the geometry comes as KEY=value lines; "WIDTH=640" yields 640 after its
            // first six characters are cut.
            const QString shell = x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            // A default QSize is -1 by -1, so a missing line leaves a value that fails the check
            // after the loop.
            QSize size;
            for (const QString &line : shell.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("WIDTH=")))
                    size.setWidth(line.mid(6).toInt());
                if (line.startsWith(QLatin1String("HEIGHT=")))
                    size.setHeight(line.mid(7).toInt());
            }
            sizes << size;
            stop(*term);
        }
        // Comes before the ratios because it also keeps zero out of their divisors.
        QVERIFY2(sizes[0].width() > 100 && sizes[0].height() > 50, qPrintable(QStringLiteral("%1x%2").arg(sizes[0].width()).arg(sizes[0].height())));
        const qreal wider = qreal(sizes[1].width()) / sizes[0].width();
        const qreal taller = qreal(sizes[1].height()) / sizes[0].height();
        // The band around 2 leaves room for rounded cell sizes and for any border that does not
        // grow with the font.
        QVERIFY2(wider > 1.6 && wider < 2.4, qPrintable(QString::number(wider)));
        QVERIFY2(taller > 1.6 && taller < 2.4, qPrintable(QString::number(taller)));
    }

    void badOptionsAreRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("geometry without rows") << QStringList{QStringLiteral("-g"), QStringLiteral("100")};
        QTest::newRow("font size not a number") << QStringList{QStringLiteral("--font-size"), QStringLiteral("big")};
        // A valid number, unlike "big", so this row tests the lower limit and not the parsing. It
        // also uses the form with '='.
        QTest::newRow("font size too small") << QStringList{QStringLiteral("--font-size=1")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")};
    }
    void badOptionsAreRefused()
    {
        QFETCH(QStringList, options);
        XServer x;
        if (!x.start(800, 600))
            QFAIL(qPrintable(x.error()));
        QProcess term;
        term.setProcessEnvironment(x.environment());
        // /bin/true ends at once with 0, so an option wrongly accepted shows up as a wrong exit
        // code instead of a hang.
        term.start(XServer::binary(QStringLiteral("velmora-term")), options + QStringList{QStringLiteral("-e"), QStringLiteral("/bin/true")});
        QVERIFY(term.waitForFinished(testMs(60000)));
        QCOMPARE(term.exitCode(), 2);
        QVERIFY(term.readAllStandardError().contains("usage: velmora-term"));
    }

    void noChildOutlivesTheTerminal()
    {
        XServer x;
        if (!x.start(800, 600))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        // The script's $$ is also the pid of the sleep, since exec replaces the shell within the
        // same process. An ignored signal stays ignored across exec, so the sleep shrugs off the
        // hang-up too.
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        // A child that ignores the hang-up the terminal gives it when it goes.
        const QString script = writeScript(dir.filePath(QStringLiteral("stubborn.sh")),
            "trap '' HUP\n"
            "echo $$ > '" + pidFile.toUtf8() + ".tmp'; mv '" + pidFile.toUtf8() + ".tmp' '" + pidFile.toUtf8() + "'\n"
            "exec sleep 1000\n");
        auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")), {QStringLiteral("-e"), script});
        QVERIFY(term->waitForStarted());
        QVERIFY(waitForFile(pidFile));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 child = f.readAll().trimmed().toLongLong();
        // A number that cannot be parsed becomes 0 and fails here. Seeing the child alive first
        // gives the later check its meaning: it did run and then ended.
        QVERIFY(child > 0 && processRuns(child));
        term->terminate(); // SIGTERM
        QVERIFY(term->waitForFinished(testMs(60000)));
        // 128 + 15 = 143, the shell's convention for an end by SIGTERM, here returned as an
        // ordinary exit code.
        QCOMPARE(term->exitCode(), 128 + 15);
        // The child may end a little after the terminal, so its state is polled instead of read
        // once.
        QDeadlineTimer gone(testMs(60000));
        while (processRuns(child) && !gone.hasExpired())
            QThread::msleep(50);
        QVERIFY(!processRuns(child));
    }
};

// The test needs no GUI application of its own: windows belong to the launched programs, and
// QImage works without one.
QTEST_GUILESS_MAIN(TestE2eTerm)
#include "tst_e2e_term.moc"
