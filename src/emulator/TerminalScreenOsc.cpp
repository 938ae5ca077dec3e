// Operating system commands (OSC) and colours of TerminalScreen.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {
// Drops the characters a title or a message must not carry (controls); such text is shown,
// never run. Kept to a bounded length, never cutting a character in two.
QString cleanText(std::string_view raw)
{
    constexpr qsizetype limit = TerminalScreen::maxProgramTextLength;
    // Reading more than a few bytes per kept unit cannot add to the result.
    const std::string_view head = raw.substr(0, size_t(limit) * 4 + 4);
    const QString decoded = QString::fromUtf8(head.data(), qsizetype(head.size()));
    QString out;
    out.reserve(std::min(decoded.size(), limit));
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar ch = decoded.at(i);
        const char16_t u = ch.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            continue;
        const bool pair = ch.isHighSurrogate() && i + 1 < decoded.size() && decoded.at(i + 1).isLowSurrogate();
        if (out.size() + (pair ? 2 : 1) > limit)
            break;
        out.append(ch);
        if (pair)
            out.append(decoded.at(++i));
    }
    return out;
}

// One field of a semicolon-separated argument; the rest follows after it.
std::string_view nextField(std::string_view &rest)
{
    const size_t semi = rest.find(';');
    const std::string_view field = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    return field;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One channel of "rgb:" colour syntax: 1 to 4 hex digits scaled to 8 bits.
bool parseChannel(std::string_view s, int &out)
{
    if (s.empty() || s.size() > 4)
        return false;
    int v = 0;
    for (char c : s) {
        const int h = hexValue(c);
        if (h < 0)
            return false;
        v = v * 16 + h;
    }
    const int max = (1 << (4 * int(s.size()))) - 1;
    out = (v * 255 + max / 2) / max;
    return true;
}

// X11 colour specifications: rgb:r/g/b with 1-4 hex digits each, or #rgb / #rrggbb.
bool parseColor(std::string_view colorText, uint32_t &rgb)
{
    int r = 0, g = 0, b = 0;
    if (colorText.substr(0, 4) == "rgb:") {
        colorText.remove_prefix(4);
        const size_t a = colorText.find('/');
        const size_t c = a == std::string_view::npos ? a : colorText.find('/', a + 1);
        if (c == std::string_view::npos)
            return false;
        if (!parseChannel(colorText.substr(0, a), r) || !parseChannel(colorText.substr(a + 1, c - a - 1), g)
            || !parseChannel(colorText.substr(c + 1), b))
            return false;
    } else if (colorText.size() == 7 && colorText[0] == '#') {
        if (!parseChannel(colorText.substr(1, 2), r) || !parseChannel(colorText.substr(3, 2), g) || !parseChannel(colorText.substr(5, 2), b))
            return false;
    } else if (colorText.size() == 4 && colorText[0] == '#') {
        if (!parseChannel(colorText.substr(1, 1), r) || !parseChannel(colorText.substr(2, 1), g) || !parseChannel(colorText.substr(3, 1), b))
            return false;
    } else {
        return false;
    }
    rgb = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return true;
}

QByteArray colorReply(const char *prefix, uint32_t rgb, bool bell)
{
    char buf[96];
    const unsigned r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    std::snprintf(buf, sizeof buf, "\x1b]%srgb:%02x%02x/%02x%02x/%02x%02x%s", prefix, r, r, g, g, b, b,
                  bell ? "\x07" : "\x1b\\");
    return QByteArray(buf);
}

bool parseNumber(std::string_view s, int &out)
{
    if (s.empty() || s.size() > 5)
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}
} // namespace

void TerminalScreen::Private::handleOsc(const std::string &payload, bool bell)
{
    const std::string_view all(payload);
    const size_t semi = all.find(';');
    int command = -1;
    if (!parseNumber(all.substr(0, semi), command))
        return;
    const std::string_view arg = semi == std::string_view::npos ? std::string_view() : all.substr(semi + 1);

    switch (command) {
    case 0:
    case 2: {
        // The title is kept and told, never reported back to the program.
        const QString t = cleanText(arg);
        title = t;
        if (q->onTitleChanged)
            q->onTitleChanged(t);
        break;
    }
    case 7: {
        const QString dir = QString::fromUtf8(arg.data(), qsizetype(arg.size()));
        currentDirectory = dir;
        if (q->onCurrentDirectoryChanged)
            q->onCurrentDirectoryChanged(dir);
        break;
    }
    case 52: {
        // Clipboard: "52;<selections>;<base64>". Reads ("?") are never answered, so a program
        // cannot learn what the user copied elsewhere.
        const size_t s2 = arg.find(';');
        if (s2 == std::string_view::npos)
            return;
        const std::string_view data = arg.substr(s2 + 1);
        if (data == "?")
            return;
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray(data.data(), qsizetype(data.size())),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return;
        if (q->onClipboardWrite)
            q->onClipboardWrite(QString::fromUtf8(*decoded));
        break;
    }
    case 4: {
        // Palette entries: "4;index;colorText" pairs, where "?" asks for the current colour.
        std::string_view rest = arg;
        while (!rest.empty()) {
            const size_t a = rest.find(';');
            if (a == std::string_view::npos)
                return;
            const size_t b = rest.find(';', a + 1);
            const std::string_view colorText = rest.substr(a + 1, b == std::string_view::npos ? b : b - a - 1);
            int index = -1;
            if (!parseNumber(rest.substr(0, a), index) || index > 255)
                return;
            if (colorText == "?") {
                const std::string prefix = "4;" + std::to_string(index) + ";";
                sendToChild(colorReply(prefix.c_str(), palette[size_t(index)], bell));
            } else {
                uint32_t rgb = 0;
                if (parseColor(colorText, rgb)) {
                    palette[size_t(index)] = rgb;
                    damageAll();
                }
            }
            if (b == std::string_view::npos)
                break;
            rest = rest.substr(b + 1);
        }
        break;
    }
    case 9:
    case 777:
    case 99:
        handleNotificationOsc(command, arg);
        break;
    case 104:
        resetPalette();
        damageAll();
        break;
    case 10:
        if (arg == "?")
            sendToChild(colorReply("10;", defaultFg, bell));
        break;
    case 11:
        if (arg == "?")
            sendToChild(colorReply("11;", defaultBg, bell));
        break;
    default:
        break;
    }
}

void TerminalScreen::Private::handleNotificationOsc(int command, std::string_view arg)
{
    // None of these is ever answered: a query (kitty's "p=?") gets no reply either.
    if (command == 9) {
        // ConEmu's numbered forms share OSC 9: "4;state;percent" is a progress report, the
        // others are commands for its own window. Anything else is a message (iTerm2's form).
        size_t digits = 0;
        while (digits < arg.size() && arg[digits] >= '0' && arg[digits] <= '9')
            ++digits;
        if (digits > 0 && (digits == arg.size() || arg[digits] == ';')) {
            std::string_view rest = arg;
            int sub = -1;
            if (!parseNumber(nextField(rest), sub) || sub != 4)
                return;
            int state = 0;
            if (!parseNumber(nextField(rest), state) || state > 4)
                return;
            int percent = -1;
            if (!parseNumber(nextField(rest), percent) || percent > 100)
                percent = -1;
            if (q->onProgress)
                q->onProgress(state, percent);
            return;
        }
        const QString body = cleanText(arg);
        if (!body.isEmpty() && q->onNotification)
            q->onNotification(QString(), body);
        return;
    }
    if (command == 777) {
        std::string_view rest = arg;
        if (nextField(rest) != "notify")
            return;
        const QString title = cleanText(nextField(rest));
        // The body is the rest: it may hold semicolons of its own.
        const QString body = cleanText(rest);
        if ((!title.isEmpty() || !body.isEmpty()) && q->onNotification)
            q->onNotification(title, body);
        return;
    }
    handleKittyNotification(arg);
}

void TerminalScreen::Private::handleKittyNotification(std::string_view arg)
{
    // "99;key=value:key=value;payload"; the two semicolons are always there.
    const size_t semi = arg.find(';');
    if (semi == std::string_view::npos)
        return;
    std::string_view metadata = arg.substr(0, semi);
    const std::string_view payload = arg.substr(semi + 1);
    std::string id;
    std::string_view part = "title";
    bool done = true;
    bool base64 = false;
    while (!metadata.empty()) {
        const size_t colon = metadata.find(':');
        const std::string_view pair = metadata.substr(0, colon);
        metadata = colon == std::string_view::npos ? std::string_view() : metadata.substr(colon + 1);
        if (pair.size() < 2 || pair[1] != '=')
            continue;
        const std::string_view value = pair.substr(2);
        switch (pair[0]) {
        case 'i':
            id.assign(value.substr(0, 64));
            break;
        case 'p':
            part = value;
            break;
        case 'd':
            done = value != "0";
            break;
        case 'e':
            base64 = value == "1";
            break;
        default:
            break;
        }
    }
    if (part != "title" && part != "body")
        return; // close, queries, icons, buttons: nothing to show
    QString text;
    if (base64) {
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray(payload.data(), qsizetype(std::min<size_t>(payload.size(), 8192))));
        if (!decoded)
            return;
        text = cleanText(std::string_view(decoded.decoded.constData(), size_t(decoded.decoded.size())));
    } else {
        text = cleanText(payload);
    }

    // Chunks of one notification are joined; a few at most wait, so a program cannot pile
    // them up without end.
    auto it = std::find_if(pendingNotifications.begin(), pendingNotifications.end(),
                           [&id](const PendingNotification &p) { return p.id == id; });
    if (it == pendingNotifications.end()) {
        if (pendingNotifications.size() >= 8)
            pendingNotifications.erase(pendingNotifications.begin());
        pendingNotifications.push_back({id, {}, {}});
        it = pendingNotifications.end() - 1;
    }
    QString &target = part == "body" ? it->body : it->title;
    target = (target + text).left(TerminalScreen::maxProgramTextLength);
    if (target.size() && target.back().isHighSurrogate())
        target.chop(1);
    if (!done)
        return;
    const PendingNotification finished = std::move(*it);
    pendingNotifications.erase(it);
    if ((!finished.title.isEmpty() || !finished.body.isEmpty()) && q->onNotification)
        q->onNotification(finished.title, finished.body);
}

void TerminalScreen::setDefaultColors(uint32_t foregroundRgb, uint32_t backgroundRgb)
{
    d->defaultFg = foregroundRgb & 0xffffff;
    d->defaultBg = backgroundRgb & 0xffffff;
    d->damageAll();
}

uint32_t TerminalScreen::paletteColor(int index) const
{
    return d->palette[size_t(std::clamp(index, 0, 255))];
}

uint32_t TerminalScreen::resolveColor(TerminalColor color, bool foreground) const
{
    switch (color.kind) {
    case TerminalColor::Indexed:
        return d->palette[color.index()];
    case TerminalColor::Rgb:
        return uint32_t(color.red) << 16 | uint32_t(color.green) << 8 | uint32_t(color.blue);
    default:
        return foreground ? d->defaultFg : d->defaultBg;
    }
}

QString TerminalScreen::title() const
{
    return d->title;
}

QString TerminalScreen::currentDirectory() const
{
    return d->currentDirectory;
}
