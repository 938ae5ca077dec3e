/*
 * Builds glyph outlines on a square design grid and fills them at the size asked for. designPath
 * picks the builder for a symbol, and cachedDesignPath keeps the result in a table that path and
 * draw share and only scale. Both pixmap and the engine behind icon end in draw, so they show the
 * same geometry. Lines are turned into filled areas before they are united, which is why draw
 * needs a brush and no pen. The spinner stands apart: it strokes its spokes directly and caches
 * nothing.
 */
#include "Symbols.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPalette>
#include <QtMath>

#include <array>

namespace Symbols {
namespace {

// Side of the design square; path and draw divide the wanted size by it, so a glyph of size 48 is
// scaled by 2.
constexpr qreal grid = 24.0;

struct NamedSymbol
{
    Symbol symbol;
    const char *name;
};

// Searched in both directions by name and fromName. A new symbol needs a row here, a larger array
// count and a case in designPath.
constexpr std::array<NamedSymbol, 12> names{{
    {Symbol::Hourglass, "hourglass"},
    {Symbol::PauseFill, "pause.fill"},
    {Symbol::HandRaisedFill, "hand.raised.fill"},
    {Symbol::XMark, "xmark"},
    {Symbol::Terminal, "terminal"},
    {Symbol::Plus, "plus"},
    {Symbol::PlusCircleFill, "plus.circle.fill"},
    {Symbol::Square, "square"},
    {Symbol::SquareGrid2x2, "square.grid.2x2"},
    {Symbol::CircleLeftHalfFilled, "circle.lefthalf.filled"},
    {Symbol::SunMaxFill, "sun.max.fill"},
    {Symbol::MoonFill, "moon.fill"},
}};

// Stroke width on the design grid; heavier weights draw thicker lines, as a font would.
qreal strokeWidth(QFont::Weight weight)
{
    // The limits are tested in rising order, so a weight between two of them takes the next
    // heavier width: anything above Light and up to Normal gives 1.9.
    if (weight <= QFont::Light)
        return 1.5;
    if (weight <= QFont::Normal)
        return 1.9;
    if (weight <= QFont::Medium)
        return 2.1;
    if (weight <= QFont::DemiBold)
        return 2.35;
    if (weight <= QFont::Bold)
        return 2.65;
    return 3.0;
}

// Turns a centre line into the outline of the area a pen would cover, so that it can be united
// with or cut from other shapes. Round caps add half the width at each end: a line from 5 to 19 at
// width 1.9 covers 4.05 to 19.95.
QPainterPath stroke(const QPainterPath &line, qreal width,
                    Qt::PenCapStyle cap = Qt::RoundCap, Qt::PenJoinStyle join = Qt::RoundJoin)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(line);
}

QPainterPath line(QPointF a, QPointF b)
{
    QPainterPath p(a);
    p.lineTo(b);
    return p;
}

QPainterPath disc(QPointF centre, qreal radius)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

// The stroke is centred on the rectangle's edge, so half the width lies outside it; callers must
// leave that margin within the grid.
QPainterPath roundedOutline(const QRectF &rect, qreal radius, qreal width)
{
    QPainterPath p;
    p.addRoundedRect(rect, radius, radius);
    return stroke(p, width);
}

QPainterPath hourglass(qreal w)
{
    QPainterPath sides(QPointF(7.2, 3));
    sides.cubicTo(7.2, 8.5, 11, 10, 11, 12);
    sides.cubicTo(11, 14, 7.2, 15.5, 7.2, 21);
    // The right side mirrors the left one about x = 12, leaving a neck between x = 11 and x = 13.
    sides.moveTo(16.8, 3);
    sides.cubicTo(16.8, 8.5, 13, 10, 13, 12);
    sides.cubicTo(13, 14, 16.8, 15.5, 16.8, 21);
    QPainterPath shape = stroke(sides, w * 0.8);
    shape = shape.united(stroke(line({5.2, 3}, {18.8, 3}), w));
    shape = shape.united(stroke(line({5.2, 21}, {18.8, 21}), w));
    // Two closed pieces in one path: a heap at the bottom and a triangle running down to the neck.
    // The heap's curve only reaches halfway to its control point, so its top is at y = 17.4.
    QPainterPath sand(QPointF(8.6, 20));
    sand.quadTo(12, 14.8, 15.4, 20);
    sand.closeSubpath();
    sand.moveTo(9.4, 7.2);
    sand.lineTo(14.6, 7.2);
    sand.lineTo(12, 10.6);
    sand.closeSubpath();
    return shape.united(sand);
}

QPainterPath pauseFill(qreal w)
{
    // Heavier weights widen the bars outwards while the gap stays at 10.2 to 13.8. With w = 1.9 a
    // bar is 4.455 wide and the pair spans 5.745 to 18.255.
    const qreal bar = 3.6 + w * 0.45;
    QPainterPath p;
    p.addRoundedRect(QRectF(10.2 - bar, 4.5, bar, 15), 1.4, 1.4);
    p.addRoundedRect(QRectF(13.8, 4.5, bar, 15), 1.4, 1.4);
    return p;
}

QPainterPath handRaisedFill(qreal w)
{
    const qreal finger = 2.3 + w * 0.15;
    // The fingers run down to y = 14 or 15, past the palm's top edge at 12, so the union leaves no
    // gap between them.
    QPainterPath hand = stroke(line({8.6, 6}, {8.6, 14}), finger);
    hand = hand.united(stroke(line({11.6, 4}, {11.6, 14}), finger));
    hand = hand.united(stroke(line({14.6, 4.8}, {14.6, 14}), finger));
    hand = hand.united(stroke(line({17.5, 7.4}, {17.5, 15}), finger));
    QPainterPath palm(QPointF(7.4, 12));
    palm.lineTo(18.7, 12);
    palm.lineTo(18.7, 15.2);
    palm.cubicTo(18.7, 19.6, 16, 22, 12.7, 22);
    palm.cubicTo(9.6, 22, 8.0, 20.6, 7.4, 18.4);
    palm.closeSubpath();
    hand = hand.united(palm);
    return hand.united(stroke(line({4.7, 11.4}, {8.0, 17.4}), finger));
}

QPainterPath xmark(qreal w)
{
    QPainterPath p = stroke(line({6.5, 6.5}, {17.5, 17.5}), w * 1.05);
    return p.united(stroke(line({17.5, 6.5}, {6.5, 17.5}), w * 1.05));
}

QPainterPath terminal(qreal w)
{
    QPainterPath p = roundedOutline(QRectF(2.5, 4, 19, 16), 3.2, w * 0.85);
    // The chevron stays an open line; closing it would stroke a triangle instead of a prompt.
    QPainterPath chevron(QPointF(6.8, 9));
    chevron.lineTo(9.8, 12);
    chevron.lineTo(6.8, 15);
    p = p.united(stroke(chevron, w * 0.85));
    return p.united(stroke(line({11.8, 15}, {16.6, 15}), w * 0.85));
}

QPainterPath plus(qreal w)
{
    QPainterPath p = stroke(line({12, 5}, {12, 19}), w);
    return p.united(stroke(line({5, 12}, {19, 12}), w));
}

QPainterPath plusCircleFill(qreal w)
{
    QPainterPath cross = stroke(line({12, 7.2}, {12, 16.8}), w);
    cross = cross.united(stroke(line({7.2, 12}, {16.8, 12}), w));
    // The plus is cut out of the disc, so whatever lies behind the glyph shows through and one
    // tint is enough.
    return disc({12, 12}, 10).subtracted(cross);
}

QPainterPath squareGrid(qreal w)
{
    // The squares cover 3.5 to 10.7 and 13.3 to 20.5, which leaves 2.6 between their edges. At the
    // heaviest width the strokes take 2.55 of that, so a thicker line or a closer spacing would
    // make them touch.
    QPainterPath p;
    for (const qreal x : {3.5, 13.3})
        for (const qreal y : {3.5, 13.3})
            p = p.united(roundedOutline(QRectF(x, y, 7.2, 7.2), 2, w * 0.85));
    return p;
}

QPainterPath circleLeftHalfFilled(qreal w)
{
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 9.2, 9.2);
    QPainterPath p = stroke(ring, w * 0.85);
    QPainterPath half(QPointF(12, 2.8));
    // Starts at the top and sweeps counterclockwise through the left to the bottom; closing the
    // path adds the straight edge down the middle. The rectangle bounds the same circle as the
    // ring, radius 9.2 about the centre.
    half.arcTo(QRectF(2.8, 2.8, 18.4, 18.4), 90, 180);
    half.closeSubpath();
    return p.united(half);
}

QPainterPath sunMaxFill(qreal w)
{
    QPainterPath p = disc({12, 12}, 4.6);
    // Eight rays 45 degrees apart. At the heaviest weight the round caps add 1.35 at each end, so
    // a ray covers 6.05 to 11.55 from the centre, clear of the disc and inside the grid.
    for (int k = 0; k < 8; ++k) {
        const qreal a = qDegreesToRadians(45.0 * k);
        const QPointF dir(qCos(a), qSin(a));
        p = p.united(stroke(line(QPointF(12, 12) + dir * 7.4, QPointF(12, 12) + dir * 10.2), w * 0.9));
    }
    return p;
}

QPainterPath moonFill()
{
    // The second disc bites into the upper right of the first, leaving a crescent. No stroke is
    // involved, so the weight does not change it.
    return disc({11.2, 12.8}, 9).subtracted(disc({16.8, 7.4}, 7.4));
}

QPainterPath designPath(Symbol symbol, qreal w)
{
    switch (symbol) {
    case Symbol::Hourglass:
        return hourglass(w);
    case Symbol::PauseFill:
        return pauseFill(w);
    case Symbol::HandRaisedFill:
        return handRaisedFill(w);
    case Symbol::XMark:
        return xmark(w);
    case Symbol::Terminal:
        return terminal(w);
    case Symbol::Plus:
        return plus(w);
    case Symbol::PlusCircleFill:
        return plusCircleFill(w);
    case Symbol::Square:
        return roundedOutline(QRectF(4, 4, 16, 16), 3.5, w * 0.9);
    case Symbol::SquareGrid2x2:
        return squareGrid(w);
    case Symbol::CircleLeftHalfFilled:
        return circleLeftHalfFilled(w);
    case Symbol::SunMaxFill:
        return sunMaxFill(w);
    case Symbol::MoonFill:
        return moonFill();
    }
    // Reached only by a value outside the enum; the empty path paints nothing.
    return {};
}

// Unions are costly and badges repaint on every animation frame, so each glyph is built
// once per weight on the design grid and only scaled afterwards.
const QPainterPath &cachedDesignPath(Symbol symbol, QFont::Weight weight)
{
    // Shared by all callers without a lock, so glyphs must be requested from one thread at a time.
    // The returned reference points into the table and a later insertion may move the entry, so
    // use it before asking for another glyph.
    static QHash<quint32, QPainterPath> cache;
    // The symbol fills the upper 16 bits and the weight the lower ones, so pairs cannot collide:
    // MoonFill, value 11, at weight 400 gives 721296.
    const quint32 key = (quint32(symbol) << 16) | quint32(weight);
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.insert(key, designPath(symbol, strokeWidth(weight)));
    }
    return *it;
}

// Holds only the symbol, tint and weight and renders on demand. Pixmap requests go through
// scaledPixmap to paint, which settles the colour and hands over to draw.
class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(Symbol symbol, std::optional<QColor> tint, QFont::Weight weight)
        : m_symbol(symbol), m_tint(std::move(tint)), m_weight(weight)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor colour;
        if (m_tint) {
            colour = *m_tint;
            // Dims relative to the tint's own opacity: 0.5 becomes 0.2 rather than 0.4.
            if (mode == QIcon::Disabled)
                colour.setAlphaF(colour.alphaF() * 0.4);
        } else {
            const QPalette palette = QGuiApplication::palette();
            colour = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                   QPalette::ButtonText);
        }
        draw(*painter, m_symbol, QRectF(rect), colour, m_weight);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // The bitmap is sized in device pixels while painting stays in units of size: 16 at scale
        // 2 gives 32 pixels and a 16-unit rectangle. The ratio must be set before the painter
        // opens, and the fill clears undefined contents.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Reports the square that draw will fill: a request for 32 by 16 gives 16 by 16.
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("velmora-symbol"); }
    QString iconName() override { return name(m_symbol); }

private:
    Symbol m_symbol;
    std::optional<QColor> m_tint;
    QFont::Weight m_weight;
};

} // namespace

QString name(Symbol symbol)
{
    for (const NamedSymbol &n : names)
        if (n.symbol == symbol)
            return QLatin1String(n.name);
    return {};
}

std::optional<Symbol> fromName(const QString &text)
{
    // The comparison is case-sensitive, so "Plus" finds nothing.
    for (const NamedSymbol &n : names)
        if (text == QLatin1String(n.name))
            return n.symbol;
    return std::nullopt;
}

QPainterPath path(Symbol symbol, qreal size, QFont::Weight weight)
{
    // Mapping returns a new path, so the cached outline keeps its grid size.
    QTransform scale;
    scale.scale(size / grid, size / grid);
    return scale.map(cachedDesignPath(symbol, weight));
}

void draw(QPainter &painter, Symbol symbol, const QRectF &rect, const QColor &tint,
          QFont::Weight weight)
{
    const qreal side = qMin(rect.width(), rect.height());
    // Leaves before the painter is touched, so an empty rectangle needs no restore.
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The offset is in the caller's units and so must come before the scaling. A 40 by 20
    // rectangle at the origin gives side 20 and offset (10, 0).
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(cachedDesignPath(symbol, weight));
    painter.restore();
}

QPixmap pixmap(Symbol symbol, int size, const QColor &tint, qreal devicePixelRatio,
               QFont::Weight weight)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    draw(p, symbol, QRectF(0, 0, size, size), tint, weight);
    return pm;
}

QIcon icon(Symbol symbol, const std::optional<QColor> &tint, QFont::Weight weight)
{
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new SymbolIconEngine(symbol, tint, weight));
}

void drawSpinner(QPainter &painter, const QRectF &rect, const QColor &tint, int step)
{
    const qreal radius = qMin(rect.width(), rect.height()) / 2;
    if (radius <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    QPen pen(tint, radius * 0.19, Qt::SolidLine, Qt::RoundCap);
    // The remainder of a negative number is negative in C++, hence the second round: -1 becomes
    // 11, and 12 becomes 0.
    const int lead = ((step % spinnerSteps) + spinnerSteps) % spinnerSteps;
    for (int i = 0; i < spinnerSteps; ++i) {
        // How many steps ago this spoke led: the lead is solid, older spokes fade out.
        const int age = (lead - i + spinnerSteps) % spinnerSteps;
        QColor c = tint;
        // Opacity falls by 0.075 per step of age; the oldest spoke would get 0.175 and is held at
        // 0.18. The tint's own alpha scales the result.
        c.setAlphaF(tint.alphaF() * qMax(0.18, 1.0 - age * 0.075));
        pen.setColor(c);
        painter.setPen(pen);
        // The quarter turn back puts spoke 0 at the top. With y pointing down, rising indices go
        // clockwise, so spoke 3 points right.
        const qreal a = qDegreesToRadians(i * 360.0 / spinnerSteps - 90.0);
        const QPointF dir(qCos(a), qSin(a));
        painter.drawLine(dir * radius * 0.45, dir * radius * 0.88);
    }
    painter.restore();
}

} // namespace Symbols
