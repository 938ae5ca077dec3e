// Key to echo: a key pressed through the X server (XTest, as a keyboard would) until its echo
// is on the screen as the X server has it (the watched pixels read back from the window),
// median and 99th percentile. Each key is typed, its echo awaited, then erased with
// Backspace, after a pause that does not line up with the frames.
//   key_latency [--keys N] [--floods N]
//       the app's main window in tile mode: one session's shell is typed into while N other
//       sessions run `yes`; the typed row of that session is watched
//   key_latency [--keys N] --external PROGRAM [ARGUMENTS...]
//       another program's window (e.g. velmora-term -e cat): its top rows are watched
// Needs an X server (DISPLAY) with the XTEST extension, such as Xvfb.
#include "bench_font.h"
#include "TileWindowBench.h"

#include <QApplication>
#include <QProcess>
#include <QRect>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

using namespace WindowBench;
using Clock = std::chrono::steady_clock;

// Types into a window and watches a rectangle of it, on a connection (and thread) of its own.
class EchoProbe
{
public:
    EchoProbe(Window window, const QRect &watched) : m_window(window), m_watched(watched)
    {
        m_display = XOpenDisplay(nullptr);
        // The XTEST client library is there at run time with the X libraries; its header is
        // not needed for one call.
        if (void *xtst = dlopen("libXtst.so.6", RTLD_NOW))
            m_fakeKey = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (m_display) {
            m_key = XKeysymToKeycode(m_display, XK_a);
            m_erase = XKeysymToKeycode(m_display, XK_BackSpace);
        }
    }
    ~EchoProbe()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool usable() const { return m_display && m_fakeKey && m_key && m_erase; }
    Display *display() const { return m_display; }

    void focus()
    {
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    // Milliseconds from the key to its echo on the screen; negative when none came in time.
    double once(int timeoutMs)
    {
        const QByteArray before = grab();
        const Clock::time_point sent = Clock::now();
        press(m_key);
        double ms = -1;
        while (true) {
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            if (grab() != before) {
                ms = elapsed;
                break;
            }
            if (elapsed > timeoutMs)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        press(m_erase);
        const Clock::time_point erased = Clock::now();
        while (grab() != before && Clock::now() - erased < std::chrono::milliseconds(timeoutMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ms;
    }

private:
    using FakeKey = int (*)(Display *, unsigned int, int, unsigned long);

    void press(KeyCode key)
    {
        m_fakeKey(m_display, key, True, CurrentTime);
        m_fakeKey(m_display, key, False, CurrentTime);
        XFlush(m_display);
    }
    QByteArray grab()
    {
        XImage *image = XGetImage(m_display, m_window, m_watched.x(), m_watched.y(), unsigned(m_watched.width()),
                                  unsigned(m_watched.height()), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QByteArray pixels(image->data, qsizetype(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return pixels;
    }

    Display *m_display = nullptr;
    Window m_window;
    QRect m_watched;
    FakeKey m_fakeKey = nullptr;
    KeyCode m_key = 0;
    KeyCode m_erase = 0;
};

// `keys` measurements with pauses of 30 to 90 ms between them.
std::vector<double> measure(EchoProbe &probe, int keys)
{
    std::vector<double> samples;
    unsigned seed = 12345;
    for (int i = 0; i < keys; ++i) {
        const double ms = probe.once(3000);
        if (ms >= 0)
            samples.push_back(ms);
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + (seed >> 16) % 61));
    }
    return samples;
}

int report(const char *what, std::vector<double> samples, int keys)
{
    if (samples.empty()) {
        std::printf("%s: no echo seen\n", what);
        return 1;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    std::printf("%s: %zu of %d keys echoed; key to echo on screen: median %.2f ms, p90 %.2f ms, p99 %.2f ms, "
                "worst %.2f ms\n",
                what, samples.size(), keys, at(0.5), at(0.9), at(0.99), samples.back());
    return 0;
}

int external(const QStringList &command, int keys)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(command.first(), command.mid(1));
    if (!program.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(command.first()));
        return 1;
    }
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                              QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                              QString::number(program.processId())});
    search.waitForFinished(30000);
    const QList<QByteArray> found = search.readAllStandardOutput().trimmed().split('\n');
    const Window window = found.last().toULong();
    if (!window) {
        std::fprintf(stderr, "no window of %s\n", qPrintable(command.first()));
        return 1;
    }
    // The program draws its first prompt or cursor meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int result = 1;
    {
        Display *display = XOpenDisplay(nullptr);
        XWindowAttributes attributes {};
        XGetWindowAttributes(display, window, &attributes);
        XCloseDisplay(display);
        EchoProbe probe(window, QRect(0, 0, attributes.width, std::min(attributes.height, 40)));
        if (!probe.usable()) {
            std::fprintf(stderr, "no XTEST here\n");
        } else {
            probe.focus();
            measure(probe, 5); // warm-up: glyphs drawn for the first time
            result = report(qPrintable(command.join(QLatin1Char(' '))), measure(probe, keys), keys);
        }
    }
    program.kill();
    program.waitForFinished(10000);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList all;
    for (int i = 1; i < argc; ++i)
        all << QString::fromLocal8Bit(argv[i]);
    const int keys = argument(all, QStringLiteral("--keys"), 200);
    const int externalAt = all.indexOf(QStringLiteral("--external"));
    if (!XInitThreads() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "key_latency needs an X server (DISPLAY)\n");
        return 2;
    }
    if (externalAt >= 0) {
        if (externalAt + 1 >= all.size())
            return 2;
        QCoreApplication application(argc, argv);
        return external(all.mid(externalAt + 1), keys);
    }

    const int floods = std::clamp(argument(all, QStringLiteral("--floods"), 0), 0, 8);
    QTemporaryDir dir;
    useScratchHome(dir);
    useBenchmarkFont();
    QApplication application(argc, argv);
    const int sessions = floods + 1;
    TileWindow tiles(dir, sessions);
    if (!tiles.settle()) {
        std::fprintf(stderr, "the shells did not settle\n");
        return 1;
    }
    const auto controllers = tiles.controllers();
    LocalProcessTerminalView *typed = controllers.first()->terminalView();
    // A steady cursor: only the echo changes the watched row.
    typed->send(QStringLiteral("printf '\\033[2 q'; clear\r"));
    for (int i = 1; i < sessions; ++i)
        controllers[i]->terminalView()->send(QStringLiteral("yes\r"));
    typed->window()->activateWindow();
    typed->setFocus();
    runFor(1500);

    // The typed row: the cursor's, across the whole pane.
    const QSize one = typed->sizeForGrid(1, 1);
    const int cellHeight = typed->sizeForGrid(1, 2).height() - one.height();
    const int paddingY = (one.height() - cellHeight) / 2;
    int cursorRow = 0;
    {
        const TerminalScreenLock screen = typed->lockedScreen();
        cursorRow = screen->cursor().line;
    }
    const QPoint origin = typed->mapTo(typed->window(), QPoint(0, 0));
    const QRect watched(origin.x(), origin.y() + paddingY + cursorRow * cellHeight, typed->width(), cellHeight);
    const Window native = Window(typed->window()->winId());
    std::printf("%d sessions in tile mode, %dx%d cells each, %d flooding with yes; platform %s\n", sessions,
                typed->columns(), typed->rows(), floods, qPrintable(QGuiApplication::platformName()));

    std::vector<double> samples;
    std::atomic<bool> done{false};
    bool usable = true;
    std::thread prober([&] {
        EchoProbe probe(native, watched);
        usable = probe.usable();
        if (usable) {
            probe.focus();
            measure(probe, 5);
            samples = measure(probe, keys);
        }
        done = true;
    });
    runUntil([&] { return done.load(); }, 600000);
    prober.join();
    for (int i = 1; i < sessions; ++i)
        controllers[i]->terminalView()->send(QStringLiteral("\x03"));
    if (!usable) {
        std::fprintf(stderr, "no XTEST here\n");
        return 1;
    }
    const QByteArray what = floods ? QByteArray("one session typed into, ") + QByteArray::number(floods)
                                         + " flooding"
                                   : QByteArray("one session typed into, the others idle");
    return report(what.constData(), samples, keys);
}
