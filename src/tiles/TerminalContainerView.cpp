#include "TerminalContainerView.h"

#include "LocalProcessTerminalView.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTimer>

TerminalContainerView::TerminalContainerView(QWidget *parent) : QWidget(parent)
{
    // Opaque, so a terminal repainting inside never makes the widgets beneath repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

TerminalContainerView::~TerminalContainerView()
{
    if (holds(m_current)) {
        m_current->hide();
        m_current->setParent(nullptr);
    }
}

bool TerminalContainerView::holds(const LocalProcessTerminalView *terminal) const
{
    return terminal && terminal == m_current.data() && terminal->parentWidget() == this;
}

bool TerminalContainerView::install(LocalProcessTerminalView *terminal)
{
    if (!terminal || holds(terminal))
        return false;
    if (holds(m_current)) {
        m_current->hide();
        m_current->setParent(nullptr);
    }
    // Reparenting drops the keyboard focus (Qt hands it to the next widget, often the list);
    // a terminal that had it within this same window keeps it, as nothing else was chosen.
    QWidget *previousWindow = terminal->parentWidget() ? terminal->window() : nullptr;
    const bool hadFocus = previousWindow && previousWindow->focusWidget() == terminal;
    // setParent takes it out of whichever box held it before.
    terminal->setParent(this);
    terminal->setGeometry(rect());
    terminal->show();
    m_current = terminal;
    if (hadFocus && terminal->window() == previousWindow)
        terminal->setFocus(Qt::OtherFocusReason);
    if (m_takesFocus)
        scheduleFocusAttempt(terminal);
    return true;
}

void TerminalContainerView::setTakesFocus(bool takes)
{
    if (takes == m_takesFocus)
        return;
    m_takesFocus = takes;
    if (m_takesFocus && holds(m_current))
        scheduleFocusAttempt(m_current);
}

void TerminalContainerView::scheduleFocusAttempt(LocalProcessTerminalView *terminal)
{
    if (!terminal)
        return;
    QPointer<LocalProcessTerminalView> weak(terminal);
    QTimer::singleShot(0, terminal, [weak] {
        if (!weak || !weak->parentWidget() || !weak->isVisible())
            return;
        QWidget *focused = weak->window()->focusWidget();
        if (!focused || qobject_cast<LocalProcessTerminalView *>(focused))
            weak->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalContainerView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
}

void TerminalContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (holds(m_current))
        m_current->setGeometry(rect());
}

void TerminalContainerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_takesFocus && holds(m_current))
        scheduleFocusAttempt(m_current);
}
