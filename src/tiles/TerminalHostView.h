#pragma once

#include "TerminalSessionController.h"

#include <QPointer>
#include <QWidget>

class TerminalContainerView;

// Where a session's live terminal appears: a container that takes the controller's one
// terminal widget in. The first time a session is shown anywhere, its shell is started
// here; every later change of the controller only re-applies the font.
class TerminalHostView : public QWidget
{
    Q_OBJECT
public:
    explicit TerminalHostView(QWidget *parent = nullptr);
    ~TerminalHostView() override;

    TerminalSessionController *controller() const { return m_controller.data(); }
    // Shows this controller's terminal (taking it from any other container); a different
    // controller's terminal is handed back and its process keeps running.
    void setController(TerminalSessionController *controller);

    TerminalContainerView *container() const { return m_container; }
    // Whether the terminal shown here may take the keyboard when it appears.
    void setTakesFocus(bool takes);

signals:
    // A mouse button went down on the terminal shown here.
    void terminalPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    void watch(LocalProcessTerminalView *terminal);
    void startOnFirstDisplay();

    QPointer<TerminalSessionController> m_controller;
    QPointer<LocalProcessTerminalView> m_watched;
    TerminalContainerView *m_container;
};
