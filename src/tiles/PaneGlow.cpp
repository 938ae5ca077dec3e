#include "PaneGlow.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace PaneGlow {

void paint(QPainter &painter, const QRectF &outline, const QColor &colour)
{
    // One-pixel rings whose opacity falls off smoothly from the full glow opacity at the
    // outline to nothing at the radius and a little beyond, like a blurred halo.
    const int reach = qCeil(radius * 1.25);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int d = 0; d < reach; ++d) {
        const qreal mid = d + 0.5;
        const qreal t = 1.0 - mid / reach;
        const qreal coverage = t * t;
        QColor c = colour;
        c.setAlphaF(colour.alphaF() * opacity * coverage);
        painter.setPen(QPen(c, 1.0));
        const QRectF ring = outline.adjusted(-mid, -mid, mid, mid);
        painter.drawRoundedRect(ring, cornerRadius + mid, cornerRadius + mid);
    }
    painter.restore();
}

} // namespace PaneGlow
