// The badge's looks, its two animations and the drawn symbols it relies on.
#include "StatusBadge.h"
#include "Symbols.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QTest>

namespace {

// The rectangle of pixels that are at least half opaque and close to the given colour.
QRect inkBounds(const QImage &image, const QColor &colour)
{
    // A default QRect is null, and uniting a null rectangle with a pixel gives that pixel, so the
    // first match sets the bounds and later ones stretch them. With no match the result stays
    // null, and the callers read its isEmpty() as "nothing drawn in this colour".
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The alpha test keeps a badge's background disc out of the result: at 18% opacity its
            // pixels have an alpha of about 46 of 255, well under 128, so what counts is the
            // symbol drawn over it.
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && qAbs(c.red() - colour.red()) < 40
                && qAbs(c.green() - colour.green()) < 40 && qAbs(c.blue() - colour.blue()) < 40)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

QImage render(StatusBadge &badge)
{
    // QImage leaves its pixels uninitialised, so the fill must come before painting; otherwise
    // leftover memory could pass for ink.
    QImage image(badge.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the widget's palette background. The
    // image therefore stays transparent wherever the badge itself paints nothing, which the alpha
    // checks depend on.
    badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Test columns store their values by metatype, so the enum has to be declared here, at global
// scope and ahead of its use in addColumn and QFETCH.
Q_DECLARE_METATYPE(SessionStatus)

class TestStatusBadge : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before looks() because of the _data suffix, then calls looks() once per
    // row. Values must be streamed in the order in which the columns are added. The two flags
    // exclude each other: starting and awaiting have an animation object, working spins without
    // one, idle and terminated stand still.
    void looks_data()
    {
        QTest::addColumn<SessionStatus>("status");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QColor>("lightTint");
        QTest::addColumn<QColor>("darkTint");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<bool>("spinning");
        QTest::newRow("starting") << SessionStatus::Starting << "起動中" << QColor(0x8E, 0x8E, 0x93)
                                  << QColor(0x8E, 0x8E, 0x93) << true << false;
        QTest::newRow("working") << SessionStatus::Working << "実行中" << QColor(0x00, 0x7A, 0xFF)
                                 << QColor(0x0A, 0x84, 0xFF) << false << true;
        QTest::newRow("idle") << SessionStatus::Idle << "アイドル" << QColor(0x34, 0xC7, 0x59)
                              << QColor(0x30, 0xD1, 0x58) << false << false;
        QTest::newRow("awaiting") << SessionStatus::AwaitingInput << "入力待ち"
                                  << QColor(0xFF, 0x95, 0x00) << QColor(0xFF, 0x9F, 0x0A) << true
                                  << false;
        QTest::newRow("terminated") << SessionStatus::Terminated << "終了"
                                    << QColor(0xFF, 0x3B, 0x30) << QColor(0xFF, 0x45, 0x3A)
                                    << false << false;
    }

    void looks()
    {
        QFETCH(SessionStatus, status);
        QFETCH(QString, tooltip);
        QFETCH(QColor, lightTint);
        QFETCH(QColor, darkTint);
        QFETCH(bool, animated);
        QFETCH(bool, spinning);

        StatusBadge badge(status, 16);
        // Showing the badge comes before the state checks, because a hidden badge holds its
        // animation paused and does not spin.
        badge.show();
        QCOMPARE(badge.toolTip(), tooltip);
        QCOMPARE(badge.size(), QSize(16, 16));
        QCOMPARE(StatusBadge::tint(status, false), lightTint);
        QCOMPARE(StatusBadge::tint(status, true), darkTint);
        QCOMPARE(badge.animation() != nullptr, animated);
        // animation() is null for the statuses without one, so its state is read just for the
        // animated rows.
        if (animated)
            QCOMPARE(badge.animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(badge.isSpinning(), spinning);

        // The symbol is drawn in the tint, over a disc of the same tint at 18% opacity.
        QPalette light;
        // The palette is fixed to a white window so that the light tint is expected whatever theme
        // the desktop running the test uses.
        light.setColor(QPalette::Window, Qt::white);
        badge.setPalette(light);
        const QImage image = render(badge);
        // The middle of the top row lies on the disc but outside the symbol. Full coverage at 18%
        // would give 0.18 * 255, about 46; the range 30 to 70 leaves room for antialiasing at the
        // rim.
        const QColor edge = image.pixelColor(8, 0);
        QVERIFY2(edge.alpha() > 30 && edge.alpha() < 70, qPrintable(QString::number(edge.alpha())));
        QVERIFY(!inkBounds(image, lightTint).isEmpty());
    }

    void hourglassRocksThereAndBack()
    {
        StatusBadge badge(SessionStatus::Starting, 16);
        badge.show();
        QAbstractAnimation *rocking = badge.animation();
        QVERIFY(rocking);
        // A loop count of -1 is how Qt says "repeat until stopped".
        QCOMPARE(rocking->loopCount(), -1);
        // One loop turns from 0 to 180 degrees in 1600 ms and back in the next 1600. The halfway
        // times 800 and 2400 both give 90, since the easing is symmetric, and 3199 is the last
        // millisecond before the return leg ends at 3200.
        const struct { int ms; qreal degrees; } steps[] = {
            {0, 0}, {800, 90}, {1600, 180}, {2400, 90}, {3199, 0},
        };
        for (const auto &step : steps) {
            // Setting the time updates the animated value at once, so the rotation can be read on
            // the next line without running the event loop or waiting in real time.
            rocking->setCurrentTime(step.ms);
            QVERIFY2(qAbs(badge.hourglassRotation() - step.degrees) < 1.0,
                     qPrintable(QString::number(step.ms) + " ms: "
                                + QString::number(badge.hourglassRotation())));
        }
        // Eased: a quarter of the way in, the turn is well behind a quarter of 180.
        rocking->setCurrentTime(400);
        // At 400 of 1600 ms a linear turn would already have reached 45 degrees, so a limit of 40
        // tells the eased curve from a straight one.
        QVERIFY(badge.hourglassRotation() < 40);
    }

    void handPulsesAndRestartsFromRest()
    {
        StatusBadge badge(SessionStatus::AwaitingInput, 16);
        badge.show();
        // The pulse peaks at 1.18 after 700 ms; at 1050 ms it is on its way back, so the scale has
        // to lie strictly between rest and peak.
        badge.animation()->setCurrentTime(700);
        QVERIFY(qAbs(badge.pulseScale() - 1.18) < 0.001);
        badge.animation()->setCurrentTime(1050);
        QVERIFY(badge.pulseScale() > 1.0 && badge.pulseScale() < 1.18);

        // The status changes in mid-pulse on purpose. The old animation has to go and the scale
        // has to return to exactly 1.0, or the next symbol would be drawn at the size the pulse
        // happened to have reached.
        badge.setStatus(SessionStatus::Working);
        QVERIFY(!badge.animation());
        QCOMPARE(badge.pulseScale(), 1.0);
        QVERIFY(badge.isSpinning());

        // Coming back to the earlier status starts a fresh pulse at time 0 instead of resuming at
        // 1050 ms.
        badge.setStatus(SessionStatus::AwaitingInput);
        QVERIFY(badge.animation());
        QCOMPARE(badge.animation()->currentTime(), 0);
        QCOMPARE(badge.pulseScale(), 1.0);
        QVERIFY(!badge.isSpinning());

        // The same status again keeps the running pulse where it is.
        badge.animation()->setCurrentTime(300);
        // Both the pointer and the time are compared: a rebuilt animation would show as another
        // object, and a restarted one as time 0 instead of 300.
        QAbstractAnimation *before = badge.animation();
        badge.setStatus(SessionStatus::AwaitingInput);
        QCOMPARE(badge.animation(), before);
        QCOMPARE(badge.animation()->currentTime(), 300);
    }

    void hiddenBadgesDoNoWork()
    {
        QWidget parent;
        // The parent owns both badges and has not been shown yet, so they are created invisible.
        // The animation already exists at this point but waits in the paused state.
        auto *rocking = new StatusBadge(SessionStatus::Starting, 16, &parent);
        auto *spinner = new StatusBadge(SessionStatus::Working, 16, &parent);
        QCOMPARE(rocking->animation()->state(), QAbstractAnimation::Paused);
        QVERIFY(!spinner->isSpinning());

        parent.show();
        QCOMPARE(rocking->animation()->state(), QAbstractAnimation::Running);
        QVERIFY(spinner->isSpinning());

        // Hiding the parent hides the badges without any call on them. The animation is expected
        // to be paused, not stopped, so it can go on from where it was.
        parent.hide();
        QCOMPARE(rocking->animation()->state(), QAbstractAnimation::Paused);
        QVERIFY(!spinner->isSpinning());

        // A status change while hidden waits too, and starts from rest once shown.
        rocking->setStatus(SessionStatus::AwaitingInput);
        QCOMPARE(rocking->animation()->state(), QAbstractAnimation::Paused);
        parent.show();
        QCOMPARE(rocking->animation()->state(), QAbstractAnimation::Running);
        // Read straight after the parent is shown, before the new pulse has had time to leave its
        // rest scale.
        QCOMPARE(rocking->pulseScale(), 1.0);
    }

    void drawingScalesWithSize()
    {
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        const QColor red = StatusBadge::tint(SessionStatus::Terminated, false);
        // Neither badge is shown: QWidget::render also paints hidden widgets, and this status has
        // no animation that would depend on visibility.
        StatusBadge small(SessionStatus::Terminated, 16);
        StatusBadge large(SessionStatus::Terminated, 48);
        small.setPalette(light);
        large.setPalette(light);
        QCOMPARE(large.size(), QSize(48, 48));
        // Both are measured in their own pixels, so the large width should be three times the
        // small one. One pixel of rounding at size 16 counts as three at size 48, hence the
        // tolerance of 4 below.
        const QRect a = inkBounds(render(small), red);
        const QRect b = inkBounds(render(large), red);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The cross spans about 0.55 of the badge and stays centred at every size.
        QVERIFY2(qAbs(b.width() - 3 * a.width()) <= 4,
                 qPrintable(QString::number(a.width()) + " vs " + QString::number(b.width())));
        // 24 is half of 48, the middle of the large badge. The width limits that follow are 16.8
        // and 33.6 pixels, on either side of the expected 0.55 * 48, about 26.
        QVERIFY(qAbs(b.center().x() - 24) <= 2 && qAbs(b.center().y() - 24) <= 2);
        QVERIFY(b.width() > 48 * 0.35 && b.width() < 48 * 0.7);
    }

    void darkPaletteUsesDarkShades()
    {
        // The two palettes of this test differ just in their Window colour, a grey of 30 against
        // one of 236, and isDark() has to tell them apart by it.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        QVERIFY(StatusBadge::isDark(dark));
        StatusBadge badge(SessionStatus::Idle, 32);
        badge.setPalette(dark);
        const QImage image = render(badge);
        QVERIFY(!inkBounds(image, StatusBadge::tint(SessionStatus::Idle, true)).isEmpty());
        QPalette light;
        light.setColor(QPalette::Window, QColor(236, 236, 236));
        QVERIFY(!StatusBadge::isDark(light));
    }

    void symbolsHaveNamesAndFitTheirBox()
    {
        using Symbols::Symbol;
        const QList<Symbol> all = {
            Symbol::Hourglass, Symbol::PauseFill, Symbol::HandRaisedFill, Symbol::XMark,
            Symbol::Terminal, Symbol::Plus, Symbol::PlusCircleFill, Symbol::Square,
            Symbol::SquareGrid2x2, Symbol::CircleLeftHalfFilled, Symbol::SunMaxFill,
            Symbol::MoonFill,
        };
        // Collecting the names in a set drops duplicates, so the size comparison after the loop
        // fails if two symbols share a name.
        QSet<QString> names;
        for (Symbol s : all) {
            const QString name = Symbols::name(s);
            QVERIFY(!name.isEmpty());
            names.insert(name);
            // Name and symbol have to convert both ways; fromName returns an optional so that an
            // unknown name can be told from a valid symbol.
            QCOMPARE(Symbols::fromName(name), std::optional<Symbol>(s));
            // Both weights are tried because a heavier stroke widens the outline and could push it
            // out of the 40 by 40 box.
            for (QFont::Weight w : {QFont::Normal, QFont::Bold}) {
                const QPainterPath p = Symbols::path(s, 40, w);
                QVERIFY2(!p.isEmpty(), qPrintable(name));
                const QRectF r = p.boundingRect();
                QVERIFY2(QRectF(0, 0, 40, 40).contains(r), qPrintable(name));
                // More than half the box in one direction is enough, so that narrow or flat
                // symbols pass while one drawn at the wrong scale does not.
                QVERIFY2(r.width() > 20 || r.height() > 20, qPrintable(name));
            }
            // The icon draws at any size it is asked for.
            const QPixmap pm = Symbols::icon(s, QColor(Qt::black)).pixmap(QSize(24, 24));
            QCOMPARE(pm.size(), QSize(24, 24));
            QVERIFY(!inkBounds(pm.toImage().convertToFormat(QImage::Format_ARGB32), Qt::black)
                         .isEmpty());
        }
        QCOMPARE(names.size(), all.size());
        // The enumerator's spelling is not accepted as a name, and a null string gives no symbol
        // either.
        QCOMPARE(Symbols::fromName(QStringLiteral("Hourglass")), std::nullopt);
        QCOMPARE(Symbols::fromName(QString()), std::nullopt);
    }

    void filledSymbolsHaveHoles()
    {
        // The plus is cut out of its disc and the moon is a crescent, not a full disc.
        const QPainterPath plus = Symbols::path(Symbols::Symbol::PlusCircleFill, 24);
        // In a 24-unit box the centre is (12, 12), where the bars of the plus cross, so that point
        // must be outside the filled area. (5, 12) lies in the disc to the left of the bars.
        QVERIFY(plus.contains(QPointF(5, 12)));
        QVERIFY(!plus.contains(QPointF(12, 12)));
        const QPainterPath moon = Symbols::path(Symbols::Symbol::MoonFill, 24);
        // The first point is in the body of the crescent, the second in the bite taken out at its
        // upper right.
        QVERIFY(moon.contains(QPointF(5, 14)));
        QVERIFY(!moon.contains(QPointF(15, 8)));
        const QPainterPath half = Symbols::path(Symbols::Symbol::CircleLeftHalfFilled, 24);
        // Both points are on the horizontal centre line: x = 7 falls in the filled left half, x =
        // 16 in the open right half, inside the outline.
        QVERIFY(half.contains(QPointF(7, 12)));
        QVERIFY(!half.contains(QPointF(16, 12)));
    }
};

// This main() creates a QApplication, which widgets need. The .moc include after it is required
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStatusBadge)
#include "tst_statusbadge.moc"
