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
    m_pushed = screen.scrollbackPushed();
    m_next = std::min(screen.scrollbackLines(), m_limit);
    m_lines.clear();
    m_lines.reserve(size_t(m_next));
}

bool ScreenArchiveCapture::step(const TerminalScreen &screen, int budget)
{
    if (screen.columns() != m_columns || screen.scrollbackGeneration() != m_generation)
        restart(screen);
    const int shift = int(std::min<quint64>(screen.scrollbackPushed() - m_pushed, quint64(1) << 30));
    const int stored = screen.scrollbackLines();
    TerminalLine line;
    for (int n = 0; m_next > 0 && (budget <= 0 || n < budget); ++n, --m_next) {
        // The line that was m_next back from the newest when the walk began.
        const int back = m_next + shift;
        if (back > stored)
            continue; // dropped off the old end since
        screen.line(-back, line);
        m_lines.push_back(ScreenArchive::convert(line));
    }
    return m_next == 0;
}

ScreenArchive::Snapshot ScreenArchiveCapture::finish(const TerminalScreen &screen,
                                                     const QDateTime &savedAt)
{
    // Lines that arrived while the walk went on; rarely more than a few.
    step(screen, 0);
    const int shift = int(std::min<quint64>(screen.scrollbackPushed() - m_pushed, quint64(1) << 30));
    const int fresh = std::min(shift, screen.scrollbackLines());
    ScreenArchive::Snapshot shot;
    shot.savedAt = savedAt;
    shot.columns = screen.columns();
    shot.lines = std::move(m_lines);
    TerminalLine line;
    for (int back = fresh; back >= 1; --back) {
        screen.line(-back, line);
        shot.lines.push_back(ScreenArchive::convert(line));
    }
    const std::vector<TerminalLine> rows = ScreenArchive::screenRows(screen);
    for (size_t i = 0; i < rows.size(); ++i)
        shot.lines.push_back(ScreenArchive::convert(rows[i]));
    const size_t keep = size_t(m_limit) + rows.size();
    if (shot.lines.size() > keep)
        shot.lines.erase(shot.lines.begin(), shot.lines.begin() + qsizetype(shot.lines.size() - keep));
    m_lines.clear();
    return shot;
}
