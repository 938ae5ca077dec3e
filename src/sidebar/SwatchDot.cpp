/*
 * Draws a filled circle in the light or dark shade of a session colour, as a widget or a
 * standalone pixmap. Setters store a value and request a repaint.
 */
#include "SwatchDot.h"

#include "SidebarStyle.h"

#include <QPainter>
#include <QPixmap>

SwatchDot::SwatchDot(SessionColor color, int diameter, QWidget *parent)
    : QWidget(parent), m_color(color), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void SwatchDot::setColor(SessionColor color)
{
    m_color = color;
    update();
}

QColor SwatchDot::paintedColor() const
{
    return SessionColors::swatch(m_color, SidebarStyle::isDark(palette()));
}

void SwatchDot::setRing(const QColor &ring)
{
    if (ring == m_ring)
        return;
    m_ring = ring;
    update();
}

QPixmap SwatchDot::pixmap(SessionColor color, bool dark, int diameter, qreal devicePixelRatio)
{
    // At diameter 10 and ratio 2 this holds 20 by 20 pixels, while the painter still works in 0 to
    // 10.
    QPixmap pixmap(QSize(diameter, diameter) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SessionColors::swatch(color, dark));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    return pixmap;
}

void SwatchDot::paintEvent(QPaintEvent *event)
{
    KeptPaint::State state;
    // The shade is listed beside the colour because a palette change alters it while m_color
    // stays.
    state << int(m_color) << m_diameter << paintedColor() << m_ring;
    m_kept.paint(*this, event, state, [this](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paintedColor());
        painter.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
        if (m_ring.isValid()) {
            painter.setPen(QPen(m_ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the pen width, so the stroke's outer edge meets the widget's: at
            // diameter 10 the ellipse is 8.5 wide.
            painter.drawEllipse(QRectF(0.75, 0.75, m_diameter - 1.5, m_diameter - 1.5));
        }
    });
}
