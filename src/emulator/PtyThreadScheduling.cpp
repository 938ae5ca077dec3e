#include "PtyThreadScheduling.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstring>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's struct sched_attr as of its first version (glibc has no wrapper for
// sched_setattr, and the kernel's header clashes with glibc's). sched_setscheduler() would
// reset the nice value; this keeps it or sets it in one call.
struct SchedAttr
{
    quint32 size;
    quint32 policy;
    quint64 flags;
    qint32 nice;
    quint32 priority;
    quint64 runtime;
    quint64 deadline;
    quint64 period;
};
static_assert(sizeof(SchedAttr) == 48);

// The weakest weight there is short of SCHED_IDLE, which the kernel also treats as "this core
// is free" when it places other work.
constexpr int sessionThreadNice = 19;

QByteArray readSmallFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

bool computeChildrenScheduledApart()
{
    if (readSmallFile("/proc/sys/kernel/sched_autogroup_enabled").trimmed() != "1")
        return false;
    // Autogroups apply only to processes in the root CPU group: a cgroup with the CPU
    // controller (a systemd scope, a container) holds our children with us.
    for (const QByteArray &line : readSmallFile("/proc/self/cgroup").split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QByteArray path = line.mid(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].isEmpty()) {
            if (path != "/" && QFile::exists(QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(path) + QStringLiteral("/cpu.weight")))
                return false;
        } else if (fields[1].split(',').contains("cpu") && path != "/") {
            return false;
        }
    }
    return true;
}

std::atomic<int> g_floodingSessions{0};

} // namespace

namespace PtyThreadScheduling {

void sessionFloodStarted()
{
    g_floodingSessions.fetch_add(1, std::memory_order_relaxed);
}

void sessionFloodEnded()
{
    g_floodingSessions.fetch_sub(1, std::memory_order_relaxed);
}

bool severalSessionsFlood()
{
    return g_floodingSessions.load(std::memory_order_relaxed) > 1;
}

bool childrenScheduledApart()
{
    static const bool apart = computeChildrenScheduledApart();
    return apart;
}

void forSessionThread()
{
    SchedAttr attr;
    std::memset(&attr, 0, sizeof attr);
    if (::syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) != 0)
        return;
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = 0; // the default slice
    if (childrenScheduledApart()) {
        // The weight alone does it. As batch work at the same weight the GUI thread waited
        // longer for a core among nine floods (its longest stall during nine `yes`: 25 against
        // 17 ms at the median of ten runs or more each), for the same throughput.
        attr.policy = SCHED_OTHER;
        attr.nice = sessionThreadNice;
    } else {
        attr.policy = SCHED_BATCH;
    }
    ::syscall(SYS_sched_setattr, 0, &attr, 0u);
}

} // namespace PtyThreadScheduling
