// Links in velmora-term under a private X server: holding Ctrl over a URL underlines it
// (seen in a screenshot), and Ctrl+click hands it to the desktop's opener (xdg-open).
#include "XServer.h"
#include "ProcessHelpers.h"
#include "WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QColor linkColour(255, 0, 255);
const QColor linkBackground(0, 0, 160);

// Rows inside or just below the link's cells where nearly the whole width of the link is its
// colour: an underline, as glyphs never fill a row that way whatever the font.
QList<int> linkWideRows(const QImage &shot, const QRect &cells)
{
    QList<int> rows;
    for (int y = cells.top(); y <= cells.bottom() + 3 && y < shot.height(); ++y) {
        int count = 0;
        for (int x = cells.left(); x <= cells.right(); ++x)
            count += WindowDriver::near(shot.pixel(x, y), linkColour, 0) ? 1 : 0;
        if (count >= cells.width() * 9 / 10)
            rows << y;
    }
    return rows;
}

// Leftmost and rightmost pixel of the link's colour on a row.
QPair<int, int> spanOf(const QImage &shot, int y)
{
    int left = -1, right = -1;
    for (int x = 0; x < shot.width(); ++x) {
        if (WindowDriver::near(shot.pixel(x, y), linkColour, 0)) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return {left, right};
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
        WindowDriver d(x);
        QTemporaryDir dir;
        // The desktop's opener, standing in for the browser: it notes what it was asked to open.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString opened = dir.filePath(QStringLiteral("opened.txt"));
        writeScript(bin + QStringLiteral("/xdg-open"),
                    "printf '%s' \"$1\" > '" + opened.toUtf8() + ".tmp' && mv '" + opened.toUtf8() + ".tmp' '"
                        + opened.toUtf8() + "'\n");
        // A link in colours of its own (so its cells can be found on the screen), followed by a
        // full stop that is not part of it.
        const QString script = writeScript(dir.filePath(QStringLiteral("link.sh")),
            "printf '\\033]2;velmora-e2e-links\\007'\n"
            "printf 'open \\033[38;2;255;0;255;48;2;0;0;160mhttps://example.com/velmora-e2e"
            "\\033[38;2;0;255;255;49m.\\033[m\\n'\n"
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

        // The link's cells (its background, with the glyphs drawn on it) and the full stop
        // after it, a small antialiased dot: any clearly cyan pixel right of the cells.
        QRect glyphs, cells, fullStop;
        const auto find = [&](const QImage &shot) {
            glyphs = WindowDriver::boxOf(shot, linkColour, shot.rect(), 0);
            cells = WindowDriver::boxOf(shot, linkBackground, shot.rect(), 8) | glyphs;
            fullStop = QRect();
            for (int y = cells.top(); y <= cells.bottom(); ++y)
                for (int xx = cells.right(); xx < shot.width(); ++xx) {
                    const QColor c = QColor(shot.pixel(xx, y));
                    if (c.red() < 80 && c.green() > 100 && qAbs(c.green() - c.blue()) < 40)
                        fullStop |= QRect(xx, y, 1, 1);
                }
        };
        // Once the whole line is painted: the link and the full stop after it.
        const QImage plain = d.waitForShot(QStringLiteral("links-plain"), [&](const QImage &shot) {
            find(shot);
            return !glyphs.isEmpty() && !WindowDriver::boxOf(shot, linkBackground, shot.rect(), 8).isEmpty()
                   && !fullStop.isNull();
        });
        QVERIFY2(!plain.isNull(), "the link and its full stop are not on the screen");
        find(plain);
        QVERIFY2(cells.width() > glyphs.width() / 2 && cells.height() >= glyphs.height(), "no link cells");
        QVERIFY2(linkWideRows(plain, cells).isEmpty(), "the link is underlined before Ctrl is held");

        // The pointer on the link without Ctrl: nothing changes.
        const QPoint onLink = glyphs.center();
        x.xdotool({QStringLiteral("mousemove"), QString::number(onLink.x()), QString::number(onLink.y())});
        QVERIFY2(linkWideRows(d.screenshot(QStringLiteral("links-pointer")), cells).isEmpty(),
                 "the link is underlined with the pointer on it but no Ctrl");

        // Ctrl held: a row of the link's colour, new, across nearly the whole link, inside or
        // just below its cells; it starts at the link and stops before the full stop.
        x.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        const QImage hovered = d.waitForShot(QStringLiteral("links-hover"), [&](const QImage &shot) {
            return !linkWideRows(shot, cells).isEmpty();
        });
        QVERIFY2(!hovered.isNull(), qPrintable(QStringLiteral("no underline under the link (see %1)")
                                                   .arg(d.shotPath(QStringLiteral("links-hover")))));
        const QList<int> underline = linkWideRows(hovered, cells);
        QVERIFY2(underline.size() <= 3, "more than a line's worth of underline");
        for (int y : underline) {
            const auto [left, right] = spanOf(hovered, y);
            QVERIFY2(qAbs(left - cells.left()) <= 1, qPrintable(QStringLiteral("underline starts at %1, the link at %2")
                                                                   .arg(left).arg(cells.left())));
            QVERIFY2(right <= cells.right() + 1 && right < fullStop.left(),
                     qPrintable(QStringLiteral("underline ends at %1, the link at %2, the full stop starts at %3")
                                    .arg(right).arg(cells.right()).arg(fullStop.left())));
        }

        // Ctrl+click opens it with the desktop's opener.
        x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(waitForFile(opened), "the link was not opened");
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("https://example.com/velmora-e2e"));

        // Ctrl released: the underline goes.
        x.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        const QImage released = d.waitForShot(QStringLiteral("links-released"), [&](const QImage &shot) {
            return linkWideRows(shot, cells).isEmpty() && !WindowDriver::boxOf(shot, linkColour, cells, 0).isEmpty();
        });
        QVERIFY2(!released.isNull(), "the underline stays after Ctrl is released");
        stop(*term);
    }
};

QTEST_GUILESS_MAIN(TestE2eLinks)
#include "tst_e2e_links.moc"
