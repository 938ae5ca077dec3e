#include "BackingStoreHeadroom.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

qint64 nativePixels(QSize size, qreal ratio)
{
    return qint64(std::lround(size.width() * ratio)) * qint64(std::lround(size.height() * ratio));
}

// Only the xcb store takes shared memory this way; without it (QT_XCB_NO_MITSHM) every size
// is a new image whatever is done, and other platforms size their stores their own way.
bool storeKeepsSharedImages()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
}

} // namespace

BackingStoreHeadroom::BackingStoreHeadroom(QWidget &window) : QObject(&window), m_window(window)
{
    if (storeKeepsSharedImages())
        window.installEventFilter(this);
}

bool BackingStoreHeadroom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Resize)
        windowResized();
    return false;
}

void BackingStoreHeadroom::windowResized()
{
    QBackingStore *store = m_window.backingStore();
    const QWindow *handle = m_window.windowHandle();
    const QSize size = m_window.size();
    if (!store || !handle || !m_window.isVisible() || size.isEmpty())
        return;
    const qreal ratio = handle->devicePixelRatio();
    // Until then the store holds an image of its own size: Qt made it for the window as it was.
    if (m_reserved == 0) {
        if (store->size().isEmpty())
            return;
        m_reserved = nativePixels(store->size(), ratio);
    }
    const qint64 needed = nativePixels(size, ratio);
    if (keeps(m_reserved, needed))
        return;
    // Shrunk below half of it: Qt takes an image of the window's own size, the most room for
    // shrinking further (a drag that turns back grows into room again, below).
    if (needed < m_reserved) {
        m_reserved = needed;
        return;
    }
    // Grown out of it: taller, as wide as the window (the same lines), about `spare` times
    // its area, so the next sizes of the drag fit.
    const QSize roomy(size.width(), std::max(size.height(), int(std::floor(size.height() * spare))));
    store->resize(roomy);
    m_reserved = nativePixels(roomy, ratio);
    // The store's pixels are not the window's any more: all of it is painted before the next
    // flush (as Qt does anyway when the store's size is not the window's).
    m_window.update();
}
