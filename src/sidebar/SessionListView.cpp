/*
 * Selects a row when a click is released, not when it is pressed, so a row can be dragged without
 * being selected. A left press is kept in m_pressed until mouseReleaseEvent() selects the row or
 * startDrag() takes it over; both clear it. While the drag runs, m_dragged stands in for the
 * selection in selectedIndexes(). dropEvent() works out the gap and leaves the move to the model,
 * while menus, edits and deletions are only signalled to the owner.
 */
#include "SessionListView.h"

#include "SessionRowDelegate.h"
#include "SessionRowView.h"
#include "SidebarStyle.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

SessionListView::SessionListView(QWidget *parent) : QListView(parent)
{
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    // Lets the view measure one row and use its size for the rest, so the rows must all be equally
    // high.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setEditTriggers(NoEditTriggers);
    viewport()->setBackgroundRole(QPalette::Window);
    setBackgroundRole(QPalette::Window);
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

SidebarStyle::RowState SessionListView::rowState(const QModelIndex &index) const
{
    using SidebarStyle::RowState;
    // Selection wins over hovering, and the active look needs both the focus and an active window.
    if (index.isValid() && selectionModel() && selectionModel()->isSelected(index))
        return hasFocus() && isActiveWindow() ? RowState::SelectedActive : RowState::SelectedInactive;
    if (index.isValid() && index.row() == m_hoverRow)
        return RowState::Hover;
    return RowState::Plain;
}

void SessionListView::setHoverRow(int row)
{
    // Mouse moves within one row cause no repaint.
    if (row == m_hoverRow)
        return;
    m_hoverRow = row;
    viewport()->update();
}

QItemSelectionModel::SelectionFlags SessionListView::selectionCommand(const QModelIndex &index,
                                                                       const QEvent *event) const
{
    // The press only notes the row; the release of a click selects it (see mouseReleaseEvent).
    if (event && event->type() == QEvent::MouseButtonPress)
        return QItemSelectionModel::NoUpdate;
    if (event && event->type() == QEvent::MouseButtonRelease) {
        if (index.isValid() && index == m_pressed)
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        return QItemSelectionModel::NoUpdate;
    }
    // Keyboard selection and other events keep the standard behaviour.
    return QListView::selectionCommand(index, event);
}

void SessionListView::mouseMoveEvent(QMouseEvent *event)
{
    // Over empty space the index is invalid and its row is -1, which clears the hover.
    setHoverRow(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void SessionListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    QListView::mouseReleaseEvent(event);
    if (click) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Cleared last, because the base handler above may ask selectionCommand(), which compares
    // against m_pressed.
    m_pressed = QPersistentModelIndex();
}

void SessionListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // rowState() depends on the focus, so the selected row has to be redrawn here and when the
    // focus leaves.
    viewport()->update();
}

void SessionListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void SessionListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // rowState() also depends on the window being active, and the colours on the palette.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        viewport()->update();
}

SessionRowView *SessionListView::rowAt(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    // Null as well when the row has no widget or one of another class.
    return qobject_cast<SessionRowView *>(indexWidget(model()->index(row, 0)));
}

void SessionListView::mousePressEvent(QMouseEvent *event)
{
    // The menu of a row acts on that row; the selection stays where it is.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // Empty space below the rows is not a way to deselect.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressed = index;
    QListView::mousePressEvent(event);
}

void SessionListView::contextMenuEvent(QContextMenuEvent *event)
{
    QModelIndex index;
    QPoint globalPos = event->globalPos();
    // A menu opened by key belongs to the current row, wherever the mouse is, and opens at the
    // centre of that row.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        if (index.isValid())
            globalPos = viewport()->mapToGlobal(visualRect(index).center());
    } else {
        index = indexAt(viewport()->mapFrom(this, event->pos()));
    }
    if (!index.isValid())
        return;
    event->accept();
    emit rowMenuRequested(index, globalPos);
}

void SessionListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    // The current row need not be the selected one, so both are checked; otherwise the key goes on
    // to the base view.
    if (index.isValid() && selectionModel()->isSelected(index)) {
        if (event->matches(QKeySequence::Delete)) {
            emit deleteRequested(index);
            return;
        }
        if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
            emit editRequested(index);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void SessionListView::startDrag(Qt::DropActions supportedActions)
{
    // The row dragged is the one pressed, which a drag never selects.
    const QModelIndexList indexes = m_pressed.isValid() ? QModelIndexList{QModelIndex(m_pressed)} : selectedIndexes();
    // The press is used up here, so a later release cannot count as a click on this row.
    m_pressed = QPersistentModelIndex();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes over the data, which mimeData() handed to this caller.
    drag->setMimeData(data);
    // Drag the row as it is drawn, on its selection background.
    const QModelIndex index = indexes.first();
    const QRect rect = visualRect(index);
    if (rect.isValid()) {
        // Sized in device pixels but painted in logical ones: a row of 200 by 40 at a ratio of 2
        // gets a pixmap of 400 by 80.
        QPixmap pixmap(rect.size() * devicePixelRatioF());
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        // A new pixmap has undefined content, which would show wherever the fill does not reach.
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the drag.
            QPainter painter(&pixmap);
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = QRect(QPoint(0, 0), rect.size());
            option.state |= QStyle::State_Selected | QStyle::State_Active;
            SessionRowDelegate::paintFill(&painter, option.rect,
                                          SidebarStyle::rowColors(palette(), SidebarStyle::RowState::SelectedActive));
            // DrawChildren alone leaves out the widget's own background, which would cover the
            // fill just painted.
            if (SessionRowView *row = rowAt(index.row()))
                row->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        drag->setPixmap(pixmap);
        const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
        // Keeps the row under the cursor as it was grabbed: a cursor at (50, 90) on a row starting
        // at (0, 80) gives (50, 10). If the cursor has already left the row, the top middle is
        // used.
        drag->setHotSpot(rect.contains(cursor) ? cursor - rect.topLeft() : QPoint(rect.width() / 2, 0));
    }
    // exec() returns only when the drag is over, so m_dragged is set just for that time. If a drop
    // resets the model, this persistent index turns invalid and selectedIndexes() reports the
    // selection again.
    m_dragged = indexes.first();
    drag->exec(supportedActions & Qt::MoveAction ? Qt::MoveAction : supportedActions, Qt::MoveAction);
    m_dragged = QPersistentModelIndex();
}

QModelIndexList SessionListView::selectedIndexes() const
{
    if (m_dragged.isValid())
        return {QModelIndex(m_dragged)};
    return QListView::selectedIndexes();
}

void SessionListView::dropEvent(QDropEvent *event)
{
    // The base view would move the selected rows; the dragged row is named by the data.
    if (event->source() != this || !model()) {
        QListView::dropEvent(event);
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    // The end of the list, which stays the answer for a drop on the empty space below the rows.
    int row = model()->rowCount();
    switch (dropIndicatorPosition()) {
    case AboveItem:
        row = target.row();
        break;
    case BelowItem:
        // The gap below row 2 is the one before row 3, so the result is 3.
        row = target.row() + 1;
        break;
    case OnItem:
    case OnViewport:
        // A drop on a row goes to the nearer gap: for row 2 covering 80 to 119, a drop at 90 gives
        // 2 and one at 105 gives 3.
        if (target.isValid())
            row = visualRect(target).center().y() < event->position().toPoint().y() ? target.row() + 1 : target.row();
        break;
    }
    // A drop that keeps the order also returns true from SessionListModel and is accepted.
    if (model()->dropMimeData(event->mimeData(), Qt::MoveAction, row, 0, QModelIndex()))
        event->acceptProposedAction();
    else
        event->ignore();
    // The base dropEvent() was not called on this path, so autoscrolling and the dragging state
    // are ended here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

bool SessionListView::viewportEvent(QEvent *event)
{
    // No move event follows once the mouse is outside, so the hover is cleared here.
    if (event->type() == QEvent::Leave)
        setHoverRow(-1);
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        SessionRowView *row = index.isValid() ? rowAt(index.row()) : nullptr;
        // The event's position is in viewport coordinates, while the row widget expects its own.
        const QString text = row ? row->toolTipAt(row->mapFrom(viewport(), help->pos())) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The row's rectangle makes the tip vanish once the mouse leaves that row.
            QToolTip::showText(help->globalPos(), SidebarStyle::plainToolTip(text), viewport(),
                               visualRect(index));
        }
        // Handled even without a text, so the base view does not look for a tip of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

void SessionListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Sent after the base class has handled the new size, so receivers do not act on the old one.
    emit viewportResized();
}
