// The glow drawn from its kept corners over a known backdrop paints exactly the pixels of its
// rings drawn one by one over that backdrop: every session colour, light and dark backdrops,
// both backing-store formats, outlines from a small tile to a full window on whole and half
// pixels, painters moved as a widget's are inside its window; and where it cannot be exact it
// paints nothing and says so.
#include "PaneGlow.h"
#include "SessionColor.h"

#include <QImage>
#include <QPainter>
#include <QTest>

class PaneGlowTest : public QObject
{
    Q_OBJECT

private slots:
    void samePixelsAsTheRings_data()
    {
        QTest::addColumn<QRectF>("outline");
        QTest::addColumn<QPoint>("offset"); // where the painter starts, as a widget in its window
        QTest::addColumn<int>("format");
        const QList<QPair<const char *, QRectF>> outlines = {
            {"smallest", QRectF(14, 14, 36, 36)},
            {"tile", QRectF(20, 16, 401, 237)},
            {"half pixels", QRectF(12.5, 30, 515.5, 300.5)},
            {"full window", QRectF(10, 10, 2222, 1071)},
        };
        const QList<QPair<const char *, QPoint>> offsets = {{"at 0,0", QPoint()}, {"inside a window", QPoint(241, 37)}};
        for (const auto &[name, outline] : outlines)
            for (const auto &[where, offset] : offsets)
                for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
                    QTest::addRow("%s %s %s", name, where, format == QImage::Format_RGB32 ? "rgb32" : "argb32pm")
                        << outline << offset << int(format);
    }

    void samePixelsAsTheRings()
    {
        QFETCH(QRectF, outline);
        QFETCH(QPoint, offset);
        QFETCH(int, format);
        const QSize size(int(outline.right()) + 30 + offset.x(), int(outline.bottom()) + 30 + offset.y());
        int compared = 0;
        for (const QColor backdrop : {QColor(0xec, 0xec, 0xec), QColor(0x1e, 0x1e, 0x1e)}) {
            for (const SessionColor colour : SessionColors::allCases()) {
                for (const bool dark : {false, true}) {
                    const QColor accent = SessionColors::swatch(colour, dark);
                    QImage rings(size, QImage::Format(format));
                    QImage kept(size, QImage::Format(format));
                    for (QImage *image : {&rings, &kept}) {
                        QPainter p(image);
                        p.translate(offset);
                        p.fillRect(QRect(-offset, size), backdrop);
                        if (image == &rings)
                            PaneGlow::paint(p, outline, accent);
                        else
                            QVERIFY(PaneGlow::paintOverBackdrop(p, outline, accent, backdrop));
                    }
                    if (rings != kept) {
                        rings.save(QStringLiteral("paneglow-rings.png"));
                        kept.save(QStringLiteral("paneglow-kept.png"));
                        QFAIL(qPrintable(QStringLiteral("%1 over %2 differs").arg(accent.name(), backdrop.name())));
                    }
                    ++compared;
                }
            }
        }
        QVERIFY(compared > 0);
    }

    // Where the pixels could differ, nothing is painted: the caller draws the rings.
    void paintsNothingWhereItCannotBeExact_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *what : {"opacity", "scaled", "quarter pixels", "too small", "backdrop not opaque"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }

    void paintsNothingWhereItCannotBeExact()
    {
        QFETCH(QString, what);
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QRectF outline(20, 20, 200, 200);
        QColor backdrop(Qt::white);
        if (what == QLatin1String("opacity"))
            p.setOpacity(0.5);
        if (what == QLatin1String("scaled"))
            p.scale(2, 2);
        if (what == QLatin1String("quarter pixels"))
            outline.translate(0.25, 0);
        if (what == QLatin1String("too small"))
            outline.setSize(QSizeF(30, 200));
        if (what == QLatin1String("backdrop not opaque"))
            backdrop.setAlpha(128);
        QVERIFY(!PaneGlow::paintOverBackdrop(p, outline, QColor(Qt::blue), backdrop));
        p.end();
        QImage white(300, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        QCOMPARE(image, white);
    }
};

QTEST_MAIN(PaneGlowTest)
#include "tst_paneglow.moc"
