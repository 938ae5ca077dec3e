#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The soft coloured shadow around a focused session pane. Panes cannot paint outside
// themselves, so the view that lays them out paints it beneath them.
namespace PaneGlow {

inline constexpr qreal radius = 8.0;
inline constexpr qreal opacity = 0.5;
inline constexpr qreal cornerRadius = 10.0;

// Paints the glow around the rounded outline (corner radius 10) of a pane's body.
void paint(QPainter &painter, const QRectF &outline, const QColor &colour);

} // namespace PaneGlow
