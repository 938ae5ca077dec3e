// A stored list far beyond what the window is made for: 100,000 sessions, the first with a
// 50 MB title. How long the list takes to load and the window to show, the memory, and
// whether the window then stays responsive: the app's CPU while idle, the longest stall of
// the event loop while idle, while the sidebar scrolls from top to bottom, and while the
// selection moves.
//   window_huge_list [--sessions N] [--title-mb N] [--idle-seconds N]
#include "AppearanceSetting.h"
#include "ContentView.h"
#include "SessionJson.h"
#include "SessionStore.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"
#include "WindowBench.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

using namespace WindowBench;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("SHELL", "/bin/sh");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const int count = argument(args, QStringLiteral("--sessions"), 100000);
    const int titleMb = argument(args, QStringLiteral("--title-mb"), 50);
    const int idleSeconds = argument(args, QStringLiteral("--idle-seconds"), 3);

    const QString file = dir.filePath(QStringLiteral("Velmora.conf"));
    {
        QList<Session> sessions;
        sessions.reserve(count);
        for (int i = 0; i < count; ++i)
            sessions.append(Session::create(QStringLiteral("session ") + QString::number(i + 1),
                                            SessionColors::allCases().at(i % 7), dir.path(), QString()));
        if (!sessions.isEmpty())
            sessions.first().title = QString(titleMb * 1000 * 1000, QLatin1Char('t'));
        UserDefaults seed(file);
        seed.setData(QLatin1String(SessionStore::storageKey), *SessionJson::encode(sessions));
    }
    std::printf("%d sessions, the first titled with %d MB; settings file %.1f MB; resident %.0f MiB\n", count, titleMb,
                QFileInfo(file).size() / 1e6, residentKiB() / 1024.0);

    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuSeconds();
    UserDefaults defaults(file);
    SessionStore store(defaults);
    TerminalSessionRegistry registry;
    AppearanceSetting appearance(defaults);
    const double loaded = clock.nsecsElapsed() / 1e6;
    ContentView window(store, registry, appearance);
    window.resize(1200, 800);
    window.show();
    window.repairSelection();
    bool exposed = false;
    runUntil([&] { return exposed = window.windowHandle() && window.windowHandle()->isExposed(); }, 120000);
    runFor(50);
    const double shown = clock.nsecsElapsed() / 1e6;
    std::printf("load %.0f ms; window shown %.0f ms after the start (CPU %.1f s); resident %.0f MiB\n", loaded, shown,
                cpuSeconds() - cpuStart, residentKiB() / 1024.0);

    runFor(1000);
    StallProbe idle;
    const double cpuIdle = cpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    idle.start();
    runFor(idleSeconds * 1000);
    idle.stop();
    std::printf("idle %d s: CPU %.1f %% of one core, longest stall %.1f ms\n", idleSeconds,
                (cpuSeconds() - cpuIdle) / (idleClock.nsecsElapsed() / 1e9) * 100, idle.worst / 1e6);

    // The sidebar's list is the one item view of the window's left side.
    QAbstractItemView *list = nullptr;
    for (QAbstractItemView *view : window.findChildren<QAbstractItemView *>())
        if (view->model() && view->model()->rowCount() == count)
            list = view;
    if (list) {
        StallProbe scrolling;
        QElapsedTimer scrollClock;
        scrollClock.start();
        scrolling.start();
        QScrollBar *bar = list->verticalScrollBar();
        for (int step = 0; step <= 50; ++step) {
            bar->setValue(bar->maximum() * step / 50);
            runFor(20);
        }
        scrolling.stop();
        std::printf("sidebar scrolled top to bottom in 51 steps: %.0f ms, longest stall %.1f ms; resident %.0f MiB\n",
                    scrollClock.nsecsElapsed() / 1e6, scrolling.worst / 1e6, residentKiB() / 1024.0);

        StallProbe selecting;
        selecting.start();
        for (int row : {count - 1, count / 2, 1, 0}) {
            list->setCurrentIndex(list->model()->index(row, 0));
            runFor(300);
        }
        selecting.stop();
        std::printf("selection moved four times: longest stall %.1f ms\n", selecting.worst / 1e6);
    }
    return 0;
}
