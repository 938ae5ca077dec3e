// The activity status monitor of TerminalSessionController: twice a second the bottom rows
// of the screen are hashed; a changing tail means working, an unchanged one idle after a
// while, and a confirmation prompt awaiting input.
#include "TerminalSessionController.h"

#include "VelmoraTerminalView.h"

#include <QHashFunctions>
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
    if (!m_terminalView)
        return {};
    const int columns = m_terminalView->columns();
    const int rows = m_terminalView->rows();
    QString text;
    text.reserve(qsizetype(qMax(lines, 0)) * qMax(columns, 0) + qMax(lines, 0));
    for (int row = qMax(rows - lines, 0); row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (const auto character = m_terminalView->characterAt(column, row))
                text += *character;
        }
        text += QLatin1Char('\n');
    }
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
