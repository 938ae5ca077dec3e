#include "PaneGlow.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace PaneGlow {

void paint(QPainter &painter, const QRectF &outline, const QColor &colour)
{
    // A Gaussian blur of the outline with a standard deviation of half the radius, drawn as
    // one-pixel rings whose opacity falls off with the distance from the edge.
    const qreal sigma = radius / 2;
    const int reach = qCeil(radius * 1.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int d = 0; d < reach; ++d) {
        const qreal mid = d + 0.5;
        const qreal coverage = 0.5 * std::erfc(mid / (sigma * M_SQRT2));
        QColor c = colour;
        c.setAlphaF(colour.alphaF() * opacity * coverage);
        painter.setPen(QPen(c, 1.0));
        const QRectF ring = outline.adjusted(-mid, -mid, mid, mid);
        painter.drawRoundedRect(ring, cornerRadius + mid, cornerRadius + mid);
    }
    painter.restore();
}

} // namespace PaneGlow
