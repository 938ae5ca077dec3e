// Showing saved screens again at a session's start: one session, then nine at once as at an
// app start, each with 10,000 lines of dense, styled 200-column scroll-back. The lines are fed
// a slice per turn of the event loop; printed are the longest slice, the longest wait of the
// event loop meanwhile (seen by a 1 ms timer, painting included), and the time until the last
// shell is running.
//   bench_runtime_screen_restore [--runs N]
#include "bench_font.h"
#include "screen_archive_sample.h"
#include "ScreenArchiveCapture.h"
#include "SessionContinuity.h"
#include "TerminalSessionController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Figures
{
    double launchedMs = 0;  // start() until the last shell runs
    double longestWaitMs = 0;
    double longestSliceMs = 0;
    int slices = 0;
};

Figures restore(SessionContinuity &continuity, const std::vector<Session> &sessions, const QString &home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    std::vector<std::unique_ptr<TerminalSessionController>> controllers;
    for (const Session &session : sessions) {
        auto controller = std::make_unique<TerminalSessionController>(session);
        controller->setContinuity(&continuity);
        controller->setApplicationEnvironment(env);
        VelmoraTerminalView *view = controller->terminalView();
        view->resize(view->sizeForGrid(ScreenArchiveSample::columns, ScreenArchiveSample::rows));
        view->show();
        controllers.push_back(std::move(controller));
    }
    QCoreApplication::processEvents();

    const int slicesBefore = continuity.restores().slices();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    probe.start();
    for (const auto &controller : controllers) {
        controller->setHasStarted(true);
        controller->start();
    }
    // The calls to start() are not a wait of the loop: they are what is measured below.
    last = clock.nsecsElapsed();
    const auto allRunning = [&] {
        return std::all_of(controllers.begin(), controllers.end(),
                           [](const auto &c) { return c->isAlive(); });
    };
    QDeadlineTimer deadline(120000);
    while (!allRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Figures figures;
    figures.launchedMs = clock.nsecsElapsed() / 1e6;
    probe.stop();
    figures.longestWaitMs = worst / 1e6;
    figures.longestSliceMs = continuity.restores().longestSliceNs() / 1e6;
    figures.slices = continuity.restores().slices() - slicesBefore;
    return figures;
}

int argument(const QStringList &args, const QString &name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    useBenchmarkFont();
    QApplication application(argc, argv);
    const int runs = std::max(1, argument(application.arguments(), QStringLiteral("--runs"), 3));
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Velmora.conf")));
    SessionContinuity continuity(defaults, dir.filePath(QStringLiteral("screens")),
                                 dir.filePath(QStringLiteral("resume.conf")));

    const auto screen = ScreenArchiveSample::filledScreen();
    ScreenArchiveCapture capture(*screen);
    capture.step(*screen, 0);
    const ScreenArchive::Snapshot shot = capture.finish(*screen, QDateTime::currentDateTime());
    std::vector<Session> sessions;
    for (int i = 0; i < 9; ++i) {
        sessions.push_back(Session::create(QStringLiteral("s%1").arg(i + 1), SessionColor::Blue,
                                           dir.path(), QString()));
        continuity.screens().saveNow(sessions.back().id, shot);
    }
    std::printf("each saved screen: %zu lines at %d columns\n", shot.lines.size(), shot.columns);

    for (const int count : {1, 9}) {
        std::vector<Figures> all;
        for (int run = 0; run < runs; ++run) {
            // A fresh queue figure per run: the longest slice is kept over the queue's life.
            SessionContinuity fresh(defaults, dir.filePath(QStringLiteral("screens")),
                                    dir.filePath(QStringLiteral("resume.conf")));
            all.push_back(restore(fresh, {sessions.begin(), sessions.begin() + count}, dir.path()));
            const Figures &f = all.back();
            std::printf("%d session%s, run %d: all shells running after %.0f ms, %d slices, longest "
                        "slice %.1f ms, longest wait of the event loop %.1f ms\n",
                        count, count > 1 ? "s" : "", run + 1, f.launchedMs, f.slices,
                        f.longestSliceMs, f.longestWaitMs);
        }
        const auto median = [&](double Figures::*field) {
            std::vector<double> values;
            for (const Figures &f : all)
                values.push_back(f.*field);
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("%d session%s, median of %d: all shells running after %.0f ms, longest slice "
                    "%.1f ms, longest wait of the event loop %.1f ms\n",
                    count, count > 1 ? "s" : "", runs, median(&Figures::launchedMs),
                    median(&Figures::longestSliceMs), median(&Figures::longestWaitMs));
    }
    return 0;
}
