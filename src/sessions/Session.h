#pragma once

#include "SessionColor.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUuid>

// Seconds between 1970-01-01 and 2001-01-01 00:00:00 UTC, the reference date of createdAt.
inline constexpr double referenceDateOffset = 978307200.0;

// One terminal the user has set up: its label and how it is launched.
struct Session
{
    QUuid id;
    QString title;
    SessionColor color = SessionColor::Blue;
    QString workingDirectory;
    QString startCommand;
    // Seconds since the reference date, with fraction.
    double createdAt = 0;

    // A new session with a fresh random id, created now.
    static Session create(const QString &title, SessionColor color,
                          const QString &workingDirectory, const QString &startCommand);
    static double now();

    friend bool operator==(const Session &, const Session &) = default;
};

size_t qHash(const Session &session, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(Session)
