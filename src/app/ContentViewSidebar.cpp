// The sidebar column and the two sheets of the main window.
#include "ContentView.h"

#include "EditSessionSheet.h"
#include "NewSessionSheet.h"
#include "SidebarView.h"
#include "TerminalSessionRegistry.h"
#include "WindowState.h"

QWidget *ContentView::makeSidebar()
{
    return new SidebarView(m_store, m_registry, *m_state);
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
