#pragma once

#include "Symbols.h"

#include <QString>

#include <optional>

// The user's choice of window appearance, stored as one string setting.
enum class AppearanceMode { System, Light, Dark };

namespace AppearanceModes {

inline constexpr const char *settingKey = "Velmora.appearance";

// Exact, case-sensitive; anything else (empty included) reads as System.
AppearanceMode fromRawValue(const QString &raw);
QString rawValue(AppearanceMode mode);
QString label(AppearanceMode mode);
Symbols::Symbol symbol(AppearanceMode mode);
// "外観を切り替える: 現在 " and the label.
QString toolTip(AppearanceMode mode);
// Dark or light for the forced modes; none for System, which follows the platform.
std::optional<bool> prefersDark(AppearanceMode mode);

// What the toggle switches to from the stored string: light and dark alternate; from System
// (or anything unknown) it is the opposite of what the window shows now. Never System.
AppearanceMode nextAppearance(const QString &raw, bool effectiveDark);

} // namespace AppearanceModes
