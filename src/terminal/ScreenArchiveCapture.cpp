#include "ScreenArchiveCapture.h"

#include "TerminalScreen.h"

#include <algorithm>

ScreenArchiveCapture::ScreenArchiveCapture(const TerminalScreen &screen, int scrollbackLimit)
    : m_limit(std::max(0, scrollbackLimit))
{
    restart(screen);
}

void ScreenArchiveCapture::restart(const TerminalScreen &screen)
{
    ++m_restarts;
    m_columns = screen.columns();
    m_generation = screen.scrollbackGeneration();
    m_next = screen.scrollbackPushed() - quint64(std::min(screen.scrollbackLines(), m_limit));
    m_lines.clear();
}

bool ScreenArchiveCapture::step(const TerminalScreen &screen, int budget)
{
    if (screen.columns() != m_columns || screen.scrollbackGeneration() != m_generation)
        restart(screen);
    ++m_steps;
    const quint64 pushed = screen.scrollbackPushed();
    // Lines that dropped off the old end before their turn are gone; new ones are read too,
    // so the last step leaves nothing for finish() but the screen rows.
    m_next = std::max(m_next, pushed - quint64(screen.scrollbackLines()));
    const quint64 end = budget <= 0 ? pushed : std::min(pushed, m_next + quint64(budget));
    TerminalLine line;
    for (; m_next < end; ++m_next) {
        screen.line(-int(pushed - m_next), line);
        m_lines.push_back(ScreenArchive::convert(line));
    }
    // Only the newest are kept; dropped in bulk now and then, not one at a time.
    if (m_lines.size() > 2 * size_t(m_limit) + 1024)
        m_lines.erase(m_lines.begin(), m_lines.end() - m_limit);
    return m_next == pushed;
}

ScreenArchive::Snapshot ScreenArchiveCapture::finish(const TerminalScreen &screen,
                                                     const QDateTime &savedAt)
{
    // After a step that returned true in the same turn, nothing is left to read here.
    step(screen, 0);
    ScreenArchive::Snapshot shot;
    shot.savedAt = savedAt;
    shot.columns = screen.columns();
    shot.lines = std::move(m_lines);
    if (shot.lines.size() > size_t(m_limit))
        shot.lines.erase(shot.lines.begin(), shot.lines.end() - m_limit);
    const std::vector<TerminalLine> rows = ScreenArchive::screenRows(screen);
    for (size_t i = 0; i < rows.size(); ++i)
        shot.lines.push_back(ScreenArchive::convert(rows[i]));
    m_lines.clear();
    return shot;
}
