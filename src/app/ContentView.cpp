#include "ContentView.h"

#include "SessionStore.h"
#include "WindowState.h"

#include <QShowEvent>
#include <QSplitter>

ContentView::ContentView(SessionStore &store, QWidget *parent)
    : QMainWindow(parent), m_store(store), m_state(new WindowState(this))
{
    setWindowTitle(QStringLiteral("Velmora"));
    setMinimumSize(900, 600);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    QWidget *sidebar = makeSidebar();
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_splitter->addWidget(sidebar);
    auto *detail = new QWidget(m_splitter);
    m_splitter->addWidget(detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, 900 - sidebarIdealWidth});
    setCentralWidget(m_splitter);

    connect(m_state, &WindowState::showingNewSheetChanged, this, [this] {
        if (m_state->showingNewSheet())
            presentNewSessionSheet();
    });
    connect(m_state, &WindowState::editingSessionChanged, this, [this] {
        if (const auto session = m_state->editingSession())
            presentEditSheet(*session);
    });
}

ContentView::~ContentView() = default;

std::optional<Session> ContentView::selectedSession() const
{
    const auto id = m_state->selection();
    if (!id)
        return std::nullopt;
    for (const Session &s : m_store.sessions())
        if (s.id == *id)
            return s;
    return std::nullopt;
}

void ContentView::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}
