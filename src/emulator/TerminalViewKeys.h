#pragma once

#include "TerminalScreen.h"

#include <QByteArray>
#include <QString>
#include <Qt>

// What a key press means for the terminal, as xterm does it with its default settings:
// Alt sends ESC before the key (meta sends escape), Ctrl with a letter or one of @[\]^_ sends
// the C0 control, Backspace sends DEL, and keys whose bytes depend on the program's modes
// (cursor keys, keypad, function keys) go through the screen's encoder.
struct TerminalKeyAction
{
    enum Kind {
        None,  // not a terminal key; the widget may use it
        Bytes, // send `bytes` as they are
        Key,   // let the screen encode `key` with `modifiers`
        Text,  // printable text typed without Ctrl or Alt: goes through insertText
    };

    Kind kind = None;
    QByteArray bytes;
    TerminalScreen::Key key = TerminalScreen::Key::Enter;
    TerminalScreen::Modifiers modifiers = TerminalScreen::NoModifier;
    QString text;
};

class TerminalViewKeys
{
public:
    // `terminalControl` is the modifier that acts as the terminal's Ctrl: ControlModifier,
    // except on macOS where Qt reports the Control key as MetaModifier.
    static Qt::KeyboardModifier terminalControl();
    static TerminalKeyAction translate(int key, Qt::KeyboardModifiers modifiers, const QString &text);
};
