#pragma once

#include "Session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Sessions that start a plain bash in the temporary directory with no start command, so the
// real shells the panes launch come up quickly and quietly.
inline Session quietSession(const QString &title, SessionColor color = SessionColor::Blue)
{
    return Session::create(title, color, QDir::tempPath(), QString());
}

// The shells get an empty home of their own, so no login file of the user's (or a tool it
// starts) slows them down or changes what they print.
inline void useQuietShell()
{
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("SHELL", "/bin/bash");
    qputenv("HISTFILE", "/dev/null");
}
