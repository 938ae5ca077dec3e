#include "SessionListView.h"

#include "SessionRowView.h"
#include "SidebarStyle.h"

#include <QContextMenuEvent>
#include <QDrag>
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
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setEditTriggers(NoEditTriggers);
    viewport()->setBackgroundRole(QPalette::Window);
    setBackgroundRole(QPalette::Window);
}

SessionRowView *SessionListView::rowAt(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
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
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void SessionListView::contextMenuEvent(QContextMenuEvent *event)
{
    QModelIndex index;
    QPoint globalPos = event->globalPos();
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
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // Drag the row as it is drawn, on its selection background.
    const QModelIndex index = indexes.first();
    const QRect rect = visualRect(index);
    if (rect.isValid()) {
        QPixmap pixmap(rect.size() * devicePixelRatioF());
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = QRect(QPoint(0, 0), rect.size());
            option.state |= QStyle::State_Selected | QStyle::State_Active;
            itemDelegateForIndex(index)->paint(&painter, option, index);
            if (SessionRowView *row = rowAt(index.row()))
                row->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        drag->setPixmap(pixmap);
        const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
        drag->setHotSpot(rect.contains(cursor) ? cursor - rect.topLeft() : QPoint(rect.width() / 2, 0));
    }
    drag->exec(supportedActions & Qt::MoveAction ? Qt::MoveAction : supportedActions, Qt::MoveAction);
}

bool SessionListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        SessionRowView *row = index.isValid() ? rowAt(index.row()) : nullptr;
        const QString text = row ? row->toolTipAt(row->mapFrom(viewport(), help->pos())) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), SidebarStyle::plainToolTip(text), viewport(),
                               visualRect(index));
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void SessionListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    emit viewportResized();
}
