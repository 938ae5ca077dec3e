// The cost of a reflow: one change of columns of a full screen alone, and of a full screen
// over 10,000 lines of scroll-back, for plain text, colour on every word, and CJK with emoji.
// Each iteration changes the width once (back and forth between two widths). The scroll-back
// is rewrapped as the terminal does it (the lines near the screen at once, the older ones
// counted and cut when read) and, for comparison, all of it at once. A change of rows alone is
// measured beside it.
//   bench_engine_reflow --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "TerminalScreen.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <memory>
#include <random>

namespace {
constexpr int wide = 200;
constexpr int narrow = 160;
constexpr int rows = 60;

enum Kind { Ascii, Colour, Cjk };

// Lines of random lengths up to twice the width, so many of them wrap.
QByteArray lines(Kind kind, int count)
{
    std::mt19937 rng(7);
    static const char *cjk[] = {"\xe6\x97\xa5", "\xe6\x9c\xac", "\xe3\x81\x82", "\xf0\x9f\x98\x80", "a", " "};
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int len = 20 + int(rng() % (2 * wide));
        for (int c = 0; c < len;) {
            if (kind == Cjk) {
                const char *piece = cjk[rng() % 6];
                out += piece;
                c += piece[0] & 0x80 ? 2 : 1;
                continue;
            }
            if (kind == Colour && c % 8 == 0)
                out += "\x1b[" + QByteArray::number(31 + rng() % 7) + "m";
            out += char(33 + rng() % 94);
            ++c;
        }
        out += kind == Colour ? "\x1b[0m\r\n" : "\r\n";
    }
    return out;
}

std::unique_ptr<TerminalScreen> filled(Kind kind, int history)
{
    auto screen = std::make_unique<TerminalScreen>(wide, rows, 10000);
    screen->feed(lines(kind, history + rows));
    return screen;
}

void BM_Reflow(benchmark::State &state)
{
    const auto kind = Kind(state.range(0));
    const int history = int(state.range(1));
    auto screen = filled(kind, history);
    if (state.range(2))
        screen->setReflowNearLines(1 << 30);
    bool toNarrow = true;
    for (auto _ : state) {
        screen->resize(toNarrow ? narrow : wide, rows);
        toNarrow = !toNarrow;
    }
    state.counters["scrollback_lines"] = screen->scrollbackLines();
}

void BM_RowsOnly(benchmark::State &state)
{
    auto screen = filled(Ascii, int(state.range(0)));
    bool shorter = true;
    for (auto _ : state) {
        screen->resize(wide, shorter ? rows - 20 : rows);
        shorter = !shorter;
    }
}
} // namespace

// Arguments: kind (0 ASCII, 1 colour, 2 CJK and emoji), lines of scroll-back (the screen's
// text alone when 0; 10,000 fills the scroll-back), 1 to rewrap all of it at once.
BENCHMARK(BM_Reflow)->ArgsProduct({{Ascii, Colour, Cjk}, {0, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
