/*
 * Draws the fill behind a list row and tells the list how tall a row is. paint() turns the row's
 * state into colours and hands them to paintFill(), which draws nothing for a plain row.
 */
#include "SessionRowDelegate.h"

#include "SessionListView.h"
#include "SessionRowView.h"

#include <QPainter>
#include <QPainterPath>

void SessionRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    // Without a SessionListView there is no focus or hover to ask about, so only selected and
    // plain remain.
    auto *list = qobject_cast<const SessionListView *>(option.widget);
    SidebarStyle::RowState state = SidebarStyle::RowState::Plain;
    if (list)
        state = list->rowState(index);
    else if (option.state & QStyle::State_Selected)
        state = SidebarStyle::RowState::SelectedActive;
    paintFill(painter, option.rect, SidebarStyle::rowColors(option.palette, state));
}

void SessionRowDelegate::paintFill(QPainter *painter, const QRect &cell, const SidebarStyle::RowColors &colors)
{
    if (!colors.drawsFill)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A cell of 200 by 40 gets a fill of 188 by 36.
    path.addRoundedRect(QRectF(cell).adjusted(6, 2, -6, -2), 6, 6);
    painter->fillPath(path, colors.fill);
    painter->restore();
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 200, SessionRowView::heightFor(option.font)};
}
