/*
 * Converts the appearance choice between its stored string, the enum and what the user sees of it,
 * and works out where the toggle leads. The functions keep no state. fromRawValue and rawValue
 * must agree on the same three strings, or a stored choice would read back as System.
 */
#include "AppearanceMode.h"

namespace AppearanceModes {

AppearanceMode fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("system"))
        return AppearanceMode::System;
    if (raw == QLatin1String("light"))
        return AppearanceMode::Light;
    if (raw == QLatin1String("dark"))
        return AppearanceMode::Dark;
    return AppearanceMode::System;
}

QString rawValue(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::System: return QStringLiteral("system");
    case AppearanceMode::Light:  return QStringLiteral("light");
    case AppearanceMode::Dark:   return QStringLiteral("dark");
    }
    // Reached only by a value outside the three enumerators; it gives the string that unknown
    // input is read as, too.
    return QStringLiteral("system");
}

QString label(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::System: return QStringLiteral("システムに合わせる");
    case AppearanceMode::Light:  return QStringLiteral("ライト");
    case AppearanceMode::Dark:   return QStringLiteral("ダーク");
    }
    return {};
}

Symbols::Symbol symbol(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::System: return Symbols::Symbol::CircleLeftHalfFilled;
    case AppearanceMode::Light:  return Symbols::Symbol::SunMaxFill;
    case AppearanceMode::Dark:   return Symbols::Symbol::MoonFill;
    }
    return Symbols::Symbol::CircleLeftHalfFilled;
}

QString toolTip(AppearanceMode mode)
{
    return QStringLiteral("外観を切り替える: 現在 ") + label(mode);
}

std::optional<bool> prefersDark(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::Light: return false;
    case AppearanceMode::Dark:  return true;
    case AppearanceMode::System: break;
    }
    return std::nullopt;
}

AppearanceMode nextAppearance(const QString &raw, bool effectiveDark)
{
    // Parsing first sends an unknown string down the System path: "Dark" with a capital and
    // effectiveDark true gives Light, while "dark" gives Light whatever the window shows.
    switch (fromRawValue(raw)) {
    case AppearanceMode::Light: return AppearanceMode::Dark;
    case AppearanceMode::Dark:  return AppearanceMode::Light;
    case AppearanceMode::System: break;
    }
    return effectiveDark ? AppearanceMode::Light : AppearanceMode::Dark;
}

} // namespace AppearanceModes
