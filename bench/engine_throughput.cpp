// Throughput of the terminal core: MB/s through TerminalScreen for four kinds of output,
// beside libvterm's bare state layer (callbacks that do nothing) and libvterm's own screen
// layer, in the same run. Ends with a table of ratios and the scroll-back's memory.

#include "TerminalScreen.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <QByteArray>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <random>
#include <string>

namespace {
constexpr int cols = 100;
constexpr int rows = 40;
// The generators append whole lines or steps until this size is reached, so an input can run
// slightly past 8 MiB. The benchmarks therefore count data.size() rather than this constant.
constexpr size_t inputSize = 8 * 1024 * 1024;
constexpr size_t chunk = 64 * 1024; // what one read from a pty gives at most

QByteArray denseAscii()
{
    QByteArray out;
    std::mt19937 rng(1);
    while (size_t(out.size()) < inputSize) {
        // Gives 60 to 99 characters, always short of the 100 columns, so a line never wraps and
        // each line break moves down exactly one row. The fixed seed makes the text the same in
        // every run.
        const int len = 60 + int(rng() % 40);
        for (int i = 0; i < len; ++i)
            out += char(33 + rng() % 94);
        out += "\r\n";
    }
    return out;
}

QByteArray sgrEveryCell()
{
    QByteArray out;
    std::mt19937 rng(2);
    while (size_t(out.size()) < inputSize) {
        // Each of the 99 cells gets an escape sequence of its own. Attributes pile up along the
        // line: bold from the third form stays on through later colour changes until the reset at
        // the line's end.
        for (int i = 0; i < cols - 1; ++i) {
            switch (rng() % 3) {
            case 0:
                out += "\x1b[" + QByteArray::number(30 + rng() % 8) + ";" + QByteArray::number(40 + rng() % 8) + "m";
                break;
            case 1:
                out += "\x1b[38;5;" + QByteArray::number(rng() % 256) + "m";
                break;
            default:
                out += "\x1b[1;38;2;" + QByteArray::number(rng() % 256) + ";" + QByteArray::number(rng() % 256) + ";"
                    + QByteArray::number(rng() % 256) + "m";
                break;
            }
            out += char('a' + rng() % 26);
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

QByteArray cjkAndEmoji()
{
    // Order matters: the width count below takes indices 0 to 8 as two columns and 9 to 11 as one.
    // A new piece must go into the right group, and both the 12 and the 9 must follow.
    static const char *const pieces[] = {
        "\xe6\x97\xa5", "\xe6\x9c\xac", "\xe8\xaa\x9e", "\xe3\x81\x8b", "\xe3\x83\x8a", "\xed\x95\x9c",
        "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80", "\xe2\x9d\xa4\xef\xb8\x8f", "e\xcc\x81", " ", "a",
    };
    QByteArray out;
    std::mt19937 rng(3);
    while (size_t(out.size()) < inputSize) {
        int width = 0;
        // The last piece starts at column offset 95 at most and adds at most 2, so a line is 96 or
        // 97 columns wide and does not wrap at 100.
        while (width < cols - 4) {
            const int i = int(rng() % 12);
            out += pieces[i];
            width += i < 9 ? 2 : 1;
        }
        out += "\r\n";
    }
    return out;
}

QByteArray cursorInRegion()
{
    // Sets the scrolling region to rows 5 to 35, counted from 1. It is sent once at the head of
    // the input, and so again whenever a benchmark iteration replays the data.
    QByteArray out = "\x1b[5;" + QByteArray::number(rows - 5) + "r";
    std::mt19937 rng(4);
    while (size_t(out.size()) < inputSize) {
        // Rows 5 to 34, so the cursor lands inside the region and the line inserts and deletes
        // below act on it. Columns go from 1 to 80; the text is at most 12 + 5 = 17 characters and
        // ends by column 96, so it does not wrap.
        const int r = 5 + int(rng() % (rows - 10));
        const int c = 1 + int(rng() % (cols - 20));
        out += "\x1b[" + QByteArray::number(r) + ";" + QByteArray::number(c) + "H";
        out += "status line " + QByteArray::number(rng() % 100000);
        switch (rng() % 4) {
        case 0:
            // Row 35 is the region's bottom margin, so each of the two line feeds scrolls the
            // region by a line while the rows outside it stay put.
            out += "\x1b[" + QByteArray::number(rows - 5) + ";1H\n\n"; // scroll the region
            break;
        case 1:
            out += "\x1b[2L";
            break;
        case 2:
            out += "\x1b[M\x1b[K";
            break;
        default:
            out += "\x1b[3@\x1b[2P";
            break;
        }
    }
    return out;
}

const QByteArray &input(int which)
{
    // All four inputs are built on the first call and kept until exit. The benchmarks call this
    // before their timed loop, so generation is not measured. The order must match inputNames, and
    // the index must be 0 to 3.
    static const QByteArray inputs[] = {denseAscii(), sgrEveryCell(), cjkAndEmoji(), cursorInRegion()};
    return inputs[which];
}

const char *const inputNames[] = {"ascii_scroll", "sgr_every_cell", "cjk_emoji", "cursor_in_region"};

template<typename Write>
void feedAll(const QByteArray &data, Write write)
{
    // Cuts the data by byte count alone, so an escape sequence or a multi-byte character may be
    // split between two writes. The consumer has to carry its parser state from one call to the
    // next.
    for (qsizetype off = 0; off < data.size(); off += qsizetype(chunk))
        write(data.constData() + off, size_t(std::min<qsizetype>(qsizetype(chunk), data.size() - off)));
}

// --- libvterm's state layer with callbacks that do nothing.
int noGlyph(VTermGlyphInfo *, VTermPos, void *) { return 1; }
int noCursor(VTermPos, VTermPos, int, void *) { return 1; }
// Returning 1 reports the scroll as handled; with 0, libvterm would break it down into move and
// erase callbacks, adding work to the baseline.
int noScroll(VTermRect, int, int, void *) { return 1; }
int noMove(VTermRect, VTermRect, void *) { return 1; }
int noErase(VTermRect, int, void *) { return 1; }
int noPen(void *) { return 1; }
int noAttr(VTermAttr, VTermValue *, void *) { return 1; }
int noProp(VTermProp, VTermValue *, void *) { return 1; }
int noBell(void *) { return 1; }
int noResize(int, int, VTermPos *, void *) { return 1; }
int noLineInfo(int, const VTermLineInfo *, const VTermLineInfo *, void *) { return 1; }
// Filled by position, so the order must follow the declaration of VTermStateCallbacks.
const VTermStateCallbacks bareCallbacks = {noGlyph, noCursor, noScroll, noMove, noErase, noPen,
                                           noAttr, noProp, noBell, noResize, noLineInfo};

void BM_BareState(benchmark::State &state)
{
    const QByteArray &data = input(int(state.range(0)));
    // libvterm takes rows first, whereas TerminalScreen below takes columns first. The terminal is
    // made once, so its state carries over from one iteration to the next and setup stays out of
    // the timing.
    VTerm *vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, [](const char *, size_t, void *) {}, nullptr);
    VTermState *vs = vterm_obtain_state(vt);
    vterm_state_set_callbacks(vs, &bareCallbacks, nullptr);
    vterm_state_reset(vs, 1);
    for (auto _ : state)
        feedAll(data, [vt](const char *p, size_t n) { vterm_input_write(vt, p, n); });
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.SetLabel(inputNames[state.range(0)]);
    vterm_free(vt);
}

// --- libvterm's own screen layer, scroll-back lines handed to a callback that drops them.
int dropLine(int, const VTermScreenCell *, void *) { return 1; }

void BM_VTermScreen(benchmark::State &state)
{
    const QByteArray &data = input(int(state.range(0)));
    VTerm *vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, [](const char *, size_t, void *) {}, nullptr);
    VTermScreen *screen = vterm_obtain_screen(vt);
    // Static because libvterm keeps the pointer instead of copying the struct. The callbacks left
    // null are skipped, so only lines leaving the top of the screen are reported.
    static VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = dropLine;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_reset(screen, 1);
    for (auto _ : state)
        feedAll(data, [vt](const char *p, size_t n) { vterm_input_write(vt, p, n); });
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.SetLabel(inputNames[state.range(0)]);
    vterm_free(vt);
}

void BM_TerminalScreen(benchmark::State &state)
{
    const QByteArray &data = input(int(state.range(0)));
    TerminalScreen screen(cols, rows);
    // Drops whatever the terminal sends back, as the empty output callbacks do for the two
    // libvterm runs.
    screen.onOutput = [](const char *, size_t) {};
    for (auto _ : state)
        feedAll(data, [&screen](const char *p, size_t n) { screen.feed(p, n); });
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.SetLabel(inputNames[state.range(0)]);
}

// The three consumers of one input run one after the other, so they see the same machine.
void registerAll()
{
    for (int i = 0; i < 4; ++i) {
        // Arg(i) picks the input and also adds "/i" to the name, as in "BareState/cjk_emoji/2".
        // SummaryReporter strips that suffix again, and main looks the rates up by the bare prefix
        // and input name, so all three places must agree.
        benchmark::RegisterBenchmark((std::string("BareState/") + inputNames[i]).c_str(), BM_BareState)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("VTermScreen/") + inputNames[i]).c_str(), BM_VTermScreen)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("TerminalScreen/") + inputNames[i]).c_str(), BM_TerminalScreen)->Arg(i)->Unit(benchmark::kMillisecond);
    }
}

// Prints the usual table and keeps each run's bytes per second for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> rate; // "Consumer/input" -> MB/s (median when repeated)

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // SetBytesProcessed produces this counter; a run without it, such as one that failed,
            // has no rate to keep.
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            // The run name carries no aggregate suffix, so repetitions and their median share one
            // key.
            std::string name = run.run_name.str();
            name = name.substr(0, name.find("/real_time"));
            if (name.size() > 2 && name.compare(name.size() - 2, 2, "/0") == 0)
                name.resize(name.size() - 2);
            // Removes a trailing argument: "VTermScreen/cjk_emoji/2" becomes
            // "VTermScreen/cjk_emoji". Input names must not begin with a digit, or they would be
            // cut off here too.
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos && std::isdigit(static_cast<unsigned char>(name[slash + 1])))
                name.resize(slash);
            // Mean, deviation and other aggregates would overwrite the rate with a figure of
            // another kind. Single repetitions are stored as they come, and the median, reported
            // after them, replaces them.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            rate[name] = double(it->second) / 1e6;
        }
    }
};

size_t heapInUse()
{
    // Counts bytes in allocated blocks, so memory that was freed but is still held by malloc does
    // not inflate the figure.
    return mallinfo2().uordblks;
}

// Heap growth of a screen whose scroll-back holds 10,000 lines of `columns` characters, and
// what the scroll-back itself reports holding.
void scrollbackMemory(int columns)
{
    const size_t before = heapInUse();
    TerminalScreen screen(columns, 40);
    QByteArray line;
    std::mt19937 rng(5);
    const size_t empty = heapInUse();
    // The 40 lines beyond 10,000 make up for the rows of the screen itself, which are not
    // scroll-back.
    for (int i = 0; i < 10040; ++i) {
        line.clear();
        // One character short of the width, so no line wraps and each one fed takes a single row.
        for (int c = 0; c < columns - 1; ++c)
            line += char(33 + rng() % 94);
        line += "\r\n";
        screen.feed(line);
    }
    // Read while the screen is still alive; the difference from the earlier reading leaves out the
    // cost of the empty screen, which is printed separately.
    const size_t full = heapInUse();
    std::printf("screen %dx40: %.2f MiB empty; 10000 lines of %d columns of scroll-back add %.2f MiB of heap "
                "(the scroll-back reports %.2f MiB)\n",
                columns, double(empty - before) / (1024 * 1024), columns, double(full - empty) / (1024 * 1024),
                double(screen.scrollbackMemory()) / (1024 * 1024));
}
} // namespace

int main(int argc, char **argv)
{
    // Takes the benchmark library's own flags out of argv before anything runs.
    benchmark::Initialize(&argc, argv);
    // Memory first, before the inputs and other benchmarks fill the heap.
    scrollbackMemory(100);
    scrollbackMemory(200);
    std::printf("\n");
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-18s %12s %12s %15s %10s\n", "input", "state MB/s", "screen MB/s", "ours MB/s", "ours/state");
    for (const char *in : inputNames) {
        // Indexing the map yields 0 for a benchmark that a filter left out. Without a baseline the
        // row is dropped, since the ratio would divide by zero; a missing screen-layer figure
        // prints as 0.0. With 200 MB/s for the state layer and 150 for ours, the last column shows
        // 75%.
        const double bare = reporter.rate["BareState/" + std::string(in)];
        const double screen = reporter.rate["VTermScreen/" + std::string(in)];
        const double ours = reporter.rate["TerminalScreen/" + std::string(in)];
        if (bare > 0)
            std::printf("%-18s %12.1f %12.1f %15.1f %9.0f%%\n", in, bare, screen, ours, 100.0 * ours / bare);
    }
    benchmark::Shutdown();
    return 0;
}
