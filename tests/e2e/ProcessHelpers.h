#pragma once

// Helpers the end-to-end tests share for the programs they start.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include "test_deadline.h"

#include <QSize>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Writes an executable shell script and returns its path.
inline QString writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Waits for a file a program writes (it writes a temporary one and renames it, so the file is
// whole when it appears); false when it did not come within the time.
inline bool waitForFile(const QString &path, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(testMs(timeoutMs));
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(50);
    return QFile::exists(path);
}

// Asks a program to end, and makes it end if it does not.
inline void stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(testMs(5000))) {
        p.kill();
        p.waitForFinished(testMs(5000));
    }
}

// The size (columns x rows) of the terminal a process has as its standard input, read off the
// terminal itself, so a test learns of a resize without typing into the program.
inline QSize terminalSize(qint64 pid)
{
    const QByteArray path = QByteArray("/proc/") + QByteArray::number(pid) + "/fd/0";
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    winsize size{};
    const bool ok = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
    ::close(fd);
    return ok ? QSize(size.ws_col, size.ws_row) : QSize();
}
