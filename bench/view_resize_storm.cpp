// A resize storm: the window edge dragged back and forth, 60 resizes a second, over a terminal
// view holding 10,000 lines of scroll-back at 200 columns, every resize a change of columns
// (so a reflow of the screen and the whole scroll-back). A zero-interval timer stamps every
// turn of the event loop; each resize makes one long turn (the reflow, then the repaint), so
// the longest gaps, one per resize, are the stalls: their median and the longest are printed,
// with the time the resizes themselves took (the view is a child widget, so it resizes at
// once), and what the five longest stalls held (resize, paint, the flush to the window system).
// Run once at the live screen and once with the view scrolled into the history. With --window
// the window itself is resized (as a user drags its edge: the window system resizes it, Qt its
// backing store, the layout the view).
//   view_resize_storm [seconds] [--window]
#include "bench_font.h"
#include "LocalProcessTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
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
    // When each paint began and ended, on the storm's clock, to tell what a stall held.
    const QElapsedTimer *clock = nullptr;
    std::vector<std::pair<qint64, qint64>> paintSpans;
    // Resizes the view took (the reflow in them), when it is resized by its window's layout.
    std::vector<std::pair<qint64, qint64>> resizeSpans;
    std::vector<qint64> resizesCpu;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const qint64 begin = clock ? clock->nsecsElapsed() : 0;
        const qint64 cpu = cpuNow();
        LocalProcessTerminalView::resizeEvent(event);
        if (clock) {
            resizesCpu.push_back(cpuNow() - cpu);
            resizeSpans.emplace_back(begin, clock->nsecsElapsed());
        }
    }

    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer t;
        t.start();
        const qint64 begin = clock ? clock->nsecsElapsed() : 0;
        const qint64 cpu = cpuNow();
        LocalProcessTerminalView::paintEvent(event);
        paintsCpu.push_back(cpuNow() - cpu);
        paints.push_back(t.nsecsElapsed());
        if (clock)
            paintSpans.emplace_back(begin, clock->nsecsElapsed());
    }
};

// The window, with the time of each update kept: Qt paints the widgets and flushes the picture
// to the window system in it (under xcb: waits for the X server to take the last picture, then
// puts the new one), so an update less its paints is what the flush costs.
class TimedWindow : public QWidget
{
public:
    const QElapsedTimer *clock = nullptr;
    std::vector<std::pair<qint64, qint64>> updateSpans;

    // A resized window is painted as the window system shows it anew (an expose of its
    // platform window), not in an update: those are timed too.
    void watchExposes() { windowHandle()->installEventFilter(this); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest || !clock)
            return QWidget::event(event);
        const qint64 begin = clock->nsecsElapsed();
        const bool done = QWidget::event(event);
        updateSpans.emplace_back(begin, clock->nsecsElapsed());
        return done;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !clock || inExpose)
            return false;
        inExpose = true;
        const qint64 begin = clock->nsecsElapsed();
        watched->event(event);
        updateSpans.emplace_back(begin, clock->nsecsElapsed());
        inExpose = false;
        return true;
    }

private:
    bool inExpose = false;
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
    int over16 = 0; // stalls of 16 ms and more
    qint64 medianFlush = 0;
    qint64 longestFlush = 0;
    // The longest stalls, and what they held: the resize (the reflow), the paint and the rest
    // (what Qt does around them: the flush of the picture to the window above all).
    struct Stall
    {
        qint64 length = 0;
        qint64 resize = 0;
        qint64 paint = 0;
        qint64 flush = 0; // the window's update less the paints in it
        qint64 cpu = 0;   // the GUI thread's CPU time in it: far below its length, the thread waited
        int step = -1; // the resize it held, counted from the storm's start
        qint64 at = 0; // when it began, from the storm's start
    };
    std::vector<Stall> longest;
};

// Runs the event loop for a while. A local loop, as quitting the application's own loop
// closes its windows, and a hidden view is never resized.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// `topLevel`: the window is resized (the window system resizes it, the layout the view, and Qt
// the window's backing store), else the view inside the window.
Figures storm(TimedWindow &window, TimedView &view, int seconds, bool topLevel)
{
    std::vector<qint64> gaps, resizes, resizesCpu;
    std::vector<std::pair<qint64, qint64>> gapSpans, resizeSpans;
    view.paints.clear();
    view.paintsCpu.clear();
    view.paintSpans.clear();
    view.resizeSpans.clear();
    view.resizesCpu.clear();
    QElapsedTimer clock;
    clock.start();
    view.clock = &clock;
    window.clock = &clock;
    window.updateSpans.clear();
    qint64 last = -1;
    qint64 lastCpu = 0;
    std::vector<qint64> gapsCpu;
    gaps.reserve(size_t(1) << 16);
    gapSpans.reserve(size_t(1) << 16);
    gapsCpu.reserve(size_t(1) << 16);
    resizes.reserve(size_t(seconds) * 100);
    resizesCpu.reserve(size_t(seconds) * 100);
    resizeSpans.reserve(size_t(seconds) * 100);
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = cpuNow();
        // Only gaps that hold something: the loop turns idle a million times a second, and
        // growing vectors of all those turns (tens of megabytes copied) made stalls of its own.
        if (last >= 0 && now - last >= 100000) {
            gaps.push_back(now - last);
            gapSpans.emplace_back(last, now);
            gapsCpu.push_back(cpu - lastCpu);
        }
        last = now;
        lastCpu = cpu;
    });
    QTimer drag;
    drag.setTimerType(Qt::PreciseTimer);
    drag.setInterval(1000 / 60);
    int step = 0;
    int applied = 0;
    QObject::connect(&drag, &QTimer::timeout, [&] {
        // From 200 columns down to about 80 and back, as a hand drags the edge.
        const int columns = 140 + int(std::lround(60 * std::cos(step++ * 0.1)));
        const qint64 begin = clock.nsecsElapsed();
        const qint64 cpu = cpuNow();
        if (topLevel) {
            window.resize(view.sizeForGrid(columns, 50));
            return;
        }
        view.resize(view.sizeForGrid(columns, 50));
        resizesCpu.push_back(cpuNow() - cpu);
        resizes.push_back(clock.nsecsElapsed() - begin);
        resizeSpans.emplace_back(begin, clock.nsecsElapsed());
        applied += view.columns() == columns;
    });
    turn.start();
    drag.start();
    runFor(seconds * 1000);
    turn.stop();
    drag.stop();
    view.clock = nullptr;
    window.clock = nullptr;
    if (topLevel) {
        resizeSpans = view.resizeSpans;
        resizesCpu = view.resizesCpu;
        for (const auto &[from, to] : resizeSpans)
            resizes.push_back(to - from);
        applied = int(resizes.size());
    }
    Figures f;
    if (gaps.empty() || resizes.empty())
        return f;
    f.over16 = int(std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g >= 16000000; }));
    std::vector<size_t> order(gapSpans.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return gaps[a] > gaps[b]; });
    order.resize(std::min<size_t>(order.size(), 5));
    for (const size_t i : order) {
        const auto [from, to] = gapSpans[i];
        Figures::Stall stall;
        stall.length = to - from;
        stall.cpu = gapsCpu[i];
        stall.at = from;
        auto inside = [&](const std::vector<std::pair<qint64, qint64>> &spans, int *first) {
            qint64 sum = 0;
            for (size_t k = 0; k < spans.size(); ++k) {
                if (spans[k].first >= from && spans[k].second <= to) {
                    sum += spans[k].second - spans[k].first;
                    if (first && *first < 0)
                        *first = int(k);
                }
            }
            return sum;
        };
        stall.resize = inside(resizeSpans, &stall.step);
        stall.paint = inside(view.paintSpans, nullptr);
        stall.flush = inside(window.updateSpans, nullptr) - stall.paint;
        f.longest.push_back(stall);
    }
    std::vector<qint64> flushes;
    size_t p = 0;
    for (const auto &[from, to] : window.updateSpans) {
        qint64 painted = 0;
        for (; p < view.paintSpans.size() && view.paintSpans[p].first < to; ++p) {
            if (view.paintSpans[p].first >= from)
                painted += view.paintSpans[p].second - view.paintSpans[p].first;
        }
        if (painted > 0)
            flushes.push_back(to - from - painted);
    }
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
    medianAndLongest(flushes, f.medianFlush, f.longestFlush);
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
    const bool topLevel = argc > 2 && QByteArray(argv[2]) == "--window";
    TimedWindow window;
    TimedView view(&window);
    view.resize(view.sizeForGrid(200, 50));
    window.resize(view.size());
    auto *layout = topLevel ? new QVBoxLayout(&window) : nullptr;
    if (layout) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&view);
    }
    window.show();
    window.watchExposes();
    view.feed(history());
    // The window's first frames (its first paint makes the tiles of the text: not a resize).
    QElapsedTimer shown;
    shown.start();
    while (view.paints.empty() && shown.elapsed() < 10000)
        runFor(50);
    runFor(300);
    std::printf("scroll-back %d lines at %d columns\n", view.scrollbackLines(), view.columns());

    const Figures live = storm(window, view, seconds, topLevel);
    QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 400), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &up);
    const int offset = view.scrollOffset();
    const Figures scrolled = storm(window, view, seconds, topLevel);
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
    std::printf("\nThe five longest stalls (wall clock): the resize, the paint, the flush (the window's update\n"
                "less its paint) and the rest (the machine's load, other turns of the loop):\n\n");
    auto stallsRow = [](const char *name, const Figures &f) {
        std::printf("%s: %d of %d stalls >= 16 ms; flush median %.2f ms, longest %.2f ms\n", name, f.over16, f.resizes,
                    ms(f.medianFlush), ms(f.longestFlush));
        for (const Figures::Stall &s : f.longest)
            std::printf("  at %.0f ms, resize #%d: %.2f ms = resize %.2f + paint %.2f + flush %.2f + rest %.2f; CPU %.2f ms\n",
                        ms(s.at), s.step, ms(s.length), ms(s.resize), ms(s.paint), ms(s.flush),
                        ms(s.length - s.resize - s.paint - s.flush), ms(s.cpu));
    };
    stallsRow("at the live screen", live);
    stallsRow(scrolledName.constData(), scrolled);
    return 0;
}
