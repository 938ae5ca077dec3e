// The activity status monitor of TerminalSessionController: twice a second the bottom rows
// of the screen are hashed; a changing tail means working, an unchanged one idle after a
// while, and a confirmation prompt awaiting input.
#include "TerminalSessionController.h"

#include "TerminalScreen.h"
#include "VelmoraTerminalView.h"

#include <QHashFunctions>

#include <algorithm>
#include <QMetaObject>
#include <QTimer>

void TerminalSessionController::startStatusTimer()
{
    stopStatusTimer();
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(tickIntervalMs);
    m_statusTimer->setSingleShot(false);
    // The tick runs as its own main-thread task; it is dropped with the controller.
    connect(m_statusTimer, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(this, &TerminalSessionController::pollStatus,
                                  Qt::QueuedConnection);
    });
    m_statusTimer->start();
}

void TerminalSessionController::stopStatusTimer()
{
    if (!m_statusTimer)
        return;
    m_statusTimer->stop();
    delete m_statusTimer;
    m_statusTimer = nullptr;
}

void TerminalSessionController::pollStatus()
{
    if (!m_isAlive) {
        setStatus(SessionStatus::Terminated);
        return;
    }
    const QString snapshot = screenTail(snapshotRows);
    const qint64 hash = snapshotHash(snapshot);
    if (hash == m_lastSnapshotHash) {
        ++m_quietTicks;
        if (m_quietTicks < quietTickThreshold)
            return;
        if (m_status == SessionStatus::Working)
            setStatus(SessionStatus::Idle);
        return;
    }
    m_lastSnapshotHash = hash;
    m_quietTicks = 0;
    setStatus(looksLikeInputPrompt(snapshot) ? SessionStatus::AwaitingInput
                                             : SessionStatus::Working);
}

QString TerminalSessionController::screenTail(int lines) const
{
    if (!m_terminalView || lines <= 0)
        return {};
    // The screen is read under its lock (the pty's reader thread feeds it meanwhile), for
    // as long as taking the rows takes.
    const TerminalScreenLock screen = m_terminalView->lockedScreen();
    const int rows = screen->rows();
    const int width = qMax(screen->columns(), 0);
    // The rows end at the bottom of the screen, except while the bottom is still blank (a new
    // session's first screens): then they end at the last written row or the cursor, so a
    // question near the top of a tall, mostly empty terminal is seen too.
    int lastUsed = qMin(screen->cursor().line, rows - 1);
    for (int row = rows - 1; row > lastUsed; --row) {
        const TerminalCell *cells = screen->rowCells(row);
        const bool blank = !cells || std::all_of(cells, cells + width, [](const TerminalCell &c) { return c.isEmpty(); });
        if (!blank) {
            lastUsed = row;
            break;
        }
    }
    const int taken = qMin(lines, rows);
    const int first = qBound(0, lastUsed + 1 - taken, rows - taken);

    // Written straight from the cells into a buffer large enough for two UTF-16 units per
    // cell: a tick runs twice a second for every session, and a text per cell would cost an
    // allocation each. Only clusters of several code points need the cell's own text.
    QString text(qsizetype(taken) * (2 * width + 1), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    qsizetype length = 0;
    for (int row = first; row < first + taken; ++row) {
        const TerminalCell *cells = screen->rowCells(row);
        for (int column = 0; cells && column < width; ++column) {
            const TerminalCell &cell = cells[column];
            if (cell.isEmpty())
                continue;
            if (cell.isCluster()) {
                const QString cluster = screen->characterAt(column, row).value_or(QString());
                const qsizetype room = text.size() - length;
                // Enough for the cluster and, as before, two units a cell for the rest.
                const qsizetype needed = cluster.size() + qsizetype(first + taken - row) * (2 * width + 1);
                if (needed > room) {
                    text.resize(length + needed);
                    out = reinterpret_cast<char16_t *>(text.data());
                }
                std::copy(cluster.utf16(), cluster.utf16() + cluster.size(), out + length);
                length += cluster.size();
            } else if (QChar::requiresSurrogates(cell.ch)) {
                out[length++] = QChar::highSurrogate(cell.ch);
                out[length++] = QChar::lowSurrogate(cell.ch);
            } else {
                out[length++] = char16_t(cell.ch);
            }
        }
        out[length++] = u'\n';
    }
    text.truncate(length);
    return text;
}

const QStringList &TerminalSessionController::promptPatterns()
{
    static const QStringList patterns{
        QStringLiteral("Do you want to"),
        QStringLiteral("\u276F 1. Yes"),
        QStringLiteral("\u276F 1. yes"),
        QStringLiteral("\u2502 \u276F 1."),
        QStringLiteral("(y/n)"),
        QStringLiteral("[y/N]"),
        QStringLiteral("[Y/n]"),
    };
    return patterns;
}

bool TerminalSessionController::looksLikeInputPrompt(const QString &snapshot)
{
    for (const QString &pattern : promptPatterns()) {
        if (snapshot.contains(pattern, Qt::CaseSensitive))
            return true;
    }
    return false;
}

qint64 TerminalSessionController::snapshotHash(const QString &snapshot)
{
    // Qt's string hash, seeded per process; only compared within one run.
    const size_t seed = QHashSeed::globalSeed();
    if constexpr (sizeof(size_t) >= sizeof(qint64)) {
        return qint64(qHash(snapshot, seed));
    } else {
        const quint64 high = qHash(snapshot, seed);
        const quint64 low = qHash(snapshot, ~seed);
        return qint64((high << 32) ^ low);
    }
}
