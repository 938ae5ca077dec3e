// What the GUI thread waits for while the user works in a flooding pane: every session of the
// tile grid floods (`yes`, and `cat` of a big file over and over), the machine is kept busy by
// busy loops of the benchmark's own, and the benchmark types, pastes, wheels, selects, moves
// the focus and resizes the window, on the GUI thread as the window system's events would.
// Prints per kind of event how long its handling held the GUI thread (median, p99, longest)
// and every wait of the GUI thread for a screen's lock in it (p99, longest), and the event
// loop's longest stall; then every place the GUI thread took a screen's lock with lock()
// (which may wait for a parse thread), with how often and how long it waited there.
// With --rare, the user does what is done now and then instead: Ctrl+clicks a link, extends
// a selection with Shift+click, copies, opens the context menu and hovers a link with Ctrl
// held, in a pane whose program keeps a line with a link at its top and floods below it; the
// sessions keep their screens (saved every 2 s), one session draws with synchronized output
// instead of its `cat`, and at the end the app quits (every screen archived) with the floods
// still running.
//   key_latency_waits [--sessions N] [--load N] [--events N] [--rare [--no-synchronized]]
// Offscreen (QT_QPA_PLATFORM=offscreen) or under an X server.
#include "bench_font.h"
#include "TileWindowBench.h"

#include "TerminalScreenMutex.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace WindowBench;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Figures
{
    std::vector<double> deliveryMs; // each event's handling, outermost
    std::vector<double> offCoreMs;  // of which the thread was off its core
    std::vector<double> waitMs;     // each lock() of a screen's lock in it
};

std::thread::id g_gui;
const char *g_kind = nullptr; // the kind of event being handled on the GUI thread
std::map<std::string, Figures> g_figures;
bool g_recording = false;

// Where the GUI thread called lock(): the calls' return addresses, and the waits there.
struct Place
{
    int calls = 0;
    int over1ms = 0;
    double longestMs = 0;
};
std::map<std::pair<std::string, std::vector<void *>>, Place> g_places;

void observeWait(std::chrono::nanoseconds waited)
{
    if (!g_recording || std::this_thread::get_id() != g_gui)
        return;
    const double ms = double(waited.count()) / 1e6;
    const char *kind = g_kind ? g_kind : "frames, ticks and the rest";
    g_figures[kind].waitMs.push_back(ms);
    void *frames[16];
    const int depth = backtrace(frames, 16);
    // The observer, lock() and std::unique_lock's frames go; what called them stays.
    Place &place = g_places[{kind, std::vector<void *>(frames + std::min(depth, 2), frames + depth)}];
    ++place.calls;
    place.over1ms += ms > 1.0;
    place.longestMs = std::max(place.longestMs, ms);
}

// The first few of the project's functions on a stack (the symbols are exported).
std::string describe(const std::vector<void *> &stack)
{
    std::string out;
    int named = 0;
    for (void *address : stack) {
        Dl_info info{};
        if (!dladdr(address, &info) || !info.dli_sname)
            continue;
        int status = 0;
        char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        std::string name = status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
        if (name.rfind("std::", 0) == 0 || name.find("TerminalScreenMutex::") != std::string::npos
            || name.find("TerminalScreenLock::") != std::string::npos)
            continue;
        if (const auto paren = name.find('('); paren != std::string::npos)
            name.resize(paren);
        out += (named ? " < " : "") + name;
        if (++named == 3)
            break;
    }
    return out.empty() ? "?" : out;
}

// Times the handling of one event of a kind, and is the kind its lock waits are counted under.
class KindScope
{
public:
    explicit KindScope(const char *kind) : m_outer(g_kind == nullptr)
    {
        if (!m_outer)
            return;
        g_kind = kind;
        m_start = nowNs();
        m_cpu = threadCpuNs();
    }
    ~KindScope()
    {
        if (!m_outer)
            return;
        if (g_recording) {
            Figures &f = g_figures[g_kind];
            const double wall = double(nowNs() - m_start) / 1e6;
            f.deliveryMs.push_back(wall);
            f.offCoreMs.push_back(std::max(0.0, wall - double(threadCpuNs() - m_cpu) / 1e6));
        }
        g_kind = nullptr;
    }

private:
    bool m_outer;
    qint64 m_start = 0;
    qint64 m_cpu = 0;
};

const char *kindOf(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        return "key";
    case QEvent::Wheel:
        return "wheel";
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return "select";
    case QEvent::Resize:
        return "resize";
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return "focus";
    default:
        return nullptr;
    }
}

class WaitTimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const char *kind = g_kind ? nullptr : kindOf(event);
        if (!kind)
            return QApplication::notify(receiver, event);
        KindScope scope(kind);
        return QApplication::notify(receiver, event);
    }
};

double at(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Busy loops at the benchmark's own priority, as a user's build beside the terminal would be.
std::vector<pid_t> startLoad(int count)
{
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

void stopLoad(const std::vector<pid_t> &children)
{
    for (const pid_t pid : children)
        kill(pid, SIGKILL);
    for (const pid_t pid : children)
        waitpid(pid, nullptr, 0);
}

void sendKey(QWidget *to, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &release);
}

void sendMouse(QWidget *to, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

void sendClick(QWidget *to, const QPoint &at, Qt::KeyboardModifiers modifiers, bool twice = false)
{
    // Event times a second apart, as a user's clicks on a link are (closer ones count as
    // one double click, which opens it once).
    static quint64 time = 0;
    time += 1000;
    const QPointF local(at), global(to->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    press.setTimestamp(time);
    QCoreApplication::sendEvent(to, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, modifiers);
    release.setTimestamp(time + 50);
    QCoreApplication::sendEvent(to, &release);
    if (!twice)
        return;
    QMouseEvent again(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(to, &again);
    QCoreApplication::sendEvent(to, &release);
}

void sendWheel(QWidget *to, int steps)
{
    const QPoint at(to->width() / 2, to->height() / 2);
    QWheelEvent event(QPointF(at), QPointF(to->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(to, &event);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList all;
    for (int i = 1; i < argc; ++i)
        all << QString::fromLocal8Bit(argv[i]);
    const int sessions = std::clamp(argument(all, QStringLiteral("--sessions"), 9), 1, 16);
    const int load = std::clamp(argument(all, QStringLiteral("--load"), 15), 0, 64);
    const int events = std::clamp(argument(all, QStringLiteral("--events"), 60), 1, 10000);
    const bool rare = all.contains(QStringLiteral("--rare"));
    // With --rare, one session draws with synchronized output unless told not to.
    const bool synchronized = rare && !all.contains(QStringLiteral("--no-synchronized"));

    QTemporaryDir dir;
    useScratchHome(dir);
    useBenchmarkFont();
    WaitTimingApplication application(argc, argv);
    g_gui = std::this_thread::get_id();
    TerminalScreenMutex::setWaitObserver(observeWait);

    // A big file of plain and coloured lines for the cats.
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk;
        for (int i = 0; i < 2000; ++i)
            chunk += "line " + QByteArray::number(i) + " \033[3" + QByteArray::number(i % 8)
                     + "mthe quick brown fox\033[0m jumps over the lazy dog 0123456789 abcdefghij\r\n";
        while (file.size() < 16 * 1024 * 1024)
            file.write(chunk);
    }

    UserDefaults screenDefaults(dir.filePath(QStringLiteral("screens.conf")));
    SessionContinuity continuity(screenDefaults, dir.filePath(QStringLiteral("screens")),
                                 dir.filePath(QStringLiteral("resume.conf")));
    if (rare)
        TerminalSessionController::setScreenSaveInterval(2000);
    TileWindow tiles(dir, sessions, rare ? &continuity : nullptr);
    if (!tiles.settle()) {
        std::fprintf(stderr, "the shells did not settle\n");
        return 1;
    }
    const auto controllers = tiles.controllers();
    int cats = 0;
    for (int i = 0; i < sessions; ++i) {
        if (rare && i == 0) {
            controllers[i]->terminalView()->send(
                QStringLiteral("clear; r=$(stty size | cut -d' ' -f1); printf 'alpha beta gamma see "
                               "https://example.com/velmora/page here\\n\\033[5;%sr\\033[%s;1H' $r $r; "
                               "yes flooding\r"));
        } else if (synchronized && i == 1) {
            // A program that draws with synchronized output (mode 2026), as full-screen ones do.
            controllers[i]->terminalView()->send(
                QStringLiteral("while :; do printf '\\033[?2026h'; seq 1 300; printf '\\033[?2026l'; done\r"));
        } else if (i % 2 == 0) {
            controllers[i]->terminalView()->send(QStringLiteral("yes\r"));
        } else {
            ++cats;
            controllers[i]->terminalView()->send(QStringLiteral("while :; do cat ") + big + QStringLiteral("; done\r"));
        }
    }
    // The typed pane floods with `yes`; with --rare below a line with a link that stays.
    LocalProcessTerminalView *typed = controllers.first()->terminalView();
    int opened = 0;
    if (rare)
        typed->setLinkOpener([&opened](const QUrl &) { ++opened; });
    QWidget *window = typed->window();
    window->activateWindow();
    typed->setFocus();
    const std::vector<pid_t> busy = startLoad(load);
    runFor(2000);

    std::printf("platform %s, %d sessions in tile mode flooding (%d yes%s, %d cat of a 16 MB file in a loop), "
                "%d busy loops at nice 0 beside them, %d events of each kind %s into a flooding pane\n",
                qPrintable(QGuiApplication::platformName()), sessions, sessions - cats - (synchronized ? 1 : 0),
                synchronized ? ", 1 seq in synchronized output" : "", cats, load, events,
                rare ? "(link click, Shift+click, copy, context menu, link hover)" : "typed");
    {
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        if (loadavg.open(QIODevice::ReadOnly))
            std::printf("load before: %s", loadavg.readLine().constData());
    }

    // The event loop's stalls: a 1 ms timer that comes late.
    double longestStall = 0;
    qint64 lastTick = 0;
    QTimer stallMeter;
    stallMeter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stallMeter, &QTimer::timeout, [&] {
        const qint64 now = nowNs();
        if (lastTick)
            longestStall = std::max(longestStall, double(now - lastTick) / 1e6 - 1.0);
        lastTick = now;
    });

    // One step each turn, the kinds in turn, at 15 to 45 ms apart.
    const QSize size = window->size();
    int step = 0;
    unsigned seed = 4242;
    const int kinds = rare ? 5 : 7;
    // The cells of the line that stays (--rare): the link, and words before it.
    const QSize one = typed->sizeForGrid(1, 1), two = typed->sizeForGrid(2, 2);
    const int cw = two.width() - one.width(), ch = two.height() - one.height();
    auto cell = [&](int column) { return QPoint((one.width() - cw) / 2 + column * cw + cw / 2, (one.height() - ch) / 2 + ch / 2); };
    QTimer driver;
    driver.setSingleShot(true);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const int round = step / kinds;
        const QPoint a(typed->width() / 4, typed->height() / 3);
        const QPoint b(typed->width() / 2, typed->height() / 2);
        if (rare) {
            switch (step % kinds) {
            case 0: {
                KindScope scope("link click (Ctrl)");
                sendClick(typed, cell(30), Qt::ControlModifier);
                break;
            }
            case 1: {
                KindScope scope("select word, Shift+click");
                sendClick(typed, cell(1), Qt::NoModifier, true);
                sendClick(typed, cell(12), Qt::ShiftModifier);
                break;
            }
            case 2: {
                KindScope scope("copy (Ctrl+Shift+C)");
                QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("C"));
                QCoreApplication::sendEvent(typed, &press);
                break;
            }
            case 3: {
                KindScope scope("context menu");
                QTimer::singleShot(0, typed, [] {
                    if (QWidget *menu = QApplication::activePopupWidget())
                        menu->close();
                });
                const QPoint at = cell(round % 2 ? 24 : 7);
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at, typed->mapToGlobal(at));
                QCoreApplication::sendEvent(typed, &menu);
                break;
            }
            case 4: {
                KindScope scope("link hover (Ctrl)");
                for (const QPoint &at : {cell(26), cell(40), cell(3)}) {
                    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(typed->mapToGlobal(at)), Qt::NoButton,
                                     Qt::NoButton, Qt::ControlModifier);
                    QCoreApplication::sendEvent(typed, &move);
                }
                break;
            }
            }
            ++step;
            seed = seed * 1103515245u + 12345u;
            if (step < events * kinds)
                driver.start(15 + int((seed >> 16) % 31));
            return;
        }
        switch (step % kinds) {
        case 0: sendKey(typed, Qt::Key_A, QStringLiteral("a")); break;
        case 1: sendKey(typed, round % 2 ? Qt::Key_Right : Qt::Key_Left, QString()); break;
        case 2: {
            KindScope scope("paste");
            typed->pasteText(QStringLiteral("pasted words"));
            break;
        }
        case 3: sendWheel(typed, round % 2 ? -1 : 1); break;
        case 4:
            sendMouse(typed, QEvent::MouseButtonPress, a, Qt::LeftButton);
            sendMouse(typed, QEvent::MouseMove, b, Qt::LeftButton);
            sendMouse(typed, QEvent::MouseButtonRelease, b, Qt::NoButton);
            break;
        case 5: {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(typed, &out);
            QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(typed, &in);
            break;
        }
        case 6:
            window->resize(round % 2 ? size : size - QSize(37, 23));
            break;
        }
        ++step;
        seed = seed * 1103515245u + 12345u;
        if (step < events * kinds)
            driver.start(15 + int((seed >> 16) % 31));
    });
    g_recording = true;
    stallMeter.start(1);
    driver.start(0);
    runUntil([&] { return step >= events * kinds; }, 600000);
    runFor(300); // the last resize's frames
    double quitMs = 0;
    if (rare) {
        // Quit with the floods running: every screen is archived as it is.
        KindScope scope("quit (nine screens archived)");
        const qint64 start = nowNs();
        tiles.registry.terminateAll();
        quitMs = double(nowNs() - start) / 1e6;
    }
    g_recording = false;
    stallMeter.stop();
    stopLoad(busy);
    for (int i = 0; i < sessions; ++i)
        controllers[i]->terminalView()->send(QStringLiteral("\x03"));

    {
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        if (loadavg.open(QIODevice::ReadOnly))
            std::printf("load after: %s", loadavg.readLine().constData());
    }
    std::printf("%-28s %7s %28s %34s\n", "kind", "events", "handling: median/p99/max ms", "lock waits: n (>1ms) p99/max ms");
    for (const auto &[kind, f] : g_figures) {
        const auto longer = std::count_if(f.waitMs.begin(), f.waitMs.end(), [](double ms) { return ms > 1.0; });
        const double longest = f.waitMs.empty() ? 0.0 : *std::max_element(f.waitMs.begin(), f.waitMs.end());
        char handling[64] = "-";
        if (!f.deliveryMs.empty())
            std::snprintf(handling, sizeof handling, "%.2f / %.2f / %.2f", at(f.deliveryMs, 0.5),
                          at(f.deliveryMs, 0.99), *std::max_element(f.deliveryMs.begin(), f.deliveryMs.end()));
        std::printf("%-28s %7zu %28s %14zu (%3lld) %7.2f / %7.2f\n", kind.c_str(), f.deliveryMs.size(), handling,
                    f.waitMs.size(), static_cast<long long>(longer), at(f.waitMs, 0.99), longest);
    }
    std::printf("event loop's longest stall: %.1f ms\n", longestStall);
    if (rare)
        std::printf("links opened: %d of %d Ctrl+clicks; quit took %.1f ms\n", opened, events, quitMs);
    // Every place the GUI thread called lock(), longest wait first.
    std::map<std::string, Place> byName;
    for (const auto &[where, place] : g_places) {
        Place &named = byName[where.first + " | " + describe(where.second)];
        named.calls += place.calls;
        named.over1ms += place.over1ms;
        named.longestMs = std::max(named.longestMs, place.longestMs);
    }
    std::vector<std::pair<std::string, Place>> places(byName.begin(), byName.end());
    std::sort(places.begin(), places.end(), [](const auto &a, const auto &b) { return a.second.longestMs > b.second.longestMs; });
    std::printf("GUI thread's lock() calls by place (kind | caller < its callers): calls, over 1 ms, longest ms\n");
    if (places.empty())
        std::printf("  none\n");
    for (const auto &[name, place] : places)
        std::printf("  %s: %d, %d, %.2f\n", name.c_str(), place.calls, place.over1ms, place.longestMs);
    return 0;
}
