/*
 * Takes its fixed square size from the diameter at construction; afterwards just the colour can
 * change, and setColor() with a different one schedules a repaint.
 */
#pragma once

#include "KeptPaint.h"

#include <QColor>
#include <QWidget>

// A filled circle in a session's colour.
class ColorDot : public QWidget
{
    Q_OBJECT
public:
    explicit ColorDot(qreal diameter, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_diameter;
    QColor m_color;
    KeptPaint m_kept;
};
