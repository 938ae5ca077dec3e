#pragma once

#include "Session.h"
#include "SidebarStyle.h"
#include "TerminalSessionController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ElidedLabel;
class ObservedStatusBadge;
class QHBoxLayout;
class SwatchDot;
class WaitedTimeLabel;

// One sidebar row: the label dot, the title, the shortened working directory and, while
// the session has a controller, its live status badge. Title, colour and directory come
// from the stored record, never from the controller's copy.
class SessionRowView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int badgeSize = 16;

    SessionRowView(const Session &session, TerminalSessionController *controller,
                   QWidget *parent = nullptr);

    const Session &session() const { return m_session; }
    TerminalSessionController *controller() const { return m_controller; }
    // Shows the badge for the controller, or removes it for none.
    void setController(TerminalSessionController *controller);

    // Whether the row is the selected one; how it looks comes from rowState().
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // Where the row's state is read from each time it is painted (the list knows about focus
    // and hover); without one, a selected row looks selected in an active list.
    void setStateSource(std::function<SidebarStyle::RowState()> source);
    SidebarStyle::RowState rowState() const;
    // The colours the row paints with in its current state.
    SidebarStyle::RowColors colors() const;

    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *directoryLabel() const { return m_directory; }
    SwatchDot *dot() const { return m_dot; }
    ObservedStatusBadge *badge() const { return m_badge; }
    // How long the session has waited, shown while it waits.
    WaitedTimeLabel *waitedTime() const { return m_waited; }

    // Plain text to show on hover at a point of the row: the status with since when and why
    // over the badge and the waited time, the full title and directory over text that is cut short; empty otherwise.
    QString toolTipAt(const QPoint &pos) const;

    // The row's height for a given font.
    static int heightFor(const QFont &font);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    const Session m_session;
    QPointer<TerminalSessionController> m_controller;
    SwatchDot *m_dot;
    ElidedLabel *m_title;
    ElidedLabel *m_directory;
    ObservedStatusBadge *m_badge = nullptr;
    WaitedTimeLabel *m_waited = nullptr;
    QHBoxLayout *m_layout;
    QHBoxLayout *m_badgeSlot = nullptr;
    bool m_selected = false;
    std::function<SidebarStyle::RowState()> m_stateSource;
};
