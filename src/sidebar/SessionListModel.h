#pragma once

#include "Session.h"

#include <QAbstractListModel>
#include <QList>

class SessionStore;

// The store's session list as a flat list model, in store order. Rows can be moved inside
// the list (by dragging); every move goes straight to the store, which saves it. Any change
// of the store's list resets the model.
class SessionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { SessionRole = Qt::UserRole + 1, IdRole };

    static constexpr const char *mimeType = "application/x-velmora-session-ids";

    // The store must outlive the model.
    explicit SessionListModel(SessionStore &store, QObject *parent = nullptr);

    const QList<Session> &sessions() const { return m_sessions; }
    // The row of the session with this id, or -1.
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    // Carries the dragged sessions' ids, so a drop finds them even if rows moved meanwhile.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;

private:
    void reload();
    // Moves the rows to just before `destination` (the end when it equals the row count)
    // through the store; a move that keeps the order changes and writes nothing.
    bool moveToStore(const QSet<int> &rows, int destination);

    SessionStore &m_store;
    QList<Session> m_sessions;
};
