#pragma once

// Where the CPU of a flood goes, part by part, so the throughput the machine allows can be
// worked out: our threads by name (the GUI thread, the readers, the parse threads), the
// sessions' children (`cat`, reaped by their shells), the X server of $DISPLAY, the kernel's
// workers (the tty layer moves the bytes from the writer's side to the reader's in them) and
// the whole machine. Run and wait (runnable, not running) times from /proc/.../schedstat.

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

namespace WindowBench {

struct CpuTimes
{
    double run = 0;  // s on a core
    double wait = 0; // s runnable but not running
};

using CpuParts = std::map<QByteArray, CpuTimes>;

inline QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(8192);
}

// comm and the fields after it of /proc/.../stat (field 3 is the first of them).
inline bool readStat(const QString &dir, QByteArray &comm, QList<QByteArray> &fields)
{
    const QByteArray stat = readProcFile(dir + QStringLiteral("/stat"));
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    comm = stat.mid(open + 1, close - open - 1);
    fields = stat.mid(close + 2).split(' ');
    return fields.size() > 15;
}

inline CpuTimes schedTimes(const QString &taskDir)
{
    const QList<QByteArray> f = readProcFile(taskDir + QStringLiteral("/schedstat")).trimmed().split(' ');
    if (f.size() < 2)
        return {};
    return {f[0].toDouble() / 1e9, f[1].toDouble() / 1e9};
}

// Every task of every process for which `part` names a part (empty: not counted).
inline void addTasks(CpuParts &parts, const std::function<QByteArray(int pid, const QByteArray &comm)> &part)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pidName : pids) {
        bool ok = false;
        const int pid = pidName.toInt(&ok);
        if (!ok)
            continue;
        QByteArray comm;
        QList<QByteArray> fields;
        const QString dir = QStringLiteral("/proc/") + pidName;
        if (!readStat(dir, comm, fields))
            continue;
        const QByteArray name = part(pid, comm);
        if (name.isEmpty())
            continue;
        for (const QString &tid : QDir(dir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const CpuTimes t = schedTimes(dir + QStringLiteral("/task/") + tid);
            parts[name].run += t.run;
            parts[name].wait += t.wait;
        }
    }
}

// A sample of every part; differences of two samples are what a stretch cost.
inline CpuParts sampleCpuParts()
{
    CpuParts parts;
    const int self = int(::getpid());
    const long ticks = ::sysconf(_SC_CLK_TCK);
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = QStringLiteral("/proc/self/task/") + tid;
        QByteArray comm;
        QList<QByteArray> fields;
        if (!readStat(dir, comm, fields))
            continue;
        const QByteArray name = tid.toInt() == self      ? QByteArray("GUI thread")
                                : comm == "velmora-pty"   ? QByteArray("readers")
                                : comm == "velmora-parse" ? QByteArray("parse threads")
                                                          : QByteArray("our other threads");
        const CpuTimes t = schedTimes(dir);
        parts[name].run += t.run;
        parts[name].wait += t.wait;
    }
    const QByteArray display = qgetenv("DISPLAY");
    addTasks(parts, [&](int pid, const QByteArray &comm) -> QByteArray {
        if (comm.startsWith("kworker"))
            return "kernel workers";
        if (comm == "Xvfb" && !display.isEmpty()) {
            const QList<QByteArray> args = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
            if (args.contains(display))
                return "X server";
        }
        return {};
    });
    // What the shells reaped: the children they ran (no wait time is known for them).
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pidName : pids) {
        QByteArray comm;
        QList<QByteArray> fields;
        if (pidName.toInt() <= 0 || !readStat(QStringLiteral("/proc/") + pidName, comm, fields))
            continue;
        if (fields[1].toInt() != self) // ppid
            continue;
        // cutime and cstime are the 16th and 17th fields of stat.
        parts["children (cat)"].run += (fields[13].toDouble() + fields[14].toDouble()) / double(ticks);
    }
    // The machine: every core's busy time (all but idle and iowait).
    const QList<QByteArray> cpu = readProcFile(QStringLiteral("/proc/stat")).split('\n').value(0).simplified().split(' ');
    double busy = 0;
    for (int i = 1; i < cpu.size() && i <= 8; ++i)
        if (i != 4 && i != 5)
            busy += cpu[i].toDouble();
    parts["machine"].run = busy / double(ticks);
    return parts;
}

inline CpuParts operator-(const CpuParts &after, const CpuParts &before)
{
    CpuParts d = after;
    for (auto &[name, t] : d) {
        const auto it = before.find(name);
        if (it != before.end()) {
            t.run -= it->second.run;
            t.wait -= it->second.wait;
        }
    }
    return d;
}

// CPU seconds per MB moved for each part, and what the stretch kept busy.
inline void printCpuParts(const char *label, const CpuParts &parts, double megabytes, double seconds)
{
    std::printf("%s: CPU per MB moved (ms on a core / ms waiting for one):", label);
    double ours = 0;
    for (const auto &[name, t] : parts) {
        if (name == "machine")
            continue;
        ours += t.run;
        std::printf(" %s %.2f / %.2f;", name.constData(), t.run / megabytes * 1e3, t.wait / megabytes * 1e3);
    }
    const auto machine = parts.find("machine");
    std::printf(" all these %.2f; %.1f cores busy for them, %.1f in the machine over %.2f s\n",
                ours / megabytes * 1e3, ours / seconds, machine == parts.end() ? 0.0 : machine->second.run / seconds,
                seconds);
}

} // namespace WindowBench
