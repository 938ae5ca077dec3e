/*
 * Replaces a badge's own tooltip through an event filter: attach points the filter at a
 * controller, and each tooltip event then asks that controller's status timeline for the text of
 * the moment.
 */
#include "StatusToolTip.h"

#include "SessionStatusTimeline.h"
#include "TerminalSessionController.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

StatusToolTip::StatusToolTip(QWidget *badge) : QObject(badge)
{
    setObjectName(QStringLiteral("statusToolTip"));
    badge->installEventFilter(this);
}

void StatusToolTip::attach(QWidget *badge, TerminalSessionController *controller)
{
    if (!badge)
        return;
    // Found again by its name, so a second attach redirects the existing filter instead of
    // stacking another.
    auto *tip = badge->findChild<StatusToolTip *>(QStringLiteral("statusToolTip"), Qt::FindDirectChildrenOnly);
    if (!tip)
        tip = new StatusToolTip(badge);
    tip->m_controller = controller;
}

QString StatusToolTip::text(TerminalSessionController *controller)
{
    if (!controller)
        return {};
    return SessionStatusTimeline::of(controller)->toolTip();
}

bool StatusToolTip::eventFilter(QObject *watched, QEvent *event)
{
    // Passing the event on lets the badge show its own tooltip; a controller deleted meanwhile
    // reads as null and ends here too.
    if (event->type() != QEvent::ToolTip || !m_controller)
        return QObject::eventFilter(watched, event);
    auto *help = static_cast<QHelpEvent *>(event);
    // The line that asked comes from the program's screen: never read as markup.
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text(m_controller), Qt::WhiteSpaceNoWrap),
                       static_cast<QWidget *>(watched));
    return true;
}
