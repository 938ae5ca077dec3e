#include "PtyProcess.h"

#include "PtyReaper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype readChunkSize = 64 * 1024;
// Output still in the terminal when the child ends is delivered up to this much; a
// grandchild that keeps writing to the inherited terminal cannot hold the exit up.
constexpr qsizetype maxDrainAtExit = 4 * 1024 * 1024;

QByteArray sanitisedForDisplay(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    for (char &c : bytes) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            c = '?';
    }
    return bytes;
}

// The candidates execve tries in order, as execvp would, but searched in the child's own
// PATH (execvp would use ours) and without an empty entry meaning the current directory.
std::vector<QByteArray> executableCandidates(const QString &executable, const QStringList &environment)
{
    const QByteArray name = QFile::encodeName(executable);
    if (name.contains('/') || name.isEmpty())
        return {name};
    QByteArray path;
    bool found = false;
    for (const QString &entry : environment) {
        if (entry.startsWith(QLatin1String("PATH="))) {
            path = QFile::encodeName(entry.mid(5));
            found = true;
        }
    }
    if (!found)
        path = qgetenv("PATH");
    if (path.isEmpty() && !found)
        path = "/usr/local/bin:/usr/bin:/bin";
    std::vector<QByteArray> result;
    for (const QByteArray &dir : path.split(':')) {
        if (!dir.isEmpty())
            result.push_back(dir + '/' + name);
    }
    if (result.empty())
        result.push_back(name);
    return result;
}

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

void closeOtherDescriptors()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    struct rlimit limit;
    int max = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        max = int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    for (int fd = 3; fd < max; ++fd)
        ::close(fd);
}

} // namespace

PtyProcess::PtyProcess(QObject *parent) : QObject(parent) {}

PtyProcess::~PtyProcess()
{
    const pid_t pid = m_pid;
    m_pid = 0;
    closeMaster();
    if (pid > 0)
        PtyReaper::instance().abandon(pid);
}

int PtyProcess::exitCodeFromStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return status;
}

void PtyProcess::setOutputHandler(std::function<void(const char *, qsizetype)> handler)
{
    m_output = std::move(handler);
}

bool PtyProcess::start(const Options &options)
{
    if (m_pid > 0)
        return false;
    closeMaster();
    m_masterHungUp = false;
    m_pending.clear();
    m_pendingOffset = 0;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char slaveName[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0
        || ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        ::close(master);
        return false;
    }
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }

    // Cooked-mode editing that knows UTF-8 (one erase removes a whole character) and an
    // erase character matching what Backspace sends.
    struct termios tio;
    if (::tcgetattr(slave, &tio) == 0) {
        tio.c_iflag |= IUTF8 | ICRNL | IXON;
        tio.c_oflag |= OPOST | ONLCR;
        tio.c_lflag |= ICANON | ISIG | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
        tio.c_cflag |= CS8 | CREAD;
        tio.c_cc[VERASE] = 0x7f;
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    struct winsize ws = {};
    ws.ws_col = ushort(qBound(1, options.columns, 0xffff));
    ws.ws_row = ushort(qBound(1, options.rows, 0xffff));
    ws.ws_xpixel = ushort(qBound(0, options.pixelWidth, 0xffff));
    ws.ws_ypixel = ushort(qBound(0, options.pixelHeight, 0xffff));
    ::ioctl(slave, TIOCSWINSZ, &ws);

    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are made.
    const std::vector<QByteArray> candidates = executableCandidates(options.executable, options.environment);
    std::vector<QByteArray> argStore;
    argStore.push_back(options.argv0 ? QFile::encodeName(*options.argv0) : QFile::encodeName(options.executable));
    for (const QString &a : options.arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &e : options.environment)
        envStore.push_back(e.toUtf8());
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray cwd = options.workingDirectory ? QFile::encodeName(*options.workingDirectory) : QByteArray();
    const bool changeDir = options.workingDirectory.has_value() && !cwd.isEmpty();
    const QByteArray runMessage = "velmora: cannot run " + sanitisedForDisplay(options.executable) + ": ";
    const QByteArray dirMessage = "velmora: cannot change to directory "
        + sanitisedForDisplay(options.workingDirectory.value_or(QString())) + ": ";

    // Signals stay blocked across fork so no handler of ours runs in the child before its
    // dispositions are reset.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction sa;
            std::memset(&sa, 0, sizeof sa);
            sa.sa_handler = SIG_DFL;
            sigemptyset(&sa.sa_mask);
            ::sigaction(sig, &sa, nullptr);
        }
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        closeOtherDescriptors();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (changeDir && ::chdir(cwd.constData()) != 0) {
            const int err = errno;
            writeAll(2, dirMessage.constData(), size_t(dirMessage.size()));
            writeText(2, strerrordesc_np(err));
            writeText(2, "\n");
        }
        int err = ENOENT;
        bool sawAccess = false;
        for (const QByteArray &path : candidates) {
            ::execve(path.constData(), argv.data(), envp.data());
            err = errno;
            if (err == EACCES)
                sawAccess = true;
            else if (err != ENOENT && err != ENOTDIR)
                break;
        }
        if (sawAccess && (err == ENOENT || err == ENOTDIR))
            err = EACCES;
        writeAll(2, runMessage.constData(), size_t(runMessage.size()));
        writeText(2, strerrordesc_np(err));
        writeText(2, "\n");
        // Let the message reach the reader before the terminal goes away.
        ::tcdrain(2);
        ::_exit(127);
    }
    const int forkErrno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(slave);
    if (pid < 0) {
        ::close(master);
        errno = forkErrno;
        return false;
    }

    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_pid = pid;
    m_readBuffer.resize(readChunkSize);
    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyProcess::onReadable);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyProcess::onWritable);

    QPointer<PtyProcess> self(this);
    PtyReaper::instance().watch(pid, [self](int status) {
        if (self)
            self->finish(status);
    });
    return true;
}

void PtyProcess::write(const char *data, qsizetype size)
{
    if (m_master < 0 || size <= 0)
        return;
    if (pendingWriteBytes() == 0) {
        m_pending.clear();
        m_pendingOffset = 0;
        while (size > 0) {
            const ssize_t n = ::write(m_master, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0)
                return; // the terminal is gone; nothing can be delivered any more
            data += n;
            size -= n;
        }
        if (size == 0)
            return;
    }
    m_pending.append(data, size);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

void PtyProcess::onWritable()
{
    while (pendingWriteBytes() > 0) {
        const ssize_t n = ::write(m_master, m_pending.constData() + m_pendingOffset, size_t(pendingWriteBytes()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            m_pending.clear();
            m_pendingOffset = 0;
            break;
        }
        m_pendingOffset += n;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void PtyProcess::resize(int columns, int rows, int pixelWidth, int pixelHeight)
{
    if (m_master < 0)
        return;
    struct winsize ws = {};
    ws.ws_col = ushort(qBound(1, columns, 0xffff));
    ws.ws_row = ushort(qBound(1, rows, 0xffff));
    ws.ws_xpixel = ushort(qBound(0, pixelWidth, 0xffff));
    ws.ws_ypixel = ushort(qBound(0, pixelHeight, 0xffff));
    ::ioctl(m_master, TIOCSWINSZ, &ws);
}

qsizetype PtyProcess::readChunk(qsizetype budget, qint64 timeBudgetNs)
{
    qsizetype total = 0;
    QPointer<PtyProcess> self(this);
    QElapsedTimer clock;
    clock.start();
    while (total < budget && m_master >= 0 && (timeBudgetNs <= 0 || clock.nsecsElapsed() < timeBudgetNs)) {
        const qsizetype want = qMin<qsizetype>(m_readBuffer.size(), budget - total);
        const ssize_t n = ::read(m_master, m_readBuffer.data(), size_t(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            // EIO: no process holds the terminal any more. The exit itself comes from the reaper.
            m_masterHungUp = true;
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
            break;
        }
        total += n;
        if (m_output)
            m_output(m_readBuffer.constData(), qsizetype(n));
        if (!self)
            return total;
    }
    return total;
}

namespace {

// Reading time is shared by every terminal of the process within one frame's time: however
// many terminals flood at once, the window still gets to paint and take input. A terminal
// whose turn comes when the round's budget is spent still reads a little, so none stalls.
struct ReadRound
{
    QElapsedTimer clock;
    qint64 spentNs = 0;
};

constexpr qint64 readRoundNs = 16'000'000;
constexpr qint64 readRoundBudgetNs = 8'000'000;
constexpr qint64 minReadTurnNs = 500'000;

ReadRound &readRound()
{
    static ReadRound round;
    return round;
}

} // namespace

void PtyProcess::onReadable()
{
    ReadRound &round = readRound();
    if (!round.clock.isValid() || round.clock.nsecsElapsed() >= readRoundNs) {
        round.clock.start();
        round.spentNs = 0;
    }
    const qint64 budget = std::clamp(readRoundBudgetNs - round.spentNs, minReadTurnNs, maxReadTimePerTurnNs);
    QElapsedTimer spent;
    spent.start();
    readChunk(maxReadPerTurn, budget);
    round.spentNs += spent.nsecsElapsed();
}

void PtyProcess::drainOutput()
{
    if (m_master < 0 || m_masterHungUp)
        return;
    readChunk(maxDrainAtExit, 0);
}

void PtyProcess::closeMaster()
{
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        delete m_readNotifier;
        m_readNotifier = nullptr;
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        delete m_writeNotifier;
        m_writeNotifier = nullptr;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    m_pending.clear();
    m_pendingOffset = 0;
}

void PtyProcess::finish(int status)
{
    QPointer<PtyProcess> self(this);
    drainOutput();
    if (!self)
        return;
    // The session is over: whatever still holds the terminal (background jobs) is hung up.
    closeMaster();
    m_pid = 0;
    emit finished(exitCodeFromStatus(status));
}
