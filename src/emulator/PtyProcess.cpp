#include "PtyProcess.h"

#include "PtyReaper.h"
#include "TerminalScreenMutex.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

constexpr qsizetype readChunkSize = 64 * 1024;
// A reader that read ahead past what every read uses gives those pages back once the
// terminal has been quiet this long: a flood's buffer does not stay with an idle session, and
// output that comes in bursts does not pay for it on every read.
constexpr qsizetype keptResident = readChunkSize;
constexpr int idleGiveBackMs = 1000;

// The read-ahead buffer, mapped on its own so the pages a flood touched can be given back.
class ReadAheadBuffer
{
public:
    explicit ReadAheadBuffer(size_t size) : m_size(size)
    {
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            m_data = static_cast<char *>(p);
        } else {
            m_heap = std::make_unique<char[]>(size);
            m_data = m_heap.get();
        }
    }
    ~ReadAheadBuffer()
    {
        if (!m_heap)
            ::munmap(m_data, m_size);
    }
    ReadAheadBuffer(const ReadAheadBuffer &) = delete;
    ReadAheadBuffer &operator=(const ReadAheadBuffer &) = delete;

    char *data() const { return m_data; }
    // The bytes up to `to` have been written to.
    void touched(qsizetype to) { m_touched = std::max(m_touched, to); }
    bool holdsMoreThanKept() const { return m_touched > keptResident; }
    // The pages past the kept part go back to the system; they read as zeros when next used.
    void giveBack()
    {
        if (m_heap || m_touched <= keptResident)
            return;
        const long page = ::sysconf(_SC_PAGESIZE);
        const size_t from = (size_t(keptResident) + size_t(page) - 1) / size_t(page) * size_t(page);
        const size_t to = std::min(m_size, (size_t(m_touched) + size_t(page) - 1) / size_t(page) * size_t(page));
        if (to > from)
            ::madvise(m_data + from, to - from, MADV_DONTNEED);
        m_touched = keptResident;
    }

private:
    size_t m_size;
    char *m_data = nullptr;
    std::unique_ptr<char[]> m_heap; // when no mapping could be had
    qsizetype m_touched = 0;
};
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
    stopReading();
    const pid_t pid = m_pid;
    m_pid = 0;
    closeMaster();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_notifyFd >= 0)
        ::close(m_notifyFd);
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

void PtyProcess::setOutputHandler(std::function<void(const char *, qsizetype)> handler, TerminalScreenMutex *lock)
{
    Q_ASSERT(!m_reader.joinable());
    m_output = std::move(handler);
    m_lock = lock;
}

bool PtyProcess::start(const Options &options)
{
    if (m_pid > 0)
        return false;
    stopReading();
    closeMaster();
    m_droppedReplyBytes = 0;
    if (m_wakeFd < 0) {
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_notifyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeFd < 0 || m_notifyFd < 0)
            return false;
        m_notifier = new QSocketNotifier(m_notifyFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PtyProcess::onNotified);
    }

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
    const bool cwdHasNul = cwd.contains('\0');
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
        // A path with a NUL in it names no directory; its first part must not be entered.
        if (changeDir && (cwdHasNul || ::chdir(cwd.constData()) != 0)) {
            const int err = cwdHasNul ? ENOENT : errno;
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
    m_exitStatus.reset();
    m_stop = Run;
    m_readerDone = false;
    m_reader = std::thread([this] { readerLoop(); });
    pthread_setname_np(m_reader.native_handle(), "velmora-pty");

    QPointer<PtyProcess> self(this);
    PtyReaper::instance().watch(pid, [self](int status) {
        if (self)
            self->finish(status);
    });
    return true;
}

namespace {
// The reader thread of each PtyProcess knows which one it reads for, so the replies made while
// it hands output over are queued rather than written under the owner's lock.
thread_local const PtyProcess *t_readingFor = nullptr;
} // namespace

void PtyProcess::write(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    std::lock_guard<std::mutex> guard(m_writeMutex);
    if (m_master < 0)
        return;
    if (t_readingFor != this && m_pendingOffset == m_pending.size()) {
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
    if (t_readingFor == this) {
        // What the screen says while the reader hands it output answers the child's own
        // queries; a child that asks faster than it reads loses the answers, not our memory.
        if (m_pending.size() - m_pendingOffset + size > maxPendingReplyBytes) {
            m_droppedReplyBytes += size;
            return;
        }
        m_pending.append(data, size);
        return;
    }
    m_pending.append(data, size);
    // The reader writes the rest as the terminal takes it.
    wakeReader();
}

bool PtyProcess::canQueueInput(qsizetype size) const
{
    return pendingWriteBytes() + size <= maxPendingInputBytes;
}

qsizetype PtyProcess::pendingWriteBytes() const
{
    std::lock_guard<std::mutex> guard(m_writeMutex);
    return m_pending.size() - m_pendingOffset;
}

void PtyProcess::flushWrites()
{
    std::lock_guard<std::mutex> guard(m_writeMutex);
    while (m_pendingOffset < m_pending.size()) {
        const ssize_t n = ::write(m_master, m_pending.constData() + m_pendingOffset, size_t(m_pending.size() - m_pendingOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // What was written goes, so a queue that never quite empties does not keep
            // everything it ever held.
            if (m_pendingOffset >= 64 * 1024 && m_pendingOffset * 2 >= m_pending.size()) {
                m_pending.remove(0, m_pendingOffset);
                m_pendingOffset = 0;
            }
            return;
        }
        if (n <= 0)
            break; // the terminal is gone
        m_pendingOffset += n;
    }
    m_pending.clear();
    m_pendingOffset = 0;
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

void PtyProcess::wakeReader()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void PtyProcess::notifyOutput()
{
    if (!m_outputPending.exchange(true)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_notifyFd, &one, sizeof one);
    }
}

void PtyProcess::readerLoop()
{
    t_readingFor = this;
    // Signals are for the main thread; none interrupts the reader.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    // Not cleared: the pages cost memory only once a flood has reached them.
    ReadAheadBuffer storage{size_t(maxBuffered)};
    char *const buffer = storage.data();
    qsizetype begin = 0, end = 0; // the output not handed over yet
    bool hungUp = false;          // EIO: no process holds the terminal any more
    qsizetype drained = 0;        // read since the child ended

    // Reads what the terminal holds now, until `limit` bytes wait to be handed over; true
    // when anything came.
    auto readAvailable = [&](qsizetype limit) -> bool {
        if (hungUp || (m_stop == Drain && drained >= maxDrainAtExit))
            return false;
        if (begin == end) {
            begin = end = 0;
        } else if (maxBuffered - end < readChunkSize && begin > 0) {
            std::memmove(buffer, buffer + begin, size_t(end - begin));
            end -= begin;
            begin = 0;
        }
        bool any = false;
        while (end < maxBuffered && end - begin < limit) {
            const ssize_t n = ::read(m_master, buffer + end, size_t(qMin(maxBuffered - end, readChunkSize)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                hungUp = true;
                break;
            }
            end += n;
            storage.touched(end);
            any = true;
            if (m_stop == Drain && (drained += n) >= maxDrainAtExit)
                break;
        }
        return any;
    };

    for (;;) {
        if (m_stop == StopNow)
            break;
        // Seen before reading: a read that finds the terminal empty ends a drain only when the
        // child had already ended then (its last output may arrive just after a read).
        const bool drainingBeforeRead = m_stop == Drain;
        // A piece at a time while output streams in: handed over while it is still in the cache.
        bool readSome = readAvailable(maxHandover);
        while (begin < end && m_stop != StopNow) {
            if (m_lock && !m_lock->tryLockForReader()) {
                // The screen is busy elsewhere (briefly): keep taking the output in meanwhile,
                // so the child does not stall on a full terminal; wait for the lock only with
                // the buffer full or the child gone.
                if (end - begin < maxBuffered && !hungUp) {
                    if (readAvailable(maxBuffered)) {
                        readSome = true;
                    } else {
                        pollfd fd = {m_master, POLLIN, 0};
                        ::poll(&fd, 1, 1);
                    }
                    continue;
                }
                m_lock->lockForReader();
            }
            const qsizetype n = qMin(end - begin, maxHandover);
            if (m_output)
                m_output(buffer + begin, n);
            if (m_lock)
                m_lock->unlock();
            begin += n;
            flushWrites();
        }
        flushWrites();
        if (drainingBeforeRead && !readSome && begin == end)
            break; // the child is gone and the terminal is empty
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_master, 0, 0}};
        if (!hungUp && !(m_stop == Drain && drained >= maxDrainAtExit))
            fds[1].events |= POLLIN;
        if (pendingWriteBytes() > 0 && !hungUp)
            fds[1].events |= POLLOUT;
        const nfds_t count = fds[1].events ? 2 : 1;
        if (m_stop == Drain && (hungUp || drained >= maxDrainAtExit))
            break;
        // Quiet with read-ahead pages held: wait a while, then give them back and wait on.
        const bool mayGiveBack = m_stop == Run && begin == end && storage.holdsMoreThanKept();
        const int ready = ::poll(fds, count, m_stop == Drain ? 0 : mayGiveBack ? idleGiveBackMs : -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && mayGiveBack)
            storage.giveBack();
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
    }
    m_readerDone = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_notifyFd, &one, sizeof one);
}

void PtyProcess::stopReading()
{
    if (!m_reader.joinable())
        return;
    m_stop = StopNow;
    wakeReader();
    m_reader.join();
}

void PtyProcess::onNotified()
{
    uint64_t value;
    [[maybe_unused]] const ssize_t n = ::read(m_notifyFd, &value, sizeof value);
    QPointer<PtyProcess> self(this);
    if (m_outputPending.exchange(false))
        emit outputReady();
    if (self && m_readerDone && m_exitStatus)
        readerFinished();
}

void PtyProcess::finish(int status)
{
    m_exitStatus = status;
    if (!m_reader.joinable() || m_readerDone) {
        readerFinished();
        return;
    }
    // The reader reads what the child left in the terminal, then stops.
    m_stop = Drain;
    wakeReader();
}

void PtyProcess::readerFinished()
{
    if (m_reader.joinable())
        m_reader.join();
    // The session is over: whatever still holds the terminal (background jobs) is hung up.
    closeMaster();
    m_pid = 0;
    const int code = exitCodeFromStatus(m_exitStatus.value_or(0));
    m_exitStatus.reset();
    QPointer<PtyProcess> self(this);
    if (m_outputPending.exchange(false))
        emit outputReady();
    if (self)
        emit finished(code);
}

void PtyProcess::closeMaster()
{
    std::lock_guard<std::mutex> guard(m_writeMutex);
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    m_pending.clear();
    m_pendingOffset = 0;
}
