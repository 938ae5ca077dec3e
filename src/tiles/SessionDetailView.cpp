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

std::optional<QColor> SessionDetailView::backdrop() const
{
    // Only a plain parent that fills itself with one opaque colour, and nothing of ours drawn
    // first, is known to lie beneath.
    const QWidget *parent = parentWidget();
    if (!parent || !parent->autoFillBackground() || parent->metaObject() != &QWidget::staticMetaObject
        || autoFillBackground() || testAttribute(Qt::WA_StyleSheet) || parent->testAttribute(Qt::WA_StyleSheet))
        return std::nullopt;
    const QBrush brush = parent->palette().brush(parent->backgroundRole());
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
        return std::nullopt;
    return brush.color();
}

void SessionDetailView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_pane->isFocused() || !m_pane->accentColor().isValid())
        return;
    // Resizing the window repaints the glow at every size: drawn from its kept corners where
    // the backdrop is known, ring by ring otherwise.
    const QRectF outline = m_pane->outline().translated(m_pane->pos());
    const std::optional<QColor> beneath = backdrop();
    if (!beneath || !PaneGlow::paintOverBackdrop(p, outline, m_pane->accentColor(), *beneath))
        PaneGlow::paint(p, outline, m_pane->accentColor());
}
