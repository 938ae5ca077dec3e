// The reflow fuzz mode: text in random pieces (ASCII, wide characters, emoji, graphemes,
// spaces), pens and line ends, with resizes at random between them. No text may be lost or
// invented: what the screen and its scroll-back hold, read back as the lines that were written
// (wrapped rows joined, padding skipped), must be exactly what was written, with each
// character's pen, and a resize must change nothing of it. The cursor must stay right after
// the text.

#include "FuzzReader.h"
#include "TerminalScreen.h"
#include "written_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
using Reader = FuzzReader;

struct Piece
{
    const char *bytes;
    int graphemes; // each byte one grapheme, or (0) the whole piece one
};
const Piece pieces[] = {{"a", 1}, {"word ", 5}, {" ", 1}, {"Z", 1}, {"\xe6\x97\xa5", 0}, {"\xe3\x81\x82", 0},
                        {"\xf0\x9f\x98\x80", 0}, {"e\xcc\x81", 0}, {"\xe2\x9d\xa4\xef\xb8\x8f", 0},
                        {"\xef\xbc\xa1", 0}, {"-", 1}, {"0123456789", 10}, {"\xea\xb0\x80", 0}, {"\xc3\xa9", 0}};

struct Pen
{
    const char *sgr;
    uint32_t fg, bg;
    uint16_t style;
};
const Pen pens[] = {{"\x1b[0m", 0, 0, 0},
                    {"\x1b[31m", TerminalColor::indexed(1).packed(), 0, 0},
                    {"\x1b[1m", 0, 0, TerminalAttr::Bold},
                    {"\x1b[4m", 0, 0, 1 << TerminalAttr::UnderlineShift},
                    {"\x1b[7m", 0, 0, TerminalAttr::Inverse},
                    {"\x1b[44m", 0, TerminalColor::indexed(4).packed(), 0},
                    {"\x1b[38;2;1;2;3m", TerminalColor::rgb(1, 2, 3).packed(), 0, 0}};

[[noreturn]] void fail(const char *what, const std::string &diff)
{
    std::fprintf(stderr, "%s: %s\n", what, diff.c_str());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in{data, data + size};
    // Three columns at least: libvterm keeps a wrap pending across a line feed on narrower
    // screens, which the screen does not undo there.
    TerminalScreen screen(3 + in.byte() % 120, 1 + in.byte() % 40, 1000000);
    const uint8_t mode = in.byte();
    screen.setDirectText(mode & 1);
    // Most runs leave all but a few scroll-back lines to be rewrapped when read.
    const int near = (mode >> 1) % 8;
    screen.setReflowNearLines(near == 7 ? TerminalScreen::defaultReflowNearLines : near);
    WrittenText model;
    model.lines.emplace_back();
    WrittenCell pen;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op < 24) {
            const WrittenText before = readWrittenText(screen);
            screen.resize(3 + in.byte() % 150, 1 + in.byte() % 50);
            const WrittenText after = readWrittenText(screen);
            if (const std::string diff = writtenTextDifference(before, after); !diff.empty())
                fail("a resize changed the text", diff);
            if (!after.cursorAtEnd())
                fail("the cursor left the end of the text", std::to_string(after.cursorCells));
        } else if (op < 48) {
            const Pen &p = pens[in.byte() % std::size(pens)];
            screen.feed(p.sgr);
            if (!p.fg && !p.bg && !p.style)
                pen = {};
            pen.fg = p.fg ? p.fg : pen.fg;
            pen.bg = p.bg ? p.bg : pen.bg;
            pen.style |= p.style;
        } else if (op < 64) {
            screen.feed("\r\n");
            model.lines.emplace_back();
        } else {
            // A run of pieces, fed as one piece of output.
            QByteArray run;
            for (int n = 1 + op % 24; n > 0; --n) {
                const Piece &piece = pieces[in.byte() % std::size(pieces)];
                run += piece.bytes;
                const QString text = QString::fromUtf8(piece.bytes);
                for (int g = 0; g < std::max(1, piece.graphemes); ++g) {
                    WrittenCell cell = pen;
                    cell.text = piece.graphemes ? text.mid(g, 1) : text;
                    model.lines.back().push_back(cell);
                }
            }
            screen.feed(run);
        }
    }
    if (const std::string diff = writtenTextDifference(readWrittenText(screen), model, false); !diff.empty())
        fail("the text differs from what was written", diff);
    return 0;
}
