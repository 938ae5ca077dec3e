// User input and state queries of TerminalScreen.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

namespace {
// Modifiers translate one bit at a time, so combinations such as Shift with Control carry over.
VTermModifier toVTerm(TerminalScreen::Modifiers m)
{
    unsigned v = 0;
    if (m & TerminalScreen::Shift)
        v |= VTERM_MOD_SHIFT;
    if (m & TerminalScreen::Alt)
        v |= VTERM_MOD_ALT;
    if (m & TerminalScreen::Control)
        v |= VTERM_MOD_CTRL;
    return VTermModifier(v);
}

// Returns VTERM_KEY_NONE for a key without a counterpart, which key() takes as nothing to send.
VTermKey toVTerm(TerminalScreen::Key key)
{
    using K = TerminalScreen::Key;
    switch (key) {
    case K::Enter: return VTERM_KEY_ENTER;
    case K::Tab: return VTERM_KEY_TAB;
    case K::Backspace: return VTERM_KEY_BACKSPACE;
    case K::Escape: return VTERM_KEY_ESCAPE;
    case K::Up: return VTERM_KEY_UP;
    case K::Down: return VTERM_KEY_DOWN;
    case K::Left: return VTERM_KEY_LEFT;
    case K::Right: return VTERM_KEY_RIGHT;
    case K::Insert: return VTERM_KEY_INS;
    case K::Delete: return VTERM_KEY_DEL;
    case K::Home: return VTERM_KEY_HOME;
    case K::End: return VTERM_KEY_END;
    case K::PageUp: return VTERM_KEY_PAGEUP;
    case K::PageDown: return VTERM_KEY_PAGEDOWN;
    case K::KeypadMultiply: return VTERM_KEY_KP_MULT;
    case K::KeypadPlus: return VTERM_KEY_KP_PLUS;
    case K::KeypadComma: return VTERM_KEY_KP_COMMA;
    case K::KeypadMinus: return VTERM_KEY_KP_MINUS;
    case K::KeypadPeriod: return VTERM_KEY_KP_PERIOD;
    case K::KeypadDivide: return VTERM_KEY_KP_DIVIDE;
    case K::KeypadEnter: return VTERM_KEY_KP_ENTER;
    case K::KeypadEqual: return VTERM_KEY_KP_EQUAL;
    default:
        break;
    }
    // Counted from the first key of the range, so F1 to F12 and Keypad0 to Keypad9 must stay
    // consecutive in Key. F5 gives 1 + 4, function key 5.
    if (key >= K::F1 && key <= K::F12)
        return VTermKey(VTERM_KEY_FUNCTION(1 + int(key) - int(K::F1)));
    if (key >= K::Keypad0 && key <= K::Keypad9)
        return VTermKey(VTERM_KEY_KP_0 + (int(key) - int(K::Keypad0)));
    return VTERM_KEY_NONE;
}
} // namespace

// Null, surrogates and values past the end of Unicode are ignored, since they are not characters
// that can be typed and encoded.
void TerminalScreen::keyCharacter(char32_t character, Modifiers modifiers)
{
    if (character == 0 || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
        return;
    vterm_keyboard_unichar(d->vt, uint32_t(character), toVTerm(modifiers));
}

void TerminalScreen::key(Key k, Modifiers modifiers)
{
    const VTermKey vk = toVTerm(k);
    if (vk == VTERM_KEY_NONE)
        return;
    // True only while libvterm handles this key, so code that runs inside the call can tell keypad
    // Enter from the others. It has to be cleared straight after, or the next key would count as
    // keypad Enter.
    d->keypadEnterPending = k == Key::KeypadEnter;
    vterm_keyboard_key(d->vt, vk, toVTerm(modifiers));
    d->keypadEnterPending = false;
}

// Builds what a keyboard could have typed. The text is walked in UTF-16 units; surrogate pairs
// pass through unchanged and in order, so toUtf8() still joins them.
QByteArray TerminalScreen::sanitizedPaste(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == '\r') {
            out.append(QChar('\r'));
            // CR LF is one line break: "a\r\nb" becomes "a\rb", not two Returns.
            if (i + 1 < text.size() && text.at(i + 1) == QChar('\n'))
                ++i;
        } else if (u == '\n') {
            // A pasted line break is typed as Return, as on a keyboard.
            out.append(QChar('\r'));
        } else if (u == '\t') {
            // Tab lies below 0x20, so it must be let through before the control range is tested.
            out.append(QChar('\t'));
        } else if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
            // ESC would let pasted text end the bracket and run as typed keys; other
            // controls act as editing commands. They are dropped.
        } else {
            out.append(text.at(i));
        }
    }
    return out.toUtf8();
}

void TerminalScreen::paste(const QString &text)
{
    pasteSanitized(sanitizedPaste(text));
}

// Sends the bytes unchecked, so they must come from sanitizedPaste(). The order matters: libvterm
// puts the paste markers around them, and only if the program turned bracketed paste on.
void TerminalScreen::pasteSanitized(const QByteArray &bytes)
{
    vterm_keyboard_start_paste(d->vt);
    d->sendToChild(bytes);
    vterm_keyboard_end_paste(d->vt);
}

void TerminalScreen::mouseMove(int row, int column, Modifiers modifiers)
{
    // A drag that leaves the screen counts as the nearest edge cell. The bounds need at least one
    // row and one column.
    row = std::clamp(row, 0, rows() - 1);
    column = std::clamp(column, 0, columns() - 1);
    // libvterm tracks the position always but reports only in the modes that want motion.
    vterm_mouse_move(d->vt, row, column, toVTerm(modifiers));
}

void TerminalScreen::mouseButton(int button, bool pressed, Modifiers modifiers)
{
    // libvterm would report a button even with reporting off.
    if (button < 1 || button > 7 || d->mouse == MouseMode::None)
        return;
    // The call carries no position: libvterm reports the button at the place last given to
    // mouseMove(), so that has to come first.
    vterm_mouse_button(d->vt, button, pressed, toVTerm(modifiers));
}

void TerminalScreen::focusIn()
{
    // Programs that did not ask for focus reports with mode 1004 would read them as stray input.
    if (d->focusReporting)
        vterm_state_focus_in(d->state);
}

void TerminalScreen::focusOut()
{
    if (d->focusReporting)
        vterm_state_focus_out(d->state);
}

// ---------------------------------------------------------------- cells

const TerminalCell &TerminalScreen::cell(int column, int row) const
{
    // Gives calls outside the screen an empty cell to refer to, as the method returns a reference.
    static const TerminalCell none;
    if (row < 0 || row >= rows() || column < 0 || column >= columns())
        return none;
    return d->grid->cell(column, row);
}

// Points into the live grid, not a copy, so later output can change the cells behind it. Null for
// a row off the screen.
const TerminalCell *TerminalScreen::rowCells(int row) const
{
    if (row < 0 || row >= rows())
        return nullptr;
    return d->grid->row(row);
}

QString TerminalScreen::cellText(int column, int row) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= columns())
        return {};
    // The clusters must come from the same row as the cell, because a grapheme is stored as an
    // offset into them.
    return terminalCellText(d->grid->cell(column, row), d->grid->clusters(row));
}

// Unlike cellText(), tells an empty cell or a place off the screen, both nullopt, from a cell with
// text.
std::optional<QString> TerminalScreen::characterAt(int column, int row) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= columns())
        return std::nullopt;
    const TerminalCell &c = d->grid->cell(column, row);
    if (c.ch == 0)
        return std::nullopt;
    return terminalCellText(c, d->grid->clusters(row));
}

bool TerminalScreen::isRowWrapped(int row) const
{
    return row >= 0 && row < rows() && d->grid->isWrapped(row);
}

int TerminalScreen::scrollbackLines() const
{
    return d->scrollback.size();
}

quint64 TerminalScreen::scrollbackPushed() const
{
    return d->scrollback.pushedTotal();
}

quint64 TerminalScreen::scrollbackGeneration() const
{
    return d->scrollback.generation();
}

void TerminalScreen::setScrollbackLimit(int lines)
{
    d->scrollback.setLimit(lines);
}

size_t TerminalScreen::scrollbackMemory() const
{
    return d->scrollback.memoryUsage();
}

void TerminalScreen::clearScrollback()
{
    // An undecided wrap may refer to a line already in the scroll-back, so it is settled before
    // that line goes.
    d->cancelPendingWrap();
    d->scrollback.clear();
    d->resizeRun.active = false;
}

void TerminalScreen::line(int index, TerminalLine &out) const
{
    if (index < 0) {
        d->scrollback.line(d->scrollback.size() + index, out);
    } else if (index < rows()) {
        d->grid->copyRow(index, out);
    } else {
        out.clear();
    }
}

// Makes a new line for each call; a loop over many lines can reuse one through the other overload.
TerminalLine TerminalScreen::line(int index) const
{
    TerminalLine out;
    line(index, out);
    return out;
}

bool TerminalScreen::isRowDamaged(int row) const
{
    // Checked against the damage list itself rather than rows(), so the lookup cannot run past its
    // end.
    return row >= 0 && row < int(d->damage.size()) && d->damage[size_t(row)];
}

bool TerminalScreen::hasDamage() const
{
    return d->anyDamage;
}

// The row marks and the summary flag go together; hasDamage() reads only the flag.
void TerminalScreen::clearDamage()
{
    std::fill(d->damage.begin(), d->damage.end(), 0);
    d->anyDamage = false;
}

// ---------------------------------------------------------------- cursor and modes

TerminalPos TerminalScreen::cursor() const
{
    VTermPos pos{0, 0};
    vterm_state_get_cursorpos(d->state, &pos);
    // libvterm can hold a cursor off the screen after a shrink, so callers get the nearest cell
    // that exists.
    return {std::clamp(pos.row, 0, rows() - 1), std::clamp(pos.col, 0, columns() - 1)};
}

bool TerminalScreen::cursorVisible() const
{
    return d->cursorVisible;
}

bool TerminalScreen::cursorBlink() const
{
    return d->cursorBlink;
}

TerminalScreen::CursorShape TerminalScreen::cursorShape() const
{
    return d->cursorShape;
}

TerminalScreen::MouseMode TerminalScreen::mouseMode() const
{
    return d->mouse;
}

// Follows mode 2004 as the scanner reports it, and a full reset clears it. pasteSanitized() does
// not consult it, since libvterm decides on the markers from its own state.
bool TerminalScreen::bracketedPaste() const
{
    return d->bracketedPaste;
}

bool TerminalScreen::focusReporting() const
{
    return d->focusReporting;
}

// Only reports mode 2026; holding back the drawing is up to the caller.
bool TerminalScreen::synchronizedOutput() const
{
    return d->synchronized;
}

bool TerminalScreen::altScreen() const
{
    return d->alt;
}

bool TerminalScreen::reverseVideo() const
{
    return d->reverse;
}
