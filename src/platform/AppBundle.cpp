/*
 * Locates the resources directory relative to the executable, answers the two version keys from
 * build-time constants, and hands the fonts found in that directory to Qt. Nothing is cached, so
 * each call looks at the disk again. The application object must exist before fonts are
 * registered.
 */
#include "AppBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace AppBundle {

QString resourcesDirectory()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {appDir + QStringLiteral("/resources"),
                                     appDir + QStringLiteral("/../share/velmora")}) {
        const QFileInfo info(candidate);
        // The first candidate that is a directory wins; the canonical path drops the ".." and
        // resolves symbolic links.
        if (info.isDir())
            return info.canonicalFilePath();
    }
    return {};
}

QVariant infoValue(const QString &key)
{
    if (key == QLatin1String(shortVersionKey))
        return QStringLiteral(VELMORA_VERSION);
    if (key == QLatin1String(versionKey))
        return QStringLiteral(VELMORA_BUILD_NUMBER);
    return {};
}

QStringList fontFiles()
{
    const QString dir = resourcesDirectory();
    if (dir.isEmpty())
        return {};
    QStringList files;
    // Sorting by name keeps the registration order stable.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The extension must be exactly "ttf": "TTF" or "ttf.bak" do not count.
        if (entry.suffix() == QLatin1String("ttf"))
            files << entry.absoluteFilePath();
    }
    return files;
}

void registerFonts()
{
    for (const QString &file : fontFiles())
        QFontDatabase::addApplicationFont(file);
}

} // namespace AppBundle
