#pragma once

#include <QListView>

class SessionRowView;

// The sidebar's list: single selection, rows reordered by dragging inside the list, and a
// context menu per row. A right click opens the menu without moving the selection, and a
// click below the last row keeps the selection.
class SessionListView : public QListView
{
    Q_OBJECT
public:
    explicit SessionListView(QWidget *parent = nullptr);

    SessionRowView *rowAt(int row) const;

signals:
    // A context menu was asked for on a row, at a global position.
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos);
    // The keyboard asked to delete or to relabel the current row (Delete, F2).
    void deleteRequested(const QModelIndex &index);
    void editRequested(const QModelIndex &index);
    // The list's visible area changed size, so other rows may be in sight.
    void viewportResized();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
