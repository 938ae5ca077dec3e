#pragma once

#include "KeptPaint.h"

#include "SessionColor.h"

#include <QWidget>

// The filled circle in a session's label colour; the shade follows the appearance.
class SwatchDot : public QWidget
{
    Q_OBJECT
public:
    explicit SwatchDot(SessionColor color, int diameter = 10, QWidget *parent = nullptr);

    SessionColor color() const { return m_color; }
    void setColor(SessionColor color);
    // The colour painted now (light or dark shade).
    QColor paintedColor() const;
    // A ring around the dot, for a fill it would not stand out from; invalid for none.
    void setRing(const QColor &ring);
    QColor ring() const { return m_ring; }

    // A pixmap of the dot for menus and pickers, at the device pixel ratio given.
    static QPixmap pixmap(SessionColor color, bool dark, int diameter, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SessionColor m_color;
    int m_diameter;
    QColor m_ring;
    KeptPaint m_kept;
};
