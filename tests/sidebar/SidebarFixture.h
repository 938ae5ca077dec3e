#pragma once

#include "Session.h"
#include "SessionStore.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"
#include "WindowState.h"

#include <QTemporaryDir>

#include <memory>

// A store on its own settings file, a registry and one window's state.
struct SidebarFixture
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
    std::unique_ptr<SessionStore> store = std::make_unique<SessionStore>(*defaults);
    TerminalSessionRegistry registry;
    WindowState state;

    // Adds sessions titled by the given texts, in order, and returns them.
    QList<Session> addSessions(const QStringList &titles)
    {
        QList<Session> added;
        for (const QString &title : titles) {
            const Session s = Session::create(title, SessionColor::Green, QStringLiteral("/srv/") + title,
                                              QStringLiteral("claude"));
            store->add(s);
            added << s;
        }
        return added;
    }

    QStringList storedTitles() const
    {
        // A second store on the same file reads what is on disk.
        UserDefaults reread(defaults->fileName());
        SessionStore reloaded(reread);
        QStringList titles;
        for (const Session &s : reloaded.sessions())
            titles << s.title;
        return titles;
    }

    QStringList titles() const
    {
        QStringList titles;
        for (const Session &s : store->sessions())
            titles << s.title;
        return titles;
    }
};
