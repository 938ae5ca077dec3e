#include "TerminalViewLinkFinder.h"

#include <QChar>
#include <QSysInfo>

namespace {

struct Prefix
{
    QLatin1StringView text;
    bool www; // a bare host: opened as https://
};

const Prefix prefixes[] = {
    {QLatin1StringView("https://"), false}, {QLatin1StringView("http://"), false},
    {QLatin1StringView("ftp://"), false},   {QLatin1StringView("file://"), false},
    {QLatin1StringView("mailto:"), false},  {QLatin1StringView("www."), true},
};

// Scripts written in wide cells: a link typed in Japanese prose usually runs straight into
// the next word ("https://example.comを参照"), and such characters come percent-encoded
// in the links programs print.
bool isWideScript(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3)
        || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xffef)
        || (c >= 0x20000 && c <= 0x3fffd);
}

bool isUrlCharacter(char32_t c)
{
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        static const char allowed[] = "-._~:/?#[]@!$&'()*+,;=%";
        for (const char *p = allowed; *p; ++p) {
            if (char32_t(*p) == c)
                return true;
        }
        return false;
    }
    if (c < 0xa0 || isWideScript(c))
        return false;
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isWordCharacter(char32_t c)
{
    return c == '_' || (QChar::isLetterOrNumber(c) && !isWideScript(c));
}

char32_t codePointAt(const QString &text, qsizetype i, qsizetype *length)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

char32_t codePointBefore(const QString &text, qsizetype i)
{
    const QChar c = text.at(i - 1);
    if (c.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(i - 2), c);
    return c.unicode();
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Where the link starting at `start` ends once the punctuation around it is left out.
qsizetype trimmedEnd(const QString &text, qsizetype start, qsizetype end)
{
    while (end > start) {
        const QChar last = text.at(end - 1);
        switch (last.unicode()) {
        case '.': case ',': case ';': case ':': case '!': case '?': case '\'': case '*':
            --end;
            continue;
        case ')':
        case ']': {
            // A closing bracket belongs to the link only when the link opened it:
            // "(see https://host/a_(b))" keeps "(b)" and leaves the last ")".
            const QChar open = last == QLatin1Char(')') ? QLatin1Char('(') : QLatin1Char('[');
            const QStringView body = QStringView(text).mid(start, end - start);
            if (body.count(open) < body.count(last)) {
                --end;
                continue;
            }
            break;
        }
        default:
            break;
        }
        break;
    }
    return end;
}

// A "www." host needs a further dot ("www.example.com", not "www.conf").
bool isWebHost(QStringView body)
{
    qsizetype hostEnd = 0;
    while (hostEnd < body.size() && !QStringView(u"/:?#").contains(body.at(hostEnd)))
        ++hostEnd;
    const qsizetype dot = body.left(hostEnd).indexOf(QLatin1Char('.'));
    return dot > 0 && dot + 1 < hostEnd;
}

std::optional<TerminalViewLinkFinder::Link> linkFrom(const QString &text, qsizetype start)
{
    if (start > 0 && isWordCharacter(codePointBefore(text, start)))
        return std::nullopt;
    for (const Prefix &prefix : prefixes) {
        if (!QStringView(text).mid(start).startsWith(prefix.text, Qt::CaseInsensitive))
            continue;
        // "www." right after a dot, a slash or an @ is a part of something else.
        if (prefix.www && start > 0 && QStringView(u"./@:-").contains(text.at(start - 1)))
            return std::nullopt;
        qsizetype end = start + prefix.text.size();
        while (end < text.size()) {
            qsizetype length = 1;
            if (!isUrlCharacter(codePointAt(text, end, &length)))
                break;
            end += length;
        }
        end = trimmedEnd(text, start, end);
        const qsizetype bodyStart = start + prefix.text.size();
        if (end <= bodyStart)
            return std::nullopt;
        const QStringView body = QStringView(text).mid(bodyStart, end - bodyStart);
        const bool hierarchical = prefix.text.endsWith(QLatin1StringView("://"));
        const bool file = prefix.text.startsWith(QLatin1StringView("file"), Qt::CaseInsensitive);
        if (hierarchical && !file && !isAsciiAlnum(body.at(0)) && body.at(0) != QLatin1Char('[')
            && !body.at(0).isLetterOrNumber())
            return std::nullopt;
        if (prefix.www && (!isAsciiAlnum(body.at(0)) || !isWebHost(body)))
            return std::nullopt;
        const QString linkText = text.mid(start, end - start);
        const QUrl url(prefix.www ? QStringLiteral("https://") + linkText : linkText, QUrl::TolerantMode);
        if (!TerminalViewLinkFinder::isOpenable(url))
            return std::nullopt;
        return TerminalViewLinkFinder::Link{start, end, url};
    }
    return std::nullopt;
}

} // namespace

namespace {

// Whether a prefix could start here, by its first letter and the ':' or '.' that follows it.
bool mayStartLink(const QString &text, qsizetype i)
{
    auto at = [&text](qsizetype k) { return k < text.size() ? text.at(k).unicode() : u'\0'; };
    switch (text.at(i).unicode() | 0x20) {
    case 'h': return at(i + 4) == ':' || at(i + 5) == ':';
    case 'f': return at(i + 3) == ':' || at(i + 4) == ':';
    case 'm': return at(i + 6) == ':';
    case 'w': return at(i + 3) == '.';
    default: return false;
    }
}

// The links that start in text[from, to), left to right.
QList<TerminalViewLinkFinder::Link> linksIn(const QString &text, qsizetype from, qsizetype to)
{
    QList<TerminalViewLinkFinder::Link> found;
    qsizetype i = from;
    while (i < to) {
        if (mayStartLink(text, i)) {
            if (const auto link = linkFrom(text, i)) {
                found.append(*link);
                i = link->end;
                continue;
            }
        }
        ++i;
    }
    return found;
}

} // namespace

QList<TerminalViewLinkFinder::Link> TerminalViewLinkFinder::links(const QString &text)
{
    return linksIn(text, 0, text.size());
}

std::optional<TerminalViewLinkFinder::Link> TerminalViewLinkFinder::linkAt(const QString &text, qsizetype index)
{
    if (index < 0 || index >= text.size())
        return std::nullopt;
    // A link is made of link characters only, so the one at `index` lies in the run of them
    // around it; the character before a run never joins a word with the run's first one.
    qsizetype length = 1;
    if (!isUrlCharacter(codePointAt(text, index, &length)))
        return std::nullopt;
    qsizetype start = index;
    while (start > 0) {
        const char32_t c = codePointBefore(text, start);
        if (!isUrlCharacter(c))
            break;
        start -= QChar::requiresSurrogates(c) ? 2 : 1;
    }
    qsizetype end = index + length;
    while (end < text.size() && isUrlCharacter(codePointAt(text, end, &length)))
        end += length;
    for (const Link &link : linksIn(text, start, end)) {
        if (index < link.start)
            break;
        if (index < link.end)
            return link;
    }
    return std::nullopt;
}

bool TerminalViewLinkFinder::isLinkCharacter(char32_t c)
{
    return isUrlCharacter(c);
}

bool TerminalViewLinkFinder::isOpenable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    if (scheme == QLatin1String("file")) {
        // Only files of this machine: a file URL on another host would have the desktop
        // reach out to that host.
        const QString host = url.host();
        const bool local = host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
        return local && url.path().startsWith(QLatin1Char('/'));
    }
    return false;
}
