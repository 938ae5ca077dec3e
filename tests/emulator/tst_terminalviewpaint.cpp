// The renderer's tiles (cells drawn once, copied after) paint exactly the pixels drawing every
// glyph paints: for each kind of text, colours, attributes, wide and combined characters, a
// selection, a cursor and a link, the same rows are painted both ways and compared pixel by
// pixel, in both image formats a window's backing store has. Run once more with subpixel
// antialiasing forced by fontconfig (a second test entry), where Qt draws a widget's glyphs
// in another format than an image's.
#include "TerminalScreen.h"
#include "TerminalViewFrame.h"
#include "TerminalViewRenderer.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace {

struct Marks
{
    int selectionRow = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
    int cursorRow = -1;
    int cursorColumn = -1;
    int linkRow = -1;
    int linkStart = -1;
    int linkEnd = -1;
};

// The rows of a screen painted by a renderer, as the terminal view paints them.
class RendererView : public QWidget
{
public:
    static constexpr int padding = 3;
    TerminalViewRenderer renderer;
    TerminalScreen screen;
    TerminalViewFrame frame;
    Marks marks;
    QRgb foreground = qRgb(235, 235, 235);
    QRgb background = qRgb(12, 14, 18);

    RendererView(int columns, int rows)
        : screen(columns, rows)
    {
        resize(columns * renderer.cellWidth() + 2 * padding, rows * renderer.cellHeight() + 2 * padding);
    }

    void feed(const QByteArray &bytes)
    {
        screen.feed(bytes);
        frame.lines.resize(size_t(screen.rows()));
        for (int r = 0; r < screen.rows(); ++r)
            screen.line(r, frame.lines[size_t(r)]);
        for (int i = 0; i < 256; ++i)
            frame.palette[size_t(i)] = screen.paletteColor(i);
    }

    // What painting the widget (or a part of it, as a repaint of a few cells) puts in an image.
    QImage shot(QImage::Format format, const QRegion &part = QRegion())
    {
        QImage image(size(), format);
        image.fill(Qt::magenta);
        render(&image, QPoint(), part, QWidget::RenderFlags());
        return image;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // As the view does: rows the renderer covers whole are not filled first (what the
        // image held before, magenta, would show where they are not covered).
        QRegion fill(rect());
        if (renderer.coversRows(painter)) {
            for (int r = 0; r < int(frame.lines.size()); ++r)
                fill -= QRect(padding, padding + r * renderer.cellHeight(),
                              frame.lines[size_t(r)].columns() * renderer.cellWidth(), renderer.cellHeight());
        }
        for (const QRect &r : fill)
            painter.fillRect(r, QColor(background));
        std::vector<TerminalRowPaint> rows;
        for (int r = 0; r < int(frame.lines.size()); ++r) {
            const TerminalLine &line = frame.lines[size_t(r)];
            TerminalRowPaint row;
            row.cells = line.cells.data();
            row.count = line.columns();
            row.clusters = &line.clusters;
            row.y = padding + r * renderer.cellHeight();
            if (r == marks.selectionRow) {
                row.selectionStart = marks.selectionStart;
                row.selectionEnd = marks.selectionEnd;
            }
            if (r == marks.cursorRow)
                row.blockCursor = marks.cursorColumn;
            if (r == marks.linkRow) {
                row.linkStart = marks.linkStart;
                row.linkEnd = marks.linkEnd;
            }
            rows.push_back(row);
        }
        TerminalViewRenderer::Palette palette;
        palette.resolve = [this](TerminalColor color, bool fg) -> QRgb {
            if (color.isDefault())
                return fg ? foreground : background;
            return QRgb(0xff000000u | frame.resolve(color));
        };
        palette.selection = QColor(90, 92, 96);
        palette.cursor = QColor(foreground);
        palette.cursorText = QColor(background);
        renderer.paint(painter, padding, rows, palette, background);
    }
};

// Where two images differ, for the failure message.
QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("first at %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return {};
}

// Pixels whose red, green and blue differ much: what subpixel text leaves on grey.
int colouredPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qBlue(p)) > 24)
                ++count;
        }
    }
    return count;
}

const QByteArray asciiText = "The quick brown fox jumps over the lazy dog.\r\n"
                             "!\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~ WMjgyq\r\n"
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";

} // namespace

class TestTerminalViewPaint : public QObject
{
    Q_OBJECT

private slots:
    void tilesPaintWhatGlyphsPaint_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("selectionStart"); // on row 1, to column 9; -1 for none
        QTest::addColumn<int>("cursorColumn");   // a block cursor on row 0; -1 for none
        QTest::addColumn<int>("linkStart");      // a hovered link on row 2, to column 20

        QTest::newRow("ASCII") << asciiText << -1 << -1 << -1;
        QTest::newRow("SGR colours") << QByteArray("\x1b[31mred\x1b[32mgreen\x1b[93mbright\x1b[44mon blue\x1b[0m plain\r\n"
                                                   "\x1b[38;5;208m256 \x1b[48;5;22mcolours\x1b[0m "
                                                   "\x1b[38;2;255;128;0;48;2;0;40;80mtrue colour\x1b[0m\r\n"
                                                   "\x1b[7minverse\x1b[0m \x1b[2mdim\x1b[0m \x1b[8mhidden\x1b[0m "
                                                   "\x1b[7;31mred inverse\x1b[0m")
                                     << -1 << -1 << -1;
        QTest::newRow("bold italic underline") << QByteArray("\x1b[1mbold WMjg\x1b[0m \x1b[3mitalic WMjgf\x1b[0m "
                                                             "\x1b[1;3mbold italic fjW\x1b[0m\r\n"
                                                             "\x1b[4msingle\x1b[0m \x1b[21mdouble\x1b[0m "
                                                             "\x1b[4:3mcurly\x1b[0m \x1b[9mstrike\x1b[0m "
                                                             "\x1b[1;4;31mall red\x1b[0m\r\n"
                                                             "\x1b[3;44mitalic on blue: fff jjj WWW\x1b[0m")
                                               << -1 << -1 << -1;
        QTest::newRow("CJK") << QByteArray("日本語のテキスト、かな漢字。\r\n"
                                           "ASCII と 日本語 mixed 한국어 中文\r\n"
                                           "\x1b[33m色付き\x1b[44m背景\x1b[0m 全角ＡＢＣ")
                             << -1 << -1 << -1;
        QTest::newRow("emoji and graphemes") << QByteArray("emoji: 😀 🚀 ❤️ 👍🏽 👨‍👩‍👧 🇯🇵\r\n"
                                                           "combining: e\xcc\x81 a\xcc\x8a n\xcc\x83 \r\n"
                                                           "symbols: → ← ✓ ✗ ★ ☆ ─│┌┐└┘ ░▒▓█")
                                             << -1 << -1 << -1;
        QTest::newRow("selection over wide text") << QByteArray("plain row\r\nselect 日本語 here\r\nafter")
                                                  << 3 << -1 << -1;
        // The selection ends on the left half of 日 (columns 7-8): that glyph spans two colours.
        QTest::newRow("selection ending inside a wide character")
            << QByteArray("row zero\r\nabcdef日本語 and more") << 0 << -1 << -1;
        QTest::newRow("block cursor on text") << asciiText << -1 << 4 << -1;
        QTest::newRow("block cursor on a wide character") << QByteArray("ab日本") << -1 << 2 << -1;
        QTest::newRow("hovered link") << QByteArray("row\r\nrow\r\nsee https://example.org/path ok") << -1 << -1 << 4;
        QTest::newRow("double-width lines") << QByteArray("\x1b#6double width\r\n\x1b#3top half\r\n"
                                                          "\x1b#4bottom half\r\nsingle")
                                            << -1 << -1 << -1;
        QTest::newRow("cells left blank with a background")
            << QByteArray("\x1b[41m\x1b[K\r\n\x1b[42m   \x1b[0m gap \x1b[43m \x1b[0m") << -1 << -1 << -1;
    }

    void tilesPaintWhatGlyphsPaint()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, selectionStart);
        QFETCH(int, cursorColumn);
        QFETCH(int, linkStart);
        RendererView view(48, 5);
        view.feed(bytes);
        view.marks.selectionRow = selectionStart >= 0 ? 1 : -1;
        view.marks.selectionStart = selectionStart;
        view.marks.selectionEnd = 9;
        view.marks.cursorRow = cursorColumn >= 0 ? 0 : -1;
        view.marks.cursorColumn = cursorColumn;
        view.marks.linkRow = linkStart >= 0 ? 2 : -1;
        view.marks.linkStart = linkStart;
        view.marks.linkEnd = 20;

        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            view.renderer.setTilesEnabled(false);
            const int before = view.renderer.tiles().count();
            const QImage glyphs = view.shot(format);
            QCOMPARE(view.renderer.tiles().count(), before); // drawn without them
            view.renderer.setTilesEnabled(true);
            const QImage first = view.shot(format);
            int tiles = view.renderer.tiles().count();
            QVERIFY(tiles > 0);
            const QString firstDiff = firstDifference(first, glyphs);
            QVERIFY2(firstDiff.isEmpty(), qPrintable(firstDiff));
            // The next frames make the tiles one frame could not (drawn by Qt meanwhile), then
            // copy them all: none is added.
            for (int frame = 0;; ++frame) {
                QVERIFY2(frame < 20, "the tiles of one screen are never all made");
                const QImage again = view.shot(format);
                const QString againDiff = firstDifference(again, glyphs);
                QVERIFY2(againDiff.isEmpty(), qPrintable(againDiff));
                if (view.renderer.tiles().count() == tiles)
                    break;
                tiles = view.renderer.tiles().count();
            }
            // A part of the view: rows cut by the area are put down within it.
            const QRegion part = QRegion(QRect(25, 10, 160, 30)) + QRect(0, 45, view.width(), 8);
            const QImage tiledPart = view.shot(format, part);
            view.renderer.setTilesEnabled(false);
            const QString partDiff = firstDifference(tiledPart, view.shot(format, part));
            QVERIFY2(partDiff.isEmpty(), qPrintable(partDiff));
            view.renderer.setTilesEnabled(true);
            if (QByteArray(QTest::currentDataTag()) == "ASCII") {
                if (qEnvironmentVariableIsSet("VELMORA_TEST_SUBPIXEL"))
                    QVERIFY2(colouredPixels(glyphs) > 100, "fontconfig did not turn subpixel text on");
                // Some glyph here reaches into the next one's ink (W, M, m, _ spill a pixel): a seam.
                QVERIFY(view.renderer.tiles().seams() > 0);
            }
        }
    }

    void tilesStayWithinTheirCapAndPaintTheSameAfterIt()
    {
        // Every frame new true colours for five rows of cells (too few for a frame to be drawn
        // glyph by glyph, more than one frame makes), the rest the same: the tiles outgrow
        // their cap and are dropped, and the frames after still paint what the glyphs paint.
        RendererView view(40, 10);
        size_t largest = 0;
        const size_t frameBytes = size_t(40 * 10) * size_t(view.renderer.cellWidth() * view.renderer.cellHeight()) * 4;
        for (int frame = 0; frame < 240; ++frame) {
            QByteArray bytes = "\x1b[H";
            for (int r = 0; r < 10; ++r) {
                for (int c = 0; c < 40; ++c) {
                    if (r < 5)
                        bytes += "\x1b[38;2;" + QByteArray::number(frame % 256) + ';' + QByteArray::number(r * 30)
                            + ';' + QByteArray::number(c * 6) + 'm';
                    else
                        bytes += "\x1b[32m";
                    bytes += char('A' + (c + r) % 26);
                }
                if (r < 9)
                    bytes += "\r\n";
            }
            view.feed(bytes);
            view.renderer.setTilesEnabled(true);
            const QImage tiled = view.shot(QImage::Format_RGB32);
            largest = std::max(largest, view.renderer.tiles().bytes());
            if (frame % 15 == 14) {
                view.renderer.setTilesEnabled(false);
                const QString diff = firstDifference(tiled, view.shot(QImage::Format_RGB32));
                QVERIFY2(diff.isEmpty(), qPrintable(diff));
            }
        }
        QVERIFY2(largest <= TerminalViewRendererTiles::maxBytes + frameBytes, qPrintable(QString::number(largest)));
        QVERIFY2(largest > TerminalViewRendererTiles::maxBytes / 2, qPrintable(QString::number(largest))); // the cap was reached
    }

    void aFrameOfNewLooksIsDrawnGlyphByGlyph()
    {
        // Nearly every cell a colour of its own, new each frame: no tiles are made for looks
        // not seen again, and the rows, which are left unfilled for tiles, are still covered.
        RendererView view(60, 10);
        for (int frame = 0; frame < 3; ++frame) {
            QByteArray bytes = "\x1b[H";
            for (int r = 0; r < 10; ++r) {
                for (int c = 0; c < 60; ++c)
                    bytes += "\x1b[38;2;" + QByteArray::number(frame * 80 + r) + ';' + QByteArray::number(c * 4)
                        + ";9m" + (c % 3 ? char('a' + c % 26) : ' ');
                if (r < 9)
                    bytes += "\r\n";
            }
            view.feed(bytes);
            view.renderer.setTilesEnabled(true);
            const int before = view.renderer.tiles().count();
            const QImage tiled = view.shot(QImage::Format_RGB32);
            QCOMPARE(view.renderer.tiles().count(), before);
            view.renderer.setTilesEnabled(false);
            const QString diff = firstDifference(tiled, view.shot(QImage::Format_RGB32));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    void aNewFontDropsTheTiles()
    {
        RendererView view(48, 3);
        view.feed(asciiText);
        view.shot(QImage::Format_RGB32);
        QVERIFY(view.renderer.tiles().count() > 0);
        QFont bigger = view.renderer.font();
        bigger.setPointSizeF(bigger.pointSizeF() > 0 ? bigger.pointSizeF() + 4 : 17);
        view.renderer.setFont(bigger);
        QCOMPARE(view.renderer.tiles().count(), 0);
        view.resize(48 * view.renderer.cellWidth() + 6, 3 * view.renderer.cellHeight() + 6);
        const QImage tiled = view.shot(QImage::Format_RGB32);
        view.renderer.setTilesEnabled(false);
        const QString diff = firstDifference(tiled, view.shot(QImage::Format_RGB32));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
};

QTEST_MAIN(TestTerminalViewPaint)
#include "tst_terminalviewpaint.moc"
