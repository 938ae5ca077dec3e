/*
 * Serves a copy of the store's session list to views and turns drags into moves in the store.
 * mimeData() writes the dragged ids, and dropMimeData() looks them up again as rows; it and
 * moveRows() both finish in moveToStore(). None of them touches m_sessions, which changes only in
 * reload(), when the store emits sessionsChanged.
 */
#include "SessionListModel.h"

#include "SessionJson.h"
#include "SessionStore.h"
#include "SessionText.h"
#include "ShownText.h"

#include <QMimeData>

#include <algorithm>

SessionListModel::SessionListModel(SessionStore &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_sessions(store.sessions())
{
    connect(&store, &SessionStore::sessionsChanged, this, &SessionListModel::reload);
}

void SessionListModel::reload()
{
    // The copy must be swapped between these two calls, so that views drop their old indexes along
    // with the old rows. Persistent indexes turn invalid here.
    beginResetModel();
    m_sessions = m_store.sessions();
    endResetModel();
}

int SessionListModel::rowOf(const QUuid &id) const
{
    for (int i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i).id == id)
            return i;
    }
    return -1;
}

int SessionListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(m_sessions.size());
}

QVariant SessionListModel::data(const QModelIndex &index, int role) const
{
    // Also turns away rows out of range and indexes of another model, so the access below stays
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Session &session = m_sessions.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Keyboard search and screen readers read the title; the row widget draws it.
        return SessionText::singleLine(ShownText::capped(session.title));
    case Qt::AccessibleDescriptionRole:
        return session.workingDirectory;
    case SessionRole:
        return QVariant::fromValue(session);
    case IdRole:
        return session.id;
    default:
        return {};
    }
}

Qt::ItemFlags SessionListModel::flags(const QModelIndex &index) const
{
    // Only the gaps between rows take drops, never a row itself.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

Qt::DropActions SessionListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions SessionListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList SessionListModel::mimeTypes() const
{
    return {QLatin1String(mimeType)};
}

QMimeData *SessionListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList ids;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.model() == this && index.row() < m_sessions.size())
            ids << SessionJson::uuidText(m_sessions.at(index.row()).id);
    }
    // Null tells the view that there is nothing to drag.
    if (ids.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // dropMimeData() splits at the same newline, so the two must change together.
    data->setData(QLatin1String(mimeType), ids.join(QLatin1Char('\n')).toLatin1());
    return data;
}

bool SessionListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                       const QModelIndex &parent) const
{
    return data && action == Qt::MoveAction && !parent.isValid()
           && data->hasFormat(QLatin1String(mimeType));
}

bool SessionListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                    const QModelIndex &parent)
{
    // By Qt's convention an ignored drop counts as handled, with nothing moved.
    if (action == Qt::IgnoreAction)
        return true;
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // A set, so an id listed twice moves its row once. Text that is no id and ids no longer in the
    // list are skipped.
    QSet<int> rows;
    const QList<QByteArray> ids = data->data(QLatin1String(mimeType)).split('\n');
    for (const QByteArray &text : ids) {
        const auto id = SessionJson::parseUuid(QString::fromLatin1(text));
        const int at = id ? rowOf(*id) : -1;
        if (at >= 0)
            rows.insert(at);
    }
    if (rows.isEmpty())
        return false;
    // Qt passes -1 for a drop that is not between rows, which appends here: with 5 rows, -1 and 6
    // both become 5.
    const int destination = (row < 0 || row > rowCount()) ? rowCount() : row;
    return moveToStore(rows, destination);
}

bool SessionListModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                                const QModelIndex &destinationParent, int destinationChild)
{
    // The destination is a gap, so it may equal the row count. With 5 rows, moving 2 from row 3 is
    // accepted and moving 3 is refused.
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0
        || sourceRow + count > rowCount() || destinationChild < 0 || destinationChild > rowCount())
        return false;
    QSet<int> rows;
    for (int i = sourceRow; i < sourceRow + count; ++i)
        rows.insert(i);
    return moveToStore(rows, destinationChild);
}

// The rows must not be empty, since the smallest and largest are dereferenced; both callers make
// sure of it.
bool SessionListModel::moveToStore(const QSet<int> &rows, int destination)
{
    // A contiguous block dropped onto itself or just below itself keeps the order.
    const int first = *std::min_element(rows.cbegin(), rows.cend());
    const int last = *std::max_element(rows.cbegin(), rows.cend());
    const bool contiguous = last - first + 1 == rows.size();
    // Rows 1 and 2 stay put for destinations 1, 2 and 3. Rows 1 and 3 span three places but are
    // two rows, so they always go to the store, which closes them up.
    if (contiguous && destination >= first && destination <= last + 1)
        return true;
    m_store.move(rows, destination);
    return true;
}
