#pragma once

// Helpers the end-to-end tests share for the programs they start.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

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

// Asks a program to end, and makes it end if it does not.
inline void stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}
