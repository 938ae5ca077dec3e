#pragma once

#include "Session.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class NewSessionButton;
class QFrame;
class QLabel;
class SessionListModel;
class SessionListView;
class SessionRowView;
class SessionStore;
class TerminalSessionRegistry;
class WindowState;

// The main window's left column: the sessions in store order with their live badges, the
// window's selection, drag reordering, the row menu with the delete confirmation, and a
// footer with the new-session button and the version.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    // With this many sessions or more, new sessions cannot be started from the interface.
    static constexpr int sessionLimit = 9;

    // The store, the registry and the window state must outlive the sidebar. It never
    // creates controllers; it only looks up those that exist.
    SidebarView(SessionStore &store, TerminalSessionRegistry &registry, WindowState &state,
                QWidget *parent = nullptr);
    ~SidebarView() override;

    static QString newSessionToolTip();
    static QString limitToolTip();
    // The information values shown in the footer, "?" when missing or not text.
    static QString appVersion();
    static QString buildVersion();

    // Asks for confirmation before deleting the session (a copy is kept meanwhile).
    void requestDeletion(const Session &session);
    std::optional<Session> pendingDeletion() const { return m_pendingDeletion; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

    // Moves the selection off the session if it was selected (to the first other session
    // in list order, or none), ends its terminal and removes it from the store.
    void deleteSession(const Session &session);

    SessionListView *listView() const { return m_list; }

signals:
    // A session was deleted through the sidebar (after the selection moved off it).
    void sessionDeleted(const QUuid &id);

public:
    SessionListModel *model() const { return m_model; }
    SessionRowView *rowAt(int row) const;
    NewSessionButton *newSessionButton() const { return m_newButton; }
    QLabel *sectionHeader() const { return m_header; }
    QLabel *versionLabel() const { return m_version; }

private:
    QWidget *makeFooter();
    void rebuildRows();
    // Gives the rows in sight (and a few around them) their widgets and takes them from the rest.
    void updateRowWidgets();
    void applySelection();
    void viewSelectionChanged();
    void markSelectedRows();
    void updateFooter();
    void showRowMenu(const QModelIndex &index, const QPoint &globalPos);
    void controllerAppeared(const QUuid &id);
    void controllerWent(const QUuid &id);
    void applyColors();

    SessionStore &m_store;
    TerminalSessionRegistry &m_registry;
    WindowState &m_state;
    SessionListModel *m_model;
    SessionListView *m_list;
    QLabel *m_header = nullptr;
    NewSessionButton *m_newButton = nullptr;
    QLabel *m_version = nullptr;
    QWidget *m_footer = nullptr;
    QFrame *m_divider = nullptr;
    std::optional<Session> m_pendingDeletion;
    QPointer<QMessageBox> m_confirmation;
    bool m_applyingSelection = false;
    // The rows [m_rowsFrom, m_rowsTo) have row widgets.
    static constexpr int rowWidgetMargin = 24;
    int m_rowsFrom = 0;
    int m_rowsTo = 0;

protected:
    void changeEvent(QEvent *event) override;
};
