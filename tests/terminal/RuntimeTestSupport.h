#pragma once

// Shared fixtures for the runtime tests: a private directory with a controlled application
// environment, small shell programs standing in for the user's shell, and screen reading.

#include "LocalProcessTerminalView.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace RuntimeTest {

inline QString screenText(const LocalProcessTerminalView &view)
{
    QString text;
    for (int r = 0; r < view.rows(); ++r) {
        for (int c = 0; c < view.columns(); ++c)
            text += view.characterAt(c, r).value_or(QStringLiteral(" "));
        text += QLatin1Char('\n');
    }
    return text;
}

// The screen's characters with every blank left out, so a wide character (whose right half
// is an empty cell) and a run of spaces compare the same whatever the layout.
inline QString compactScreenText(const LocalProcessTerminalView &view)
{
    QString text = screenText(view);
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

inline bool screenShows(const LocalProcessTerminalView &view, QString text)
{
    text.removeIf([](QChar c) { return c.isSpace(); });
    return compactScreenText(view).contains(text);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool writeExecutable(const QString &path, const QByteArray &script)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(script);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// True while a process with this id exists and is not a zombie.
inline bool processExists(qint64 pid)
{
    if (pid <= 0)
        return false;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// A temporary HOME and TMPDIR and an application environment pointing at them, so profile
// files of the user's own home never run and every program writes into the sandbox.
class Sandbox
{
public:
    Sandbox()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString tmp() const { return m_dir.path() + QStringLiteral("/tmp"); }
    QString file(const QString &name) const { return tmp() + QLatin1Char('/') + name; }

    QProcessEnvironment environment(const QString &shell) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("USER"), QStringLiteral("tester"));
        env.insert(QStringLiteral("LOGNAME"), QStringLiteral("tester"));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("SHELL"), shell);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TMPDIR"), tmp());
        return env;
    }

    // A stand-in shell that records its initial environment, arguments and directory, then
    // becomes an interactive /bin/sh.
    QString envProbe() const
    {
        const QString path = m_dir.path() + QStringLiteral("/envprobe");
        writeExecutable(path, "#!/bin/sh\n"
                              "cat /proc/$$/environ > \"$TMPDIR/env.bin\"\n"
                              "printf '%s\\0' \"$@\" > \"$TMPDIR/argv.bin\"\n"
                              "pwd -P > \"$TMPDIR/cwd.txt\"\n"
                              "exec /bin/sh -i\n");
        return path;
    }

    // A stand-in shell that puts its terminal in raw mode and records every byte it receives.
    QString rawProbe() const
    {
        const QString path = m_dir.path() + QStringLiteral("/rawprobe");
        writeExecutable(path, "#!/bin/sh\n"
                              "stty raw -echo\n"
                              "echo $$ > \"$TMPDIR/ready\"\n"
                              "exec cat > \"$TMPDIR/input.bin\"\n");
        return path;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace RuntimeTest
