#include "TerminalFrameClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

TerminalFrameClock &TerminalFrameClock::instance()
{
    // Views live on the GUI thread only; one clock serves them all.
    static TerminalFrameClock clock;
    return clock;
}

TerminalFrameClock::TerminalFrameClock()
{
    m_clock.start();
    m_timer.setObjectName(QStringLiteral("TerminalFrameClock"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

TerminalFrameClock::Entry *TerminalFrameClock::find(const Client *client)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [client](const Entry &e) { return e.client == client; });
    return it == m_entries.end() ? nullptr : &*it;
}

const TerminalFrameClock::Entry *TerminalFrameClock::find(const Client *client) const
{
    return const_cast<TerminalFrameClock *>(this)->find(client);
}

void TerminalFrameClock::request(Client *client, int ms)
{
    Entry *entry = find(client);
    if (!entry) {
        m_entries.push_back(Entry{client});
        entry = &m_entries.back();
    }
    entry->requested = true;
    entry->dueNs = m_clock.nsecsElapsed() + qint64(std::max(0, ms)) * 1'000'000;
    arm();
}

void TerminalFrameClock::cancel(Client *client)
{
    if (Entry *entry = find(client))
        entry->requested = false;
}

bool TerminalFrameClock::isRequested(const Client *client) const
{
    const Entry *entry = find(client);
    return entry && entry->requested;
}

void TerminalFrameClock::forget(Client *client)
{
    std::erase_if(m_entries, [client](const Entry &e) { return e.client == client; });
}

int TerminalFrameClock::floodingClients() const
{
    const qint64 now = m_clock.nsecsElapsed();
    return int(std::count_if(m_entries.begin(), m_entries.end(), [now](const Entry &e) {
        return e.client->frameFlooding() && (e.requested || (e.lastRunNs >= 0 && now - e.lastRunNs < floodRecentNs));
    }));
}

qint64 TerminalFrameClock::eligibleNs(const Entry &e) const
{
    return e.client->frameUrgent() ? e.dueNs : std::max(e.dueNs, m_restUntilNs);
}

bool TerminalFrameClock::anyTypedInto() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.client->frameTypedInto(); });
}

void TerminalFrameClock::arm()
{
    qint64 earliest = -1;
    for (const Entry &e : m_entries) {
        if (!e.requested)
            continue;
        const qint64 at = eligibleNs(e);
        if (earliest < 0 || at < earliest)
            earliest = at;
    }
    if (earliest < 0) {
        m_timer.stop();
        m_armedFor = -1;
        return;
    }
    if (m_timer.isActive() && m_armedFor >= 0 && m_armedFor <= earliest)
        return;
    const qint64 wait = earliest - m_clock.nsecsElapsed();
    m_armedFor = earliest;
    m_timer.start(wait <= 0 ? 0 : int((wait + 999'999) / 1'000'000));
}

void TerminalFrameClock::tick()
{
    m_armedFor = -1;
    // Due now (within the timer's millisecond), or soon enough to join this batch.
    const qint64 now = m_clock.nsecsElapsed() + 500'000;
    const qint64 soon = now + gatherNs;
    struct Due
    {
        Client *client;
        bool urgent;
        qint64 dueNs;
        qint64 costNs;
    };
    std::vector<Due> due;
    const bool resting = now < m_restUntilNs;
    for (const Entry &e : m_entries) {
        if (!e.requested || e.dueNs > soon)
            continue;
        const bool urgent = e.client->frameUrgent();
        if (urgent || !resting)
            due.push_back({e.client, urgent, e.dueNs, e.costNs});
    }
    std::sort(due.begin(), due.end(), [](const Due &a, const Due &b) {
        return a.urgent != b.urgent ? a.urgent : a.dueNs < b.dueNs;
    });
    // Only frames that are due make a batch; the others only join one.
    if (due.empty() || std::none_of(due.begin(), due.end(), [now](const Due &d) { return d.dueNs <= now; })) {
        arm();
        return;
    }
    // As many as fit the budget, by what each took lately; the first whatever it costs. An
    // urgent frame (an echo, most likely) is painted with other urgent ones only, not held up
    // by a flooding pane's whole-screen repaint.
    const bool urgentBatch = due.front().urgent && due.front().dueNs <= now;
    // While someone types, the other panes' frames come one at a time: a key that arrives
    // meanwhile waits for one frame at most.
    const bool typing = !urgentBatch && anyTypedInto();
    const size_t most = typing ? 1 : maxBatch;
    qint64 planned = 0;
    size_t take = 0;
    while (take < due.size()
           && (take == 0
               || (take < most && planned + due[take].costNs <= batchBudgetNs
                   && (!urgentBatch || (due[take].urgent && due[take].dueNs <= now)))))
        planned += due[take++].costNs;
    due.resize(take);

    std::vector<QPointer<QWidget>> windows;
    std::vector<qint64> copyNs;
    for (const Due &d : due) {
        Entry *entry = find(d.client);
        if (!entry || !entry->requested) { // gone, or its frame ran meanwhile
            copyNs.push_back(-1);
            continue;
        }
        entry->requested = false;
        QWidget *window = d.client->frameWidget()->window();
        if (std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.emplace_back(window);
        const qint64 start = m_clock.nsecsElapsed();
        entry->lastRunNs = start;
        d.client->runFrame();
        copyNs.push_back(m_clock.nsecsElapsed() - start);
    }
    // One repaint of each window for the whole batch, now: left to the window's own update
    // request, the next batch would be marked before it and painted with this one.
    const qint64 paintStart = m_clock.nsecsElapsed();
    for (const QPointer<QWidget> &window : windows)
        if (window)
            QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    const qint64 painting = m_clock.nsecsElapsed() - paintStart;
    int ran = int(std::count_if(copyNs.begin(), copyNs.end(), [](qint64 ns) { return ns >= 0; }));
    qint64 spent = 0;
    for (size_t i = 0; i < due.size(); ++i) {
        Entry *entry = copyNs[i] >= 0 ? find(due[i].client) : nullptr;
        if (!entry)
            continue;
        // A wait for the display server or the CPU now and then is no measure of a frame.
        const qint64 sample = std::min(copyNs[i] + painting / std::max(1, ran), batchBudgetNs);
        entry->costNs = (3 * entry->costNs + sample) / 4;
        spent += sample;
    }
    if (!urgentBatch)
        m_restUntilNs = m_clock.nsecsElapsed() + spent * (typing ? typingRestFactor : restFactor);
    arm();
}
