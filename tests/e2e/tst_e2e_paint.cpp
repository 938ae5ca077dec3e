// velmora-term in a private X server paints the same pixels whether cells are copied from its
// tiles or every glyph is drawn each frame (VELMORA_TERMINAL_TILES=0): text of every kind, a
// selection dragged with the mouse and a cursor shape, compared screenshot against screenshot.
#include "XServer.h"
#include "ProcessHelpers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// ASCII, colours, attributes, Japanese, emoji, double-width lines; the cursor left steady
// (no blink to catch) in the shape asked for. The title comes last, so the window is found
// only once every line is written: a loaded machine can pause the shell between two lines
// for longer than it takes two screenshots to agree. The lines reach the terminal in one write,
// so both runs paint them in one frame: a frame that repaints a row alone leaves out the ink
// that glyphs of the row above put into it (the box-drawing glyphs here), and which rows a
// frame holds would otherwise depend on the machine's pace.
QByteArray sample(const char *cursorShape)
{
    return QByteArray("{\n"
                      "printf 'The quick brown fox jumps over the lazy dog. 0123456789 WMjgyq_\\n'\n"
                      "printf '!\"#$%%&()*+,-./:;<=>?@[\\\\]^_`{|}~\\n'\n"
                      "printf '\\033[31mred \\033[32mgreen \\033[93mbright \\033[44mon blue\\033[0m "
                      "\\033[38;5;208m256 \\033[48;5;22mcolours\\033[0m \\033[38;2;255;128;0;48;2;0;40;80mtrue\\033[0m\\n'\n"
                      "printf '\\033[1mbold\\033[0m \\033[3mitalic fjW\\033[0m \\033[1;3mboth\\033[0m \\033[4munder\\033[0m "
                      "\\033[21mdouble\\033[0m \\033[4:3mcurly\\033[0m \\033[9mstrike\\033[0m \\033[7minverse\\033[0m "
                      "\\033[2mdim\\033[0m\\n'\n"
                      "printf '日本語のテキスト、かな漢字。 한국어 中文 全角ＡＢＣ\\n'\n"
                      "printf 'emoji: \\360\\237\\230\\200 \\360\\237\\232\\200 \\342\\235\\244\\357\\270\\217 e\\314\\201 "
                      "\\342\\224\\200\\342\\224\\202\\342\\226\\221\\342\\226\\223\\n'\n"
                      "printf '\\033#6double width\\n\\033#3top half\\n\\033#4top half\\n'\n"
                      "printf 'select 日本語 across this line\\n'\n"
                      "printf '\\033[")
        + cursorShape + " qcursor:\\033]2;velmora-e2e-paint\\007'\n"
        + "} > \"$0.out\"\ncat \"$0.out\"\nexec sleep 1000\n";
}

QString windowOf(const XServer &x)
{
    return x.waitForWindow(QStringLiteral("velmora-e2e-paint"));
}

// The window's pixels once three shots in a row agree (every frame is painted, the focus
// has come in).
QImage settledShot(const XServer &x, const QString &window, const QString &path)
{
    QImage last;
    int same = 0;
    QDeadlineTimer deadline(testMs(60000));
    while (!deadline.hasExpired()) {
        QThread::msleep(300);
        x.run(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
        QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
        same = !image.isNull() && image == last ? same + 1 : 0;
        if (same == 2)
            return image;
        last = image;
    }
    return {};
}

struct Shots
{
    QImage text;
    QImage selected;
};

Shots run(const XServer &x, const QTemporaryDir &dir, bool tiles, const char *cursorShape)
{
    const QString script = writeScript(dir.filePath(QStringLiteral("paint.sh")), sample(cursorShape));
    QProcessEnvironment env = x.environment();
    if (!tiles)
        env.insert(QStringLiteral("VELMORA_TERMINAL_TILES"), QStringLiteral("0"));
    auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")),
                         {QStringLiteral("--geometry"), QStringLiteral("70x14"), QStringLiteral("-e"), script}, env);
    Shots shots;
    if (!term->waitForStarted())
        return shots;
    const QString window = windowOf(x);
    if (window.isEmpty()) {
        stop(*term);
        return shots;
    }
    const QString name = tiles ? QStringLiteral("tiles") : QStringLiteral("glyphs");
    shots.text = settledShot(x, window, dir.filePath(name + QStringLiteral(".png")));
    if (shots.text.isNull()) {
        stop(*term);
        return shots;
    }
    // A selection dragged along the last line of text, from its third cell into 日本語.
    const int cellWidth = (shots.text.width() - 6) / 70;
    const int cellHeight = (shots.text.height() - 4) / 14;
    const int y = 2 + 9 * cellHeight + cellHeight / 2;
    auto moveTo = [&](int column) {
        x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                   QString::number(3 + column * cellWidth + cellWidth / 2), QString::number(y)});
    };
    moveTo(2);
    x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    moveTo(6);
    moveTo(9);
    x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    shots.selected = settledShot(x, window, dir.filePath(name + QStringLiteral("-selected.png")));
    stop(*term);
    // Kept beside the test for a look when the two ways differ.
    for (const QString &shot : {name, name + QStringLiteral("-selected")}) {
        const QString kept = QStringLiteral(VELMORA_BINARY_DIR "/tst_e2e_paint-%1-%2.png").arg(shot, QLatin1String(cursorShape));
        QFile::remove(kept);
        QFile::copy(dir.filePath(shot + QStringLiteral(".png")), kept);
    }
    return shots;
}

// Pixels that are neither of the two colours most used: glyphs, with their antialiasing.
int inkedPixels(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QList<int> values = counts.values();
    std::sort(values.begin(), values.end(), std::greater<>());
    int total = image.width() * image.height();
    for (int i = 0; i < qMin(2, int(values.size())); ++i)
        total -= values[i];
    return total;
}

// Where two pictures of one size differ: how many pixels, inside which rectangle.
QString differenceOf(const QImage &a, const QImage &b)
{
    int count = 0;
    QRect box;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y)
        for (int x = 0; x < qMin(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
                box |= QRect(x, y, 1, 1);
            }
    return QStringLiteral("%1 pixels in %2x%3 at %4,%5 (the shots are kept beside the test)")
        .arg(count).arg(box.width()).arg(box.height()).arg(box.x()).arg(box.y());
}

} // namespace

class TestE2ePaint : public QObject
{
    Q_OBJECT

private slots:
    void tilesPaintWhatGlyphsPaint_data()
    {
        QTest::addColumn<QByteArray>("cursorShape");
        QTest::newRow("steady block") << QByteArray("2");
        QTest::newRow("steady underline") << QByteArray("4");
        QTest::newRow("steady bar") << QByteArray("6");
    }

    void tilesPaintWhatGlyphsPaint()
    {
        QFETCH(QByteArray, cursorShape);
        XServer x;
        if (!x.start(1000, 600))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        const Shots glyphs = run(x, dir, false, cursorShape.constData());
        const Shots tiles = run(x, dir, true, cursorShape.constData());
        QVERIFY2(!glyphs.text.isNull() && !glyphs.selected.isNull(), "no screenshot drawing every glyph");
        QVERIFY2(!tiles.text.isNull() && !tiles.selected.isNull(), "no screenshot with the tiles");
        QVERIFY2(inkedPixels(glyphs.text) > 5000, "the window shows hardly any text");
        QVERIFY2(glyphs.selected != glyphs.text, "the drag selected nothing");
        QCOMPARE(tiles.text.size(), glyphs.text.size());
        QVERIFY2(tiles.text == glyphs.text, qPrintable(QStringLiteral("the text paints differently with tiles: ")
                                                        + differenceOf(tiles.text, glyphs.text)));
        QVERIFY2(tiles.selected == glyphs.selected, qPrintable(QStringLiteral("the selection paints differently with tiles: ")
                                                                + differenceOf(tiles.selected, glyphs.selected)));
    }
};

QTEST_MAIN(TestE2ePaint)
#include "tst_e2e_paint.moc"
