#pragma once

#include "Session.h"

#include <QMainWindow>

#include <optional>

class QSplitter;
class SessionStore;
class WindowState;

// The main window: the session sidebar beside the detail column, with the window's own
// state (selection, tile mode, sheet flags, pane frames).
class ContentView : public QMainWindow
{
    Q_OBJECT
public:
    explicit ContentView(SessionStore &store, QWidget *parent = nullptr);
    ~ContentView() override;

    SessionStore &store() const { return m_store; }
    WindowState &windowState() const { return *m_state; }

    // The session of the store whose id is the selection, if any.
    std::optional<Session> selectedSession() const;

    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarIdealWidth = 240;
    static constexpr int sidebarMaximumWidth = 360;

signals:
    // The content has been shown (each time it is shown).
    void appeared();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Sidebar and sheets (ContentViewSidebar.cpp).
    QWidget *makeSidebar();
    void presentNewSessionSheet();
    void presentEditSheet(const Session &session);

    SessionStore &m_store;
    WindowState *m_state;
    QSplitter *m_splitter = nullptr;
};
