#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

class QWidget;

// Brings the frames of the terminal views of this (the GUI) thread, a batch per turn of the
// event loop. With a timer of its own per view, nine flooding panes of one window keep landing
// in the same turn and the same repaint of the window: tens of milliseconds in which nothing
// else runs, the status ticks and the typed echo included. The clock takes the due frames in
// order, the urgent ones (the focused view, a view just typed into) first, copies as many as
// fit in a few milliseconds of painting (at least one), and paints their windows at once; the
// rest follow in the next turns, with everything else the loop has to do in between. Nothing
// here is thread-safe: views and the clock live on the GUI thread.
class TerminalFrameClock
{
public:
    class Client
    {
    public:
        // Copies the frame and marks what changed for repainting.
        virtual void runFrame() = 0;
        virtual QWidget *frameWidget() const = 0;
        virtual bool frameUrgent() const = 0;
        // Typed into a moment ago: while any client is, the others' frames come fewer at a
        // time and further apart, so the keys and the echo find the thread free.
        virtual bool frameTypedInto() const { return false; }
        // Its frames come at the flood rate: output streams in faster than anyone reads it.
        virtual bool frameFlooding() const { return false; }

    protected:
        ~Client() = default;
    };

    static TerminalFrameClock &instance();

    // The client's frame is due in `ms`, replacing an earlier request of it.
    void request(Client *client, int ms);
    void cancel(Client *client);
    bool isRequested(const Client *client) const;
    // The client is going away.
    void forget(Client *client);
    // Clients that flood with a frame requested or run in the last floodRecentNs (between
    // its frame and the output that asks for the next, a flooding client has none requested).
    int floodingClients() const;
    static constexpr qint64 floodRecentNs = 100'000'000;

    // The painting time a batch is given, and the estimate for a client's first frame.
    static constexpr qint64 batchBudgetNs = 5'000'000;
    static constexpr qint64 firstFrameCostNs = 1'000'000;
    // And at most this many frames, whatever they took lately: a pane that drew one line a
    // moment ago may be scrolling whole screens now.
    static constexpr size_t maxBatch = 3;
    // Frames due this much later join a batch that has room: panes streaming at the same rate
    // fall into step and share their window's repaints (each repaint is a flush to the
    // display server, and with it a chance for the thread to lose its core).
    static constexpr qint64 gatherNs = 6'000'000;
    // After a batch of frames that are not urgent the loop has at least as long as the batch
    // took (three times as long while someone types) before the next such batch: with every
    // pane flooding, frames alone would keep the thread busy all the time, and a key, an
    // echo's wake-up or a status tick would wait behind them.
    static constexpr int restFactor = 1;
    static constexpr int typingRestFactor = 3;

private:
    TerminalFrameClock();
    void tick();
    void arm();

    struct Entry
    {
        Client *client;
        bool requested = false;
        qint64 dueNs = 0;
        qint64 costNs = firstFrameCostNs; // what a frame of this client took lately
        qint64 lastRunNs = -1;
    };
    Entry *find(const Client *client);
    const Entry *find(const Client *client) const;
    // When the entry's frame may run: an urgent one when due, the others also not before
    // the rest is over.
    qint64 eligibleNs(const Entry &e) const;
    bool anyTypedInto() const;

    std::vector<Entry> m_entries;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_armedFor = -1;
    qint64 m_restUntilNs = 0; // no batch of frames that are not urgent before this
};
