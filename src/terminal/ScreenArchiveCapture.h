#pragma once

#include "ScreenArchive.h"

#include <QtGlobal>

#include <vector>

class TerminalScreen;

// Takes a screen's scroll-back a slice at a time, so keeping 10,000 lines never holds the
// event loop for long: each step() reads a bounded number of lines and the screen may change
// in between. Lines are followed by the push count: new ones are read in later steps too, and
// ones that dropped off the old end meanwhile are skipped; when lines go any other way
// (erased, taken back onto the screen, a change of width) it starts again.
class ScreenArchiveCapture
{
public:
    static constexpr int linesPerStep = 500;

    explicit ScreenArchiveCapture(const TerminalScreen &screen,
                                  int scrollbackLimit = ScreenArchive::maxScrollbackLines);

    // Reads up to `budget` more lines (all when budget <= 0); true once every line of the
    // scroll-back is read, those pushed since the walk began included.
    bool step(const TerminalScreen &screen, int budget = linesPerStep);
    // The lines read, then the screen as it is now; only after step() returned true, in the
    // same turn of the event loop.
    ScreenArchive::Snapshot finish(const TerminalScreen &screen, const QDateTime &savedAt);

    int restarts() const { return m_restarts; }
    int steps() const { return m_steps; }

private:
    void restart(const TerminalScreen &screen);

    int m_limit;
    int m_columns = 0;
    quint64 m_generation = 0;
    quint64 m_next = 0; // the push count of the next line to read
    int m_restarts = -1;
    int m_steps = 0;
    std::vector<ScreenArchive::Line> m_lines; // oldest first
};
