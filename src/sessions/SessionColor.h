#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// A session's label colour, stored as its raw text.
enum class SessionColor { Blue, Green, Orange, Red, Pink, Purple, Yellow };

namespace SessionColors {

// The seven colours in picker order.
const QList<SessionColor> &allCases();

QString rawValue(SessionColor color);
// Exact, case-sensitive match against the seven raw values.
std::optional<SessionColor> fromRawValue(const QString &raw);

QString displayName(SessionColor color);
// The colour painted for the label dot, picker entries and pane accents.
QColor swatch(SessionColor color, bool dark = false);

} // namespace SessionColors
