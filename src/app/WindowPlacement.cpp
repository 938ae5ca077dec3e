/*
 * Restores a window's geometry and sidebar width when constructed, then watches the window's
 * events and its splitter to store them again. Changes restart one timer whose timeout saves,
 * while a close saves at once. Cascading is separate and touches no stored value.
 */
#include "WindowPlacement.h"

#include "ContentView.h"
#include "UserDefaults.h"

#include <QEvent>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

WindowPlacement::WindowPlacement(ContentView &window, UserDefaults &defaults)
    : QObject(&window), m_window(window), m_defaults(defaults), m_pending(new QTimer(this))
{
    // Runs before the filter and the splitter connection exist, so restoring does not trigger a
    // save.
    restore();
    // A drag or a resize reports every step; the place is written once it stops.
    m_pending->setSingleShot(true);
    // Each change restarts the wait: steps at 0, 200 and 400 ms lead to one write at about 900 ms.
    m_pending->setInterval(500);
    connect(m_pending, &QTimer::timeout, this, &WindowPlacement::save);
    connect(window.splitter(), &QSplitter::splitterMoved, m_pending, qOverload<>(&QTimer::start));
    window.installEventFilter(this);
}

void WindowPlacement::restore()
{
    if (const auto geometry = m_defaults.data(QLatin1String(geometryKey)))
        m_window.restoreGeometry(*geometry);
    bool ok = false;
    const int width = m_defaults.value(QLatin1String(sidebarWidthKey)).toInt(&ok);
    if (ok && width > 0) {
        const int sidebar = qBound(ContentView::sidebarMinimumWidth, width, ContentView::sidebarMaximumWidth);
        // Uses the width just restored above: a 1000 pixel window with a 240 pixel sidebar leaves
        // 760.
        m_window.splitter()->setSizes({sidebar, qMax(1, m_window.width() - sidebar)});
    }
}

void WindowPlacement::save()
{
    m_pending->stop();
    m_defaults.setData(QLatin1String(geometryKey), m_window.saveGeometry());
    // A first size of 0 is not stored, so the last real width survives.
    const QList<int> sizes = m_window.splitter()->sizes();
    if (!sizes.isEmpty() && sizes.first() > 0)
        m_defaults.setValue(QLatin1String(sidebarWidthKey), sizes.first());
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (m_window.isVisible())
                m_pending->start();
            break;
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::cascade(QWidget &window, const QWidget &from)
{
    QScreen *screen = from.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    QPoint at = from.frameGeometry().topLeft() + QPoint(cascadeStep, cascadeStep);
    window.resize(from.size());
    if (free.isValid()) {
        const QSize frame = from.frameGeometry().size();
        // QRect::right() is left + width - 1, hence the + 1: on a free area 1920 wide from 0, an
        // 800 wide frame at 1128 ends at 1928 and goes back to the top left.
        if (at.x() + frame.width() > free.right() + 1 || at.y() + frame.height() > free.bottom() + 1)
            at = free.topLeft();
    }
    window.move(at);
}
