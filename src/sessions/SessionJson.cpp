/*
 * Writes the session list as JSON text by hand and reads it back through Qt's JSON parser. encode
 * appends the records to one byte array in a fixed key order; decode parses the whole text first,
 * then passes the elements one by one to decodeSession. Both directions are all or nothing: a
 * record that cannot be written or read yields no result instead of a shortened list. Ids leave
 * through uuidText and return through parseUuid.
 */
#include "SessionJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <charconv>
#include <cmath>

namespace SessionJson {

namespace {

// Works on UTF-8 bytes. The bytes of a multi-byte character are all 0x80 or above, so they match
// no case here and non-ASCII text passes through unescaped.
void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, a byte such as 0xE3 would be negative and would pass the control
        // test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':  out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/':  out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

bool appendNumber(QByteArray &out, double value)
{
    // JSON has no form for infinity or NaN, so they are refused before anything is appended.
    if (!std::isfinite(value))
        return false;
    // The shortest text that reads back as the very same double.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    if (result.ec != std::errc())
        return false;
    out.append(buf, result.ptr - buf);
    return true;
}

std::optional<Session> decodeSession(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue title = o.value(QLatin1String("title"));
    const QJsonValue color = o.value(QLatin1String("color"));
    const QJsonValue dir = o.value(QLatin1String("workingDirectory"));
    const QJsonValue command = o.value(QLatin1String("startCommand"));
    const QJsonValue created = o.value(QLatin1String("createdAt"));
    // A missing key yields an undefined value, which fails these tests just as a wrong type does.
    // Keys beyond the six are ignored.
    if (!id.isString() || !title.isString() || !color.isString() || !dir.isString()
        || !command.isString() || !created.isDouble())
        return std::nullopt;
    const auto uuid = parseUuid(id.toString());
    const auto sessionColor = SessionColors::fromRawValue(color.toString());
    const double createdAt = created.toDouble();
    if (!uuid || !sessionColor || !std::isfinite(createdAt))
        return std::nullopt;
    return Session{*uuid, title.toString(), *sessionColor, dir.toString(),
                   command.toString(), createdAt};
}

} // namespace

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    // The shape is checked by hand because QUuid::fromString answers malformed text with the null
    // UUID, which could not be told from an id written as all zeros.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                     || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

std::optional<QByteArray> encode(const QList<Session> &sessions)
{
    QByteArray out;
    out += '[';
    bool first = true;
    for (const Session &s : sessions) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"id\":";
        appendString(out, uuidText(s.id));
        out += ",\"title\":";
        appendString(out, s.title);
        out += ",\"color\":";
        appendString(out, SessionColors::rawValue(s.color));
        out += ",\"workingDirectory\":";
        appendString(out, s.workingDirectory);
        out += ",\"startCommand\":";
        appendString(out, s.startCommand);
        out += ",\"createdAt\":";
        // Returning here drops the text built so far, so a caller never gets half an array.
        if (!appendNumber(out, s.createdAt))
            return std::nullopt;
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<QList<Session>> decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Empty input is a parse error and gives none, while "[]" gives an empty list; callers can
    // tell the two apart.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    QList<Session> sessions;
    sessions.reserve(array.size());
    for (const QJsonValue &element : array) {
        auto session = decodeSession(element);
        if (!session)
            return std::nullopt;
        sessions.append(*session);
    }
    return sessions;
}

} // namespace SessionJson
