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
    const int side = qCeil(m_diameter);
    return {side, side};
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
}
