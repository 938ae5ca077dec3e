// Keeping a screen across runs: the main-thread copy of 10,000 lines of scroll-back at 200
// columns, encoding and writing it (the worker thread's part), reading and showing it again,
// and the size of the file. Styled text (a colour change every few words) and Japanese.
// Run: ./bench_runtime_screen_archive --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include "ScreenArchive.h"
#include "screen_archive_sample.h"
#include "ScreenArchiveCapture.h"
#include "ScreenArchiveStore.h"
#include "TerminalScreen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using ScreenArchiveSample::columns;
using ScreenArchiveSample::filledScreen;
using ScreenArchiveSample::rows;
const QUuid id = QUuid::createUuid();

// The main thread's part is taken in steps; each is one stall of the event loop.
void BM_CaptureOneStep(benchmark::State &state)
{
    auto screen = filledScreen();
    for (auto _ : state) {
        state.PauseTiming();
        ScreenArchiveCapture capture(*screen);
        state.ResumeTiming();
        capture.step(*screen);
    }
    state.counters["lines"] = ScreenArchiveCapture::linesPerStep;
}
BENCHMARK(BM_CaptureOneStep)->Unit(benchmark::kMillisecond);

void BM_CaptureLastStep(benchmark::State &state)
{
    auto screen = filledScreen();
    for (auto _ : state) {
        state.PauseTiming();
        ScreenArchiveCapture capture(*screen);
        while (!capture.step(*screen)) {
        }
        state.ResumeTiming();
        auto shot = capture.finish(*screen, QDateTime::currentDateTime());
        benchmark::DoNotOptimize(shot);
        state.PauseTiming(); // freed on the worker thread in the app
        shot = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureLastStep)->Unit(benchmark::kMillisecond);

void BM_CaptureWhole(benchmark::State &state)
{
    auto screen = filledScreen();
    for (auto _ : state) {
        ScreenArchiveCapture capture(*screen);
        capture.step(*screen, 0);
        benchmark::DoNotOptimize(capture.finish(*screen, QDateTime::currentDateTime()));
    }
}
BENCHMARK(BM_CaptureWhole)->Unit(benchmark::kMillisecond);

void BM_EncodeAndWrite(benchmark::State &state)
{
    auto screen = filledScreen();
    ScreenArchiveCapture capture(*screen);
    capture.step(*screen, 0);
    const auto shot = capture.finish(*screen, QDateTime::currentDateTime());
    QTemporaryDir dir;
    ScreenArchiveStore store(dir.path());
    for (auto _ : state)
        store.saveNow(id, shot);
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

void BM_Read(benchmark::State &state)
{
    auto screen = filledScreen();
    QTemporaryDir dir;
    ScreenArchiveStore store(dir.path());
    store.saveNow(id, ScreenArchive::snapshot(ScreenArchive::capture(*screen), columns,
                                              QDateTime::currentDateTime()));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load(id));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
