// Keeping a screen across runs: the main-thread copy of 10,000 lines of scroll-back at 200
// columns, encoding and writing it (the worker thread's part), reading and showing it again,
// and the size of the file. Styled text (a colour change every few words) and Japanese.
// Run: ./bench_runtime_screen_archive --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include "ScreenArchive.h"
#include "ScreenArchiveStore.h"
#include "TerminalScreen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int columns = 200;
constexpr int rows = 60;
const QUuid id = QUuid::createUuid();

std::unique_ptr<TerminalScreen> filledScreen()
{
    auto screen = std::make_unique<TerminalScreen>(columns, rows, ScreenArchive::maxScrollbackLines);
    QByteArray bytes;
    for (int line = 0; line < ScreenArchive::maxScrollbackLines + rows; ++line) {
        int width = 0;
        for (int word = 0; width < columns - 12; ++word) {
            if (word % 4 == 0) {
                bytes += "\x1b[38;5;" + QByteArray::number((line + word) % 256) + "m";
            }
            if ((line + word) % 9 == 0) {
                bytes += "日本語 ";
                width += 7;
            } else {
                bytes += "word" + QByteArray::number(word) + ' ';
                width += 6 + (word >= 10);
            }
        }
        bytes += "\x1b[0m\r\n";
    }
    screen->feed(bytes);
    return screen;
}

void BM_Capture(benchmark::State &state)
{
    auto screen = filledScreen();
    for (auto _ : state)
        benchmark::DoNotOptimize(ScreenArchive::capture(*screen));
    state.counters["lines"] = double(ScreenArchive::capture(*screen).size());
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_EncodeAndWrite(benchmark::State &state)
{
    auto screen = filledScreen();
    const auto captured = ScreenArchive::capture(*screen);
    QTemporaryDir dir;
    ScreenArchiveStore store(dir.path());
    for (auto _ : state) {
        auto shot = ScreenArchive::snapshot(captured, columns, QDateTime::currentDateTime());
        store.saveNow(id, shot);
    }
    state.counters["file_MiB"] = double(QFileInfo(store.filePath(id)).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EncodeAndWrite)->Unit(benchmark::kMillisecond);

void BM_ReadAndShow(benchmark::State &state)
{
    auto screen = filledScreen();
    QTemporaryDir dir;
    ScreenArchiveStore store(dir.path());
    store.saveNow(id, ScreenArchive::snapshot(ScreenArchive::capture(*screen), columns,
                                              QDateTime::currentDateTime()));
    for (auto _ : state) {
        auto loaded = store.load(id);
        TerminalScreen shown(columns, rows, ScreenArchive::maxScrollbackLines);
        shown.feed(ScreenArchive::replay(*loaded));
        benchmark::DoNotOptimize(shown.scrollbackLines());
    }
}
BENCHMARK(BM_ReadAndShow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
