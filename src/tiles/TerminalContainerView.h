#pragma once

#include "LocalProcessTerminalView.h"

#include <QPointer>
#include <QWidget>

// A plain black box that a session's terminal widget is moved into. It never owns the
// terminal: the controller does, so when the box goes away the terminal is handed back
// (left without a parent) instead of being deleted with it.
class TerminalContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit TerminalContainerView(QWidget *parent = nullptr);
    ~TerminalContainerView() override;

    // The terminal this box holds at present; null once it has been deleted.
    LocalProcessTerminalView *current() const { return m_current.data(); }
    // Whether the terminal is inside this box right now (another box may have taken it).
    bool holds(const LocalProcessTerminalView *terminal) const;

    // Moves the terminal into this box, sized to it exactly, and, when this box takes the
    // keyboard, tries to focus it on a later turn of the event loop. Returns false when it
    // was already here (nothing moved).
    bool install(LocalProcessTerminalView *terminal);

    // Whether the terminal shown here may take the keyboard when it appears. A grid gives it
    // only to the selected session's box, so keys never land in another tile.
    bool takesFocus() const { return m_takesFocus; }
    void setTakesFocus(bool takes);

    // On a later turn: focus the terminal when its window has no focus widget or a terminal
    // has it, never when a text field, a list or any other control has it.
    static void scheduleFocusAttempt(LocalProcessTerminalView *terminal);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<LocalProcessTerminalView> m_current;
    bool m_takesFocus = true;
};
