// Arbitrary bytes, resizes, keys, mouse and selection calls against the terminal core.
// The input is a little program: each step starts with an opcode byte.

#include "FuzzReader.h"
#include "TerminalScreen.h"
#include "screen_comparison.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
using Reader = FuzzReader;

// Reads every cell and line the screen offers, so stale indexes or bad graphemes show up.
void readEverything(const TerminalScreen &s)
{
    size_t sink = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.columns(); ++c) {
            if (auto ch = s.characterAt(c, r))
                sink += size_t(ch->size());
            sink += size_t(s.cell(c, r).width());
        }
    }
    const int top = -std::min(s.scrollbackLines(), 40);
    for (int l = top; l < s.rows(); ++l) {
        const TerminalLine line = s.line(l);
        for (int c = 0; c < line.columns(); ++c)
            sink += size_t(line.text(c).size());
    }
    sink += size_t(s.text({top, 0}, {s.rows() - 1, s.columns() - 1}).size());
    (void)sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TerminalScreen screen(80, 24, 200);
    size_t written = 0;
    screen.onOutput = [&](const char *, size_t n) { written += n; };
    screen.onTitleChanged = [](const QString &) {};
    screen.onCurrentDirectoryChanged = [](const QString &) {};
    screen.onClipboardWrite = [](const QString &) {};
    screen.onSynchronizedOutputChanged = [](bool) {};
    screen.onBell = [] {};
    // Fed the same with every character on libvterm's path: the direct text path must leave
    // exactly the same screen.
    TerminalScreen reference(80, 24, 200);
    reference.setDirectText(false);

    // VELMORA_FUZZ_TRACE=1 prints the steps of an input, to turn a crash into a test case.
    static const bool trace = std::getenv("VELMORA_FUZZ_TRACE") != nullptr;
    Reader in{data, data + size};
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (trace)
            std::fprintf(stderr, "step %d (%zu left)\n", op % 16, size_t(in.end - in.p));
        switch (op % 16) {
        case 0: { // resize
            const int cols = 1 + in.byte() % 160;
            const int rows = 1 + in.byte() % 60;
            if (trace)
                std::fprintf(stderr, "  resize %d x %d\n", cols, rows);
            screen.resize(cols, rows);
            reference.resize(cols, rows);
            break;
        }
        case 1: { // a key
            const uint8_t k = in.byte();
            screen.key(TerminalScreen::Key(k % (int(TerminalScreen::Key::KeypadEqual) + 1)), in.byte() & 7);
            break;
        }
        case 2: { // a character
            char32_t c = in.byte();
            c = c << 8 | in.byte();
            c = c << 8 | in.byte();
            screen.keyCharacter(c, in.byte() & 7);
            break;
        }
        case 3: { // mouse
            screen.mouseMove(in.byte(), in.byte(), in.byte() & 7);
            screen.mouseButton(in.byte() % 9, in.byte() & 1, in.byte() & 7);
            break;
        }
        case 4: // focus
            if (in.byte() & 1)
                screen.focusIn();
            else
                screen.focusOut();
            break;
        case 5: { // paste a piece of the input as text
            const size_t n = std::min<size_t>(in.byte(), size_t(in.end - in.p));
            screen.paste(QString::fromUtf8(reinterpret_cast<const char *>(in.p), qsizetype(n)));
            in.p += n;
            break;
        }
        case 6: { // selection helpers at some place
            const int line = int(in.byte()) - 128;
            const int col = int(in.byte()) - 8;
            (void)screen.wordAt({line, col});
            (void)screen.lineAt(line);
            (void)screen.text({line, col}, {int(in.byte()) - 128, int(in.byte()) - 8});
            (void)screen.blockText({line, col}, {int(in.byte()) - 128, int(in.byte()) - 8});
            break;
        }
        case 7:
            screen.clearDamage();
            if (in.byte() == 0xff) {
                screen.clearScrollback();
                reference.clearScrollback();
            }
            break;
        default: { // output of the child: the most common step
            const size_t n = std::min<size_t>(size_t(in.byte()) * (op & 0x80 ? 16 : 1) + 1, size_t(in.end - in.p));
            if (trace) {
                std::fprintf(stderr, "  feed \"");
                for (size_t i = 0; i < n; ++i)
                    std::fprintf(stderr, "\\x%02x", in.p[i]);
                std::fprintf(stderr, "\"\n");
            }
            screen.feed(reinterpret_cast<const char *>(in.p), n);
            reference.feed(reinterpret_cast<const char *>(in.p), n);
            in.p += n;
            if (const std::string diff = firstScreenDifference(screen, reference); !diff.empty()) {
                std::fprintf(stderr, "the direct text path differs: %s\n", diff.c_str());
                std::abort();
            }
            break;
        }
        }
    }
    readEverything(screen);
    (void)written;
    return 0;
}
