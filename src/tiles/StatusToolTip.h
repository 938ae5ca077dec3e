#pragma once

#include <QObject>
#include <QPointer>

class TerminalSessionController;
class QWidget;

// The tooltip of a session's status badge: not only the status's name but since when and
// why ("入力待ち · 12:04 から · 「Do you want to proceed?」"), read when the pointer rests on
// it, shown as plain text.
class StatusToolTip : public QObject
{
    Q_OBJECT
public:
    // Makes the badge's tooltip follow the controller (none leaves the badge's own).
    static void attach(QWidget *badge, TerminalSessionController *controller);
    // The text for a controller now, or empty for none.
    static QString text(TerminalSessionController *controller);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit StatusToolTip(QWidget *badge);

    QPointer<TerminalSessionController> m_controller;
};
