#pragma once

#include "AppearanceSetting.h"
#include "ContentView.h"
#include "Session.h"
#include "SessionStore.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// One main window over a real store kept in a temporary settings file, with a real registry
// whose shells are plain quiet bash.
struct WindowFixture
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Velmora.conf"))};
    SessionStore store{defaults};
    TerminalSessionRegistry registry;
    AppearanceSetting appearance{defaults};
    std::unique_ptr<ContentView> window;

    WindowFixture() { useQuietShell(); }

    // The shells get an empty home of their own, so no login file of the user's slows them.
    static void useQuietShell()
    {
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("SHELL", "/bin/bash");
        qputenv("HISTFILE", "/dev/null");
    }

    ContentView &open()
    {
        window = std::make_unique<ContentView>(store, registry, appearance);
        window->resize(1200, 800);
        window->show();
        return *window;
    }

    static Session session(const QString &title, SessionColor color = SessionColor::Blue)
    {
        return Session::create(title, color, QDir::tempPath(), QString());
    }

    QList<Session> addSessions(int n)
    {
        for (int i = 0; i < n; ++i)
            store.add(session(QStringLiteral("s") + QString::number(i)));
        return store.sessions();
    }
};
