#include "PtyProcess.h"

#include "PtyReaper.h"
#include "PtyThreadScheduling.h"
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
#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype readChunkSize = 64 * 1024;
// A reader that read ahead past what every read uses gives those pages back once the
// terminal has been quiet this long: a flood's buffer does not stay with an idle session, and
// output that comes in bursts does not pay for it on every read.
constexpr qsizetype keptResident = readChunkSize;
constexpr int idleGiveBackMs = 1000;

// Output still in the terminal when the child ends is delivered up to this much; a
// grandchild that keeps writing to the inherited terminal cannot hold the exit up.
constexpr qsizetype maxDrainAtExit = 4 * 1024 * 1024;

// A session floods while it reads this much within a second. Its threads run as any other until
// it floods while another session floods too, then step back for good (PtyThreadScheduling):
// the echo of a key in a quiet session is not kept waiting behind a low weight, one flood
// alone keeps up with its child, and floods do not crowd out the GUI thread. Coming back
// would need a privilege we do not have.
constexpr qsizetype floodBytes = 256 * 1024;
constexpr std::chrono::seconds floodWindow{1};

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

// The read-ahead between the reader and the parser: a ring of maxBuffered bytes, mapped on its
// own so the pages a flood touched can be given back. The reader appends, the parser takes
// from the front; the bytes move outside the lock, which only guards the two positions. The
// ring starts again at its beginning whenever it runs empty, so output the parser keeps up
// with stays in the first pages.
struct PtyProcess::ReadAhead
{
    explicit ReadAhead(size_t size) : size(qsizetype(size))
    {
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            data = static_cast<char *>(p);
        } else {
            heap = std::make_unique<char[]>(size);
            data = heap.get();
        }
    }
    ~ReadAhead()
    {
        if (!heap)
            ::munmap(data, size_t(size));
    }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // Reader: where the next read goes and how much fits there in one piece (0 when full).
    std::pair<char *, qsizetype> room()
    {
        std::lock_guard guard(mutex);
        if (used == 0)
            start = 0;
        const qsizetype at = (start + used) % size;
        const qsizetype contiguous = at >= start && used < size ? size - at : start - at;
        return {data + at, used == size ? 0 : contiguous};
    }
    // Reader: `n` bytes were read to where room() said. A waiting parser is woken once a
    // batch has gathered, or by handOff() when the reader stops reading: during a flood every
    // read brings one kernel buffer (4 KiB), and a wake-up per read would have the parser
    // sleep and wait for its core again for each.
    void append(qsizetype n) { wakeParserOnce(parserBatch, n); }
    // Reader, done reading for now: a waiting parser gets what there is.
    void handOff() { wakeParserOnce(1, 0); }
    // Reader: `added` bytes more, and a waiting parser woken once `atLeast` are there.
    void wakeParserOnce(qsizetype atLeast, qsizetype added)
    {
        bool wake = false;
        {
            std::lock_guard guard(mutex);
            if (added > 0) {
                touched = std::max(touched, (start + used) % size + added);
                used += added;
            }
            wake = parserWaiting && used >= atLeast;
            if (wake)
                parserWaiting = false;
        }
        if (wake)
            wakeParser.notify_one();
    }
    // Reader: the ring was full; true when it still is and the parser will wake the reader
    // once it has made room for a read, false when there is room already.
    bool wantRoom()
    {
        std::lock_guard guard(mutex);
        readerWaiting = used > size - readRoom;
        return readerWaiting;
    }
    // Parser: waits for output; empty when the reader is done and everything is handed over,
    // or when told to stop.
    std::pair<const char *, qsizetype> next(qsizetype most, const std::atomic<int> &stop)
    {
        std::unique_lock guard(mutex);
        for (;;) {
            if (stop.load() == StopNow)
                return {nullptr, 0};
            if (used > 0)
                return {data + start, std::min({used, size - start, most})};
            if (inputDone)
                return {nullptr, 0};
            parserWaiting = true;
            wakeParser.wait(guard);
        }
    }
    // Parser: the front `n` bytes are handed over; true when the reader should be woken.
    bool consumed(qsizetype n)
    {
        std::lock_guard guard(mutex);
        start = (start + n) % size;
        used -= n;
        if (readerWaiting && size - used >= readRoom) {
            readerWaiting = false;
            return true;
        }
        if (used == 0 && wakeWhenEmpty) {
            wakeWhenEmpty = false;
            return true;
        }
        return false;
    }
    // Reader: nothing more comes (or the parser is to stop).
    void finishInput()
    {
        {
            std::lock_guard guard(mutex);
            inputDone = true;
            parserWaiting = false;
        }
        wakeParser.notify_one();
    }
    void reset()
    {
        std::lock_guard guard(mutex);
        start = used = 0;
        inputDone = parserWaiting = readerWaiting = wakeWhenEmpty = false;
    }
    // Reader, about to sleep: whether the wait that gives the read-ahead pages back starts
    // now (the ring is empty and holds more than the kept part). While the parser still has
    // bytes to hand over it starts later: the parser wakes the reader when it runs empty.
    bool quietWithPagesHeld()
    {
        std::lock_guard guard(mutex);
        wakeWhenEmpty = used > 0 && touched > keptResident;
        return used == 0 && touched > keptResident;
    }
    qsizetype held()
    {
        std::lock_guard guard(mutex);
        return heap ? size : touched;
    }
    // Reader, with the ring empty: the pages past the kept part go back to the system; they
    // read as zeros when next used. Only the reader writes to the ring, so none is in use.
    void giveBack()
    {
        std::lock_guard guard(mutex);
        if (heap || touched <= keptResident || used > 0)
            return;
        const long page = ::sysconf(_SC_PAGESIZE);
        const size_t from = (size_t(keptResident) + size_t(page) - 1) / size_t(page) * size_t(page);
        const size_t to = std::min(size_t(size), (size_t(touched) + size_t(page) - 1) / size_t(page) * size_t(page));
        if (to > from)
            ::madvise(data + from, to - from, MADV_DONTNEED);
        touched = keptResident;
    }

    // Room the parser makes before it wakes a reader that found the ring full.
    static constexpr qsizetype readRoom = readChunkSize;
    // What the reader gathers before it wakes a waiting parser while it reads on.
    static constexpr qsizetype parserBatch = 4 * maxHandover;

    const qsizetype size;
    char *data = nullptr;
    std::unique_ptr<char[]> heap; // when no mapping could be had
    std::mutex mutex;
    std::condition_variable wakeParser;
    qsizetype start = 0, used = 0;
    qsizetype touched = 0; // how far the ring has been written to
    bool inputDone = false;
    bool parserWaiting = false;
    bool readerWaiting = false;
    bool wakeWhenEmpty = false; // the reader sleeps with pages held until the ring runs empty
};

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
    m_steppedBack = false;
    // Not cleared: the pages cost memory only once a flood has reached them.
    if (!m_readAhead)
        m_readAhead = std::make_unique<ReadAhead>(size_t(maxBuffered));
    m_readAhead->reset();
    m_reader = std::thread([this] { readerLoop(); });
    pthread_setname_np(m_reader.native_handle(), "velmora-pty");
    m_parser = std::thread([this] { parserLoop(); });
    pthread_setname_np(m_parser.native_handle(), "velmora-parse");

    QPointer<PtyProcess> self(this);
    PtyReaper::instance().watch(pid, [self](int status) {
        if (self)
            self->finish(status);
    });
    return true;
}

namespace {
// The parse thread of each PtyProcess knows which one it parses for, so the replies made while
// it hands output over are queued rather than written under the owner's lock.
thread_local const PtyProcess *t_readingFor = nullptr;
} // namespace

void PtyProcess::write(const char *data, qsizetype size)
{
    write(data, size, true);
}

void PtyProcess::write(const char *data, qsizetype size, bool reply)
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
        if (reply && m_pending.size() - m_pendingOffset + size > maxPendingReplyBytes) {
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

qsizetype PtyProcess::readAheadHeldBytes() const
{
    return m_readAhead ? m_readAhead->held() : 0;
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
    // Signals are for the main thread; none interrupts the reader.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    ReadAhead &ring = *m_readAhead;
    qsizetype readInWindow = 0;
    auto windowStart = std::chrono::steady_clock::now();
    bool flooding = false; // counted among the sessions flooding now
    const auto setFlooding = [&flooding](bool now) {
        flooding = now;
        if (now)
            PtyThreadScheduling::sessionFloodStarted();
        else
            PtyThreadScheduling::sessionFloodEnded();
    };
    bool hungUp = false;   // EIO: no process holds the terminal any more
    qsizetype drained = 0; // read since the child ended
    auto drainDone = [&] { return m_stop == Drain && (hungUp || drained >= maxDrainAtExit); };

    for (;;) {
        if (m_stop == StopNow)
            break;
        // Seen before reading: a read that finds the terminal empty ends a drain only when the
        // child had already ended then (its last output may arrive just after a read).
        const bool drainingBeforeRead = m_stop == Drain;
        // Everything the terminal holds now, as far as the ring takes it: the kernel's buffer
        // is small, and the child waits while it is full.
        bool readSome = false, foundEmpty = false, full = false;
        while (!hungUp && !(m_stop == Drain && drained >= maxDrainAtExit) && m_stop != StopNow) {
            const auto [to, room] = ring.room();
            if (room == 0) {
                full = true;
                break;
            }
            const ssize_t n = ::read(m_master, to, size_t(qMin(room, readChunkSize)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                foundEmpty = true;
                break;
            }
            if (n <= 0) {
                hungUp = true;
                break;
            }
            ring.append(n);
            readSome = true;
            // A window starts with the first read after the last one ended, so what a quiet
            // session trickles out over an hour never counts towards a flood.
            const auto now = std::chrono::steady_clock::now();
            if (now - windowStart > floodWindow) {
                if (flooding && readInWindow < floodBytes)
                    setFlooding(false);
                windowStart = now;
                readInWindow = 0;
            }
            if ((readInWindow += n) >= floodBytes && !flooding)
                setFlooding(true);
            if (flooding && !m_steppedBack.load(std::memory_order_relaxed) && PtyThreadScheduling::severalSessionsFlood()) {
                m_steppedBack = true;
                PtyThreadScheduling::forSessionThread();
            }
            if (m_stop == Drain)
                drained += n;
        }
        ring.handOff();
        flushWrites();
        if (drainingBeforeRead && foundEmpty && !readSome)
            break; // the child is gone and the terminal is empty
        if (drainDone())
            break;
        if (full && !ring.wantRoom())
            continue;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_master, 0, 0}};
        if (!hungUp && !full)
            fds[1].events |= POLLIN;
        if (pendingWriteBytes() > 0 && !hungUp)
            fds[1].events |= POLLOUT;
        const nfds_t count = fds[1].events ? 2 : 1;
        // Quiet with read-ahead pages held: wait a while, then give them back and wait on. A
        // flood that goes quiet as long is over.
        const bool mayGiveBack = m_stop == Run && ring.quietWithPagesHeld();
        const int timeout = m_stop == Drain && !full ? 0 : mayGiveBack || flooding ? idleGiveBackMs : -1;
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && mayGiveBack)
            ring.giveBack();
        if (ready == 0 && flooding && timeout > 0)
            setFlooding(false);
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
    }
    if (flooding)
        setFlooding(false);
    ring.finishInput();
}

void PtyProcess::parserLoop()
{
    t_readingFor = this;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    ReadAhead &ring = *m_readAhead;
    bool steppedBack = false;
    for (;;) {
        const auto [data, size] = ring.next(maxHandover, m_stop);
        if (size == 0)
            break; // everything handed over, or told to stop
        // The reader saw the flood first.
        if (!steppedBack && m_steppedBack.load(std::memory_order_relaxed)) {
            steppedBack = true;
            PtyThreadScheduling::forSessionThread();
        }
        handOver(data, size);
        if (ring.consumed(size))
            wakeReader();
        // Replies made while parsing go out now, outside the screen's lock; what the terminal
        // does not take yet the reader writes as it does.
        flushWrites();
        if (pendingWriteBytes() > 0)
            wakeReader();
    }
    m_readerDone = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_notifyFd, &one, sizeof one);
}

void PtyProcess::handOver(const char *data, qsizetype size)
{
    if (m_lock)
        m_lock->lockForReader();
    if (m_output)
        m_output(data, size);
    if (m_lock)
        m_lock->unlock();
}

void PtyProcess::stopReading()
{
    if (!m_reader.joinable())
        return;
    m_stop = StopNow;
    wakeReader();
    m_readAhead->finishInput();
    m_reader.join();
    m_parser.join();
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
    // The reader reads what the child left in the terminal, then stops; the parser hands the
    // rest over and reports.
    m_stop = Drain;
    wakeReader();
}

void PtyProcess::readerFinished()
{
    if (m_reader.joinable())
        m_reader.join();
    if (m_parser.joinable())
        m_parser.join();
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
