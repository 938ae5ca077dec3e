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

// The same pixels as paint() over a solid `backdrop` that lies beneath the whole band round
// the outline, at a cost that does not grow with the outline: its rings drawn once round a
// short outline (kept for the next frames), the corners copied from there and the straight
// runs repeated. A window dragged larger repaints its glow at every size, and rings of
// a full-window pane cost tens of milliseconds each time. Paints nothing and returns false
// where that could differ from paint(): a painter not on a raster image of 1:1 pixels, with
// opacity, an outline off the half-pixel grid or too small, a backdrop not opaque.
bool paintOverBackdrop(QPainter &painter, const QRectF &outline, const QColor &colour, const QColor &backdrop);

} // namespace PaneGlow
