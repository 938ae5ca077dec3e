#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// The pty reader and parse threads of this process, found by name (Qt's own pool threads come
// and go by themselves).
inline int readerThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "velmora-pty" || name == "velmora-parse")
            ++count;
    }
    return count;
}
