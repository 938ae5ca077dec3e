// Operating system commands (OSC) and colours of TerminalScreen.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {
constexpr int maxTitleLength = 4096;

// Drops the characters a title must not carry (controls); a title is shown, never run.
QString cleanTitle(const QString &raw)
{
    QString out;
    out.reserve(std::min<qsizetype>(raw.size(), maxTitleLength));
    for (QChar ch : raw) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            continue;
        out.append(ch);
        if (out.size() >= maxTitleLength)
            break;
    }
    return out;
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
        const QString t = cleanTitle(QString::fromUtf8(arg.data(), qsizetype(arg.size())));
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
