// The cost of one status tick on a 200 x 60 screen full of text: with the tail unchanged
// (the common case: hash only) and with the tail changed (hash and prompt test).
// Run: QT_QPA_PLATFORM=offscreen ./bench_runtime_status_tick --benchmark_repetitions=10
#include "bench_font.h"
#include "TerminalSessionController.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

std::unique_ptr<TerminalSessionController> makeController()
{
    auto controller = std::make_unique<TerminalSessionController>(
        Session::create(QStringLiteral("bench"), SessionColor::Blue, QStringLiteral("/"), QString()));
    VelmoraTerminalView *view = controller->terminalView();
    view->resize(view->sizeForGrid(200, 60));
    view->show();
    QCoreApplication::processEvents();
    QString line;
    for (int row = 0; row < 60; ++row) {
        line.clear();
        for (int column = 0; column < 200; ++column)
            line += QChar(u'a' + (row * 7 + column) % 26);
        view->feed(line + (row < 59 ? QStringLiteral("\r\n") : QString()));
    }
    controller->setIsAlive(true);
    controller->pollStatus();
    return controller;
}

void BM_TickUnchanged(benchmark::State &state)
{
    auto controller = makeController();
    for (auto _ : state)
        controller->pollStatus();
    state.counters["columns"] = controller->terminalView()->columns();
    state.counters["rows"] = controller->terminalView()->rows();
}
BENCHMARK(BM_TickUnchanged);

void BM_TickChanged(benchmark::State &state)
{
    auto controller = makeController();
    VelmoraTerminalView *view = controller->terminalView();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view->feed(QStringLiteral("\r") + QString::number(n++));
        state.ResumeTiming();
        controller->pollStatus();
    }
}
BENCHMARK(BM_TickChanged);

void BM_ScreenTail(benchmark::State &state)
{
    auto controller = makeController();
    for (auto _ : state)
        benchmark::DoNotOptimize(controller->screenTail(12));
}
BENCHMARK(BM_ScreenTail);

void BM_PromptTest(benchmark::State &state)
{
    auto controller = makeController();
    const QString tail = controller->screenTail(12);
    for (auto _ : state)
        benchmark::DoNotOptimize(TerminalSessionController::looksLikeInputPrompt(tail));
}
BENCHMARK(BM_PromptTest);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    useBenchmarkFont();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
