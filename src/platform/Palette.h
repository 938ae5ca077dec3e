#pragma once

#include <QColor>

// The standard named colours, each with its light and dark shade.
namespace Palette {

enum class Named { Blue, Green, Orange, Red, Purple, Yellow, Gray };

QColor color(Named name, bool dark);

// The label pink is one fixed sRGB colour in both appearances.
QColor labelPink();

} // namespace Palette
