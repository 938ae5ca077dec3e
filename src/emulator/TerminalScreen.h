#pragma once

#include "TerminalCell.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// A place in the text of a terminal: `line` counts from the top of the live screen (0) and is
// negative in the scroll-back (-1 is the newest scroll-back line), `column` from the left.
struct TerminalPos
{
    int line = 0;
    int column = 0;

    friend bool operator==(const TerminalPos &, const TerminalPos &) = default;
    friend bool operator<(const TerminalPos &a, const TerminalPos &b)
    {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    }
};

// The terminal itself, without any drawing: an xterm-compatible state machine (libvterm's
// state layer: parser, modes, cursor, pen, keyboard and mouse encoding) that writes into a
// grid of cells of our own, with a scroll-back of compact lines and a second grid for the
// alternate screen. Output of the child goes in through feed(); replies and encoded keys come
// out through onOutput. Safe by default: the window title is never reported back, clipboard
// reads are never answered, and status-string replies only carry settings the terminal knows.
class TerminalScreen
{
public:
    enum Modifier : unsigned { NoModifier = 0, Shift = 1, Alt = 2, Control = 4 };
    using Modifiers = unsigned;

    enum class Key {
        Enter, Tab, Backspace, Escape,
        Up, Down, Left, Right,
        Insert, Delete, Home, End, PageUp, PageDown,
        F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
        Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
        KeypadMultiply, KeypadPlus, KeypadComma, KeypadMinus, KeypadPeriod, KeypadDivide,
        KeypadEnter, KeypadEqual,
    };

    enum class CursorShape { Block, Underline, Bar };
    enum class MouseMode { None, Click, Drag, Move };

    // Mouse buttons as xterm numbers them: 1 left, 2 middle, 3 right, 4/5 wheel up/down.
    enum MouseButton { LeftButton = 1, MiddleButton = 2, RightButton = 3, WheelUp = 4, WheelDown = 5 };

    static constexpr int defaultScrollbackLimit = 10000;

    TerminalScreen(int columns, int rows, int scrollbackLimit = defaultScrollbackLimit);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // --- What the terminal tells its owner. Called synchronously from feed() and the input
    // helpers; none of them may destroy the screen.
    // Bytes for the child: replies to queries, encoded keys, mouse and focus reports, pastes.
    std::function<void(const char *data, size_t size)> onOutput;
    std::function<void()> onBell;
    std::function<void(const QString &title)> onTitleChanged;             // OSC 0 / OSC 2
    std::function<void(const QString &directory)> onCurrentDirectoryChanged; // OSC 7, as sent
    std::function<void(const QString &text)> onClipboardWrite;            // OSC 52 set
    std::function<void(bool active)> onSynchronizedOutputChanged;         // mode 2026
    // A desktop notification the program asks for: OSC 9 (text), OSC 777 notify;title;body,
    // OSC 99 (kitty's, its chunks joined). Both texts are plain, without controls, bounded.
    std::function<void(const QString &title, const QString &body)> onNotification;
    // OSC 9;4;state;percent: 0 done, 1 normal, 2 error, 3 indeterminate, 4 paused. A missing or
    // bad percent is -1.
    std::function<void(int state, int percent)> onProgress;
    // Mode 1004 turned on or off: the owner reports the current focus when it turns on.
    std::function<void(bool on)> onFocusReportingChanged;

    // --- Input from the child.
    void feed(const char *data, size_t size);
    void feed(const QByteArray &bytes) { feed(bytes.constData(), size_t(bytes.size())); }

    // New size; the caller also tells the child (TIOCSWINSZ). Rows that fall off the bottom
    // when the screen shrinks go to the scroll-back when the cursor would leave the screen, and
    // come back when it grows again. A change of columns rewraps the text of the normal screen
    // and the scroll-back (the alternate screen is only cut), the cursor staying on its
    // character. `follow`: places in the text (as line() numbers them) moved along with it; one
    // whose text left the scroll-back ends up above its first line.
    void resize(int columns, int rows, std::span<TerminalPos> follow = {});
    int columns() const;
    int rows() const;

    // --- Input from the user, encoded as the child asked (cursor key mode, keypad mode ...).
    void keyCharacter(char32_t character, Modifiers modifiers = NoModifier);
    void key(Key key, Modifiers modifiers = NoModifier);
    // Sends text as a paste: controls that could end a bracketed paste or act as commands
    // (ESC and other C0/C1 controls but tab, CR and LF) are removed, line ends are sent as CR,
    // and the text is bracketed when the child turned bracketed paste on.
    void paste(const QString &text);
    // The bytes paste() sends for `text`, without the brackets.
    static QByteArray sanitizedPaste(const QString &text);
    // Sends what sanitizedPaste() gave, bracketed as paste() would.
    void pasteSanitized(const QByteArray &bytes);
    // Mouse reports, only sent while the child asked for them; row and column are 0-based.
    void mouseMove(int row, int column, Modifiers modifiers = NoModifier);
    void mouseButton(int button, bool pressed, Modifiers modifiers = NoModifier);
    // Focus reports (CSI I / CSI O), only sent while the child turned mode 1004 on.
    void focusIn();
    void focusOut();
    // Longest title or notification text kept, in UTF-16 units.
    static constexpr int maxProgramTextLength = 1024;

    // --- The live screen, row 0 at the top.
    const TerminalCell &cell(int column, int row) const;
    const TerminalCell *rowCells(int row) const;
    QString cellText(int column, int row) const;
    // The grapheme in a cell; none for an empty cell, the right half of a wide character,
    // or a place outside the screen.
    std::optional<QString> characterAt(int column, int row) const;
    // The row continues on the next one (the text was wrapped at the right edge).
    bool isRowWrapped(int row) const;

    // --- Live screen and scroll-back together: lines -scrollbackLines() .. rows() - 1.
    int scrollbackLines() const;
    // Lines that ever entered the scroll-back (dropped ones included): a view that shows
    // older lines adds the growth of this to its offset to stay on the same text.
    quint64 scrollbackPushed() const;
    // Changes whenever scroll-back lines go other than by the oldest being dropped (erased,
    // or taken back onto a growing screen).
    quint64 scrollbackGeneration() const;
    void setScrollbackLimit(int lines);
    // A copy of a line; a scroll-back line may be shorter or longer than the screen is wide.
    void line(int index, TerminalLine &out) const;
    TerminalLine line(int index) const;
    // Memory held by the scroll-back, in bytes.
    size_t scrollbackMemory() const;
    void clearScrollback();

    // --- Text for the clipboard. Both ends are included, in either order; wide characters
    // count once; trailing blanks of every line are dropped; lines are joined with "\n"
    // except where the text was wrapped.
    QString text(TerminalPos from, TerminalPos to) const;
    // Block selection: the same columns on every line.
    QString blockText(TerminalPos from, TerminalPos to) const;
    // The word around a place (double-click) and the whole wrapped line (triple-click).
    std::pair<TerminalPos, TerminalPos> wordAt(TerminalPos pos) const;
    std::pair<TerminalPos, TerminalPos> lineAt(int line) const;

    // --- Damage: rows changed since the last clearDamage().
    bool isRowDamaged(int row) const;
    bool hasDamage() const;
    void clearDamage();

    // --- Cursor and modes.
    TerminalPos cursor() const; // line is the screen row
    bool cursorVisible() const;
    bool cursorBlink() const;
    CursorShape cursorShape() const;
    MouseMode mouseMode() const;
    bool mouseReporting() const { return mouseMode() != MouseMode::None; }
    bool bracketedPaste() const;
    bool focusReporting() const;
    bool synchronizedOutput() const;
    bool altScreen() const;
    bool reverseVideo() const;
    QString title() const;
    QString currentDirectory() const;

    // --- Colours. The defaults answer OSC 10/11 queries; the palette is xterm's.
    void setDefaultColors(uint32_t foregroundRgb, uint32_t backgroundRgb);
    uint32_t paletteColor(int index) const; // 0xRRGGBB
    // RGB of a cell colour; `foreground` picks which default stands for Default.
    uint32_t resolveColor(TerminalColor color, bool foreground) const;

    // Full reset (RIS), as if the program had sent ESC c.
    void reset();

    // Runs of plain text go straight into the grid (the default). Off, every character takes
    // libvterm's own path: slower, and the reference the fast path is checked against.
    void setDirectText(bool on);
    // Cells the direct path has written so far (for tests and benchmarks).
    quint64 directTextCells() const;

    // Scroll-back lines above the screen that a change of columns rewraps at once; older ones
    // are counted at the new width and rewrapped when read. 0 rewraps only the screen's text
    // at once (for tests of the lazy part).
    static constexpr int defaultReflowNearLines = 500;
    void setReflowNearLines(int lines);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
