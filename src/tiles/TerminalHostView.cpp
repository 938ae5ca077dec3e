#include "TerminalHostView.h"

#include "TerminalContainerView.h"
#include "TerminalSessionController.h"

#include <QVBoxLayout>

TerminalHostView::TerminalHostView(QWidget *parent)
    : QWidget(parent), m_container(new TerminalContainerView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TerminalHostView::~TerminalHostView() = default;

void TerminalHostView::setController(TerminalSessionController *controller)
{
    if (controller == m_controller) {
        update();
        return;
    }
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (!m_controller)
        return;
    connect(m_controller, &TerminalSessionController::changed, this, &TerminalHostView::update);
    startOnFirstDisplay();
    m_container->install(m_controller->terminalView());
}

void TerminalHostView::startOnFirstDisplay()
{
    // The flag goes up before the launch, so a second view of the same session, or a
    // change signalled from inside start(), never launches a second shell.
    if (!m_controller->hasStarted()) {
        m_controller->setHasStarted(true);
        m_controller->start();
    }
}

void TerminalHostView::update()
{
    if (!m_controller)
        return;
    QPointer<TerminalSessionController> controller = m_controller;
    startOnFirstDisplay();
    if (!controller)
        return;
    m_container->install(controller->terminalView());
    controller->applyFont();
}
