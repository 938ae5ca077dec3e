/*
 * Lays out one pane per session and keeps the pane widgets alive across changes, keyed by session
 * id. setSessions matches the pane map against the new list, then relayout places the panes with
 * the static cell arithmetic and queues one deferred frame report. Each id in m_order has a pane
 * in m_panes; the layout and frame code look panes up without a null check and depend on that. A
 * press in a terminal comes back through selectInPlace, which moves the focus mark before telling
 * the window. The grid itself paints the focused pane's glow, behind the panes.
 */
#include "TileGridView.h"

#include "EmptyTilesPlaceholder.h"
#include "PaneGlow.h"
#include "SessionPaneView.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QPainter>
#include <QTimer>

TileGridView::TileGridView(TerminalSessionRegistry &registry, QWidget *parent)
    : QWidget(parent), m_registry(registry), m_placeholder(new EmptyTilesPlaceholder(this))
{
    setAutoFillBackground(false);
}

TileGridView::~TileGridView() = default;

// One or two panes share a row, three or four use 2 columns, and five or more use 3, so nine panes
// fill three rows.
int TileGridView::columnCount(int n)
{
    if (n <= 0)
        return 0;
    if (n <= 2)
        return n;
    if (n <= 4)
        return 2;
    return 3;
}

QList<int> TileGridView::rowLengths(int n)
{
    n = qMin(n, maximumPanes);
    const int columns = columnCount(n);
    QList<int> rows;
    // Full rows come first and the remainder last: n = 5 gives 3, 2 and n = 7 gives 3, 3, 1. With
    // n at zero or below the column count is 0, but the loop does not run.
    for (int left = n; left > 0; left -= columns)
        rows.append(qMin(columns, left));
    return rows;
}

QList<QRectF> TileGridView::cellRects(const QRectF &area, int n)
{
    const QList<int> rows = rowLengths(n);
    QList<QRectF> cells;
    // Also keeps the division by the row count below from seeing zero.
    if (rows.isEmpty())
        return cells;
    const QRectF inner = area.adjusted(padding, padding, -padding, -padding);
    const qreal rowHeight = qMax<qreal>(0, (inner.height() - spacing * (rows.size() - 1)) / rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const int k = rows.at(r);
        // In an area 1200 wide, inner is 1184: a row of three gets (1184 - 16) / 3, about 389
        // each, and a row of two gets 588. The clamp to zero covers an area smaller than its gaps.
        const qreal width = qMax<qreal>(0, (inner.width() - spacing * (k - 1)) / k);
        const qreal y = inner.top() + r * (rowHeight + spacing);
        for (int c = 0; c < k; ++c)
            cells.append(QRectF(inner.left() + c * (width + spacing), y, width, rowHeight));
    }
    return cells;
}

QList<Session> TileGridView::visible() const
{
    return m_sessions.mid(0, maximumPanes);
}

void TileGridView::setSessions(const QList<Session> &sessions)
{
    m_sessions = sessions;
    const QList<Session> shown = visible();

    QSet<QUuid> keep;
    m_order.clear();
    for (const Session &s : shown) {
        // A repeated id gets one pane, yet it has already used up one of the nine places.
        if (keep.contains(s.id))
            continue;
        keep.insert(s.id);
        m_order.append(s.id);
        SessionPaneView *pane = m_panes.value(s.id);
        if (!pane) {
            pane = new SessionPaneView(this);
            m_panes.insert(s.id, pane);
            // The glow lies outside the pane, so a new look has to repaint the grid.
            connect(pane, &SessionPaneView::lookChanged, this, qOverload<>(&QWidget::update));
            connect(pane, &SessionPaneView::terminalPressed, this, [this, id = s.id] { selectInPlace(id); });
        }
        // The grid's own copy of the session goes to the actions.
        pane->setOnActivate([this, s] {
            m_focused = s.id;
            emit paneActivated(s);
        });
        pane->setOnEdit([this, s] {
            // Selecting rebuilds the panes' actions, this one included: keep what it needs.
            TileGridView *grid = this;
            const Session session = s;
            grid->selectInPlace(session.id);
            emit grid->editRequested(session);
        });
        // Focused first: only the selected pane's terminal may take the keyboard as it comes in.
        pane->setFocused(m_focused && *m_focused == s.id);
        pane->setController(m_registry.controller(s));
        pane->show();
    }
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later: this may run from inside one of the pane's own handlers.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_panes.erase(it);
    }
    m_placeholder->setVisible(m_order.isEmpty());
    relayout();
    update();
}

void TileGridView::selectInPlace(const QUuid &id)
{
    // An empty m_focused equals no id, so the first selection goes through.
    if (m_focused == id)
        return;
    for (const Session &s : visible()) {
        if (s.id == id) {
            // Set before the signal, so a slot that asks for the focused id gets the new one.
            setFocusedSessionID(id);
            emit paneSelected(s);
            return;
        }
    }
}

void TileGridView::setFocusedSessionID(const std::optional<QUuid> &id)
{
    m_focused = id;
    for (auto it = m_panes.cbegin(); it != m_panes.cend(); ++it)
        it.value()->setFocused(id && *id == it.key());
    update();
}

void TileGridView::setCoordinateRoot(QWidget *root)
{
    m_root = root;
    scheduleFrameReport();
}

QList<SessionPaneView *> TileGridView::visiblePanes() const
{
    QList<SessionPaneView *> panes;
    for (const QUuid &id : m_order)
        panes.append(m_panes.value(id));
    return panes;
}

TileGridView::PaneFrames TileGridView::paneFrames() const
{
    PaneFrames frames;
    // mapTo needs an ancestor of the pane; once the root is destroyed, the QPointer is null and
    // the window stands in.
    QWidget *root = m_root ? m_root.data() : window();
    for (const QUuid &id : m_order) {
        const SessionPaneView *pane = m_panes.value(id);
        const QPoint origin = pane->mapTo(root, QPoint(0, 0));
        frames.insert(id, QRectF(origin, pane->size()));
    }
    return frames;
}

void TileGridView::relayout()
{
    m_placeholder->setGeometry(rect().adjusted(padding, padding, -padding, -padding));
    const QList<QRectF> cells = cellRects(QRectF(rect()), int(m_order.size()));
    for (int i = 0; i < m_order.size() && i < cells.size(); ++i)
        m_panes.value(m_order.at(i))->setGeometry(cells.at(i).toAlignedRect());
    scheduleFrameReport();
}

void TileGridView::scheduleFrameReport()
{
    // One report per layout pass, after the geometry has settled.
    if (m_reportPending)
        return;
    m_reportPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before emitting, so a slot that changes the layout can queue another report.
        m_reportPending = false;
        emit paneFramesChanged(paneFrames());
    });
}

void TileGridView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor backdrop = palette().color(QPalette::Window);
    p.fillRect(rect(), backdrop);
    if (!m_focused)
        return;
    if (const SessionPaneView *pane = m_panes.value(*m_focused); pane && pane->isVisible()) {
        // Drawn from its kept corners over the backdrop just filled (a resize repaints it).
        const QRectF outline = pane->outline().translated(pane->pos());
        if (!PaneGlow::paintOverBackdrop(p, outline, pane->accentColor(), backdrop))
            PaneGlow::paint(p, outline, pane->accentColor());
    }
}

void TileGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TileGridView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Moving the grid leaves the panes' own geometry alone but shifts their frames in the root's
    // coordinates.
    scheduleFrameReport();
}

void TileGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFrameReport();
}
