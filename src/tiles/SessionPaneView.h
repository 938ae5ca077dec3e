#pragma once

#include "TerminalSessionController.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class PaneHeaderView;
class QTimer;
class TerminalHostView;

// The frame one session's live terminal is shown in: a dark header above the terminal, a
// black body with rounded corners and a 3-point border in the session's colour. Everything
// shown is read from the controller whenever it changes. The focus glow is painted by the
// view that lays the panes out (see PaneGlow), as it lies outside the pane.
class SessionPaneView : public QWidget
{
    Q_OBJECT
public:
    explicit SessionPaneView(QWidget *parent = nullptr);
    ~SessionPaneView() override;

    TerminalSessionController *controller() const { return m_controller.data(); }
    void setController(TerminalSessionController *controller);

    // The focused pane glows, and its terminal is the one that may take the keyboard.
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);

    // Run on a single click on the header; none means a single click does nothing.
    void setOnActivate(std::function<void()> action);
    // Run on a double click on the header.
    void setOnEdit(std::function<void()> action);

    // The session's colour as the pane paints it (always the dark shade: the pane is dark).
    QColor accentColor() const;
    // The body's outline (inside the 2-point outer margin), in the pane's coordinates.
    QRectF outline() const;

    PaneHeaderView *header() const { return m_header; }
    TerminalHostView *hostView() const { return m_host; }

    static constexpr int outerMargin = 2;
    static constexpr qreal borderWidth = 3;
    static constexpr qreal cornerRadius = 10;

signals:
    // The colour or the focus changed: the glow beneath needs repainting.
    void lookChanged();
    // A mouse button went down on the pane's terminal.
    void terminalPressed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    static void run(std::function<void()> action);
    void headerClicked();
    void headerDoubleClicked();

    QPointer<TerminalSessionController> m_controller;
    bool m_focused = false;
    std::function<void()> m_onActivate;
    std::function<void()> m_onEdit;
    PaneHeaderView *m_header;
    TerminalHostView *m_host;
    QTimer *m_singleClick;
    QColor m_accent;
};
