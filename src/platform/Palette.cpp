#include "Palette.h"

namespace Palette {

QColor color(Named name, bool dark)
{
    switch (name) {
    case Named::Blue:   return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case Named::Green:  return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x34, 0xC7, 0x59);
    case Named::Orange: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case Named::Red:    return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case Named::Purple: return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
    case Named::Yellow: return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    case Named::Gray:   return QColor(0x8E, 0x8E, 0x93);
    }
    return {};
}

QColor labelPink()
{
    return QColor::fromRgbF(1.0f, 0.45f, 0.78f, 1.0f);
}

} // namespace Palette
