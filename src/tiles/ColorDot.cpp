/*
 * Paints an antialiased circle from the widget's top left corner, through the KeptPaint member,
 * which is given the diameter and colour as the state the drawing depends on.
 */
#include "ColorDot.h"

#include <QPainter>
#include <QtMath>

ColorDot::ColorDot(qreal diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(sizeHint());
}

void ColorDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize ColorDot::sizeHint() const
{
    // Rounded up so that a fractional diameter still fits: 7.5 gives a square of 8.
    const int side = qCeil(m_diameter);
    return {side, side};
}

void ColorDot::paintEvent(QPaintEvent *event)
{
    KeptPaint::State state;
    state << m_diameter << m_color;
    m_kept.paint(*this, event, state, [this](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
    });
}
