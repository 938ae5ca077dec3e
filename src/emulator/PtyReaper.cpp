/*
 * Tracks child processes by pid in one table and collects each exit with a non-blocking waitpid on
 * that pid. An exit is noticed through a pidfd in the event loop, or by a shared poll timer for
 * children without one; both paths end in reap(), which removes the entry and then calls its
 * callback. Abandoned children lose the callback, get a hang-up, and are killed with their session
 * if the grace period runs out. At process end the same steps run in a blocking loop that needs no
 * event loop.
 */
#include "PtyReaper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns -1 when the call is not available or fails, which makes watch() fall back to polling for
// that child.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#else
    Q_UNUSED(pid)
#endif
    return -1;
}

// Keeps the second of the two exit hooks from repeating the shutdown; watch() clears it, so a
// child started after one shutdown is still ended by the next hook.
bool g_shutDown = false;
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed, so the
// quitting itself is left to the notifier at the other end.
void onTerminationSignal(int sig)
{
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void shutdownAtExit()
{
    if (!g_shutDown) {
        g_shutDown = true;
        PtyReaper::instance().terminateAll();
    }
}

} // namespace

PtyReaper &PtyReaper::instance()
{
    // Leaked on purpose: it must outlive every view, and at exit it only kills and reaps.
    static PtyReaper *reaper = [] {
        auto *r = new PtyReaper;
        // The post routine runs when the application object is destroyed; atexit covers a process
        // that ends through exit() without that.
        qAddPostRoutine(shutdownAtExit);
        std::atexit(shutdownAtExit);
        return r;
    }();
    return *reaper;
}

PtyReaper::PtyReaper(QObject *parent) : QObject(parent) {}

PtyReaper::~PtyReaper() = default;

void PtyReaper::watch(pid_t pid, std::function<void(int)> onExit)
{
    if (pid <= 0)
        return;
    Child child;
    child.onExit = std::move(onExit);
    child.pidfd = openPidfd(pid);
    if (child.pidfd >= 0) {
        // A pidfd stays readable once its process has ended, so a child that exited before this
        // point is still noticed.
        child.notifier = new QSocketNotifier(child.pidfd, QSocketNotifier::Read, this);
        connect(child.notifier, &QSocketNotifier::activated, this, [this, pid] { reap(pid); });
    } else if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(50);
        connect(m_pollTimer, &QTimer::timeout, this, &PtyReaper::pollAll);
    }
    m_children.insert(pid, child);
    if (child.pidfd < 0)
        m_pollTimer->start();
    g_shutDown = false;
}

void PtyReaper::abandon(pid_t pid, int graceMs)
{
    auto it = m_children.find(pid);
    if (it == m_children.end())
        return;
    it->onExit = nullptr;
    // The hang-up of the terminal reaches the session leader; a whole job tree started from
    // it gets the signal from us, as the user can no longer see or reach any of it.
    ::kill(-pid, SIGHUP);
    ::kill(-pid, SIGCONT);
    // False means the entry is still in the table, so the iterator stays valid below.
    if (reap(pid))
        return;
    if (!it->killTimer) {
        it->killTimer = new QTimer(this);
        it->killTimer->setSingleShot(true);
        connect(it->killTimer, &QTimer::timeout, this, [this, pid] {
            if (!reap(pid)) {
                killSession(pid);
                // SIGKILL cannot be caught, so the child ends soon; the pidfd or poll reaps it.
            }
        });
    }
    it->killTimer->start(graceMs);
}

bool PtyReaper::reap(pid_t pid)
{
    auto it = m_children.find(pid);
    if (it == m_children.end())
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    // The value is a raw wait status: a bare signal number in the low bits reads as killed by that
    // signal, here 9.
    if (r < 0) {
        // ECHILD: someone else reaped it; report it as killed so the owner still learns of it.
        status = SIGKILL;
    }
    // The callback is moved out and the entry released first, so the callback may call back into
    // this object and finds the pid no longer watched.
    auto onExit = std::move(it->onExit);
    release(pid);
    if (onExit)
        onExit(status);
    return true;
}

void PtyReaper::release(pid_t pid)
{
    auto it = m_children.find(pid);
    if (it == m_children.end())
        return;
    if (it->notifier) {
        // Disabled before its descriptor is closed, and deleted later because this can run inside
        // the notifier's own signal.
        it->notifier->setEnabled(false);
        it->notifier->deleteLater();
    }
    if (it->killTimer) {
        it->killTimer->stop();
        it->killTimer->deleteLater();
    }
    if (it->pidfd >= 0)
        ::close(it->pidfd);
    m_children.erase(it);
    bool anyPolled = false;
    for (const Child &c : std::as_const(m_children))
        anyPolled = anyPolled || c.pidfd < 0;
    if (m_pollTimer && !anyPolled)
        m_pollTimer->stop();
}

void PtyReaper::pollAll()
{
    // Works on a copy of the keys, since reap() erases entries and its callbacks may change the
    // table.
    const QList<pid_t> pids = m_children.keys();
    for (pid_t pid : pids) {
        if (m_children.value(pid).pidfd < 0)
            reap(pid);
    }
}

void PtyReaper::terminateAll(int graceMs)
{
    if (m_children.isEmpty())
        return;
    const QList<pid_t> pids = m_children.keys();
    for (pid_t pid : pids) {
        // Nobody is called back during shutdown, when owners may be gone already.
        m_children[pid].onExit = nullptr;
        ::kill(-pid, SIGHUP);
        ::kill(-pid, SIGCONT);
    }
    QDeadlineTimer deadline(graceMs);
    for (;;) {
        for (pid_t pid : pids)
            reap(pid);
        if (m_children.isEmpty() || deadline.hasExpired())
            break;
        QThread::msleep(10);
    }
    const QList<pid_t> rest = m_children.keys();
    for (pid_t pid : rest)
        killSession(pid);
    // Blocking is acceptable here because SIGKILL has just been sent.
    for (pid_t pid : rest) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        release(pid);
    }
}

void PtyReaper::killSession(pid_t pid)
{
    // Processes of the session that moved to other process groups (shell jobs) are found by
    // their session id: field 6 of /proc/PID/stat, counted after the command's closing paren.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t other = pid_t(entry.toInt(&ok));
        if (!ok || other <= 0)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The last paren is the one to use, as a command name may contain parens and spaces: "812
        // (a) b) S 1 812 700" leaves S, 1, 812, 700, so the session is 700.
        const qsizetype paren = line.lastIndexOf(')');
        if (paren < 0)
            continue;
        const QList<QByteArray> fields = line.mid(paren + 2).split(' ');
        // fields: state ppid pgrp session ...
        if (fields.size() > 3 && fields.at(3).toLongLong() == pid)
            ::kill(other, SIGKILL);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

void PtyReaper::quitOnTerminationSignals()
{
    if (g_signalPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    // Made before the handlers are installed, so they have a descriptor to write to; non-blocking,
    // so a full buffer cannot hang a handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char sig = 0;
        if (::read(g_signalPipe[0], &sig, 1) == 1)
            QCoreApplication::exit(128 + sig);
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
