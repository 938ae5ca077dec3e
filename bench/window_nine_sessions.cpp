// Nine sessions in the tile grid of one main window (one event loop, a reader thread each):
//  - the CPU share of the app over a stretch with nine idle shells, and its resident memory;
//  - the aggregate throughput while all nine `cat` the same file at once, and the longest
//    stall of the event loop meanwhile (a 2 ms timer that should never wait much longer);
//  - nine `yes` at once: the longest stall and how often each badge still ticks;
//  - the resident memory right after the floods and once the sessions have been quiet a while;
//  - beside that, nine bare pty readers reading the same file at once, the physical limit;
//  - with --save-every-ms N, the screens are kept and the floods run twice as often, every
//    other run saving each changing screen every N ms (30 s in the app), to compare stalls.
//  - with --timing, where the time of the event loop went during the floods: the longest
//    deliveries and the window's repaints (how long, how many terminals each);
//  - for the cats and the bare readers, the CPU per MB of every part (our threads, the cats,
//    the X server, the kernel's workers), to know what the machine allows.
//   window_nine_sessions [--size-mb N] [--runs N] [--idle-seconds N] [--yes-seconds N] [--sessions N]
//                        [--save-every-ms N] [--timing]
#include "bench_font.h"
#include "EventTimingApplication.h"
#include "SessionContinuity.h"
#include "TileWindowBench.h"
#include "window_nine_sessions_cpu.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

using namespace WindowBench;

// Lines of 79 printable characters: every terminal scrolls the same plain text.
QByteArray textOfSize(qint64 bytes)
{
    QByteArray printable;
    for (char c = 33; c < 127; ++c)
        printable += c;
    printable += printable;
    QByteArray text;
    text.reserve(bytes + 80);
    for (int k = 0; text.size() < bytes; ++k)
        text += printable.mid((k * 7) % 94, 79) + '\n';
    return text;
}

// Whether the screen shows `marker`, read without waiting for the reader thread: a check
// that blocked on a busy screen would be a stall of the benchmark's own making (the app's
// status tick does not wait either). A busy screen counts as not yet.
bool screenShows(TerminalSessionController *controller, const QString &marker)
{
    const auto screen = controller->terminalView()->tryLockedScreen();
    if (!screen)
        return false;
    for (int row = 0; row < (*screen)->rows(); ++row) {
        QString text;
        for (int column = 0; column < (*screen)->columns(); ++column)
            text += (*screen)->characterAt(column, row).value_or(QStringLiteral(" "));
        if (text.contains(marker))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    useScratchHome(dir);
    useBenchmarkFont();
    EventTimingApplication application(argc, argv);
    const QStringList args = application.arguments();
    const bool timing = args.contains(QStringLiteral("--timing"));
    const int sizeMb = argument(args, QStringLiteral("--size-mb"), 16);
    const int runs = argument(args, QStringLiteral("--runs"), 3);
    const int idleSeconds = argument(args, QStringLiteral("--idle-seconds"), 10);
    const int yesSeconds = argument(args, QStringLiteral("--yes-seconds"), 10);
    // Nine unless asked otherwise, to compare with one session alone.
    const int sessions = std::clamp(argument(args, QStringLiteral("--sessions"), 9), 1, 9);
    const int saveEveryMs = std::max(0, argument(args, QStringLiteral("--save-every-ms"), 0));

    UserDefaults screenDefaults(dir.filePath(QStringLiteral("screens.conf")));
    SessionContinuity continuity(screenDefaults, dir.filePath(QStringLiteral("screens")),
                                 dir.filePath(QStringLiteral("resume.conf")));
    if (saveEveryMs > 0) {
        // Off until a flood run that saves turns it on.
        continuity.setKeepsScreens(false);
        TerminalSessionController::setScreenSaveInterval(saveEveryMs);
    }
    TileWindow tiles(dir, sessions, saveEveryMs > 0 ? &continuity : nullptr);
    if (!tiles.settle()) {
        std::fprintf(stderr, "the shells did not settle\n");
        return 1;
    }
    const auto controllers = tiles.controllers();
    std::printf("%d sessions in tile mode, %dx%d cells each, platform %s\n", sessions,
                controllers.first()->terminalView()->columns(), controllers.first()->terminalView()->rows(),
                qPrintable(QGuiApplication::platformName()));

    // Idle: status ticks and nothing else.
    runFor(1000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    runFor(idleSeconds * 1000);
    const double idleShare = (cpuSeconds() - cpuBefore) / (idleClock.nsecsElapsed() / 1e9) * 100;
    std::printf("idle: CPU %.2f %% of one core over %d s; resident memory %.1f MiB\n", idleShare,
                idleSeconds, residentKiB() / 1024.0);

    // Nine `yes` at once for a while: the loop's longest wait, and how often every session's
    // status was read (twice a second when the ticks keep up).
    if (yesSeconds > 0) {
        QList<int> ticks(controllers.size(), 0);
        QList<QMetaObject::Connection> counting;
        for (int i = 0; i < controllers.size(); ++i)
            if (QTimer *timer = controllers[i]->statusTimer())
                counting.append(QObject::connect(timer, &QTimer::timeout, [&ticks, i] { ++ticks[i]; }));
        StallProbe probe;
        for (TerminalSessionController *c : controllers)
            c->terminalView()->send(QStringLiteral("yes\r"));
        runFor(1000);
        std::fill(ticks.begin(), ticks.end(), 0);
        const double cpuAtStart = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        probe.start();
        if (timing)
            application.startTiming();
        runFor(yesSeconds * 1000);
        probe.stop();
        application.stopTiming();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double cpu = (cpuSeconds() - cpuAtStart) / seconds * 100;
        const int fewest = *std::min_element(ticks.begin(), ticks.end());
        for (const auto &connection : counting)
            QObject::disconnect(connection);
        for (TerminalSessionController *c : controllers)
            c->terminalView()->send(QStringLiteral("\x03"));
        std::printf("yes: %d running %.0f s: longest stall %.1f ms, app CPU %.0f %% of one core, "
                    "fewest status ticks of a session %.1f per second (2 due)\n",
                    sessions, seconds, probe.worst / 1e6, cpu, fewest / seconds);
        if (timing)
            application.report("yes");
        tiles.settle();
    }

    // Flood: all nine cat the same file at once.
    const QString file = dir.filePath(QStringLiteral("flood.txt"));
    const QByteArray text = textOfSize(qint64(sizeMb) * 1000 * 1000);
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(text);
    }
    std::printf("file: %.1f MB of 80-column lines\n", text.size() / 1e6);
    QList<double> rates;
    QList<double> stalls;
    QList<double> savingStalls;
    long busyResident = 0;
    for (int run = 0; run < runs * (saveEveryMs > 0 ? 2 : 1); ++run) {
        const bool saving = saveEveryMs > 0 && run % 2 == 1;
        if (saveEveryMs > 0)
            continuity.setKeepsScreens(saving);
        for (TerminalSessionController *c : controllers)
            c->terminalView()->send(QStringLiteral("clear\r"));
        runFor(500);
        // The marker only appears once the output is through: the typed line reads END$((40+2)).
        const QString command = QStringLiteral("cat ") + file + QStringLiteral("; echo END$((40+2))\r");
        StallProbe probe;
        QElapsedTimer clock;
        const CpuParts partsAtStart = sampleCpuParts();
        const double cpuAtStart = cpuSeconds();
        clock.start();
        probe.start();
        if (timing)
            application.startTiming();
        for (TerminalSessionController *c : controllers)
            c->terminalView()->send(command);
        const bool finished = runUntil([&] {
            return std::all_of(controllers.begin(), controllers.end(), [](TerminalSessionController *c) {
                return screenShows(c, QStringLiteral("END42"));
            });
        }, 600000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        probe.stop();
        application.stopTiming();
        const CpuParts parts = sampleCpuParts() - partsAtStart;
        if (timing)
            application.report(qPrintable(QStringLiteral("cat run %1").arg(run + 1)));
        busyResident = std::max(busyResident, residentKiB());
        if (!finished) {
            std::fprintf(stderr, "run %d did not finish\n", run + 1);
            return 1;
        }
        if (saving) {
            continuity.screens().waitForSaves();
            savingStalls.append(probe.worst / 1e6);
            std::printf("run %d, saving every %d ms: the cats in %.2f s, longest stall %.1f ms, "
                        "%lld screens on disk\n", run + 1, saveEveryMs, seconds, savingStalls.last(),
                        qlonglong(QDir(continuity.screens().directory()).entryList(QDir::Files).size()));
            continue;
        }
        rates.append(sessions * text.size() / seconds / 1e6);
        stalls.append(probe.worst / 1e6);
        std::printf("run %d: the cats in %.2f s, %.1f MB/s together, longest stall %.1f ms, app CPU %.0f %% of one core\n",
                    run + 1, seconds, rates.last(), stalls.last(), (cpuSeconds() - cpuAtStart) / seconds * 100);
        printCpuParts(qPrintable(QStringLiteral("run %1").arg(run + 1)), parts, sessions * text.size() / 1e6, seconds);
    }
    if (!savingStalls.isEmpty()) {
        std::sort(savingStalls.begin(), savingStalls.end());
        std::printf("saving every %d ms during the floods: longest stall median %.1f ms, worst %.1f ms\n",
                    saveEveryMs, savingStalls[savingStalls.size() / 2], savingStalls.last());
    }
    // The readers give back what they read ahead once their terminals have been quiet a second.
    runFor(3000);
    const long quietResident = residentKiB();
    std::sort(rates.begin(), rates.end());
    std::sort(stalls.begin(), stalls.end());
    const double velmora = rates[rates.size() / 2];
    std::printf("velmora: median %.1f MB/s together over %d runs; longest stall median %.1f ms, worst %.1f ms; "
                "resident memory after the flood %.1f MiB, 3 s later %.1f MiB\n",
                velmora, runs, stalls[stalls.size() / 2], stalls.last(), busyResident / 1024.0, quietResident / 1024.0);

#ifdef PTY_READER
    QList<double> bare;
    for (int run = 0; run < runs; ++run) {
        QList<QProcess *> readers;
        QElapsedTimer clock;
        const CpuParts partsAtStart = sampleCpuParts();
        clock.start();
        for (int i = 0; i < sessions; ++i) {
            auto *p = new QProcess;
            p->start(QStringLiteral(PTY_READER), {QStringLiteral("cat"), file});
            readers.append(p);
        }
        for (QProcess *p : readers)
            p->waitForFinished(600000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        CpuParts parts = sampleCpuParts() - partsAtStart;
        // Each reader says what it and its cat took.
        for (QProcess *p : readers) {
            for (const QByteArray &line : p->readAllStandardOutput().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 10 && f[0] == "cpu") {
                    parts["bare readers"].run += f[2].toDouble();
                    parts["bare readers"].wait += f[5].toDouble();
                    parts["children (cat)"].run += f[8].toDouble();
                }
            }
        }
        qDeleteAll(readers);
        bare.append(sessions * text.size() / seconds / 1e6);
        std::printf("bare run %d: %.1f MB/s together\n", run + 1, bare.last());
        printCpuParts(qPrintable(QStringLiteral("bare run %1").arg(run + 1)), parts, sessions * text.size() / 1e6, seconds);
    }
    std::sort(bare.begin(), bare.end());
    const double limit = bare[bare.size() / 2];
    std::printf("as many bare pty readers at once: median %.1f MB/s together; velmora reaches %.0f %% of that\n",
                limit, velmora / limit * 100);
#endif
    return 0;
}
