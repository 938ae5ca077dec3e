#pragma once

#include "ScreenArchive.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <deque>
#include <functional>
#include <optional>

class LocalProcessTerminalView;
class ScreenArchiveStore;
class SliceTurns;

// Shows saved screens again on their new terminals without holding the event loop: the file
// is read on the store's worker thread, and its lines are fed a slice per turn of the loop
// (each slice a few milliseconds), then the separator line. Sessions are served one after
// another in the order they asked, so their programs start in that order too; a session's
// `done` (which starts its program) runs only once everything of its last run is on its
// terminal, so nothing the program writes lands among the old text.
class ScreenRestoreQueue : public QObject
{
    Q_OBJECT
public:
    // How long one slice may feed before the loop gets its turn back.
    static constexpr qint64 sliceBudgetNs = 6'000'000;
    // Lines fed between two looks at the clock.
    static constexpr size_t linesPerPiece = 48;

    // The slices take their turns with the other slices of `turns`.
    ScreenRestoreQueue(ScreenArchiveStore &store, SliceTurns &turns, QObject *parent = nullptr);

    // Feeds the session's saved screen, if it has one, into the terminal, then calls `done`.
    // With nothing saved and nobody waiting ahead, `done` runs before this returns.
    void restore(const QUuid &id, LocalProcessTerminalView *terminal, std::function<void()> done);
    // The terminal's restore stops where it is; its `done` never runs.
    void cancel(LocalProcessTerminalView *terminal);
    bool isRestoring(const LocalProcessTerminalView *terminal) const;

    // The longest slice fed so far and how many there were (for the benchmarks).
    qint64 longestSliceNs() const { return m_longestSliceNs; }
    int slices() const { return m_slices; }

private:
    struct Entry
    {
        quint64 serial = 0;
        QPointer<LocalProcessTerminalView> terminal;
        std::function<void()> done;
        bool loaded = false;
        std::optional<ScreenArchive::Snapshot> shot;
        size_t next = 0; // the first line not yet fed
    };
    void loaded(quint64 serial, std::optional<ScreenArchive::Snapshot> shot);
    void schedule();
    void step();
    // Feeds lines for about one slice; the last one adds the separator and drops the lines.
    void feedSlice(Entry &entry);

    ScreenArchiveStore &m_store;
    SliceTurns &m_turns;
    std::deque<Entry> m_entries;
    quint64 m_serial = 0;
    bool m_scheduled = false;
    qint64 m_longestSliceNs = 0;
    int m_slices = 0;
};
