#pragma once

#include "Session.h"

#include <QDir>
#include <QtGlobal>

// Sessions that start a plain bash in the temporary directory with no start command, so the
// real shells the panes launch come up quickly and quietly.
inline Session quietSession(const QString &title, SessionColor color = SessionColor::Blue)
{
    return Session::create(title, color, QDir::tempPath(), QString());
}

inline void useQuietShell()
{
    qputenv("SHELL", "/bin/bash");
    qputenv("HISTFILE", "/dev/null");
}
