/*
 * Creates sessions stamped with the current time and hashes the same six fields that equality
 * compares, so equal sessions hash alike.
 */
#include "Session.h"

#include <chrono>

Session Session::create(const QString &title, SessionColor color,
                        const QString &workingDirectory, const QString &startCommand)
{
    return Session{QUuid::createUuid(), title, color, workingDirectory, startCommand, now()};
}

double Session::now()
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Keeps the fraction while moving the start from 1970 to 2001: 978307201.5 seconds becomes
    // 1.5.
    return double(micros) / 1e6 - referenceDateOffset;
}

size_t qHash(const Session &s, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.id);
    seed = combine(seed, s.title);
    seed = combine(seed, SessionColors::rawValue(s.color));
    seed = combine(seed, s.workingDirectory);
    seed = combine(seed, s.startCommand);
    seed = combine(seed, s.createdAt);
    return seed;
}
