// A resize storm: the window edge dragged back and forth, 60 resizes a second, over a terminal
// view holding 10,000 lines of scroll-back at 200 columns, every resize a change of columns
// (so a reflow of the screen and the whole scroll-back). A zero-interval timer stamps every
// turn of the event loop; each resize makes one long turn (the reflow, then the repaint), so
// the longest gaps, one per resize, are the stalls: their median and the longest are printed,
// with the time the resizes themselves took (the view is a child widget, so it resizes at
// once), and what the five longest stalls held (resize, paint, the flush to the window system).
// Run once at the live screen and once with the view scrolled into the history. With --window
// the window itself is resized (as a user drags its edge: the window system resizes it, Qt its
// backing store, the layout the view); with --app the window is the app's own main window (the
// sidebar, the toolbar, the session shown alone). Every stall of 16 ms and more is taken apart:
// the paints (by widget class), the resizes, the flush; with --time-store the backing store's
// resize is timed apart from the flush. --bare-store leaves the bare window's backing store
// to Qt alone.
// With --wm a window manager frames the window (openbox, started on the display, which must
// have none) and the pointer drags its border (xdotool), as a user does.
//   view_resize_storm [seconds] [--window | --app] [--wm] [--time-store] [--bare-store] [--shot FILE]
#include "bench_font.h"
#include "view_resize_storm_timing.h"
#include "view_resize_storm_wm.h"
#include "AppearanceSetting.h"
#include "ContentView.h"
#include "LocalProcessTerminalView.h"
#include "SessionStore.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"
// The app's own windows keep room in their backing stores (since it exists); --window gives
// the bare window the same.
#if __has_include("BackingStoreHeadroom.h")
#include "BackingStoreHeadroom.h"
#define VELMORA_STORE_HEADROOM 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <random>
#include <memory>
#include <vector>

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

double ms(qint64 ns)
{
    return double(ns) * 1e-6;
}

using StormTiming::Span;
using StormTiming::StormApplication;

qint64 median(std::vector<qint64> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 longest(const std::vector<qint64> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The parts of one stall (or one update): wall clock, apart from cpu.
struct Parts
{
    qint64 length = 0;
    qint64 terminalPaint = 0;
    qint64 otherPaints = 0;
    qint64 windowResize = 0;   // the window's resize: the layout and the terminal's resize in it
    qint64 terminalResize = 0; // the terminal's resize (the reflow)
    qint64 store = 0;          // the backing store's resize (with --time-store)
    qint64 flush = 0;          // the updates less their paints and the store's resize
    qint64 ask = 0;            // asking the window system for the size (what is not the resize in it)
    qint64 cpu = 0;
    qint64 at = 0;
    QMap<QByteArray, qint64> paintsByClass;
    qint64 rest() const
    {
        const qint64 resize = windowResize > 0 ? windowResize : terminalResize;
        return length - resize - terminalPaint - otherPaints - store - flush - ask;
    }
};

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
    qint64 medianFlush = 0;
    qint64 longestFlush = 0;
    qint64 medianStore = 0;
    qint64 longestStore = 0;
    int resizes = 0;
    int applied = 0; // resizes the screen took on at once
    // Through a window manager: the pointer's moves, the time they took, the sizes the window took.
    int moves = 0;
    qint64 dragTook = 0;
    int windowSizes = 0;
    int paints = 0;
    int updates = 0;
    std::vector<Parts> over16; // every stall of 16 ms and more, longest first
    // Paints per widget class over the storm: how many, their wall clock and CPU time.
    struct ClassPaints
    {
        int count = 0;
        qint64 wall = 0;
        qint64 cpu = 0;
    };
    QMap<QByteArray, ClassPaints> paintsByClass;
};

// Runs the event loop for a while. A local loop, as quitting the application's own loop
// closes its windows, and a hidden view is never resized.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sums the spans lying wholly inside [from, to].
qint64 inside(const std::vector<Span> &spans, qint64 from, qint64 to, const std::function<bool(const Span &)> &which = {})
{
    qint64 sum = 0;
    for (const Span &s : spans)
        if (s.from >= from && s.to <= to && (!which || which(s)))
            sum += s.length();
    return sum;
}

// `topLevel`: the window is resized (the window system resizes it, the layout the view, and Qt
// the window's backing store), else the view inside the window. `frame` is what the window
// holds beside the terminal. With `manager`, the pointer drags the window's border through the
// window manager instead (the window is then at 200 columns).
Figures storm(StormApplication &app, QWidget &window, LocalProcessTerminalView &view, int seconds, bool topLevel,
              QSize frame, bool manager = false)
{
    std::vector<qint64> gaps, gapsCpu, resizes, resizesCpu;
    std::vector<std::pair<qint64, qint64>> gapSpans, resizeSpans;
    std::vector<Span> asks; // window.resize() calls, with --window and --app
    asks.reserve(size_t(seconds) * 100);
    app.clear();
    QElapsedTimer clock;
    clock.start();
    app.clock = &clock;
    qint64 last = -1;
    qint64 lastCpu = 0;
    gaps.reserve(size_t(1) << 16);
    gapSpans.reserve(size_t(1) << 16);
    gapsCpu.reserve(size_t(1) << 16);
    resizes.reserve(size_t(seconds) * 100);
    resizesCpu.reserve(size_t(seconds) * 100);
    resizeSpans.reserve(size_t(seconds) * 100);
    app.paints.reserve(size_t(seconds) * 100 * 64);
    app.updates.reserve(size_t(seconds) * 200);
    app.windowResizes.reserve(size_t(seconds) * 200);
    app.terminalResizes.reserve(size_t(seconds) * 200);
    app.storeResizes.reserve(size_t(seconds) * 200);
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = StormTiming::cpuNow();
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
    // From 200 columns down to about 80 and back, as a hand drags the edge.
    const auto columnsAt = [](int step) { return 140 + int(std::lround(60 * std::cos(step * 0.1))); };
    QObject::connect(&drag, &QTimer::timeout, [&] {
        const int columns = columnsAt(step++);
        const qint64 begin = clock.nsecsElapsed();
        const qint64 cpu = StormTiming::cpuNow();
        if (topLevel) {
            window.resize(view.sizeForGrid(columns, 50) + frame);
            Span ask;
            ask.from = begin;
            ask.to = clock.nsecsElapsed();
            ask.cpu = StormTiming::cpuNow() - cpu;
            asks.push_back(ask);
            return;
        }
        view.resize(view.sizeForGrid(columns, 50));
        resizesCpu.push_back(StormTiming::cpuNow() - cpu);
        resizes.push_back(clock.nsecsElapsed() - begin);
        resizeSpans.emplace_back(begin, clock.nsecsElapsed());
        applied += view.columns() == columns;
    });
    turn.start();
    StormWindowManager::Drag pointer;
    if (manager) {
        std::vector<int> widths;
        for (int i = 0; i <= seconds * 60; ++i)
            widths.push_back(view.sizeForGrid(columnsAt(i), 50).width() + frame.width());
        if (!pointer.start(window, widths, 60)) {
            std::fprintf(stderr, "no pointer to drag with\n");
            return {};
        }
        QElapsedTimer wait;
        wait.start();
        while (!pointer.finished() && wait.elapsed() < seconds * 1000 + 20000)
            runFor(20);
        runFor(300); // the last size's paint
    } else {
        drag.start();
        runFor(seconds * 1000);
    }
    turn.stop();
    drag.stop();
    app.clock = nullptr;
    if (topLevel) {
        for (const Span &s : app.terminalResizes) {
            resizes.push_back(s.length());
            resizesCpu.push_back(s.cpu);
        }
        applied = int(resizes.size());
    }
    Figures f;
    if (gaps.empty() || resizes.empty())
        return f;
    const auto isTerminal = [](const Span &s) { return s.terminal; };
    const auto isOther = [](const Span &s) { return !s.terminal; };
    // The updates inside [from, to] less the window's resizes inside them (a resize from the
    // window system holds the widget's).
    const auto updatesLessResizes = [&](qint64 from, qint64 to) {
        qint64 sum = 0;
        for (const Span &u : app.updates)
            if (u.from >= from && u.to <= to)
                sum += u.length() - inside(app.windowResizes, u.from, u.to);
        return sum;
    };
    // A stall, taken apart.
    auto parts = [&](qint64 from, qint64 to) {
        Parts p;
        p.length = to - from;
        p.at = from;
        p.terminalPaint = inside(app.paints, from, to, isTerminal);
        p.otherPaints = inside(app.paints, from, to, isOther);
        p.windowResize = inside(app.windowResizes, from, to);
        p.terminalResize = topLevel ? inside(app.terminalResizes, from, to) : 0;
        if (!topLevel)
            for (const auto &[a, b] : resizeSpans)
                if (a >= from && b <= to)
                    p.terminalResize += b - a;
        p.store = inside(app.storeResizes, from, to);
        p.flush = updatesLessResizes(from, to) - p.terminalPaint - p.otherPaints - p.store;
        // What the window's resize calls took besides the resize and updates they delivered.
        for (const Span &a : asks)
            if (a.from >= from && a.to <= to)
                p.ask += a.length() - inside(app.windowResizes, a.from, a.to) - updatesLessResizes(a.from, a.to);
        for (const Span &s : app.paints)
            if (s.from >= from && s.to <= to && !s.terminal)
                p.paintsByClass[s.what] += s.length();
        return p;
    };
    for (size_t i = 0; i < gaps.size(); ++i) {
        if (gaps[i] < 16000000)
            continue;
        Parts p = parts(gapSpans[i].first, gapSpans[i].second);
        p.cpu = gapsCpu[i];
        f.over16.push_back(p);
    }
    std::sort(f.over16.begin(), f.over16.end(), [](const Parts &a, const Parts &b) { return a.length > b.length; });
    std::vector<qint64> flushes, stores;
    for (const Span &u : app.updates) {
        const qint64 painted = inside(app.paints, u.from, u.to);
        if (painted > 0)
            flushes.push_back(u.length() - painted - inside(app.storeResizes, u.from, u.to) - inside(app.windowResizes, u.from, u.to));
    }
    for (const Span &s : app.storeResizes)
        stores.push_back(s.length());
    std::vector<qint64> paints, paintsCpu;
    for (const Span &s : app.paints) {
        auto &entry = f.paintsByClass[s.terminal ? QByteArray("(the terminal)") : QByteArray(s.what)];
        ++entry.count;
        entry.wall += s.length();
        entry.cpu += s.cpu;
        if (s.terminal) {
            paints.push_back(s.length());
            paintsCpu.push_back(s.cpu);
        }
    }
    std::sort(gaps.begin(), gaps.end(), std::greater<>());
    f.longestGap = gaps.front();
    f.medianStall = gaps[std::min(gaps.size(), resizes.size()) / 2];
    f.medianResize = median(resizes);
    f.longestResize = longest(resizes);
    f.medianResizeCpu = median(resizesCpu);
    f.longestResizeCpu = longest(resizesCpu);
    f.medianPaint = median(paints);
    f.longestPaint = longest(paints);
    f.medianPaintCpu = median(paintsCpu);
    f.longestPaintCpu = longest(paintsCpu);
    f.medianFlush = median(flushes);
    f.longestFlush = longest(flushes);
    f.medianStore = median(stores);
    f.longestStore = longest(stores);
    f.paints = int(paints.size());
    f.updates = int(flushes.size());
    f.resizes = int(resizes.size());
    f.applied = applied;
    f.moves = manager ? pointer.moves : 0;
    f.dragTook = manager ? pointer.took.load() : 0;
    f.windowSizes = int(app.windowResizes.size());
    return f;
}

// The app's own main window, one session shown alone, its shell a plain sh (it draws nothing
// again on a resize, so the storm paints what the benchmark wrote).
struct AppWindow
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<TerminalSessionRegistry> registry;
    std::unique_ptr<AppearanceSetting> appearance;
    std::unique_ptr<ContentView> window;

    AppWindow()
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Velmora.conf")));
        store = std::make_unique<SessionStore>(*defaults);
        registry = std::make_unique<TerminalSessionRegistry>();
        appearance = std::make_unique<AppearanceSetting>(*defaults);
        // A directory of the same name every run, so screenshots of two builds compare.
        store->add(Session::create(QStringLiteral("storm"), SessionColors::allCases().at(0), QDir::tempPath(), QString()));
        window = std::make_unique<ContentView>(*store, *registry, *appearance);
    }
};

void printFigures(const char *name, const Figures &f)
{
    std::printf("%s: %d of %d stalls >= 16 ms; flush median %.2f ms, longest %.2f ms", name, int(f.over16.size()),
                f.resizes, ms(f.medianFlush), ms(f.longestFlush));
    if (f.longestStore > 0)
        std::printf("; backing store's resize median %.2f ms, longest %.2f ms", ms(f.medianStore), ms(f.longestStore));
    if (f.moves > 0) {
        const double took = double(f.dragTook) * 1e-9;
        std::printf("\n  the pointer: %d moves in %.2f s (%.1f a second); the window took %d sizes (%.1f a second), the terminal "
                    "painted %d times",
                    f.moves, took, f.moves / took, f.windowSizes, f.windowSizes / took, f.paints);
    }
    std::printf("\n  paints over the storm (%d updates that painted):", f.updates);
    for (auto it = f.paintsByClass.begin(); it != f.paintsByClass.end(); ++it)
        std::printf(" %s %d (%.2f ms each, CPU %.2f);", it.key().constData(), it.value().count,
                    ms(it.value().wall) / std::max(1, it.value().count), ms(it.value().cpu) / std::max(1, it.value().count));
    std::printf("\n");
    if (f.over16.empty())
        return;
    // What the stalls over the line held, at their median, then the five longest.
    std::vector<qint64> terminalPaint, otherPaints, resize, reflow, store, flush, ask, rest, cpu;
    for (const Parts &p : f.over16) {
        terminalPaint.push_back(p.terminalPaint);
        otherPaints.push_back(p.otherPaints);
        resize.push_back(p.windowResize);
        reflow.push_back(p.terminalResize);
        store.push_back(p.store);
        flush.push_back(p.flush);
        ask.push_back(p.ask);
        rest.push_back(p.rest());
        cpu.push_back(p.cpu);
    }
    std::printf("  stalls >= 16 ms, medians: terminal paint %.2f, other paints %.2f, window resize %.2f (reflow %.2f), "
                "store %.2f, flush %.2f, asking the size %.2f, rest %.2f; CPU %.2f ms\n",
                ms(median(terminalPaint)), ms(median(otherPaints)), ms(median(resize)), ms(median(reflow)),
                ms(median(store)), ms(median(flush)), ms(median(ask)), ms(median(rest)), ms(median(cpu)));
    for (size_t i = 0; i < std::min<size_t>(5, f.over16.size()); ++i) {
        const Parts &p = f.over16[i];
        std::printf("  at %.0f ms: %.2f ms = resize %.2f (reflow %.2f) + terminal paint %.2f + other paints %.2f + store %.2f "
                    "+ flush %.2f + asking %.2f + rest %.2f; CPU %.2f ms",
                    ms(p.at), ms(p.length), ms(p.windowResize), ms(p.terminalResize), ms(p.terminalPaint),
                    ms(p.otherPaints), ms(p.store), ms(p.flush), ms(p.ask), ms(p.rest()), ms(p.cpu));
        if (!p.paintsByClass.isEmpty()) {
            std::printf(" [");
            for (auto it = p.paintsByClass.begin(); it != p.paintsByClass.end(); ++it)
                if (it.value() >= 100000)
                    std::printf(" %s %.2f", it.key().constData(), ms(it.value()));
            std::printf(" ]");
        }
        std::printf("\n");
    }
}
} // namespace

int main(int argc, char **argv)
{
    useBenchmarkFont();
    QTemporaryDir home;
    const QStringList args = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    const bool manager = args.contains(QStringLiteral("--wm"));
    const bool appWindow = args.contains(QStringLiteral("--app")) || (manager && !args.contains(QStringLiteral("--window")));
    const bool topLevel = appWindow || manager || args.contains(QStringLiteral("--window"));
    // Before the application connects, so that Qt sees what the manager supports.
    StormWindowManager::Manager openbox;
    if (manager && !openbox.start()) {
        std::fprintf(stderr, "openbox did not start on this display\n");
        return 1;
    }
    if (appWindow) {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("SHELL", "/bin/sh");
    }
    StormApplication app(argc, argv);
    // The app's own look (its main sets it too).
    if (appWindow)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.timeBackingStore = args.contains(QStringLiteral("--time-store"));
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::unique_ptr<AppWindow> main;
    std::unique_ptr<QWidget> plain;
    QWidget *window = nullptr;
    LocalProcessTerminalView *view = nullptr;
    QSize frame(0, 0); // what the window holds beside the terminal
    if (appWindow) {
        main = std::make_unique<AppWindow>();
        window = main->window.get();
        window->show();
        main->window->repairSelection();
        QElapsedTimer wait;
        wait.start();
        while (!main->window->selectedTerminal() && wait.elapsed() < 20000)
            runFor(50);
        view = main->window->selectedTerminal();
        if (!view) {
            std::fprintf(stderr, "the session's terminal did not appear\n");
            return 1;
        }
        runFor(500);
        frame = window->size() - view->size();
        window->resize(view->sizeForGrid(200, 50) + frame);
    } else {
        plain = std::make_unique<QWidget>();
        window = plain.get();
        view = new LocalProcessTerminalView(window);
        view->resize(view->sizeForGrid(200, 50));
        window->resize(view->size());
        if (topLevel) {
#ifdef VELMORA_STORE_HEADROOM
            if (!args.contains(QStringLiteral("--bare-store")))
                new BackingStoreHeadroom(*window);
#endif
            auto *layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(view);
        }
        window->show();
    }
    app.window = window;
    app.terminal = view;
    // Under the manager: the window framed, at the screen's left edge, so that the pointer
    // reaches its border at every width of the drag.
    const auto backTo200 = [&] {
        window->resize(view->sizeForGrid(200, 50) + frame);
        QElapsedTimer wait;
        wait.start();
        while ((view->columns() != 200 || window->frameGeometry().left() != 0 || window->frameGeometry() == window->geometry())
               && wait.elapsed() < 10000)
            runFor(50);
        runFor(300);
    };
    if (manager) {
        window->move(0, 0);
        backTo200();
        const QRect frameRect = window->frameGeometry();
        std::printf("framed by openbox at %d,%d %dx%d (the window %dx%d); resizes paced to paints "
                    "(_NET_WM_SYNC_REQUEST): %s\n",
                    frameRect.x(), frameRect.y(), frameRect.width(), frameRect.height(), window->width(), window->height(),
                    StormWindowManager::pacedBySync(*window) ? "yes" : "no");
        if (frameRect.right() >= window->screen()->geometry().width()) {
            std::fprintf(stderr, "the screen is too narrow for the window's border at 200 columns\n");
            return 1;
        }
    }
    view->feed(history());
    // The window's first frames (its first paint makes the tiles of the text: not a resize).
    {
        QElapsedTimer clock;
        clock.start();
        app.clock = &clock;
        QElapsedTimer shown;
        shown.start();
        while (std::none_of(app.paints.begin(), app.paints.end(), [](const Span &s) { return s.terminal; })
               && shown.elapsed() < 10000)
            runFor(50);
        runFor(300);
        app.clock = nullptr;
        app.clear();
    }
    // --shot FILE: the window as the X server shows it, at its size and after a drag to a
    // narrower one and back wider (FILE-1.png, FILE-2.png), to compare builds pixel for pixel.
    if (const int shot = args.indexOf(QStringLiteral("--shot")); shot > 0 && shot + 1 < args.size()) {
        const QString base = args[shot + 1];
        auto save = [&](int n) {
            runFor(700);
            window->screen()->grabWindow(window->winId()).save(base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".png"));
        };
        save(1);
        for (const int columns : {190, 150, 110, 130, 170})
            window->resize(view->sizeForGrid(columns, 50) + frame), runFor(50);
        save(2);
        return 0;
    }
    std::printf("scroll-back %d lines at %d columns; platform %s; %s\n", view->scrollbackLines(), view->columns(),
                qPrintable(QGuiApplication::platformName()),
                appWindow ? "the app's main window resized" : topLevel ? "the window resized" : "the view resized");

    const Figures live = storm(app, *window, *view, seconds, topLevel, frame, manager);
    if (manager)
        backTo200();
    QWheelEvent up(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 400), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &up);
    const int offset = view->scrollOffset();
    const Figures scrolled = storm(app, *window, *view, seconds, topLevel, frame, manager);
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
    std::printf("\nThe stalls of 16 ms and more (wall clock): the resize, the paints, the backing store's resize,\n"
                "the flush (the window's updates less their paints) and the rest (the machine's load, other turns):\n\n");
    printFigures("at the live screen", live);
    printFigures(scrolledName.constData(), scrolled);
    return 0;
}
