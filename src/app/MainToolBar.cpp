#include "MainToolBar.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

void MainToolBar::paintEvent(QPaintEvent *event)
{
    if (orientation() != Qt::Horizontal || isMovable()) {
        paintOwn(event);
        return;
    }
    QPainter p(this);
    const QPaintEngine *engine = p.paintEngine();
    const QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    const bool raster = device && device->devType() == QInternal::Image && device->devicePixelRatio() == 1
                        && p.deviceTransform().type() <= QTransform::TxTranslate;
    const Look look{palette().cacheKey(), height(), raster ? static_cast<const QImage *>(device)->format() : QImage::Format_Invalid,
                    style(), isActiveWindow(), isEnabled()};
    if (!raster || !(look == m_look) || m_pattern.isNull()) {
        p.end();
        paintOwn(event);
        // The pattern for this look is made once the paint is over (it paints the toolbar
        // into an image of its own), for the frames that follow.
        if (raster && !(look == m_look) && !m_making) {
            m_making = true;
            QTimer::singleShot(0, this, [this] { makePattern(); });
        }
        return;
    }
    if (m_pattern.width() < width())
        widenPattern(width() * 2);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), m_pattern, QRect(0, 0, width(), height()));
}

void MainToolBar::paintOwn(QPaintEvent *event)
{
    // Marked opaque, the toolbar is not filled beneath by the window: it puts down first what
    // the window would have (its background brush, anchored at the window's corner).
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setBrushOrigin(-pos());
        p.fillRect(event->rect(), window()->palette().brush(QPalette::Window));
    }
    QToolBar::paintEvent(event);
}

void MainToolBar::makePattern()
{
    m_making = false;
    m_pattern = QImage();
    m_look = Look{palette().cacheKey(), height(), QImage::Format_Invalid, style(), isActiveWindow(), isEnabled()};
    if (width() < 3 || height() < 1 || !isVisible())
        return;
    // The format the window's store has; the toolbar's own paint (without its buttons) as the
    // window puts it over its background.
    const QImage::Format format = window()->backingStore() && window()->backingStore()->paintDevice()
                                          && window()->backingStore()->paintDevice()->devType() == QInternal::Image
                                      ? static_cast<const QImage *>(window()->backingStore()->paintDevice())->format()
                                      : QImage::Format_Invalid;
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return;
    m_look.format = format;
    QImage own(size(), format);
    own.fill(palette().color(QPalette::Window));
    render(&own, QPoint(), QRegion(), QWidget::RenderFlags());
    // Only a picture the same in every column, and opaque (it is put down as it is), is kept.
    const int middle = width() / 2;
    for (int y = 0; y < own.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(own.constScanLine(y));
        if (qAlpha(line[middle]) != 255
            || std::any_of(line, line + own.width(), [&](QRgb pixel) { return pixel != line[middle]; }))
            return;
    }
    m_pattern = own.copy(QRect(middle, 0, 1, own.height()));
    // The pattern covers the toolbar with opaque pixels, so the window need not fill beneath it
    // first (the toolbar's width of the window, at every size of a drag). Only where the window
    // beneath is the one filling (a top level without a background of its own).
    const QWidget *beneath = parentWidget();
    setAttribute(Qt::WA_OpaquePaintEvent, beneath && beneath->isWindow() && !beneath->autoFillBackground());
    // Room to grow: the window is dragged wider next.
    widenPattern(std::max(width() * 2, 256));
}

void MainToolBar::widenPattern(int width)
{
    QImage pattern(width, m_pattern.height(), m_pattern.format());
    for (int y = 0; y < pattern.height(); ++y) {
        const QRgb pixel = reinterpret_cast<const QRgb *>(m_pattern.constScanLine(y))[0];
        QRgb *line = reinterpret_cast<QRgb *>(pattern.scanLine(y));
        std::fill(line, line + width, pixel);
    }
    m_pattern = pattern;
}
