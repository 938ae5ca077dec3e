#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// What the application carries with it: its resources directory and its version keys.
namespace AppBundle {

inline constexpr const char *shortVersionKey = "CFBundleShortVersionString";
inline constexpr const char *versionKey = "CFBundleVersion";

// The resources directory: "resources" beside the executable in a build tree, or
// "../share/velmora" beside it when installed. Empty when neither exists.
QString resourcesDirectory();

// The value of an information key: the two keys above are known, anything else is none.
QVariant infoValue(const QString &key);

// The top-level files of the resources directory whose extension is exactly "ttf".
QStringList fontFiles();

// Registers every font file for this process; a file that fails is skipped silently.
void registerFonts();

} // namespace AppBundle
