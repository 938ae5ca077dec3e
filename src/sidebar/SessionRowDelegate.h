#pragma once

#include "SidebarStyle.h"

#include <QStyledItemDelegate>

// Paints only the fill behind a sidebar row (the row widget draws the content), in the
// state the list reports for it at that moment, and gives every row the height a
// SessionRowView needs.
class SessionRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The rounded fill of a row in a cell.
    static void paintFill(QPainter *painter, const QRect &cell, const SidebarStyle::RowColors &colors);
};
