// What links and the watched selection cost in the terminal view: the URL finder on the
// longest text a hover gathers, a Ctrl+hover over soft-wrapped text on a large screen, and
// output through the view with no selection, with a selected word that output scrolls away,
// and with a selected word in a fixed header above a scrolling region (watched all along).

#include "bench_font.h"
#include "LocalProcessTerminalView.h"
#include "TerminalViewLinkFinder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <random>

namespace {

QString proseWithLinks(int size)
{
    QString text;
    std::mt19937 rng(3);
    while (text.size() < size) {
        if (rng() % 12 == 0)
            text += QStringLiteral("(see https://example.com/docs/page-") + QString::number(rng() % 1000)
                + QStringLiteral("?q=a,b#frag). ");
        else
            text += QStringLiteral("word") + QString::number(rng() % 100) + QLatin1Char(' ');
    }
    return text.left(size);
}

void linkFinderLongLine(benchmark::State &state)
{
    // Twice the cells a hover gathers each way: the most text one hover looks at.
    const QString text = proseWithLinks(8192);
    qsizetype at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TerminalViewLinkFinder::linkAt(text, at));
        at = (at + 977) % text.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(linkFinderLongLine);

void linkFinderAllLinks(benchmark::State &state)
{
    const QString text = proseWithLinks(8192);
    for (auto _ : state)
        benchmark::DoNotOptimize(TerminalViewLinkFinder::links(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(linkFinderAllLinks);

void ctrlHoverWrappedScreen(benchmark::State &state)
{
    // A 200 x 50 screen that is one soft-wrapped line with links in it.
    LocalProcessTerminalView view;
    view.resize(view.sizeForGrid(200, 50));
    view.show();
    view.feed(proseWithLinks(200 * 50 - 1));
    const QSize one = view.sizeForGrid(1, 1), two = view.sizeForGrid(2, 2);
    const int cw = two.width() - one.width(), ch = two.height() - one.height();
    int cell = 0;
    for (auto _ : state) {
        const QPoint pos(4 + (cell % 200) * cw, 3 + (cell / 200 % 50) * ch);
        QMouseEvent move(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
        QApplication::sendEvent(&view, &move);
        cell += 7919;
    }
}
BENCHMARK(ctrlHoverWrappedScreen);

QByteArray scrollingLines(size_t size)
{
    QByteArray out;
    std::mt19937 rng(1);
    while (size_t(out.size()) < size) {
        const int len = 60 + int(rng() % 40);
        for (int i = 0; i < len; ++i)
            out += char(33 + rng() % 94);
        out += "\r\n";
    }
    return out;
}

// range(0): 1 when rows 3-40 are a scrolling region below a fixed two-line header;
// range(1): 1 with a selected word on the top row (the header, or without the region a line
// that output scrolls into the scroll-back).
void outputThroughTheView(benchmark::State &state)
{
    const bool region = state.range(0) != 0;
    const bool selected = state.range(1) != 0;
    const QByteArray input = scrollingLines(4 * 1024 * 1024);
    constexpr qsizetype chunk = 16 * 1024; // about what one frame takes in while output floods
    LocalProcessTerminalView view;
    view.resize(view.sizeForGrid(120, 40));
    view.show();
    view.feed(region ? QByteArray("header words here\r\n\x1b[3;40r\x1b[3;1H") : QByteArray("header words here\r\n"));
    const QSize one = view.sizeForGrid(1, 1), two = view.sizeForGrid(2, 2);
    const int cw = two.width() - one.width(), ch = two.height() - one.height();
    const QPoint word(4 + cw * 8, 3 + ch / 2);
    for (auto _ : state) {
        if (selected) {
            QMouseEvent dbl(QEvent::MouseButtonDblClick, word, word, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &dbl);
            QMouseEvent up(QEvent::MouseButtonRelease, word, word, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &up);
            if (view.selectedText().isEmpty())
                state.SkipWithError("nothing selected");
        }
        for (qsizetype at = 0; at < input.size(); at += chunk) {
            view.feed(input.mid(at, chunk));
            // The check a frame makes (selectedText runs it first).
            benchmark::DoNotOptimize(view.selectedText());
        }
        if (selected && region && view.selectedText() != QLatin1String("words"))
            state.SkipWithError("the header selection was lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}
BENCHMARK(outputThroughTheView)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    useBenchmarkFont();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
