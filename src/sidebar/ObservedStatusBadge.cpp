/*
 * Wraps a StatusBadge in a fixed-size widget and copies the controller's status into it whenever
 * changed() is emitted. Without a controller the badge is built as Terminated and the widget hides
 * at once. The controller is not owned, and its QPointer turns null when it is destroyed, so
 * refresh() cannot read a dead object.
 */
#include "ObservedStatusBadge.h"

#include "StatusBadge.h"
#include "TerminalSessionController.h"

#include <QHBoxLayout>

ObservedStatusBadge::ObservedStatusBadge(TerminalSessionController *controller, qreal size,
                                         QWidget *parent)
    : QWidget(parent),
      m_controller(controller),
      m_badge(new StatusBadge(controller ? controller->status() : SessionStatus::Terminated, size, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_badge);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (controller) {
        connect(controller, &TerminalSessionController::changed, this, &ObservedStatusBadge::refresh);
        // A controller that goes away leaves nothing to follow.
        connect(controller, &QObject::destroyed, this, &QWidget::hide);
    }
    refresh();
}

void ObservedStatusBadge::refresh()
{
    if (!m_controller) {
        hide();
        return;
    }
    m_badge->setStatus(m_controller->status());
}
