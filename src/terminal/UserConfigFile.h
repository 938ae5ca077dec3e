#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A small text file of the user's with one entry a line (prompts.conf, resume.conf). It is
// read whole up to a size limit, a file holding a NUL byte is not text and is not read, and
// its lines come without the CR of a CRLF file, blank lines and "#" comments left out.
class UserConfigFile
{
public:
    static constexpr qsizetype maxSize = 1 << 20;
    // At most this many warnings go to standard error, then how many more there were.
    static constexpr int maxPrintedWarnings = 10;

    struct Line
    {
        int number = 0; // from 1
        QString text;
    };

    // The file's bytes, at most one past maxSize (a file that grew meanwhile is still too
    // large). None when it is missing (`reason` left empty) or cannot be used.
    static std::optional<QByteArray> read(const QString &path, QString *reason);
    // The entry lines; none, with the reason, for contents too large or not text.
    static std::optional<QList<Line>> lines(const QByteArray &contents, QString *reason);
    // Each as "velmora: <warning>" on standard error, capped.
    static void printWarnings(const QStringList &warnings);
};
