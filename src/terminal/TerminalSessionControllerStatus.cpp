// The activity status monitor of TerminalSessionController. What the program says about
// itself counts first: a notification or a bell while the screen is quiet means it waits, a
// progress report that it works. Otherwise twice a second the rows where the output ends are
// hashed; a changing tail means working, an unchanged one idle after a while, and a question
// on it awaiting input.
#include "TerminalSessionController.h"

#include "PromptRules.h"
#include "PromptRulesFile.h"
#include "TerminalScreen.h"
#include "VelmoraTerminalView.h"

#include <QEvent>
#include <QInputMethodEvent>

#include <QHashFunctions>

#include <algorithm>
#include <memory>
#include <utility>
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
        if (m_tickReading)
            return; // the last tick's rows have not come yet
        m_tickReading = true;
        QMetaObject::invokeMethod(this, &TerminalSessionController::tickStatus, Qt::QueuedConnection);
    });
    m_statusTimer->start();
}

void TerminalSessionController::stopStatusTimer()
{
    // A tick still on its way is dropped: its rows come to a round that has ended.
    ++m_tickRound;
    m_tickReading = false;
    if (!m_statusTimer)
        return;
    m_statusTimer->stop();
    delete m_statusTimer;
    m_statusTimer = nullptr;
}

void TerminalSessionController::tickStatus()
{
    if (!m_tickReading)
        return; // the timer went meanwhile
    if (!m_isAlive || !m_terminalView) {
        m_tickReading = false;
        pollStatus();
        return;
    }
    // The parse thread may hold the screen, and the system may have taken it off its core
    // with the lock held (a flooding session's threads run at the lowest weight, and wait
    // for a core for hundreds of milliseconds on a busy machine): the rows are not waited
    // for but read wherever the lock is held next, by the parse thread at the end of its
    // piece or here a moment later. So every tick reads the screen as it is, and the event
    // loop never waits for it.
    auto tail = std::make_shared<QString>();
    m_terminalView->readScreen(
        this, [tail](const TerminalScreen &screen) { *tail = tailOf(screen, snapshotRows); },
        [this, tail, round = m_tickRound] {
            if (!m_tickReading || round != m_tickRound)
                return;
            m_tickReading = false;
            observeTail(*tail);
        });
}

void TerminalSessionController::pollStatus()
{
    if (!m_isAlive) {
        setStatus(SessionStatus::Terminated);
        return;
    }
    observeTail(screenTail(snapshotRows));
}

void TerminalSessionController::observeTail(const QString &snapshot)
{
    m_lastTail = snapshot;
    const qint64 hash = snapshotHash(snapshot);
    bool screenChanged = hash != m_lastSnapshotHash;
    if (screenChanged)
        m_lastSnapshotHash = hash;
    if (m_resizeSettleTicks > 0) {
        --m_resizeSettleTicks;
        // The new picture is only what later ticks compare with; a question on it still counts.
        if (screenChanged) {
            screenChanged = false;
            m_rereadScreen = true;
        }
    }
    if (screenChanged)
        m_quietTicks = 0;
    else
        ++m_quietTicks;

    // What the program says counts first. A notification or bell counts once the screen is
    // quiet, and holds until the screen changes after the user typed.
    if (m_attention == Attention::Pending) {
        if (!screenChanged)
            m_attention = Attention::Held;
        else if (++m_attentionTicks > quietTickThreshold)
            m_attention = Attention::None; // the screen never settled: the program is busy
    }
    if (m_attention == Attention::Held) {
        if (screenChanged && m_typedSinceAttention) {
            m_attention = Attention::None;
            m_rereadScreen = true;
        } else {
            if (screenChanged || m_status != SessionStatus::AwaitingInput
                || m_waitReason != m_attentionReason) {
                setWait(m_attentionReason, m_attentionText);
                setStatus(SessionStatus::AwaitingInput);
            }
            return;
        }
    }
    if (m_progressBusy) {
        if (screenChanged || m_status != SessionStatus::Working) {
            setWait(WaitReason::None, QString());
            setStatus(SessionStatus::Working);
        }
        return;
    }

    // The program's word is over: what it left on the screen is read again, changed or not.
    const bool reread = std::exchange(m_rereadScreen, false);
    std::optional<QString> question;
    if (screenChanged || reread) {
        QStringList rows = snapshot.split(QLatin1Char('\n'));
        if (!rows.isEmpty())
            rows.removeLast(); // after the last row's line feed
        question = promptRules()->question(rows);
    }
    if (!screenChanged && !question) {
        if (m_quietTicks < quietTickThreshold)
            return;
        if (m_status == SessionStatus::Working)
            setStatus(SessionStatus::Idle);
        return;
    }
    setWait(question ? WaitReason::Prompt : WaitReason::None, question.value_or(QString()));
    setStatus(question ? SessionStatus::AwaitingInput : SessionStatus::Working);
}

void TerminalSessionController::setWait(WaitReason reason, const QString &text)
{
    if (m_waitReason == reason && m_waitText == text)
        return;
    m_waitReason = reason;
    m_waitText = text;
    emit waitChanged(reason, text);
}

void TerminalSessionController::announceWait(WaitReason reason, const QString &text)
{
    m_attention = Attention::Pending;
    m_attentionReason = reason;
    m_attentionText = text;
    m_attentionTicks = 0;
    m_typedSinceAttention = false;
}

void TerminalSessionController::noteUserInput()
{
    m_typedSinceAttention = true;
    m_sinceUserInput.start();
    m_resizeSettleTicks = 0; // what the user's input makes the program write is news
}

bool TerminalSessionController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_terminalView.data()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            noteUserInput();
            break;
        case QEvent::InputMethod: {
            // A composition is typed straight into the program too, not only its commit.
            const auto *im = static_cast<QInputMethodEvent *>(event);
            if (!im->commitString().isEmpty() || !im->preeditString().isEmpty())
                noteUserInput();
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TerminalSessionController::notificationPosted(LocalProcessTerminalView *, const QString &title,
                                                   const QString &body)
{
    const QString text = title.isEmpty() ? body
        : body.isEmpty()                 ? title
                                         : title + QStringLiteral(": ") + body;
    announceWait(WaitReason::Notification, text);
    emit notificationReceived(title, body);
}

void TerminalSessionController::bellRang(LocalProcessTerminalView *)
{
    // A bell right after a keystroke answers it (a completion that found nothing, a line
    // editor at its end): the program is not asking for anything.
    if (m_sinceUserInput.isValid() && m_sinceUserInput.elapsed() < bellAfterInputMs)
        return;
    announceWait(WaitReason::Bell, QString());
    emit bellReceived();
}

void TerminalSessionController::progressReported(LocalProcessTerminalView *, int state, int percent)
{
    const bool busy = state >= 1 && state <= 3;
    // The program says it works again: an earlier word of waiting is over.
    if (busy)
        m_attention = Attention::None;
    if (m_progressBusy && !busy)
        m_rereadScreen = true;
    m_progressBusy = busy;
    m_progressPercent = busy ? percent : -1;
    emit progressChanged(m_progressBusy, m_progressPercent);
    emit changed();
}

void TerminalSessionController::setPromptRules(std::shared_ptr<const PromptRules> rules)
{
    m_promptRules = std::move(rules);
}

std::shared_ptr<const PromptRules> TerminalSessionController::promptRules() const
{
    if (m_promptRules)
        return m_promptRules;
    return PromptRulesFile::shared()->rules();
}

namespace {

bool isBlankRow(const TerminalCell *cells, int width)
{
    return !cells || std::all_of(cells, cells + width, [](const TerminalCell &c) { return c.isEmpty(); });
}

// The first character of a row, blanks skipped; 0 for a blank row.
char32_t leadingCharacter(const TerminalCell *cells, int width)
{
    for (int column = 0; cells && column < width; ++column) {
        const char32_t ch = cells[column].ch;
        if (ch != 0 && ch != U' ')
            return cells[column].isCluster() ? U'?' : ch;
    }
    return 0;
}

// A row inside a box (a side of it) or in a list of options: the dialog goes on above it.
bool continuesAbove(const TerminalCell *cells, int width)
{
    const char32_t ch = leadingCharacter(cells, width);
    if (ch == 0)
        return false;
    // Box sides and joints, not its top: ╭ ┌ ╔ ┏ start the box.
    if (ch >= 0x2500 && ch <= 0x257f)
        return ch != U'\u256d' && ch != U'\u250c' && ch != U'\u2554' && ch != U'\u250f';
    if (ch == U'\u276f' || ch == U'>' || ch == U'\u203a')
        return true;
    // A numbered option: "2. No".
    // Cells jumped over (empty) count as blanks.
    const auto blank = [cells](int column) { return cells[column].ch == 0 || cells[column].ch == U' '; };
    int column = 0;
    while (column < width && blank(column))
        ++column;
    int digits = 0;
    while (column < width && cells[column].ch >= U'0' && cells[column].ch <= U'9' && digits < 3) {
        ++column;
        ++digits;
    }
    return digits > 0 && column + 1 < width && cells[column].ch == U'.' && blank(column + 1);
}

// The dim line a restored screen ends with ("── 前回の表示 (…) ──"): what is above it is the
// last run's, and an old question there asks nothing now.
bool isRestoredSeparator(const TerminalCell *cells, int width)
{
    return cells && width > 4 && cells[0].ch == U'\u2500' && cells[1].ch == U'\u2500'
           && cells[2].ch == U' ' && cells[3].ch == U'\u524d' && cells[5].ch == U'\u56de';
}

} // namespace

QString TerminalSessionController::screenTail(int lines) const
{
    if (!m_terminalView || lines <= 0)
        return {};
    // The screen is read under its lock (the pty's reader thread feeds it meanwhile), for
    // as long as taking the rows takes.
    const TerminalScreenLock screen = m_terminalView->lockedScreen();
    return tailOf(*screen, lines);
}

QString TerminalSessionController::latestTail() const
{
    if (!m_terminalView)
        return {};
    if (const std::optional<TerminalScreenLock> screen = m_terminalView->tryLockedScreen())
        return tailOf(**screen, snapshotRows);
    return m_lastTail;
}

QString TerminalSessionController::tailOf(const TerminalScreen &locked, int lines)
{
    if (lines <= 0)
        return {};
    const TerminalScreen *screen = &locked;
    const int rows = screen->rows();
    const int width = qMax(screen->columns(), 0);
    // The rows end at the last written row, not at the cursor or the bottom: an inline
    // program draws its dialog where its output ends, often well above the bottom of a tall
    // pane, and a cursor moving over blank rows changes nothing that is read.
    int lastUsed = rows - 1;
    while (lastUsed > 0 && isBlankRow(screen->rowCells(lastUsed), width))
        --lastUsed;
    const int taken = qMin(lines, rows);
    int first = qBound(0, lastUsed + 1 - taken, rows - taken);
    int count = taken;
    // A box or a list of options that goes on above: the whole dialog is read, and the
    // question line over it.
    if (first > 0 && continuesAbove(screen->rowCells(first), width)) {
        while (first > 0 && continuesAbove(screen->rowCells(first), width)) {
            --first;
            ++count;
        }
        for (int extra = 0; extra < 3 && first > 0 && isBlankRow(screen->rowCells(first), width); ++extra) {
            --first;
            ++count;
        }
    }

    for (int row = first + count - 1; row >= first; --row) {
        if (isRestoredSeparator(screen->rowCells(row), width)) {
            count = first + count - (row + 1);
            first = row + 1;
            break;
        }
    }

    // Written straight from the cells into a buffer large enough for two UTF-16 units per
    // cell: a tick runs twice a second for every session, and a text per cell would cost an
    // allocation each. Only clusters of several code points need the cell's own text.
    QString text(qsizetype(count) * (2 * width + 1), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    qsizetype length = 0;
    for (int row = first; row < first + count; ++row) {
        const TerminalCell *cells = screen->rowCells(row);
        // Cells a program jumped over (cursor moves instead of blanks) read as blanks when
        // written cells follow on the row; blanks at the end of a row add nothing.
        int pendingBlanks = 0;
        for (int column = 0; cells && column < width; ++column) {
            const TerminalCell &cell = cells[column];
            if (cell.isEmpty()) {
                if (!cell.isWideTail())
                    ++pendingBlanks;
                continue;
            }
            if (pendingBlanks) {
                std::fill(out + length, out + length + pendingBlanks, u' ');
                length += pendingBlanks;
                pendingBlanks = 0;
            }
            if (cell.isCluster()) {
                const QString cluster = screen->characterAt(column, row).value_or(QString());
                const qsizetype room = text.size() - length;
                // Enough for the cluster and, as before, two units a cell for the rest.
                const qsizetype needed = cluster.size() + qsizetype(first + count - row) * (2 * width + 1);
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
