#pragma once

#include "Session.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <optional>

class EmptyTilesPlaceholder;
class SessionPaneView;
class TerminalSessionRegistry;

// Up to nine session panes side by side, each with its own live terminal. Rows share the
// height, the panes of a row share its width, so a shorter last row has wider panes.
class TileGridView : public QWidget
{
    Q_OBJECT
public:
    using PaneFrames = QHash<QUuid, QRectF>;

    explicit TileGridView(TerminalSessionRegistry &registry, QWidget *parent = nullptr);
    ~TileGridView() override;

    // The sessions to tile, in display order; only the first nine are shown. Panes are kept
    // per session id, so reordering never restarts or clears a terminal.
    void setSessions(const QList<Session> &sessions);
    QList<Session> sessions() const { return m_sessions; }
    void setFocusedSessionID(const std::optional<QUuid> &id);
    std::optional<QUuid> focusedSessionID() const { return m_focused; }

    // Pane frames are reported in this widget's coordinates (the window's central widget).
    void setCoordinateRoot(QWidget *root);
    PaneFrames paneFrames() const;

    SessionPaneView *pane(const QUuid &id) const { return m_panes.value(id); }
    QList<SessionPaneView *> visiblePanes() const;
    EmptyTilesPlaceholder *placeholder() const { return m_placeholder; }

    static constexpr int maximumPanes = 9;
    static constexpr int spacing = 8;
    static constexpr int padding = 8;
    // Panes per row, top to bottom, for n shown sessions.
    static QList<int> rowLengths(int n);
    static int columnCount(int n);
    // The cells of n panes inside an area, in display order.
    static QList<QRectF> cellRects(const QRectF &area, int n);

signals:
    // A single click on a pane's header: the window selects the session and shows it alone.
    void paneActivated(const Session &session);
    // A click in a pane's terminal, or a double click on its header, chose another session:
    // the window selects it and stays in the grid.
    void paneSelected(const Session &session);
    // A double click: the window opens the session's label editor.
    void editRequested(const Session &session);
    void paneFramesChanged(const TileGridView::PaneFrames &frames);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<Session> visible() const;
    void selectInPlace(const QUuid &id);
    void relayout();
    void scheduleFrameReport();

    TerminalSessionRegistry &m_registry;
    QList<Session> m_sessions;
    std::optional<QUuid> m_focused;
    QHash<QUuid, SessionPaneView *> m_panes;
    QList<QUuid> m_order;
    EmptyTilesPlaceholder *m_placeholder;
    QPointer<QWidget> m_root;
    bool m_reportPending = false;
};
