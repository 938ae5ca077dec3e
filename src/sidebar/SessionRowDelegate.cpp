#include "SessionRowDelegate.h"

#include "SessionRowView.h"

#include <QPainter>
#include <QPainterPath>

void SessionRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &) const
{
    if (!(option.state & QStyle::State_Selected))
        return;
    const bool active = option.state & QStyle::State_Active;
    QColor fill = option.palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(option.rect).adjusted(6, 2, -6, -2), 6, 6);
    painter->fillPath(path, fill);
    painter->restore();
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 200, SessionRowView::heightFor(option.font)};
}
