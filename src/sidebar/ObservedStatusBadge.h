#pragma once

#include "TerminalSessionController.h"

#include <QPointer>
#include <QWidget>

class StatusBadge;

// A status badge that follows a controller: every published change of the controller
// redraws it with the controller's current status.
class ObservedStatusBadge : public QWidget
{
    Q_OBJECT
public:
    ObservedStatusBadge(TerminalSessionController *controller, qreal size, QWidget *parent = nullptr);

    TerminalSessionController *controller() const { return m_controller; }
    StatusBadge *badge() const { return m_badge; }

private:
    void refresh();

    QPointer<TerminalSessionController> m_controller;
    StatusBadge *m_badge;
};
