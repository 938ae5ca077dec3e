#pragma once

#include <QColor>

// The standard named colours, each with its light and dark shade.
namespace Palette {

enum class Named { Blue, Green, Orange, Red, Purple, Yellow, Gray };

QColor color(Named name, bool dark);

// The label pink is one fixed sRGB colour in both appearances.
QColor labelPink();

// The contrast ratio of two opaque colours by their relative luminance (1 to 21); text
// wants 4.5 and graphics 3 to be read by everyone.
double contrastRatio(const QColor &a, const QColor &b);
// A translucent colour laid over an opaque one.
QColor over(const QColor &top, const QColor &under);
// The colour, darkened or lightened (away from the background) just enough to reach the
// ratio against the background; unchanged when it already does.
QColor withContrast(const QColor &color, const QColor &background, double ratio);

} // namespace Palette
