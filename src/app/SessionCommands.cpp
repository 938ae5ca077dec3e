/*
 * Provides the menu actions and window shortcuts that move between sessions, switch the tile mode
 * and open the broadcast sheet. The attention centre, the session list and the window state each
 * signal refresh(), which derives the enabled states and changing texts from them. Stepping,
 * numbered choice and the jump to a waiting session work out a session id and hand it to
 * SessionNavigation::selectAndFocus(). The object is a child of the window, so it goes when the
 * window does.
 */
#include "SessionCommands.h"

#include "AttentionCenter.h"
#include "BroadcastSheet.h"
#include "ContentView.h"
#include "SessionNavigation.h"
#include "SessionStore.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

namespace {

// Ctrl is Command on macOS in Qt.
QKeySequence commandShift(int key)
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(key));
}

// Longest title shown in a menu, in UTF-16 units and with the ellipsis counted.
constexpr int menuTitleLength = 40;

} // namespace

SessionCommands::SessionCommands(ContentView &window, AttentionCenter &attention)
    : QObject(&window),
      m_window(window),
      m_attention(attention),
      m_nextWaiting(new QAction(QStringLiteral("次の入力待ちへ"), this)),
      m_previous(new QAction(QStringLiteral("前のセッション"), this)),
      m_next(new QAction(QStringLiteral("次のセッション"), this)),
      m_tileMode(new QAction(this)),
      m_broadcast(new QAction(QStringLiteral("全セッションに送信…"), this))
{
#ifdef Q_OS_MACOS
    m_nextWaiting->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
#else
    m_nextWaiting->setShortcut(commandShift(Qt::Key_J));
#endif
    m_previous->setShortcut(commandShift(Qt::Key_PageUp));
    m_next->setShortcut(commandShift(Qt::Key_PageDown));
    m_tileMode->setShortcut(commandShift(Qt::Key_T));
    for (int i = 0; i < numberedSessions; ++i) {
        auto *action = new QAction(this);
        // Digit key codes are consecutive, so i = 2 gives Ctrl+Shift+3 and selects the session at
        // index 2.
        action->setShortcut(commandShift(Qt::Key_1 + i));
        connect(action, &QAction::triggered, this, [this, i] { goToIndex(i); });
        m_sessionActions.append(action);
    }
    // Runs after the shortcuts are set, because guard() copies each action's shortcut as it is at
    // that moment. The broadcast action has no shortcut and needs no guard.
    for (QAction *a : {m_nextWaiting, m_previous, m_next, m_tileMode})
        guard(a);
    for (QAction *a : std::as_const(m_sessionActions))
        guard(a);

    connect(m_nextWaiting, &QAction::triggered, this, &SessionCommands::goToNextWaiting);
    connect(m_previous, &QAction::triggered, this, [this] { step(-1); });
    connect(m_next, &QAction::triggered, this, [this] { step(1); });
    // Goes through the window's own action, so the menu and the toolbar take the same path.
    connect(m_tileMode, &QAction::triggered, this, [this] { m_window.tileModeAction()->trigger(); });
    connect(m_broadcast, &QAction::triggered, this, &SessionCommands::openBroadcastSheet);

    connect(&m_attention, &AttentionCenter::waitingChanged, this, &SessionCommands::refresh);
    connect(&m_window.store(), &SessionStore::sessionsChanged, this, &SessionCommands::refresh);
    connect(&m_window.windowState(), &WindowState::tileModeChanged, this, &SessionCommands::refresh);
    // Also gives the numbered actions and the tile action their first text, as they are created
    // without one.
    refresh();
}

void SessionCommands::guard(QAction *action)
{
    action->setShortcutContext(Qt::WindowShortcut);
    // A disabled action lets its key through to the terminal, which would type it into the
    // program (Ctrl+Shift+J is a line feed there). While the action is disabled a shortcut of
    // its own takes the key and does nothing; only one of the two is ever enabled.
    auto *swallow = new QShortcut(action->shortcut(), &m_window);
    swallow->setContext(Qt::WindowShortcut);
    swallow->setAutoRepeat(true);
    swallow->setEnabled(!action->isEnabled());
    // The changed signal also fires for new texts; setting the same state again does no harm.
    connect(action, &QAction::changed, swallow, [action, swallow] { swallow->setEnabled(!action->isEnabled()); });
}

void SessionCommands::addTo(QMenu *menu)
{
    menu->addSeparator();
    menu->addAction(m_nextWaiting);
    menu->addAction(m_previous);
    menu->addAction(m_next);
    QMenu *sessions = menu->addMenu(QStringLiteral("セッションを選択"));
    // The submenu holds the same action objects that carry the shortcuts, so refresh() updates
    // both at once.
    sessions->addActions(m_sessionActions);
    menu->addAction(m_tileMode);
    menu->addSeparator();
    menu->addAction(m_broadcast);
    menu->addAction(m_attention.notificationsAction());
    // The queue and the list may have changed since the last refresh.
    connect(menu, &QMenu::aboutToShow, this, &SessionCommands::refresh);
}

void SessionCommands::refresh()
{
    m_nextWaiting->setEnabled(m_attention.waitingCount() > 0);
    const QList<Session> &sessions = m_window.store().sessions();
    // With a single session, stepping would wrap round to the one already selected.
    m_previous->setEnabled(sessions.size() > 1);
    m_next->setEnabled(sessions.size() > 1);
    for (int i = 0; i < numberedSessions; ++i) {
        QAction *action = m_sessionActions.at(i);
        const bool present = i < sessions.size();
        action->setEnabled(present);
        // Numbers start at 1 to match the digit keys; a place without a session keeps its number
        // with a dash.
        action->setText(QString::number(i + 1) + QStringLiteral("  ")
                        + (present ? menuText(sessions.at(i).title) : QStringLiteral("—")));
    }
    m_tileMode->setText(m_window.windowState().isTileMode() ? QStringLiteral("シングル表示")
                                                            : QStringLiteral("タイル表示"));
}

void SessionCommands::goToNextWaiting()
{
    // With no id to go to, the selection and the keyboard stay where they are.
    if (const auto id = m_attention.nextWaiting(m_window.windowState().selection()))
        SessionNavigation::selectAndFocus(m_window, *id);
}

void SessionCommands::step(int delta)
{
    const QList<Session> &sessions = m_window.store().sessions();
    if (sessions.isEmpty())
        return;
    // Stays -1 when nothing is selected or the selected id is no longer in the list.
    qsizetype at = -1;
    if (const auto selected = m_window.windowState().selection()) {
        for (qsizetype i = 0; i < sessions.size(); ++i)
            if (sessions[i].id == *selected)
                at = i;
    }
    const qsizetype n = sessions.size();
    // Without a current place, next starts at the first session and previous at the last.
    // Otherwise it wraps: the second + n is needed because % keeps the sign in C++, so with n = 5,
    // at = 0 and delta = -1, -1 becomes 4.
    const qsizetype target = at < 0 ? (delta > 0 ? 0 : n - 1) : ((at + delta) % n + n) % n;
    SessionNavigation::selectAndFocus(m_window, sessions.at(target).id);
}

void SessionCommands::goToIndex(int index)
{
    const QList<Session> &sessions = m_window.store().sessions();
    // Checked here too, since the action's enabled state is only as recent as the last refresh().
    if (index < 0 || index >= sessions.size())
        return;
    SessionNavigation::selectAndFocus(m_window, sessions.at(index).id);
}

void SessionCommands::openBroadcastSheet()
{
    BroadcastSheet::present(m_window);
}

QString SessionCommands::menuText(const QString &title)
{
    // Only what the menu can show is looked at: a title may be megabytes long.
    QString text = title.left(menuTitleLength + 1);
    // Line breaks and control characters become spaces one for one, so the length stays the same;
    // a tab left in would start the menu's shortcut column.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    // One unit more than the limit was taken above, so 41 units here mean the title is too long.
    if (text.size() > menuTitleLength) {
        // 39 units plus the ellipsis make 40. When the last kept unit is the first half of a
        // surrogate pair, it is dropped too, as its other half is cut off.
        qsizetype cut = menuTitleLength - 1;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QChar(0x2026);
    }
    // A single ampersand would mark a mnemonic and vanish from the menu. Doubling comes after the
    // cut, so a pair is never split and the limit counts the characters shown.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}
