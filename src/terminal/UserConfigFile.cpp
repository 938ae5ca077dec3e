/*
 * Takes a user's file from disk to numbered entry lines in two steps: read() fetches the bytes,
 * then lines() checks and splits them. Both return nullopt on failure and write the cause to
 * `reason`, which must not be null. For a missing file read() leaves `reason` untouched, so a
 * caller that passes it in empty can tell absence from an error.
 */
#include "UserConfigFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

std::optional<QByteArray> UserConfigFile::read(const QString &path, QString *reason)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile()) {
        *reason = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    if (info.size() > maxSize) {
        *reason = QStringLiteral("larger than %1 bytes").arg(maxSize);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    // The extra byte is what lets lines() refuse a file that grew after the size check: 1048577
    // bytes against a maxSize of 1048576.
    return file.read(maxSize + 1);
}

std::optional<QList<UserConfigFile::Line>> UserConfigFile::lines(const QByteArray &contents,
                                                                 QString *reason)
{
    if (contents.size() > maxSize) {
        *reason = QStringLiteral("larger than %1 bytes").arg(maxSize);
        return std::nullopt;
    }
    if (contents.contains('\0')) {
        *reason = QStringLiteral("not a text file");
        return std::nullopt;
    }
    QList<Line> entries;
    const QStringList all = QString::fromUtf8(contents).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < all.size(); ++i) {
        QString text = all.at(i);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // The untrimmed text is stored, and i has counted the skipped lines too: "a\r\n\n# x\n b"
        // gives {1, "a"} and {4, " b"}.
        entries.append({int(i + 1), text});
    }
    return entries;
}

void UserConfigFile::printWarnings(const QStringList &warnings)
{
    for (qsizetype i = 0; i < warnings.size() && i < maxPrintedWarnings; ++i)
        std::fprintf(stderr, "velmora: %s\n", qPrintable(warnings.at(i)));
    if (warnings.size() > maxPrintedWarnings)
        std::fprintf(stderr, "velmora: %lld more warnings\n",
                     static_cast<long long>(warnings.size() - maxPrintedWarnings));
}
