#pragma once

#include "Session.h"

#include <QWidget>

#include <optional>

class SessionPaneView;
class TerminalSessionRegistry;

// The selected session alone: one pane, always drawn as focused, inside an 8-point margin.
// Selecting another session swaps the terminals in place; the previous one keeps running.
class SessionDetailView : public QWidget
{
    Q_OBJECT
public:
    explicit SessionDetailView(TerminalSessionRegistry &registry, QWidget *parent = nullptr);

    // Gets or creates the session's controller, which starts its shell on first display.
    void setSession(const Session &session);
    Session session() const { return m_session; }

    SessionPaneView *pane() const { return m_pane; }

    static constexpr int margin = 8;

signals:
    // A double click on the header, with the session as its controller holds it now.
    void editRequested(const Session &session);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The solid colour beneath the glow (the parent's own background), if it is known.
    std::optional<QColor> backdrop() const;

    TerminalSessionRegistry &m_registry;
    Session m_session;
    SessionPaneView *m_pane;
};
