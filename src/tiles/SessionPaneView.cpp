/*
 * Frames one session's terminal. setController binds the header, the terminal host and the badge's
 * tooltip to a controller, whose changed signal then drives refresh to push session, status and
 * title into the header. Header clicks go through a timer that tells single from double before an
 * action runs. A new accent or focus is announced by lookChanged, for whoever paints the glow.
 */
#include "SessionPaneView.h"

#include "PaneHeaderView.h"
#include "StatusBadge.h"
#include "StatusToolTip.h"
#include "TerminalHostView.h"
#include "TerminalSessionController.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

SessionPaneView::SessionPaneView(QWidget *parent)
    : QWidget(parent),
      m_header(new PaneHeaderView(this)),
      m_host(new TerminalHostView(this)),
      m_singleClick(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    auto *terminalArea = new QVBoxLayout;
    terminalArea->setContentsMargins(10, 8, 10, 8);
    terminalArea->addWidget(m_host);
    layout->addLayout(terminalArea, 1);

    // A single click waits out the double-click interval, so a double click is never also
    // taken as a single one.
    m_singleClick->setSingleShot(true);
    connect(m_singleClick, &QTimer::timeout, this, [this] {
        run(m_onActivate);
    });
    // Passes false at this point, against the container's default of true: setFocused(false)
    // returns early on a new pane, so without this line its terminal could take the keyboard.
    m_host->setTakesFocus(m_focused);
    connect(m_host, &TerminalHostView::terminalPressed, this, &SessionPaneView::terminalPressed);
    connect(m_header, &PaneHeaderView::clicked, this, &SessionPaneView::headerClicked);
    connect(m_header, &PaneHeaderView::doubleClicked, this, &SessionPaneView::headerDoubleClicked);
}

SessionPaneView::~SessionPaneView() = default;

void SessionPaneView::setController(TerminalSessionController *controller)
{
    if (controller != m_controller) {
        if (m_controller)
            disconnect(m_controller, nullptr, this, nullptr);
        m_controller = controller;
        if (m_controller)
            connect(m_controller, &TerminalSessionController::changed, this,
                    &SessionPaneView::refresh);
    }
    // Needed even for an unchanged controller, as the host then takes back a terminal nobody
    // holds. It comes before refresh because it may start the shell, and the header should show
    // the status after that.
    m_host->setController(controller);
    StatusToolTip::attach(m_header->badge(), controller);
    refresh();
}

void SessionPaneView::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    m_host->setTakesFocus(focused);
    emit lookChanged();
}

void SessionPaneView::setOnActivate(std::function<void()> action)
{
    m_onActivate = std::move(action);
}

void SessionPaneView::setOnEdit(std::function<void()> action)
{
    m_onEdit = std::move(action);
}

QColor SessionPaneView::accentColor() const
{
    return m_accent;
}

QRectF SessionPaneView::outline() const
{
    return QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
}

void SessionPaneView::refresh()
{
    // Without a controller the header and the border keep what they last showed.
    if (!m_controller)
        return;
    const Session session = m_controller->session();
    const QColor accent = SessionColors::swatch(session.color, true);
    m_header->display(session, m_controller->status(), accent);
    m_header->setProgramTitle(m_controller->programTitle());
    if (accent != m_accent) {
        m_accent = accent;
        update();
        emit lookChanged();
    }
}

void SessionPaneView::run(std::function<void()> action)
{
    // A copy runs: the action may set the pane's actions anew (the grid does when the
    // selection it makes changes), which would destroy the one running.
    if (action)
        action();
}

void SessionPaneView::headerClicked()
{
    if (!m_onActivate)
        return;
    // With no edit action there is no double click to wait for, so the click acts at once.
    if (!m_onEdit) {
        run(m_onActivate);
        return;
    }
    // The action is read when the timer fires, so one replaced during the wait is the one that
    // runs.
    m_singleClick->start(QApplication::doubleClickInterval());
}

void SessionPaneView::headerDoubleClicked()
{
    m_singleClick->stop();
    run(m_onEdit);
}

void SessionPaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = outline();
    QPainterPath shape;
    shape.addRoundedRect(body, cornerRadius, cornerRadius);
    p.fillPath(shape, Qt::black);

    // The header's own backdrop, black at 85% over the black body, clipped to the corners.
    const QRectF headerRect(body.left(), body.top(), body.width(), m_header->geometry().bottom() + 1 - body.top());
    // The + 1 above makes up for QRect::bottom() being top + height - 1: a header 30 high at y 2
    // has bottom 31, and 31 + 1 - 2 gives 30.
    QPainterPath headerShape;
    headerShape.addRect(headerRect);
    p.fillPath(shape.intersected(headerShape), QColor(0, 0, 0, qRound(255 * 0.85)));

    if (m_accent.isValid()) {
        // The pen is centred on the outline, so 1.5 of its 3 points reach outwards; the 2-point
        // margin holds them, and the widget's edge does not cut the border.
        p.setPen(QPen(m_accent, borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}
