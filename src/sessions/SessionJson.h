#pragma once

#include "Session.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The stored form of the session list: one compact UTF-8 JSON array of session objects.
namespace SessionJson {

// Compact JSON with forward slashes escaped; none when a value cannot be written
// (a createdAt that is not a finite number).
std::optional<QByteArray> encode(const QList<Session> &sessions);

// Strict: every element needs all six keys with their exact types, a known colour and a
// valid UUID. One bad element makes the whole list undecodable.
std::optional<QList<Session>> decode(const QByteArray &bytes);

// The canonical upper-case 8-4-4-4-12 text of an id.
QString uuidText(const QUuid &id);
// Parses exactly that 36-character form, in either case.
std::optional<QUuid> parseUuid(const QString &text);

} // namespace SessionJson
