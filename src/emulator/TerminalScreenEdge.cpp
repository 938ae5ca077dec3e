// TerminalScreen at the right edge: where libvterm 0.1.4 leaves the cursor after a wide
// character in the last two columns, and combining marks after a character in the last column.

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace {
// What libvterm combines with the character before: marks that take no room of their own,
// format characters (joiners, variation selectors are marks) and the Hangul vowels and
// finals that join a leading consonant.
bool isZeroWidth(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format
        || (c >= 0x1160 && c <= 0x11ff);
}
} // namespace

void TerminalScreen::Private::settleWideAtEdge()
{
    // A wide character that fills the last two columns leaves libvterm's cursor on its first
    // half, waiting to wrap; terminals put the cursor on the last column, as a narrow character
    // there does, so a cursor report, BS or DECSC sees the same place. The cursor moves one
    // column right (which ends libvterm's wait to wrap), and a glyph that never reaches the
    // grid brings the wait back. libvterm gets the text before whatever follows it (the
    // scanner ends a segment after text beyond ASCII), so nothing reads the cursor between.
    wrap.wideAtEdge = false;
    VTermPos pos{0, 0};
    vterm_state_get_cursorpos(state, &pos);
    const int cols = grid->columns();
    if (pos.row != wrap.row || pos.col != cols - 2)
        return;
    wrap.cursor = {pos.row, cols - 1};
    static const char plain[] = "\x1b[C ";
    static const char inserting[] = "\x1b[4l\x1b[C \x1b[4h"; // the glyph must not push cells
    swallowGlyph = true;
    if (insertMode)
        vterm_input_write(vt, inserting, sizeof inserting - 1);
    else
        vterm_input_write(vt, plain, sizeof plain - 1);
    swallowGlyph = false;
}

void TerminalScreen::Private::writeMark()
{
    // libvterm combines a mark with the last character only while the cursor is just past
    // it. After a character in the last column the cursor stays on it, waiting to wrap, and
    // libvterm wraps and prints the mark alone on the next line. There the mark joins the
    // character here instead, and libvterm never sees it. Anywhere else it goes on to libvterm
    // with the text after it.
    const TerminalGrid &g = *grid;
    VTermPos cursor{0, 0};
    vterm_state_get_cursorpos(state, &cursor);
    if (wrap.pending && lastGlyph.valid && lastGlyph.row == wrap.row && cursor.row == lastGlyph.row
        && lastGlyph.row < g.rows() && lastGlyph.col < g.columns() && isZeroWidth(scanner.markCodePoint())) {
        const int width = std::max(1, g.cell(lastGlyph.col, lastGlyph.row).width());
        if (cursor.col >= lastGlyph.col && cursor.col < lastGlyph.col + width) {
            combineWithLastGlyph(scanner.markCodePoint());
            return;
        }
    }
    scanner.passMark();
}

void TerminalScreen::Private::combineWithLastGlyph(char32_t mark)
{
    TerminalGrid &g = *grid;
    TerminalCell &cell = g.cell(lastGlyph.col, lastGlyph.row);
    if (cell.ch == 0 || cell.isWideTail())
        return;
    std::vector<uint32_t> chars;
    if (cell.isCluster()) {
        const std::vector<char32_t> &store = g.clusters(lastGlyph.row);
        const uint32_t off = TerminalCell::clusterOffset(cell.ch);
        const uint32_t len = TerminalCell::clusterLength(cell.ch);
        if (off + len > store.size())
            return;
        chars.assign(store.begin() + off, store.begin() + off + len);
    } else {
        chars.push_back(cell.ch);
    }
    if (chars.size() >= 255) // as many as a grapheme keeps
        return;
    chars.push_back(mark);
    cell.ch = g.storeCluster(lastGlyph.row, chars.data(), int(chars.size()));
    damageRow(lastGlyph.row);
}
