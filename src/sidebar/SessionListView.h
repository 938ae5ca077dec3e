#pragma once

#include "SidebarStyle.h"

#include <QListView>
#include <QPersistentModelIndex>

class SessionRowView;

// The sidebar's list: single selection, rows reordered by dragging inside the list, and a
// context menu per row. A right click opens the menu without moving the selection, and a
// click below the last row keeps the selection. A row is selected when the click ends, so a
// drag only reorders: the selection stays where it was.
class SessionListView : public QListView
{
    Q_OBJECT
public:
    explicit SessionListView(QWidget *parent = nullptr);

    SessionRowView *rowAt(int row) const;

    // How a row is to be drawn now: selected (emphasised while the list has the keyboard in
    // the active window), under the pointer, or plain.
    SidebarStyle::RowState rowState(const QModelIndex &index) const;

signals:
    // A context menu was asked for on a row, at a global position.
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos);
    // The keyboard asked to delete or to relabel the current row (Delete, F2).
    void deleteRequested(const QModelIndex &index);
    void editRequested(const QModelIndex &index);
    // The list's visible area changed size, so other rows may be in sight.
    void viewportResized();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // While a row is dragged, the base view takes "the selection" to mean the rows being
    // moved (a drop on them is no move); that is the dragged row, not the selected one.
    QModelIndexList selectedIndexes() const override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHoverRow(int row);

    // The row a left button went down on, until the click ends or a drag takes it.
    QPersistentModelIndex m_pressed;
    QPersistentModelIndex m_dragged;
    int m_hoverRow = -1;
};
