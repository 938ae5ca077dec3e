// A resize storm: the window edge dragged back and forth, 60 resizes a second, over a terminal
// view holding 10,000 lines of scroll-back at 200 columns, every resize a change of columns
// (so a reflow of the screen and the whole scroll-back). A zero-interval timer stamps every
// turn of the event loop; each resize makes one long turn (the reflow, then the repaint), so
// the longest gaps, one per resize, are the stalls: their median and the longest are printed,
// with the time the resizes themselves took (the view is a child widget, so it resizes at
// once). Run once at the live screen and once with the view scrolled into the history.
//   view_resize_storm [seconds]
#include "bench_font.h"
#include "LocalProcessTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <time.h>

namespace {
QByteArray history()
{
    // Lines of up to twice the width, some coloured, some Japanese, so many of them wrap.
    std::mt19937 rng(3);
    QByteArray out;
    for (int i = 0; i < 10100; ++i) {
        const int len = 20 + int(rng() % 380);
        if (i % 7 == 0)
            out += "\x1b[32m";
        for (int c = 0; c < len; ++c)
            out += i % 11 == 0 && c % 3 == 0 ? QByteArray("\xe6\x97\xa5") : QByteArray(1, char(33 + rng() % 94));
        out += "\x1b[0m\r\n";
    }
    return out;
}

// CPU time of this thread: what a turn costs, apart from the time a loaded machine lets it wait.
qint64 cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The view with the time of each paint kept, so the stall can be told apart: reflow (in the
// resize), paint, and what Qt does around them.
class TimedView : public LocalProcessTerminalView
{
public:
    using LocalProcessTerminalView::LocalProcessTerminalView;
    std::vector<qint64> paints;
    std::vector<qint64> paintsCpu;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = cpuNow();
        LocalProcessTerminalView::paintEvent(event);
        paintsCpu.push_back(cpuNow() - cpu);
        paints.push_back(t.nsecsElapsed());
    }
};

double ms(qint64 ns)
{
    return double(ns) * 1e-6;
}

struct Figures
{
    qint64 longestGap = 0;
    qint64 medianStall = 0;
    qint64 medianResize = 0;
    qint64 longestResize = 0;
    qint64 medianPaint = 0;
    qint64 longestPaint = 0;
    qint64 medianResizeCpu = 0;
    qint64 longestResizeCpu = 0;
    qint64 medianPaintCpu = 0;
    qint64 longestPaintCpu = 0;
    int resizes = 0;
    int applied = 0; // resizes the screen took on at once
    int paints = 0;
};

// Runs the event loop for a while. A local loop, as quitting the application's own loop
// closes its windows, and a hidden view is never resized.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Figures storm(TimedView &view, int seconds)
{
    std::vector<qint64> gaps, resizes, resizesCpu;
    view.paints.clear();
    view.paintsCpu.clear();
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            gaps.push_back(now - last);
        last = now;
    });
    QTimer drag;
    drag.setTimerType(Qt::PreciseTimer);
    drag.setInterval(1000 / 60);
    int step = 0;
    int applied = 0;
    QObject::connect(&drag, &QTimer::timeout, [&] {
        // From 200 columns down to about 80 and back, as a hand drags the edge.
        const int columns = 140 + int(std::lround(60 * std::cos(step++ * 0.1)));
        QElapsedTimer t;
        t.start();
        const qint64 cpu = cpuNow();
        view.resize(view.sizeForGrid(columns, 50));
        resizesCpu.push_back(cpuNow() - cpu);
        resizes.push_back(t.nsecsElapsed());
        applied += view.columns() == columns;
    });
    turn.start();
    drag.start();
    runFor(seconds * 1000);
    turn.stop();
    drag.stop();
    Figures f;
    if (gaps.empty() || resizes.empty())
        return f;
    std::sort(gaps.begin(), gaps.end(), std::greater<>());
    std::sort(resizes.begin(), resizes.end());
    f.longestGap = gaps.front();
    f.medianStall = gaps[std::min(gaps.size(), resizes.size()) / 2];
    f.medianResize = resizes[resizes.size() / 2];
    f.longestResize = resizes.back();
    auto medianAndLongest = [](std::vector<qint64> v, qint64 &median, qint64 &longest) {
        if (v.empty())
            return;
        std::sort(v.begin(), v.end());
        median = v[v.size() / 2];
        longest = v.back();
    };
    medianAndLongest(resizesCpu, f.medianResizeCpu, f.longestResizeCpu);
    medianAndLongest(view.paintsCpu, f.medianPaintCpu, f.longestPaintCpu);
    std::vector<qint64> &paints = view.paints;
    f.paints = int(paints.size());
    if (!paints.empty()) {
        std::sort(paints.begin(), paints.end());
        f.medianPaint = paints[paints.size() / 2];
        f.longestPaint = paints.back();
    }
    f.resizes = int(resizes.size());
    f.applied = applied;
    return f;
}
} // namespace

int main(int argc, char **argv)
{
    useBenchmarkFont();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QWidget window;
    TimedView view(&window);
    view.resize(view.sizeForGrid(200, 50));
    window.resize(view.size());
    window.show();
    view.feed(history());
    runFor(500); // the first frames
    std::printf("scroll-back %d lines at %d columns\n", view.scrollbackLines(), view.columns());

    const Figures live = storm(view, seconds);
    QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 400), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &up);
    const int offset = view.scrollOffset();
    const Figures scrolled = storm(view, seconds);
    std::printf("| view | resizes (taken at once) | resize median / longest | paints: median / longest "
                "| stall median | longest stall |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    auto row = [](const char *name, const Figures &f) {
        std::printf("| %s | %d (%d) | %.2f / %.2f ms | %d: %.2f / %.2f ms | %.2f ms | %.2f ms |\n", name, f.resizes, f.applied,
                    ms(f.medianResize), ms(f.longestResize), f.paints, ms(f.medianPaint), ms(f.longestPaint), ms(f.medianStall),
                    ms(f.longestGap));
    };
    row("at the live screen", live);
    const QByteArray scrolledName = "scrolled " + QByteArray::number(offset) + " lines up";
    row(scrolledName.constData(), scrolled);
    std::printf("\nCPU time of the GUI thread (what the machine's load does not add):\n\n");
    std::printf("| view | resize median / longest | paint median / longest |\n|---|---:|---:|\n");
    auto cpuRow = [](const char *name, const Figures &f) {
        std::printf("| %s | %.2f / %.2f ms | %.2f / %.2f ms |\n", name, ms(f.medianResizeCpu), ms(f.longestResizeCpu),
                    ms(f.medianPaintCpu), ms(f.longestPaintCpu));
    };
    cpuRow("at the live screen", live);
    cpuRow(scrolledName.constData(), scrolled);
    return 0;
}
