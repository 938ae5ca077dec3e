#pragma once

#include "ScreenArchive.h"

#include <QtGlobal>

#include <vector>

class TerminalScreen;

// Takes a screen's scroll-back a slice at a time, so keeping 10,000 lines never holds the
// event loop for long: each step() reads a bounded number of lines and the screen may change
// in between. New lines only shift the older ones (followed by the push count); when lines go
// any other way (erased, taken back onto the screen, a change of width) it starts again.
class ScreenArchiveCapture
{
public:
    static constexpr int linesPerStep = 500;

    explicit ScreenArchiveCapture(const TerminalScreen &screen,
                                  int scrollbackLimit = ScreenArchive::maxScrollbackLines);

    // Reads up to `budget` more lines (all when budget <= 0); true once every line is read.
    bool step(const TerminalScreen &screen, int budget = linesPerStep);
    // The lines read, then the screen as it is now; only after step() returned true, in the
    // same turn of the event loop.
    ScreenArchive::Snapshot finish(const TerminalScreen &screen, const QDateTime &savedAt);

    int restarts() const { return m_restarts; }

private:
    void restart(const TerminalScreen &screen);

    int m_limit;
    int m_columns = 0;
    quint64 m_generation = 0;
    quint64 m_pushed = 0;  // push count when the walk began
    int m_next = 0;        // lines still to read, counted back from the newest at the start
    int m_restarts = -1;
    std::vector<ScreenArchive::Line> m_lines; // oldest first
};
