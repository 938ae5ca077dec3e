// The cost of one status tick on a 200 x 60 screen full of text: with the tail unchanged
// (the common case: hash only) and with the tail changed (hash and the question rules), with
// the built-in rules and with a user file of 100 patterns, and on a screen whose tail is a
// tall boxed dialog (the rows widened to the whole box).
// Run: QT_QPA_PLATFORM=offscreen ./bench_runtime_status_tick --benchmark_repetitions=10
#include "bench_font.h"
#include "PromptRules.h"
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

// 50 plain substrings and 50 regular expressions, none of which matches the screen.
std::shared_ptr<const PromptRules> hundredPatterns()
{
    QByteArray file;
    for (int i = 0; i < 50; ++i) {
        file += "Deploy step " + QByteArray::number(i) + " now?\n";
        file += "re:^Approve \\d+ changes in stage " + QByteArray::number(i) + "\\?$\n";
    }
    return PromptRules::withUserFile(file, nullptr);
}

void BM_TickUnchangedUserFile(benchmark::State &state)
{
    auto controller = makeController();
    controller->setPromptRules(hundredPatterns());
    controller->pollStatus();
    for (auto _ : state)
        controller->pollStatus();
}
BENCHMARK(BM_TickUnchangedUserFile);

void BM_TickChangedUserFile(benchmark::State &state)
{
    auto controller = makeController();
    controller->setPromptRules(hundredPatterns());
    VelmoraTerminalView *view = controller->terminalView();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view->feed(QStringLiteral("\r") + QString::number(n++));
        state.ResumeTiming();
        controller->pollStatus();
    }
}
BENCHMARK(BM_TickChangedUserFile);

// A boxed dialog of 40 rows at the bottom, drawn with cursor jumps; the selector moves.
void BM_TickChangedTallDialog(benchmark::State &state)
{
    auto controller = makeController();
    VelmoraTerminalView *view = controller->terminalView();
    QString dialog = QStringLiteral("\x1b[2J");
    for (int row = 0; row < 40; ++row) {
        dialog += QStringLiteral("\x1b[%1;1H\u2502\x1b[3G").arg(row + 20);
        dialog += row == 38 ? QStringLiteral("\u276F 1. Yes") : QStringLiteral("  +    print(\"line %1\")").arg(row);
        dialog += QStringLiteral("\x1b[200G\u2502");
    }
    view->feed(dialog);
    controller->pollStatus();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view->feed(QStringLiteral("\x1b[58;3H%1").arg(n++ % 2 ? QStringLiteral("\u276F") : QStringLiteral(" ")));
        state.ResumeTiming();
        controller->pollStatus();
    }
}
BENCHMARK(BM_TickChangedTallDialog);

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
