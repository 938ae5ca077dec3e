// The memory one idle running session takes: the application's resident set before the
// session, after its shell has started, and after 10,000 lines of scroll-back have been
// filled, plus the shell's own resident set. Figures are printed, nothing is asserted.
// Run: QT_QPA_PLATFORM=offscreen ./bench_runtime_session_memory [columns]
#include "bench_font.h"
#include "TerminalSessionController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <malloc.h>

namespace {

// VmRSS of a process in KiB, or -1.
long residentKiB(const QString &pid = QStringLiteral("self"))
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    malloc_trim(0);
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    useBenchmarkFont();
    QApplication app(argc, argv);
    const int columns = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir home;

    // A warm-up session, so one-time costs (fonts, glyph caches) are not counted.
    {
        TerminalSessionController warm(Session::create(QStringLiteral("w"), SessionColor::Blue, home.path(), QString()));
        warm.terminalView()->show();
        settle(300);
    }
    settle(300);
    const long before = residentKiB();

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    TerminalSessionController controller(Session::create(
        QStringLiteral("m"), SessionColor::Blue, home.path(), QString()));
    controller.setApplicationEnvironment(env);
    VelmoraTerminalView *view = controller.terminalView();
    view->resize(view->sizeForGrid(columns, 30));
    view->show();
    controller.start();
    const QString shellPid = QString::number(view->processId());
    settle(1000);
    const long started = residentKiB();

    // 10,000 full-width lines beyond the screen, then a marker.
    const QString line(columns, QLatin1Char('x'));
    view->send(QStringLiteral("yes ") + line + QStringLiteral(" | head -n ") + QString::number(10000 + 30)
               + QStringLiteral("; echo FILLED-MARK\r"));
    const bool filled = waitFor([&] {
        return view->scrollbackLines() >= 10000 && controller.screenTail(30).contains(QStringLiteral("FILLED-MARK\n"));
    }, 120000);
    settle(3000); // enough status ticks for an idle session to read as idle
    const long full = residentKiB();
    const long shell = residentKiB(shellPid);

    std::printf("session memory, %d x 30 cells, /bin/sh\n", columns);
    std::printf("  app before the session        %8ld KiB\n", before);
    std::printf("  + idle session, just started  %8ld KiB\n", started - before);
    std::printf("  + 10,000 lines of scroll-back %8ld KiB (scroll-back %d lines%s)\n", full - before,
                view->scrollbackLines(), filled ? "" : ", NOT FILLED");
    std::printf("  scroll-back alone             %8ld KiB\n", full - started);
    std::printf("  the shell's own resident set  %8ld KiB\n", shell);
    std::printf("  status after idling           %s\n",
                qPrintable(SessionStatuses::displayName(controller.status())));
    controller.terminate();
    return filled ? 0 : 1;
}
