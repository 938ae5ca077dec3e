// The sidebar column and the two sheets of the main window.
#include "ContentView.h"

#include "SessionStore.h"
#include "WindowState.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>

namespace {

// The store's titles, one row per session in store order.
class SessionTitlesModel : public QAbstractListModel
{
public:
    explicit SessionTitlesModel(SessionStore &store, QObject *parent)
        : QAbstractListModel(parent), m_store(store)
    {
        connect(&m_store, &SessionStore::sessionsChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_store.sessions().size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_store.sessions().size())
            return {};
        const Session &s = m_store.sessions().at(index.row());
        if (role == Qt::DisplayRole)
            return s.title;
        if (role == Qt::UserRole)
            return s.id;
        return {};
    }

private:
    SessionStore &m_store;
};

} // namespace

QWidget *ContentView::makeSidebar()
{
    auto *list = new QListView;
    auto *model = new SessionTitlesModel(m_store, list);
    list->setModel(model);
    list->setSelectionMode(QAbstractItemView::SingleSelection);

    // The window's selection and the list's follow each other both ways.
    auto showSelection = [this, list, model] {
        const auto id = m_state->selection();
        for (int row = 0; row < model->rowCount({}); ++row) {
            const QModelIndex index = model->index(row);
            if (id && index.data(Qt::UserRole).toUuid() == *id) {
                if (list->currentIndex() != index)
                    list->setCurrentIndex(index);
                return;
            }
        }
        list->clearSelection();
    };
    connect(m_state, &WindowState::selectionChanged, list, showSelection);
    connect(model, &QAbstractItemModel::modelReset, list, showSelection);
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid())
                    return;
                const QUuid id = current.data(Qt::UserRole).toUuid();
                if (m_state->selection() != id)
                    m_state->setSelection(id);
            });
    return list;
}

void ContentView::presentNewSessionSheet()
{
    m_state->setShowingNewSheet(false);
}

void ContentView::presentEditSheet(const Session &)
{
    m_state->setEditingSession(std::nullopt);
}
