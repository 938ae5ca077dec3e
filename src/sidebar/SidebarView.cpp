/*
 * Joins the session list to the store, the registry of controllers and the window's state. A model
 * reset rebuilds the row widgets, the selection and the footer; scrolling and resizing only move
 * the range of rows that have widgets, kept in m_rowsFrom and m_rowsTo (the end is exclusive). The
 * selection belongs to WindowState: a click goes from the list through viewSelectionChanged() to
 * the state, and a change of state comes back through applySelection(), with m_applyingSelection
 * stopping the echo. A request to delete goes through a confirmation first.
 */
#include "SidebarView.h"

#include "AppBundle.h"
#include "DeleteConfirmation.h"
#include "KeptPaint.h"
#include "NewSessionButton.h"
#include "SessionListModel.h"
#include "SessionListView.h"
#include "SessionRowDelegate.h"
#include "SessionRowView.h"
#include "SessionStore.h"
#include "SessionText.h"
#include "SidebarStyle.h"
#include "TerminalSessionRegistry.h"
#include "WindowState.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// A missing value, or one that is not a string, gives ?, so the version label then ends in v?.
QString infoText(const char *key)
{
    const QVariant value = AppBundle::infoValue(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return QStringLiteral("?");
    return value.toString();
}

} // namespace

SidebarView::SidebarView(SessionStore &store, TerminalSessionRegistry &registry, WindowState &state,
                         QWidget *parent)
    : QWidget(parent),
      m_store(store),
      m_registry(registry),
      m_state(state),
      m_model(new SessionListModel(store, this)),
      m_list(new SessionListView(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    m_header = new QLabel(QStringLiteral("セッション"), this);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setContentsMargins(18, 10, 12, 4);
    KeptPaint::keepLabel(m_header);

    // The view does not own its delegate, so the list is made its parent.
    m_list->setItemDelegate(new SessionRowDelegate(m_list));
    m_list->setModel(m_model);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    layout->addWidget(makeFooter());

    // The list and its selection model handle the reset first, as they were connected in
    // setModel(). The selection model empties itself without a signal, so the selection has to be
    // put back here; the rows come first because applySelection() walks the range that
    // rebuildRows() resets.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        rebuildRows();
        applySelection();
        updateFooter();
    });
    // setModel() gives the list a new selection model, so this connection must come after it and
    // would not carry over to a later model.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SidebarView::viewSelectionChanged);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarView::updateRowWidgets);
    connect(m_list, &SessionListView::viewportResized, this, &SidebarView::updateRowWidgets);
    connect(&m_state, &WindowState::selectionChanged, this, &SidebarView::applySelection);
    connect(m_list, &SessionListView::rowMenuRequested, this, &SidebarView::showRowMenu);
    connect(m_list, &SessionListView::deleteRequested, this, [this](const QModelIndex &index) {
        requestDeletion(index.data(SessionListModel::SessionRole).value<Session>());
    });
    connect(m_list, &SessionListView::editRequested, this, [this](const QModelIndex &index) {
        m_state.setEditingSession(index.data(SessionListModel::SessionRole).value<Session>());
    });
    connect(&m_registry, &TerminalSessionRegistry::controllerCreated, this, &SidebarView::controllerAppeared);
    connect(&m_registry, &TerminalSessionRegistry::controllerRemoved, this, &SidebarView::controllerWent);

    applyColors();
    rebuildRows();
    applySelection();
    updateFooter();
}

SidebarView::~SidebarView()
{
    // The children go after this body; what they signal on the way out must not reach
    // a sidebar (or a window state) that is already half gone.
    m_list->selectionModel()->disconnect(this);
    m_model->disconnect(this);
    // The confirmation is a child of the window, not of the sidebar.
    if (m_confirmation) {
        m_confirmation->disconnect(this);
        m_confirmation->deleteLater();
    }
}

QString SidebarView::newSessionToolTip()
{
    return QStringLiteral("新規セッションを作成");
}

QString SidebarView::limitToolTip()
{
    return QStringLiteral("最大 ") + QString::number(sessionLimit) + QStringLiteral(" セッションまでです");
}

QString SidebarView::appVersion()
{
    return infoText(AppBundle::shortVersionKey);
}

QString SidebarView::buildVersion()
{
    return infoText(AppBundle::versionKey);
}

QWidget *SidebarView::makeFooter()
{
    auto *footer = new QWidget(this);
    m_footer = footer;
    footer->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_divider = new QFrame(footer);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    KeptPaint::keepFrame(m_divider);
    layout->addWidget(m_divider);

    m_newButton = new NewSessionButton(QStringLiteral("新規セッション"), footer);
    connect(m_newButton, &QAbstractButton::clicked, this, [this] { m_state.setShowingNewSheet(true); });
    layout->addWidget(m_newButton);

    m_version = new QLabel(QStringLiteral("Velmora v") + appVersion(), footer);
    m_version->setTextFormat(Qt::PlainText);
    m_version->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    m_version->setContentsMargins(12, 0, 12, 6);
    KeptPaint::keepLabel(m_version);
    m_version->setToolTip(SidebarStyle::plainToolTip(QStringLiteral("ビルドバージョン: ") + buildVersion()));
    layout->addWidget(m_version);
    return footer;
}

void SidebarView::applyColors()
{
    // A change event can come before the constructor has made these parts; its own call at the end
    // colours them. The divider needs no test, being made before m_version.
    if (!m_header || !m_version || !m_footer)
        return;
    // Only the roles set here are fixed; the rest keep following the window's palette.
    QPalette headerPalette;
    headerPalette.setColor(QPalette::WindowText, SidebarStyle::secondaryText(palette()));
    m_header->setPalette(headerPalette);
    m_header->setFont(SidebarStyle::sectionHeaderFont(font()));

    QPalette versionPalette;
    versionPalette.setColor(QPalette::WindowText, SidebarStyle::tertiaryText(palette()));
    m_version->setPalette(versionPalette);
    m_version->setFont(SidebarStyle::caption2Font(font()));

    // The footer sits on a bar: the window colour, a shade towards the text colour.
    QPalette bar;
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    const float t = SidebarStyle::isDark(palette()) ? 0.06f : 0.03f;
    // A straight mix: with a white window, black text and t = 0.03 each channel becomes 1 + (0 -
    // 1) * 0.03 = 0.97.
    bar.setColor(QPalette::Window, QColor::fromRgbF(window.redF() + (text.redF() - window.redF()) * t,
                                                    window.greenF() + (text.greenF() - window.greenF()) * t,
                                                    window.blueF() + (text.blueF() - window.blueF()) * t));
    m_footer->setPalette(bar);
    QPalette line;
    QColor hairline = text;
    hairline.setAlphaF(0.15f);
    line.setColor(QPalette::WindowText, hairline);
    m_divider->setPalette(line);
}

void SidebarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyColors();
}

SessionRowView *SidebarView::rowAt(int row) const
{
    return m_list->rowAt(row);
}

void SidebarView::rebuildRows()
{
    // A reset of the model took every row widget with it.
    m_rowsFrom = 0;
    m_rowsTo = 0;
    updateRowWidgets();
}

void SidebarView::updateRowWidgets()
{
    // Rows have widgets only where they can be seen, with a margin for scrolling, so a
    // list far longer than the window costs only what is on screen.
    const int count = m_model->rowCount();
    int from = 0;
    int to = 0;
    if (count > 0) {
        // Every row has the same height and the list scrolls by pixels, so what is in sight
        // follows from the scroll position, laid out or not.
        const int rowHeight = qMax(1, m_list->sizeHintForRow(0));
        // Rows 40 high, scrolled to 400 in a viewport of 600, give first = 10 and shown = 16, so
        // rows 10 to 25 before the margins; the extra one allows for a row partly in sight.
        const int first = m_list->verticalScrollBar()->value() / rowHeight;
        const int shown = m_list->viewport()->height() / rowHeight + 1;
        from = qBound(0, first - rowWidgetMargin, count);
        to = qBound(from, first + shown + rowWidgetMargin, count);
    }
    // Only rows that left the range lose their widget, which setIndexWidget() deletes when given
    // null. The test against count covers a model that has become shorter than the old range.
    for (int row = m_rowsFrom; row < m_rowsTo && row < count; ++row) {
        if (row < from || row >= to)
            m_list->setIndexWidget(m_model->index(row, 0), nullptr);
    }
    for (int row = from; row < to; ++row) {
        if (m_list->rowAt(row))
            continue;
        const Session &session = m_model->sessions().at(row);
        // The widget holds its own copy of the session, so it goes on showing the record as it is
        // now until a model reset brings a new widget.
        auto *view = new SessionRowView(session, m_registry.existingController(session.id));
        // The row and the fill beneath it read one state, the list's, as they are painted.
        // By its index, not its place: finding the row under a point lays out the whole list
        // first whenever a layout is pending, as it is while rows come and go on scrolling.
        view->setStateSource([list = m_list, index = QPersistentModelIndex(m_model->index(row, 0))] {
            return list->rowState(index);
        });
        // The list owns the widget from here on and deletes it when it is replaced or the model
        // resets.
        m_list->setIndexWidget(m_model->index(row, 0), view);
    }
    m_rowsFrom = from;
    m_rowsTo = to;
    markSelectedRows();
}

void SidebarView::applySelection()
{
    const std::optional<QUuid> selection = m_state.selection();
    const int row = selection ? m_model->rowOf(*selection) : -1;
    // Set while the view is brought into line, since a change of selection below signals
    // viewSelectionChanged(), which would write to the state or, for an emptied selection, call
    // back into this method.
    m_applyingSelection = true;
    QItemSelectionModel *selectionModel = m_list->selectionModel();
    if (row >= 0) {
        const QModelIndex index = m_model->index(row, 0);
        if (!selectionModel->isSelected(index) || selectionModel->currentIndex() != index)
            selectionModel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    } else {
        selectionModel->clear();
    }
    m_applyingSelection = false;
    markSelectedRows();
}

void SidebarView::viewSelectionChanged()
{
    if (m_applyingSelection)
        return;
    // Asked of the selection model, because the list's own selectedIndexes() answers with the
    // dragged row during a drag.
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        // The list itself never empties the selection; only the window's state does.
        applySelection();
        return;
    }
    const QUuid id = selected.first().data(SessionListModel::IdRole).toUuid();
    if (m_state.selection() != id)
        m_state.setSelection(id);
    markSelectedRows();
}

void SidebarView::markSelectedRows()
{
    const std::optional<QUuid> selection = m_state.selection();
    for (int row = m_rowsFrom; row < m_rowsTo && row < m_model->rowCount(); ++row) {
        if (SessionRowView *view = m_list->rowAt(row))
            view->setSelected(selection && view->session().id == *selection);
    }
}

void SidebarView::updateFooter()
{
    // Worked out at construction and on a model reset, so the button follows the store by way of
    // the model.
    const bool atLimit = m_store.sessions().size() >= sessionLimit;
    m_newButton->setEnabled(!atLimit);
    m_newButton->setToolTip(atLimit ? limitToolTip() : newSessionToolTip());
}

void SidebarView::showRowMenu(const QModelIndex &index, const QPoint &globalPos)
{
    if (!index.isValid())
        return;
    // The actions hold this copy, because the menu stays open after popup() returns and the index
    // may no longer be valid by then.
    const Session session = index.data(SessionListModel::SessionRole).value<Session>();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("ラベルを編集…"), this,
                    [this, session] { m_state.setEditingSession(session); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("削除…"), this, [this, session] { requestDeletion(session); });
    menu->popup(globalPos);
}

void SidebarView::requestDeletion(const Session &session)
{
    if (m_confirmation) {
        // Disconnected before closing, as the finished signal would otherwise run the old box's
        // handler.
        m_confirmation->disconnect(this);
        m_confirmation->close();
        m_confirmation->deleteLater();
    }
    m_pendingDeletion = session;

    auto *box = new DeleteConfirmation(session, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = box->deleteButton();
    // open() returns at once, so the answer arrives here. The pending session is taken out before
    // anything is deleted, and ending the box other than by its delete button only drops it.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const std::optional<Session> pending = m_pendingDeletion;
        m_pendingDeletion.reset();
        if (box->clickedButton() == remove && pending)
            deleteSession(*pending);
    });
    m_confirmation = box;
    box->open();
}

void SidebarView::deleteSession(const Session &session)
{
    // Copied, so the id stays valid for the signal below even if the session passed in lived in
    // the store's list.
    const QUuid id = session.id;
    // The selection leaves the session before it goes, to the first other one in the store's
    // order: of A, B and C, deleting A selects B, and deleting B or C selects A. Deleting the only
    // session selects none.
    if (m_state.selection() == id) {
        std::optional<QUuid> next;
        for (const Session &other : m_store.sessions()) {
            if (other.id != id) {
                next = other.id;
                break;
            }
        }
        m_state.setSelection(next);
    }
    // Comes before the store's removal, so the row can still be found by its id when the registry
    // reports the controller gone.
    m_registry.remove(id);
    m_store.remove(id);
    emit sessionDeleted(id);
}

void SidebarView::controllerAppeared(const QUuid &id)
{
    // A session without a row widget is passed over; updateRowWidgets() asks the registry for the
    // controller when it makes one.
    const int row = m_model->rowOf(id);
    if (SessionRowView *view = m_list->rowAt(row))
        view->setController(m_registry.existingController(id));
}

void SidebarView::controllerWent(const QUuid &id)
{
    // Null takes the badge and the waited time off the row; the row itself stays until the model
    // drops the session.
    const int row = m_model->rowOf(id);
    if (SessionRowView *view = m_list->rowAt(row))
        view->setController(nullptr);
}
