/*
 * Asks for one line of text and types it, with a carriage return, into the running sessions left
 * checked. The constructor takes a snapshot of the live sessions, and from then on the list rows,
 * m_sessions and m_controllers share one index, which ticked() and send() rely on. Edits of the
 * text and changes of a check mark both go through canSend(), which keeps the send button in step,
 * and send() asks it once more before writing.
 */
#include "BroadcastSheet.h"

#include "ContentView.h"
#include "SessionNavigation.h"
#include "SessionStore.h"
#include "SheetLayout.h"
#include "ShownText.h"
#include "StatusBadge.h"
#include "SwatchDot.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

BroadcastSheet *BroadcastSheet::present(ContentView &window)
{
    // A closed sheet that still waits for its deferred deletion is among the children too, so only
    // a visible one counts as open.
    for (BroadcastSheet *open : window.findChildren<BroadcastSheet *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->isVisible()) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto *sheet = new BroadcastSheet(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Back to typing where the user was, whichever way the sheet closes.
    QPointer<ContentView> guarded(&window);
    connect(sheet, &QDialog::finished, &window, [guarded] {
        if (guarded)
            SessionNavigation::focusSelected(*guarded);
    });
    // open() shows the sheet window-modal and returns at once, so the caller gets the sheet while
    // it is still up.
    sheet->open();
    return sheet;
}

BroadcastSheet::BroadcastSheet(ContentView &window)
    : QDialog(&window),
      m_text(new QLineEdit(this)),
      m_list(new QListWidget(this)),
      m_cancel(new QPushButton(QStringLiteral("キャンセル"), this)),
      m_send(new QPushButton(QStringLiteral("送信"), this))
{
    setWindowTitle(QStringLiteral("全セッションに送信"));
    QBoxLayout *layout = SheetLayout::begin(this, QStringLiteral("全セッションに送信"));
    setMinimumWidth(440);

    m_text->setPlaceholderText(QStringLiteral("送信するテキスト"));
    layout->addWidget(m_text);

    auto *hint = new QLabel(QStringLiteral("テキストと改行を、チェックしたセッションに入力します。"), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    const bool dark = StatusBadge::isDark(palette());
    for (const Session &session : window.store().sessions()) {
        TerminalSessionController *controller = window.registry().existingController(session.id);
        if (!controller || !controller->isAlive())
            continue;
        // List items are plain text: a title with markup shows as typed.
        const QString title = ShownText::capped(session.title);
        auto *item = new QListWidgetItem(QIcon(SwatchDot::pixmap(session.color, dark, 10, devicePixelRatioF())),
                                         title, m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setToolTip(title);
        // Appended only together with a row, so index i means the same session in all three lists.
        m_sessions.append(session);
        m_controllers.append(controller);
    }
    if (m_sessions.isEmpty()) {
        // This row has no partner in m_sessions: ticked() stays empty and the send button stays
        // disabled.
        auto *none = new QListWidgetItem(QStringLiteral("実行中のセッションはありません"), m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    // As tall as its rows (two at least, nine at most), so the sheet fits its content.
    const int rowHeight = qMax(m_list->sizeHintForRow(0), fontMetrics().height() + 4);
    // One session still gives 2 rows of height, five give 5, and twelve give 9 with the rest
    // reached by scrolling.
    m_list->setFixedHeight(qBound(2, int(m_sessions.size()), 9) * rowHeight + 2 * m_list->frameWidth() + 4);
    layout->addWidget(m_list);

    SheetLayout::addButtons(this, layout, m_cancel, m_send);
    connect(m_text, &QLineEdit::textChanged, this, [this] { m_send->setEnabled(canSend()); });
    connect(m_list, &QListWidget::itemChanged, this, [this] { m_send->setEnabled(canSend()); });
    connect(m_send, &QPushButton::clicked, this, &BroadcastSheet::send);
    m_send->setEnabled(canSend());
    m_text->setFocus();
}

QList<Session> BroadcastSheet::listedSessions() const
{
    return m_sessions;
}

QList<bool> BroadcastSheet::ticked() const
{
    QList<bool> result;
    for (int i = 0; i < m_sessions.size(); ++i)
        result.append(m_list->item(i)->checkState() == Qt::Checked);
    return result;
}

bool BroadcastSheet::canSend() const
{
    // An empty line would only press Return in every session, which can answer a question
    // the user has not read.
    if (bytesToSend(m_text->text()).isEmpty())
        return false;
    return ticked().contains(true);
}

QByteArray BroadcastSheet::bytesToSend(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // "a", escape, "b" becomes "ab". A space (0x20) is kept, so a line of spaces alone counts
        // as text for canSend().
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            continue;
        kept += c;
    }
    return kept.toUtf8();
}

void BroadcastSheet::send()
{
    // send() is public, so a disabled button alone would not hold back an empty line.
    if (!canSend())
        return;
    // The carriage return is added after the filtering, which would have taken it out.
    const QByteArray line = bytesToSend(m_text->text()) + '\r';
    const QList<bool> marks = ticked();
    for (int i = 0; i < m_controllers.size(); ++i) {
        TerminalSessionController *controller = m_controllers.at(i);
        // The controllers are held by QPointer: one destroyed while the sheet was open reads as
        // null here. A skipped session does not stop the others from getting the line.
        if (!marks.at(i) || !controller || !controller->isAlive() || !controller->terminalView())
            continue;
        controller->terminalView()->send(line);
        // Typed for the user: a wait the program announced ends with its next screen change.
        controller->noteUserInput();
    }
    accept();
}
