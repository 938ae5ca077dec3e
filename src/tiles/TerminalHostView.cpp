#include "TerminalHostView.h"

#include "TerminalContainerView.h"
#include "TerminalSessionController.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

TerminalHostView::TerminalHostView(QWidget *parent)
    : QWidget(parent), m_container(new TerminalContainerView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TerminalHostView::~TerminalHostView()
{
    // Before the container goes and hands the terminal back, which this view must not see.
    if (m_watched)
        m_watched->removeEventFilter(this);
}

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
    watch(m_controller->terminalView());
    m_container->install(m_controller->terminalView());
}

void TerminalHostView::watch(LocalProcessTerminalView *terminal)
{
    if (m_watched == terminal)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = terminal;
    if (m_watched)
        m_watched->installEventFilter(this);
}

void TerminalHostView::setTakesFocus(bool takes)
{
    m_container->setTakesFocus(takes);
}

bool TerminalHostView::eventFilter(QObject *watched, QEvent *event)
{
    // Only while the terminal is here: another view may have taken it meanwhile.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && watched == m_watched && m_container->holds(m_watched))
        emit terminalPressed();
    // Another container that had taken our terminal has gone and handed it back: take it in
    // again, once that container is done going.
    if (event->type() == QEvent::ParentChange && watched == m_watched && !m_watched->parentWidget()
        && m_container->current() == m_watched) {
        QTimer::singleShot(0, this, [this] {
            if (m_watched && !m_watched->parentWidget() && m_container->current() == m_watched)
                m_container->install(m_watched);
        });
    }
    return QWidget::eventFilter(watched, event);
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
    // A terminal another container has taken since stays there; one nobody holds comes back.
    LocalProcessTerminalView *terminal = controller->terminalView();
    if (m_container->current() != terminal || (terminal && !terminal->parentWidget()))
        m_container->install(terminal);
    controller->applyFont();
}
