#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// Vector glyphs for the interface's symbols, drawn in a tint at any size. Each glyph is
// designed on a 24 × 24 grid and scaled to the rectangle it is drawn in; the weight
// thickens its strokes the way a heavier font weight would.
namespace Symbols {

enum class Symbol {
    Hourglass,
    PauseFill,
    HandRaisedFill,
    XMark,
    Terminal,
    Plus,
    PlusCircleFill,
    Square,
    SquareGrid2x2,
    CircleLeftHalfFilled,
    SunMaxFill,
    MoonFill,
};

// The symbol's system name, for example "hand.raised.fill".
QString name(Symbol symbol);
// Exact match against the names above.
std::optional<Symbol> fromName(const QString &name);

// The glyph's outline as one filled path inside a square of side `size` at the origin.
QPainterPath path(Symbol symbol, qreal size, QFont::Weight weight = QFont::Normal);

// Draws the glyph centred in `rect`, as large as the rectangle's shorter side.
void draw(QPainter &painter, Symbol symbol, const QRectF &rect, const QColor &tint,
          QFont::Weight weight = QFont::Normal);

// A square pixmap of `size` device-independent pixels at the given device pixel ratio.
QPixmap pixmap(Symbol symbol, int size, const QColor &tint, qreal devicePixelRatio = 1.0,
               QFont::Weight weight = QFont::Normal);

// An icon that draws the glyph at whatever size it is asked for. Without a tint it takes
// the application palette's button text colour each time it paints (and the disabled text
// colour for the disabled mode), so it follows a change of appearance by itself.
QIcon icon(Symbol symbol, const std::optional<QColor> &tint = std::nullopt,
           QFont::Weight weight = QFont::Normal);

// The indeterminate spinner: twelve spokes around the centre, the one at `step` (0..11)
// fully opaque and each following one fainter, so advancing the step turns it.
inline constexpr int spinnerSteps = 12;
void drawSpinner(QPainter &painter, const QRectF &rect, const QColor &tint, int step);

} // namespace Symbols
