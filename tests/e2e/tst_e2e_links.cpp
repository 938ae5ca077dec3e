// Links in velmora-term under a private X server: holding Ctrl over a URL underlines it
// (seen in a screenshot), and Ctrl+click hands it to the desktop's opener (xdg-open).
#include "XServer.h"
#include "ProcessHelpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

struct Extent
{
    int count = 0;
    QRect box;
};

Extent extentOf(const QImage &image, QRgb color)
{
    Extent e;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == (color & 0xffffff)) {
                ++e.count;
                e.box |= QRect(x, y, 1, 1);
            }
        }
    }
    return e;
}

QImage grab(const XServer &x, const QString &path)
{
    if (!x.screenshot(path))
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestE2eLinks : public QObject
{
    Q_OBJECT

private slots:
    void ctrlHoverUnderlinesAndCtrlClickOpens()
    {
        XServer x;
        if (!x.start(1000, 600))
            QFAIL(qPrintable(x.error()));
        QTemporaryDir dir;
        // The desktop's opener, standing in for the browser: it notes what it was asked to open.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString opened = dir.filePath(QStringLiteral("opened.txt"));
        writeScript(bin + QStringLiteral("/xdg-open"),
                    "printf '%s' \"$1\" > '" + opened.toUtf8() + ".tmp' && mv '" + opened.toUtf8() + ".tmp' '"
                        + opened.toUtf8() + "'\n");
        // A link in a colour of its own, followed by a full stop that is not part of it.
        const QString script = writeScript(dir.filePath(QStringLiteral("link.sh")),
            "printf '\\033]2;velmora-e2e-links\\007'\n"
            "printf 'open \\033[38;2;255;0;255mhttps://example.com/velmora-e2e\\033[38;2;0;255;255m.\\033[m\\n'\n"
            "exec sleep 1000\n");
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.remove(QStringLiteral("BROWSER"));
        env.remove(QStringLiteral("DEFAULT_BROWSER"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        auto term = x.launch(XServer::binary(QStringLiteral("velmora-term")), {QStringLiteral("-e"), script}, env);
        QVERIFY(term->waitForStarted());
        const QString window = x.waitForWindow(QStringLiteral("velmora-e2e-links"));
        QVERIFY2(!window.isEmpty(), "no window");
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

        const QRgb magenta = qRgb(255, 0, 255);
        const QString shot = dir.filePath(QStringLiteral("links.png"));
        QImage plain;
        QDeadlineTimer deadline(20000);
        do {
            QThread::msleep(200);
            plain = grab(x, shot);
        } while (extentOf(plain, magenta).count == 0 && !deadline.hasExpired());
        const Extent text = extentOf(plain, magenta);
        QVERIFY2(text.count > 0, "the link text is not on the screen");
        const QPoint onLink = text.box.center();

        // Ctrl pressed while the pointer rests on the link: an underline in the link's colour
        // appears below its glyphs, as wide as the link and no wider.
        x.xdotool({QStringLiteral("mousemove"), QString::number(onLink.x()), QString::number(onLink.y())});
        x.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        Extent underlined;
        QImage hovered;
        QDeadlineTimer hoverDeadline(20000);
        do {
            QThread::msleep(200);
            hovered = grab(x, shot);
            underlined = extentOf(hovered, magenta);
        } while (underlined.count <= text.count && !hoverDeadline.hasExpired());
        QFile::copy(shot, QStringLiteral(VELMORA_BINARY_DIR "/tst_e2e_links-hover.png"));
        QVERIFY2(underlined.count > text.count, "no underline under the link");
        QVERIFY(underlined.box.bottom() > text.box.bottom());
        // The underline starts at the link's first cell; the link text ends in a glyph, so
        // the underline may reach up to a cell further right, never as far as the full stop.
        QVERIFY(qAbs(underlined.box.left() - text.box.left()) <= text.box.width() / 31 + 2);
        // The full stop is a small antialiased dot: any clearly cyan pixel is part of it.
        QRect fullStop;
        for (int y = text.box.top(); y <= text.box.bottom(); ++y)
            for (int xx = text.box.right(); xx < hovered.width(); ++xx) {
                const QColor c = QColor(hovered.pixel(xx, y));
                if (c.red() < 80 && c.green() > 100 && qAbs(c.green() - c.blue()) < 40)
                    fullStop |= QRect(xx, y, 1, 1);
            }
        QVERIFY(!fullStop.isNull());
        QVERIFY(underlined.box.right() < fullStop.left());
        // A full row of the link's colour: the underline itself.
        int longest = 0;
        for (int y = text.box.bottom() + 1; y <= underlined.box.bottom(); ++y) {
            int run = 0;
            for (int xx = underlined.box.left(); xx <= underlined.box.right(); ++xx)
                run += (hovered.pixel(xx, y) & 0xffffff) == (magenta & 0xffffff) ? 1 : 0;
            longest = qMax(longest, run);
        }
        QVERIFY2(longest >= text.box.width() * 9 / 10, "the underline does not span the link");

        // Ctrl+click opens it with the desktop's opener.
        x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QDeadlineTimer openDeadline(20000);
        while (!QFile::exists(opened) && !openDeadline.hasExpired())
            QThread::msleep(100);
        QFile file(opened);
        QVERIFY2(file.open(QIODevice::ReadOnly), "the link was not opened");
        QCOMPARE(file.readAll(), QByteArray("https://example.com/velmora-e2e"));

        // Ctrl released: the underline goes.
        x.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        Extent after;
        QDeadlineTimer releaseDeadline(20000);
        do {
            QThread::msleep(200);
            after = extentOf(grab(x, shot), magenta);
        } while (after.count != text.count && !releaseDeadline.hasExpired());
        QCOMPARE(after.count, text.count);
        stop(*term);
    }
};

QTEST_GUILESS_MAIN(TestE2eLinks)
#include "tst_e2e_links.moc"
