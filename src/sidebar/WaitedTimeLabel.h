#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;
class TerminalSessionController;

// How long a session has waited for an answer ("3分"), beside its badge in the sidebar row;
// hidden while the session does not wait. Kept current while it is shown.
class WaitedTimeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WaitedTimeLabel(TerminalSessionController *controller, QWidget *parent = nullptr);

    void setTextColor(const QColor &color);
    // Re-reads the status and the time (also run by the label's own timer).
    void refresh();

private:
    QPointer<TerminalSessionController> m_controller;
    QTimer *m_timer;
};
