#pragma once

// The main window the session benchmarks drive: a number of sessions, each a bash in a
// scratch home, shown in one 1600 x 1000 window in tile mode.

#include "AppearanceSetting.h"
#include "ContentView.h"
#include "SessionContinuity.h"
#include "SessionStore.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"
#include "WindowBench.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace WindowBench {

// Before the QApplication: the scratch home and the shell every session runs.
inline void useScratchHome(const QTemporaryDir &dir)
{
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("SHELL", "/bin/bash");
    qputenv("HISTFILE", "/dev/null");
}

struct TileWindow
{
    UserDefaults defaults;
    SessionStore store;
    TerminalSessionRegistry registry;
    AppearanceSetting appearance;
    std::unique_ptr<ContentView> window;
    int sessions;

    // With a continuity, the sessions keep their screens as in the app.
    TileWindow(const QTemporaryDir &dir, int count, SessionContinuity *continuity = nullptr)
        : defaults(dir.filePath(QStringLiteral("Velmora.conf"))), store(defaults), appearance(defaults), sessions(count)
    {
        registry.setContinuity(continuity);
        for (int i = 0; i < sessions; ++i)
            store.add(Session::create(QStringLiteral("s") + QString::number(i + 1),
                                      SessionColors::allCases().at(i % 7), dir.path(), QString()));
        window = std::make_unique<ContentView>(store, registry, appearance);
        window->resize(1600, 1000);
        window->show();
        window->tileModeAction()->trigger();
    }

    bool allIdle() const
    {
        const auto controllers = registry.controllers();
        return controllers.size() == sessions
               && std::all_of(controllers.begin(), controllers.end(), [](TerminalSessionController *c) {
                      return c->status() == SessionStatus::Idle;
                  });
    }
    // Waits until every shell has started and gone quiet.
    bool settle(int timeoutMs = 60000) const { return runUntil([this] { return allIdle(); }, timeoutMs); }
    QList<TerminalSessionController *> controllers() const { return registry.controllers(); }
};

} // namespace WindowBench
