/*
 * Translates a session colour into its raw text, its Japanese label and the colour to paint. The
 * way back from text has no table of its own: fromRawValue runs through allCases and compares each
 * rawValue, so the two directions agree. A new colour therefore needs a place in that list as well
 * as a case in each switch.
 */
#include "SessionColor.h"

#include "Palette.h"

namespace SessionColors {

const QList<SessionColor> &allCases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<SessionColor> cases = {
        SessionColor::Blue, SessionColor::Green,  SessionColor::Orange, SessionColor::Red,
        SessionColor::Pink, SessionColor::Purple, SessionColor::Yellow,
    };
    return cases;
}

QString rawValue(SessionColor color)
{
    switch (color) {
    case SessionColor::Blue:   return QStringLiteral("blue");
    case SessionColor::Green:  return QStringLiteral("green");
    case SessionColor::Orange: return QStringLiteral("orange");
    case SessionColor::Red:    return QStringLiteral("red");
    case SessionColor::Pink:   return QStringLiteral("pink");
    case SessionColor::Purple: return QStringLiteral("purple");
    case SessionColor::Yellow: return QStringLiteral("yellow");
    }
    return {};
}

std::optional<SessionColor> fromRawValue(const QString &raw)
{
    // Matching is exact and case-sensitive: "Blue" or an empty text gives no colour.
    for (SessionColor c : allCases()) {
        if (rawValue(c) == raw)
            return c;
    }
    return std::nullopt;
}

QString displayName(SessionColor color)
{
    switch (color) {
    case SessionColor::Blue:   return QStringLiteral("ブルー");
    case SessionColor::Green:  return QStringLiteral("グリーン");
    case SessionColor::Orange: return QStringLiteral("オレンジ");
    case SessionColor::Red:    return QStringLiteral("レッド");
    case SessionColor::Pink:   return QStringLiteral("ピンク");
    case SessionColor::Purple: return QStringLiteral("パープル");
    case SessionColor::Yellow: return QStringLiteral("イエロー");
    }
    return {};
}

QColor swatch(SessionColor color, bool dark)
{
    using Palette::Named;
    switch (color) {
    case SessionColor::Blue:   return Palette::color(Named::Blue, dark);
    case SessionColor::Green:  return Palette::color(Named::Green, dark);
    case SessionColor::Orange: return Palette::color(Named::Orange, dark);
    case SessionColor::Red:    return Palette::color(Named::Red, dark);
    // The one swatch that ignores dark.
    case SessionColor::Pink:   return Palette::labelPink();
    case SessionColor::Purple: return Palette::color(Named::Purple, dark);
    case SessionColor::Yellow: return Palette::color(Named::Yellow, dark);
    }
    // A value outside the enum gives an invalid QColor, which callers can detect with isValid.
    return {};
}

} // namespace SessionColors
