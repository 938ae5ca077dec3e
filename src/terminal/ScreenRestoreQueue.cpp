#include "ScreenRestoreQueue.h"

#include "LocalProcessTerminalView.h"
#include "ScreenArchiveStore.h"
#include "SliceTurns.h"

#include <QElapsedTimer>

#include <algorithm>

ScreenRestoreQueue::ScreenRestoreQueue(ScreenArchiveStore &store, SliceTurns &turns, QObject *parent)
    : QObject(parent), m_store(store), m_turns(turns)
{
}

void ScreenRestoreQueue::restore(const QUuid &id, LocalProcessTerminalView *terminal,
                                 std::function<void()> done)
{
    if (m_entries.empty() && !m_store.hasFile(id)) {
        done();
        return;
    }
    const quint64 serial = ++m_serial;
    m_entries.push_back({serial, terminal, std::move(done), false, std::nullopt, 0});
    QPointer<ScreenRestoreQueue> self(this);
    m_store.loadLater(id, [self, serial](std::optional<ScreenArchive::Snapshot> shot) {
        if (self)
            self->loaded(serial, std::move(shot));
    });
}

void ScreenRestoreQueue::cancel(LocalProcessTerminalView *terminal)
{
    // Left in place with no terminal, so the loop drops it without calling back.
    for (Entry &entry : m_entries) {
        if (entry.terminal == terminal) {
            if (entry.terminal && entry.shot && entry.next > 0)
                entry.terminal->setUpdatesEnabled(true);
            entry.terminal = nullptr;
            entry.done = nullptr;
        }
    }
    schedule();
}

bool ScreenRestoreQueue::isRestoring(const LocalProcessTerminalView *terminal) const
{
    return terminal && std::any_of(m_entries.begin(), m_entries.end(), [terminal](const Entry &entry) {
               return entry.terminal == terminal;
           });
}

void ScreenRestoreQueue::loaded(quint64 serial, std::optional<ScreenArchive::Snapshot> shot)
{
    for (Entry &entry : m_entries) {
        if (entry.serial == serial) {
            entry.loaded = true;
            entry.shot = std::move(shot);
        }
    }
    schedule();
}

void ScreenRestoreQueue::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    m_turns.post(this, [this] { step(); });
}

void ScreenRestoreQueue::step()
{
    m_scheduled = false;
    while (!m_entries.empty() && (!m_entries.front().terminal || !m_entries.front().done))
        m_entries.pop_front();
    if (m_entries.empty() || !m_entries.front().loaded)
        return; // the load's arrival schedules the next step
    Entry &head = m_entries.front();
    if (head.shot) {
        // The program starts at the next turn: launching it costs a turn of its own.
        feedSlice(head);
        schedule();
        return;
    }
    // Taken out first: `done` starts a program, and may ask for or cancel restores itself.
    std::function<void()> done = std::move(head.done);
    m_entries.pop_front();
    if (!m_entries.empty())
        schedule();
    done();
}

void ScreenRestoreQueue::feedSlice(Entry &entry)
{
    QElapsedTimer clock;
    clock.start();
    ScreenArchive::Snapshot &shot = *entry.shot;
    const size_t count = shot.lines.size();
    // Painted once when all is in: the lines going by are of no use to anyone, and painting
    // each slice would double the time the event loop is held.
    if (entry.next == 0)
        entry.terminal->setUpdatesEnabled(false);
    bool finished = false;
    while (!finished && clock.nsecsElapsed() < sliceBudgetNs) {
        // A piece ends with a whole line where it can, so a resize between two slices finds
        // no line half written.
        size_t end = std::min(count, entry.next + linesPerPiece);
        while (end < count && end > 0 && shot.lines[end - 1].wrapped
               && end < entry.next + 4 * linesPerPiece)
            ++end;
        QByteArray bytes = ScreenArchive::replayLines(shot, entry.next, end);
        // What is fed is freed as it goes, never all at once at the end.
        for (size_t i = entry.next; i < end; ++i)
            shot.lines[i].runs = {};
        entry.next = end;
        finished = end >= count;
        if (finished)
            bytes += ScreenArchive::replayEnd(shot);
        entry.terminal->feed(bytes);
        if (!entry.terminal)
            return; // it went while it drew: the next step drops it
    }
    m_longestSliceNs = std::max(m_longestSliceNs, clock.nsecsElapsed());
    ++m_slices;
    if (finished) {
        entry.shot.reset();
        entry.terminal->setUpdatesEnabled(true);
    }
}
