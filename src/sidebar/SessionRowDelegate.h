#pragma once

#include <QStyledItemDelegate>

// Paints only the selection behind a sidebar row (the row widget draws the content) and
// gives every row the height a SessionRowView needs.
class SessionRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
