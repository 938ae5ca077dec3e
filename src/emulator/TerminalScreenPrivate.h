#pragma once

#include "TerminalGrid.h"
#include "TerminalScreen.h"
#include "TerminalScrollback.h"
#include "TerminalSequenceScanner.h"

#include <vterm.h>

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The inside of a TerminalScreen: libvterm's state layer and the grids it writes into.
struct TerminalScreen::Private
{
    Private(TerminalScreen *screen, int columns, int rows, int scrollbackLimit);
    ~Private();

    // libvterm state callbacks.
    static const VTermStateCallbacks stateCallbacks;
    static int onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user);
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user);
    static int onScrollRect(VTermRect rect, int downward, int rightward, void *user);
    static int onMoveRect(VTermRect dest, VTermRect src, void *user);
    static int onErase(VTermRect rect, int selective, void *user);
    static int onInitPen(void *user);
    static int onSetPenAttr(VTermAttr attr, VTermValue *val, void *user);
    static int onSetTermProp(VTermProp prop, VTermValue *val, void *user);
    static int onBell(void *user);
    static int onResize(int rows, int cols, VTermPos *delta, void *user);
    static void onOutput(const char *s, size_t len, void *user);

    // Everything but the common case of onPutGlyph, kept out of line so that stays small.
    [[gnu::noinline]] void putGlyph(VTermGlyphInfo *info, VTermPos pos);
    void writeToState(const char *p, const char *end);
    // A segment the scanner passed, [p, next), with the piece going on to `end`.
    void writeSegment(const char *p, const char *next, const char *end);
    void writeText(const char *p, const char *end);
    // Writes a stretch of text in changing colours (or CJK text) that starts at p straight
    // into the grid; returns where the usual path takes over (p when it wrote nothing).
    const char *writeStyledText(const char *p, const char *end);
    // After a line feed that scrolled the whole screen: the lines that follow, each ending in
    // CR LF, written and scrolled here; returns where the usual path takes over.
    // `resume`: the piece before ended inside such lines (linesResume).
    const char *writeLines(const char *p, const char *end, bool resume = false);
    // The whole normal screen up one row, as a line feed on its bottom row scrolls it, but the
    // cells of the row that comes in are the caller's to fill (TerminalGrid::scrollUpUnfilled).
    void scrollScreenUpUnfilled();
    // Whether libvterm's autowrap (DECAWM) is on: libvterm keeps the mode to itself, so it is
    // asked (DECRQM), its answer caught before it goes out. Not while a wrap is pending.
    bool libvtermAutowraps();
    // CUF `columns` to libvterm (after a CR with `fromLineStart`): its cursor over cells written here.
    void moveStateCursorRight(int columns, bool fromLineStart = false);
    // The SGR kept back for a batch to go on (stepCarry), the usual way, now.
    void flushStepCarry();
    void feedPiece(const char *data, size_t size);
    void handleScannerEvent();
    void handleOsc(const std::string &payload, bool bell);
    void handleNotificationOsc(int command, std::string_view arg);
    void handleKittyNotification(std::string_view arg);
    void setFocusReporting(bool on);
    void handleDcs(const std::string &payload);
    void repeatLastGlyph(int count);
    void keepCursorOnScreen();
    void writeOneMode(bool privateMode, int mode);
    void settleWideAtEdge();
    void writeMark();
    void combineWithLastGlyph(char32_t mark);
    void setSynchronized(bool on);
    void sendToChild(const char *data, size_t size);
    void sendToChild(const QByteArray &bytes) { sendToChild(bytes.constData(), size_t(bytes.size())); }

    TerminalCell eraseCell() const
    {
        TerminalCell c;
        c.fg = pen.fg;
        c.bg = pen.bg;
        return c;
    }
    void damageRow(int row)
    {
        if (row >= 0 && row < int(damage.size())) {
            damage[size_t(row)] = 1;
            anyDamage = true;
        }
    }
    void damageRows(int from, int to)
    {
        // One fill: a loop of byte stores would read the vector's bounds again after each.
        from = std::max(0, from);
        to = std::min(to, int(damage.size()));
        if (from < to)
            std::memset(damage.data() + from, 1, size_t(to - from));
        anyDamage = true;
    }
    void damageAll() { damageRows(0, int(damage.size())); }

    void moveCells(VTermRect dest, VTermRect src);
    void eraseCells(VTermRect rect, bool selective);
    void repairWide(int row, int column);
    void pushToScrollback(int row, bool wrapped, bool padded);
    void cancelPendingWrap();
    void resizeGrids(int rows, int columns, VTermPos *delta);
    void resizeRows(int rows, VTermPos *delta);
    // Rewraps the normal screen and the scroll-back at `columns`; `cursor` (on the normal
    // screen; a column past the last one stands after the glyph there) follows its text.
    // True when it ends up past the new right edge.
    bool reflowPrimary(int rows, int columns, VTermPos &cursor);
    bool rowIsBlank(int row) const;
    // The last row of the normal screen with anything on it, `from` at least.
    int lastTextRow(int from) const;
    void beginResizeRun(int cursorRow);
    // Back from the alternate screen (mode 1049): the cursor goes where the reflow put it.
    void restorePrimaryCursor();
    // Puts libvterm's cursor past the right edge of `row`, after its last glyph.
    void reenterPendingWrap(int row);
    // After a resize, takes up the wrap the cursor waits for one column short of the edge.
    void resumePendingWrap(VTermPos cursor);
    void resetPalette();
    void saveDefaultCursor();

    TerminalScreen *q;
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    TerminalGrid primary;
    TerminalGrid alternate;
    TerminalGrid *grid;
    TerminalScrollback scrollback;
    TerminalSequenceScanner scanner;

    char carry[4] = {}; // an unfinished UTF-8 character from the end of the last feed
    size_t carryLength = 0;

    TerminalCell pen; // ch unused; the colours and attributes new text gets
    uint16_t vtermAttrs = 0; // the attributes libvterm keeps (faint and concealed come from the scanner)
    // Faint and concealed as of the bytes libvterm has been given so far. The scanner runs ahead
    // to the end of the segment it hands over, so its own flags may belong to a later SGR.
    uint16_t scannerAttrs = 0;
    bool keypadEnterPending = false; // keypad Enter is being encoded
    bool directText = true;
    quint64 directCells = 0;
    bool insertMode = false; // IRM, as of the bytes libvterm has been given
    bool swallowGlyph = false; // the next glyph only puts libvterm's cursor right (see settleWideAtEdge)
    // The last thing libvterm did was scroll the whole normal screen up (a line feed on the
    // bottom row, or SU): its scroll region is the screen and its bottom row is blank.
    bool screenScrolled = false;
    // The last piece ended inside lines writeLines() wrote, with the step held printed and
    // nothing else given to libvterm since: the next piece goes on with them at once.
    bool linesResume = false;
    // ... and libvterm had wrapped a line of them, so the batch resumed wraps lines itself.
    bool linesWrapOwn = false;
    // While set, what libvterm sends goes here, not to the program (libvtermAutowraps()).
    std::string *outputCapture = nullptr;
    // What of an SGR that piece ended inside of, kept back from libvterm for the next one.
    char stepCarry[32] = {};
    size_t stepCarryLength = 0;
    std::string joined; // that and the next piece
    // The bytes of the escape sequence libvterm holds part of at the end of the last piece
    // (empty when none, or when it began too far back to keep), so a resize, which must cancel
    // it to write its own, can give it back.
    std::string heldSequence;
    static constexpr size_t maxHeldSequence = 256;
    void keepHeldSequence(const char *data, size_t size);
    uint16_t penAttrs() const { return uint16_t(vtermAttrs | scannerAttrs); }

    std::vector<uint8_t> damage;
    bool anyDamage = true;

    bool cursorVisible = true;
    bool cursorBlink = true;
    CursorShape cursorShape = CursorShape::Block;
    MouseMode mouse = MouseMode::None;
    bool alt = false;
    bool reverse = false;
    bool bracketedPaste = false;
    bool focusReporting = false;
    bool synchronized = false;
    QString title;
    QString currentDirectory;
    // Kitty notifications (OSC 99) arrive in chunks under an identifier until one says done.
    struct PendingNotification
    {
        std::string id;
        QString title;
        QString body;
    };
    std::vector<PendingNotification> pendingNotifications;

    // Soft-wrap tracking: a glyph reached the right edge; if the next glyph lands in column 0
    // of the following row without the cursor moving otherwise, the row was wrapped.
    struct Wrap
    {
        bool pending = false;
        int row = 0;
        VTermPos cursor{0, 0};
        bool inScrollback = false; // the row already went to the scroll-back, marked wrapped
        bool roomLeft = false; // the last glyph ended one column short of the edge
        bool wideAtEdge = false; // a wide character filled the last two columns
    } wrap;

    // Resizes with no output scrolling in between. `full`: the text reached the bottom row when
    // the first of them came, so it is kept at the bottom. Else the screen's top before them
    // (`pushed` rows up the scroll-back, at `homeColumn` of its row) is as far as the text
    // comes back down when it fits again.
    struct ResizeRun
    {
        bool active = false;
        bool full = false;
        int pushed = 0;
        int homeColumn = 0;
    } resizeRun;
    std::span<TerminalPos> follow; // places resize() carries along with their text
    // Scroll-back lines above the screen a reflow rewraps at once; the older ones are cut when
    // read (see TerminalScrollback::reflow()).
    int reflowNearLines = TerminalScreen::defaultReflowNearLines;
    std::optional<VTermPos> resizedCursor; // where a reflow put the cursor
    bool resizedPastEdge = false;          // ... and that it stands past the right edge
    // The normal screen's cursor while the alternate one is shown; moved by a reflow, it is
    // put back when the program leaves with mode 1049 (which restores the cursor).
    VTermPos primaryCursor{0, 0};
    bool primaryCursorMoved = false;

    // Where the last character was printed, for REP.
    struct LastGlyph
    {
        bool valid = false;
        int row = 0;
        int col = 0;
    } lastGlyph;

    std::array<uint32_t, 256> palette{};
    uint32_t defaultFg = 0xd8d8d8;
    uint32_t defaultBg = 0x000000;
};
