/*
 * Turns one key press into a TerminalKeyAction by trying a fixed chain of cases, where the first
 * match wins. Keypad keys come first, then cursor, editing and function keys; both go out as
 * symbolic keys for the screen to encode. Next come keys with fixed bytes and bare modifier keys,
 * and only then the typed text, with Ctrl tested before Alt. The helpers return an empty optional
 * to pass the key on to the next step. No state is kept between calls.
 */
#include "TerminalViewKeys.h"

namespace {

using Key = TerminalScreen::Key;

// With `alt` set, ESC goes in front of the whole sequence, so Alt+Backspace gives 1b 7f.
TerminalKeyAction bytes(QByteArray b, bool alt)
{
    TerminalKeyAction a;
    a.kind = TerminalKeyAction::Bytes;
    a.bytes = alt ? QByteArray("\x1b") + b : b;
    return a;
}

TerminalKeyAction encoded(Key key, TerminalScreen::Modifiers modifiers)
{
    TerminalKeyAction a;
    a.kind = TerminalKeyAction::Key;
    a.key = key;
    a.modifiers = modifiers;
    return a;
}

std::optional<Key> specialKey(int key)
{
    switch (key) {
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Insert: return Key::Insert;
    case Qt::Key_Delete: return Key::Delete;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_Clear: return Key::Keypad5; // keypad 5 without Num Lock
    default: break;
    }
    // Works by offset, so both enums must keep F1 to F12 consecutive and in order: F5 becomes
    // Key::F1 + 4. F13 and above give no key.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return Key(int(Key::F1) + (key - Qt::Key_F1));
    return std::nullopt;
}

// Meant for keys carrying KeypadModifier. Navigation keys are not listed here, so a keypad Home
// falls through to specialKey().
std::optional<Key> keypadKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return Key(int(Key::Keypad0) + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk: return Key::KeypadMultiply;
    case Qt::Key_Plus: return Key::KeypadPlus;
    case Qt::Key_Comma: return Key::KeypadComma;
    case Qt::Key_Minus: return Key::KeypadMinus;
    case Qt::Key_Period: return Key::KeypadPeriod;
    case Qt::Key_Slash: return Key::KeypadDivide;
    case Qt::Key_Equal: return Key::KeypadEqual;
    case Qt::Key_Enter: return Key::KeypadEnter;
    default: return std::nullopt;
    }
}

// The C0 control xterm sends for Ctrl with this key, when there is one.
std::optional<char> controlByte(int key, const QString &text)
{
    // A is 1 and Z is 26, so Ctrl+C gives 0x03.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_2:
    case Qt::Key_At:
        // A NUL byte is a real result, distinct from nullopt; callers must test whether the
        // optional holds a value, not the character itself.
        return '\0';
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return '\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return '\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
    case Qt::Key_AsciiTilde:
        return '\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_7:
    case Qt::Key_Slash:
    case Qt::Key_Minus:
        return '\x1f';
    case Qt::Key_8:
    case Qt::Key_Question:
        return '\x7f';
    default:
        break;
    }
    // Layouts where the letter key reports something else but types a Latin letter.
    if (text.size() == 1) {
        const QChar c = text.at(0);
        // The text may already hold the control character, which is then passed on unchanged.
        if (c.unicode() < 0x20)
            return char(c.unicode());
        if (c.unicode() < 0x80 && c.isLetter())
            return char(c.toLower().unicode() - 'a' + 1);
    }
    return std::nullopt;
}

// True only for non-empty text without C0 controls, DEL or C1 controls. Surrogate halves lie above
// these ranges, so characters beyond the BMP pass.
bool isPrintable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

} // namespace

Qt::KeyboardModifier TerminalViewKeys::terminalControl()
{
#ifdef Q_OS_MACOS
    return Qt::MetaModifier;
#else
    return Qt::ControlModifier;
#endif
}

TerminalKeyAction TerminalViewKeys::translate(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & terminalControl();
    TerminalScreen::Modifiers mods = TerminalScreen::NoModifier;
    if (shift)
        mods |= TerminalScreen::Shift;
    if (alt)
        mods |= TerminalScreen::Alt;
    if (ctrl)
        mods |= TerminalScreen::Control;

    // Must run before the text cases, or keypad digits would be sent as plain text and the screen
    // could not encode them as keypad keys. Keypad Enter is likewise taken here, ahead of the
    // Return case below.
    if (modifiers & Qt::KeypadModifier) {
        if (auto k = keypadKey(key))
            return encoded(*k, mods);
    }
    if (auto k = specialKey(key))
        return encoded(*k, mods);

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift and Ctrl do not change Return, as in xterm; Alt prefixes ESC.
        return encoded(Key::Enter, alt ? TerminalScreen::Alt : TerminalScreen::NoModifier);
    case Qt::Key_Tab:
        return shift ? bytes("\x1b[Z", alt) : bytes("\t", alt);
    case Qt::Key_Backtab:
        return bytes("\x1b[Z", alt);
    case Qt::Key_Backspace:
        return bytes(ctrl ? QByteArray("\x08") : QByteArray("\x7f"), alt);
    case Qt::Key_Escape:
        return bytes("\x1b", alt);
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return {};
    default:
        break;
    }

    if (ctrl) {
        // The count-and-character constructor keeps a NUL as one byte, which Ctrl+Space needs; a C
        // string would end up empty.
        if (auto c = controlByte(key, text))
            return bytes(QByteArray(1, *c), alt);
        // Ctrl with any other key types the key itself, as xterm does by default.
        if (isPrintable(text))
            return bytes(text.toUtf8(), alt);
        return {};
    }
    if (alt && isPrintable(text))
        return bytes(text.toUtf8(), true);
    if (isPrintable(text)) {
        TerminalKeyAction a;
        a.kind = TerminalKeyAction::Text;
        a.text = text;
        return a;
    }
    // Reached without Ctrl when the text is a lone control character from a key not handled above.
    if (!text.isEmpty() && text.size() == 1 && text.at(0).unicode() < 0x20)
        return bytes(text.toLatin1(), alt);
    return {};
}
