// The sidebar column and the two sheets of the main window.
#include "ContentView.h"

#include "EditSessionSheet.h"
#include "NewSessionSheet.h"
#include "SessionStore.h"
#include "SidebarView.h"
#include "TerminalSessionRegistry.h"
#include "TileGridView.h"
#include "WindowState.h"

QWidget *ContentView::makeSidebar()
{
    auto *sidebar = new SidebarView(m_store, m_registry, *m_state);
    // The row that had the keyboard is gone; the session now selected takes it.
    connect(sidebar, &SidebarView::sessionDeleted, this, [this] { scheduleKeyboardToSelection(); });
    return sidebar;
}

void ContentView::presentNewSessionSheet()
{
    // One sheet at a time: asking again while it is open brings it forward.
    for (NewSessionSheet *open : findChildren<NewSessionSheet *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto *sheet = new NewSessionSheet(m_store, this);
    sheet->setContinuity(m_registry.continuity());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The session just made is the one about to be typed into: it is selected (in the grid
    // too, when it has a tile there) and its terminal takes the keyboard.
    connect(sheet, &NewSessionSheet::created, this, [this](const Session &session) {
        qsizetype row = 0;
        while (row < m_store.sessions().size() && m_store.sessions().at(row).id != session.id)
            ++row;
        const bool inGrid = m_state->isTileMode() && m_grid && row < TileGridView::maximumPanes;
        if (inGrid)
            selectInPlace(session.id);
        else
            m_state->setSelection(session.id);
        scheduleKeyboardToSelection();
    });
    // Tied to the state: a window taken down with the sheet open clears nothing that is gone.
    connect(sheet, &QDialog::finished, m_state, [state = m_state] { state->setShowingNewSheet(false); });
    // open() keeps the event loop, and with it every terminal, running.
    sheet->open();
}

void ContentView::presentEditSheet(const Session &session)
{
    for (EditSessionSheet *open : findChildren<EditSessionSheet *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!open->isVisible())
            continue;
        if (open->original().id == session.id) {
            open->raise();
            open->activateWindow();
            return;
        }
        // Another session's label is asked for: that sheet gives way without clearing the state.
        open->disconnect(m_state);
        open->reject();
    }
    auto *sheet = new EditSessionSheet(m_store, m_registry, session, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, m_state, [state = m_state] { state->setEditingSession(std::nullopt); });
    sheet->open();
}
