#include "SessionDetailView.h"

#include "PaneGlow.h"
#include "SessionPaneView.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

SessionDetailView::SessionDetailView(TerminalSessionRegistry &registry, QWidget *parent)
    : QWidget(parent), m_registry(registry), m_pane(new SessionPaneView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(m_pane);
    m_pane->setFocused(true);
    connect(m_pane, &SessionPaneView::lookChanged, this, qOverload<>(&QWidget::update));
}

void SessionDetailView::setSession(const Session &session)
{
    m_session = session;
    QPointer<TerminalSessionController> controller = m_registry.controller(session);
    m_pane->setController(controller);
    m_pane->setOnEdit([this, controller] {
        if (controller)
            emit editRequested(controller->session());
    });
}

void SessionDetailView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_pane->isFocused() && m_pane->accentColor().isValid())
        PaneGlow::paint(p, m_pane->outline().translated(m_pane->pos()), m_pane->accentColor());
}
