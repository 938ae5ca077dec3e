// While a child floods the terminal view with output, how long does the main event loop go
// without a turn? A zero-interval timer stamps every turn; the longest gap and the 99th
// percentile are printed, with the bytes per second the view took in meanwhile.
//   view_responsiveness [-n VIEWS] seconds program [arguments...]
#include "bench_font.h"
#include "LocalProcessTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

struct Delegate : LocalProcessTerminalViewDelegate
{
    bool ended = false;
    void sizeChanged(LocalProcessTerminalView *, int, int) override {}
    void setTerminalTitle(LocalProcessTerminalView *, const QString &) override {}
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &) override {}
    void processTerminated(LocalProcessTerminalView *, std::optional<int>) override
    {
        ended = true;
        QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    useBenchmarkFont();
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int viewCount = 1;
    if (args.size() > 1 && args.first() == QLatin1String("-n")) {
        args.removeFirst();
        viewCount = qMax(1, args.takeFirst().toInt());
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: view_responsiveness seconds program [arguments...]\n");
        return 2;
    }
    const int seconds = args.takeFirst().toInt();
    const QString program = args.takeFirst();

    // Several views flood side by side in one window, as sessions in the tile grid do.
    QWidget window;
    std::vector<std::unique_ptr<LocalProcessTerminalView>> views;
    Delegate delegate;
    const int perRow = viewCount == 1 ? 1 : 3;
    for (int i = 0; i < viewCount; ++i) {
        views.push_back(std::make_unique<LocalProcessTerminalView>(&window));
        LocalProcessTerminalView *v = views.back().get();
        v->setProcessDelegate(&delegate);
        const QSize size = viewCount == 1 ? v->sizeForGrid(120, 40) : v->sizeForGrid(41, 10);
        v->setGeometry((i % perRow) * size.width(), (i / perRow) * size.height(), size.width(), size.height());
    }
    LocalProcessTerminalView &view = *views.front();
    window.resize(views.back()->geometry().bottomRight().x() + 1, views.back()->geometry().bottomRight().y() + 1);
    window.show();

    std::vector<qint64> gaps;
    qint64 longestAt = 0, longest = 0;
    gaps.reserve(1 << 20);
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 frames = 0;
    QObject::connect(&view, &LocalProcessTerminalView::screenUpdated, [&] { ++frames; });
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            gaps.push_back(now - last);
            if (now - last > longest) {
                longest = now - last;
                longestAt = now;
            }
        }
        last = now;
    });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    QTimer::singleShot(300, &view, [&] {
        clock.start();
        turn.start();
        for (auto &v : views)
            v->startProcess(program, args, LocalProcessTerminalView::defaultEnvironment()
                                               << QStringLiteral("PATH=/usr/bin:/bin"));
    });
    app.exec();
    for (auto &v : views)
        v->setProcessDelegate(nullptr);
    if (gaps.empty())
        return 1;
    const std::vector<qint64> order = gaps;
    std::sort(gaps.begin(), gaps.end());
    const double ms = 1e-6;
    // The longest gap after the first second leaves out one-time costs (fonts and glyphs
    // looked up for the first time); both are shown.
    qint64 steady = 0;
    {
        qint64 t = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            t += order[i];
            if (t > 1'000'000'000)
                steady = std::max(steady, order[i]);
        }
    }
    std::printf("turns %zu  longest gap %.2f ms (at %.2f s)  after 1 s %.2f ms  p99 %.2f ms  frames %lld  run %.2f s\n",
                gaps.size(), gaps.back() * ms, longestAt * 1e-9, steady * ms, gaps[gaps.size() * 99 / 100] * ms, frames,
                clock.nsecsElapsed() * 1e-9);
    return 0;
}
