#pragma once

// A drag as a user makes it: a window manager (openbox) on the benchmark's X server frames the
// window, and the pointer presses on the frame's right border, moves 60 times a second and
// lets go. The window manager resizes the window as the pointer goes; when the window asks
// for it (Qt does under a manager that offers _NET_WM_SYNC_REQUEST), the manager waits for the
// window to have painted one size before it gives the next, so a slow paint means fewer sizes
// shown, not a queue of them. The manager is started before the application connects, so Qt
// sees what it supports when it creates the window.

#include <QByteArray>
#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace StormWindowManager {

inline QByteArray run(const char *command)
{
    QByteArray out;
    if (FILE *pipe = popen(command, "r")) {
        char buffer[512];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, qsizetype(n));
        pclose(pipe);
    }
    return out;
}

// Whether a window manager runs on $DISPLAY: the root names its check window, and that window
// still exists (a manager gone leaves the root's property behind).
inline bool managerRuns()
{
    const QByteArray root = run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    const qsizetype at = root.indexOf("# ");
    if (at < 0)
        return false;
    const QByteArray id = root.mid(at + 2).trimmed();
    const QByteArray command = "xprop -id " + id + " _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    return run(command.constData()).contains("window id");
}

// A window manager of the benchmark's own, on $DISPLAY; gone with this object.
class Manager
{
public:
    // Starts openbox and waits (up to 10 s) until it owns the screen. False if another manager
    // already runs there or it did not come up.
    bool start()
    {
        if (managerRuns()) {
            std::fprintf(stderr, "a window manager already runs on this display\n");
            return false;
        }
        char program[] = "openbox";
        char option[] = "--sm-disable";
        char *argv[] = {program, option, nullptr};
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            pid = 0;
            return false;
        }
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 10000) {
            if (managerRuns())
                return true;
            usleep(50000);
        }
        return false;
    }

    ~Manager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    pid_t pid = 0;
};

// Whether the window asked the manager to pace its resizes to its paints.
inline bool pacedBySync(const QWidget &window)
{
    const QByteArray command = "xprop -id " + QByteArray::number(qulonglong(window.winId())) + " WM_PROTOCOLS 2>/dev/null";
    return run(command.constData()).contains("_NET_WM_SYNC_REQUEST");
}

// The few calls of libxcb the pointer needs, looked up at run time: Qt's xcb platform has
// loaded the library, and the build needs no X headers of its own.
class Pointer
{
public:
    Pointer()
    {
        lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        connect = reinterpret_cast<decltype(connect)>(dlsym(lib, "xcb_connect"));
        hasError = reinterpret_cast<decltype(hasError)>(dlsym(lib, "xcb_connection_has_error"));
        setup = reinterpret_cast<decltype(setup)>(dlsym(lib, "xcb_get_setup"));
        roots = reinterpret_cast<decltype(roots)>(dlsym(lib, "xcb_setup_roots_iterator"));
        warp = reinterpret_cast<decltype(warp)>(dlsym(lib, "xcb_warp_pointer"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(lib, "xcb_flush"));
        disconnect = reinterpret_cast<decltype(disconnect)>(dlsym(lib, "xcb_disconnect"));
        if (!connect || !hasError || !setup || !roots || !warp || !flush || !disconnect)
            return;
        int screen = 0;
        connection = connect(nullptr, &screen);
        if (hasError(connection)) {
            disconnect(connection);
            connection = nullptr;
            return;
        }
        // The first screen's root (a screen's first member); the benchmark's server has one.
        const ScreenIterator it = roots(setup(connection));
        if (screen != 0 || it.rem < 1) {
            disconnect(connection);
            connection = nullptr;
            return;
        }
        root = *static_cast<const quint32 *>(it.data);
    }
    ~Pointer()
    {
        if (connection)
            disconnect(connection);
        if (lib)
            dlclose(lib);
    }
    bool usable() const { return connection != nullptr; }
    // Moves the pointer as a hand does: the server sends motion to whoever holds the pointer.
    void moveTo(int x, int y)
    {
        warp(connection, 0, root, 0, 0, 0, 0, qint16(x), qint16(y));
        flush(connection);
    }

private:
    struct ScreenIterator
    {
        const void *data;
        int rem;
        int index;
    };
    struct Cookie
    {
        unsigned sequence;
    };
    void *lib = nullptr;
    void *connection = nullptr;
    quint32 root = 0;
    void *(*connect)(const char *, int *) = nullptr;
    int (*hasError)(void *) = nullptr;
    const void *(*setup)(void *) = nullptr;
    ScreenIterator (*roots)(const void *) = nullptr;
    Cookie (*warp)(void *, quint32, quint32, qint16, qint16, quint16, quint16, qint16, qint16) = nullptr;
    int (*flush)(void *) = nullptr;
    void (*disconnect)(void *) = nullptr;
};

// One drag of the window's right border through the manager: the pointer goes to the border
// and presses (xdotool), then moves to each of `widths` (the window's width at each step, the
// first being its width now) at `perSecond` moves a second, on a clock of its own in a thread
// of its own (a hand does not wait for the window), and lets go.
class Drag
{
public:
    bool start(const QWidget &window, const std::vector<int> &widths, int perSecond)
    {
        if (!pointer.usable())
            return false;
        // The border's outer column; the window's own right edge lies inside it.
        const QRect frame = window.frameGeometry();
        const QRect inner = window.geometry();
        const int border = frame.right() - inner.right();
        const int y = inner.center().y();
        const int from = frame.right() - border / 2;
        const QByteArray press = "xdotool mousemove " + QByteArray::number(from) + ' ' + QByteArray::number(y)
                                 + " mousedown 1 2>/dev/null";
        run(press.constData());
        moves = int(widths.size());
        clock.start();
        hand = std::thread([this, widths, perSecond, from, y] {
            const auto begin = std::chrono::steady_clock::now();
            for (size_t i = 1; i < widths.size(); ++i) {
                std::this_thread::sleep_until(begin + std::chrono::nanoseconds(qint64(i) * 1000000000 / perSecond));
                pointer.moveTo(from + widths[i] - widths.front(), y);
            }
            std::this_thread::sleep_until(begin + std::chrono::nanoseconds(qint64(widths.size()) * 1000000000 / perSecond));
            run("xdotool mouseup 1 2>/dev/null");
            took = clock.nsecsElapsed();
        });
        return true;
    }
    ~Drag()
    {
        if (hand.joinable())
            hand.join();
    }

    bool finished() const { return took >= 0; }

    // Pointer moves made and the time the pointer took for them.
    int moves = 0;
    std::atomic<qint64> took = -1;

private:
    Pointer pointer;
    QElapsedTimer clock;
    std::thread hand;
};

} // namespace StormWindowManager
