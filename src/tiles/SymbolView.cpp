/*
 * Draws one symbol across the widget's whole rectangle, in the given tint or else in a colour
 * taken from the palette at each paint. The point size enters only the size hint, which the fixed
 * size policy makes a layout keep to.
 */
#include "SymbolView.h"

#include <QPainter>
#include <QtMath>

namespace {
// A symbol set at a point size takes a box somewhat larger than the size, as a font's em box.
constexpr qreal boxPerPoint = 1.15;
}

SymbolView::SymbolView(Symbols::Symbol symbol, qreal pointSize, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(Symbols::Symbol symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolView::setTint(const std::optional<QColor> &tint)
{
    m_tint = tint;
    update();
}

QColor SymbolView::effectiveTint() const
{
    return m_tint ? *m_tint : secondaryColor(palette());
}

QColor SymbolView::secondaryColor(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    // A window darker than mid-grey gets slightly more opaque text, 0.55 against 0.5.
    c.setAlphaF(palette.color(QPalette::Window).lightness() < 128 ? 0.55 : 0.5);
    return c;
}

QSize SymbolView::sizeHint() const
{
    // Rounded up to whole pixels: 13 points give 13 * 1.15 = 14.95, so a side of 15.
    const int side = qCeil(m_pointSize * boxPerPoint);
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Symbols::draw(p, m_symbol, QRectF(rect()), effectiveTint());
}
