/*
 * Gives each named colour its fixed shade and adjusts other colours until they stand out from a
 * background. withContrast flattens its colour with over, measures it with contrastRatio and, if
 * that falls short, moves it towards black or white. Blending and shading both go through mix, and
 * the ratios rest on luminance. No state is kept between calls.
 */
#include "Palette.h"

#include <algorithm>
#include <cmath>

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

namespace Palette {

namespace {

double channel(double c)
{
    // Undoes the sRGB transfer curve, which is a straight line near black and a power above it:
    // 0.5 becomes about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    // Alpha 0 leaves the lower colour and 1 the upper one; mix passes no alpha, so the result is
    // opaque.
    return mix(under.toRgb(), QColor::fromRgbF(top.redF(), top.greenF(), top.blueF()), a);
}

QColor withContrast(const QColor &color, const QColor &background, double ratio)
{
    const QColor opaque = over(color, background);
    if (contrastRatio(opaque, background) >= ratio)
        return color;
    // Towards black on a light background, towards white on a dark one, in small steps so
    // the hue is kept as far as it can be.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor shaded = opaque;
    // Each step starts again from the opaque colour, so the share of the target grows evenly from
    // 0.02 to 1. A ratio out of reach ends at pure black or white.
    for (int step = 1; step <= 50 && contrastRatio(shaded, background) < ratio; ++step)
        shaded = mix(opaque, target, step / 50.0);
    return shaded;
}

} // namespace Palette
