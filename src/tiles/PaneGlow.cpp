#include "PaneGlow.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace PaneGlow {

namespace {

constexpr int reach() { return int(radius * 1.25 + 0.999); }
// How far the band reaches out of the outline (the rings' ink and its antialiasing), and how
// far a corner block reaches from the band's corner (past the corner's arcs, into the pane).
constexpr int outside = reach() + 2;
constexpr int block = outside + int(cornerRadius) + 4;
// The straight run kept between the corners of the short outline.
constexpr int run = 8;

bool onHalfPixels(qreal v)
{
    return std::floor(v * 2) == v * 2 && std::abs(v) < (1 << 20);
}

// The glow round a short outline with the same fractions of a pixel, over the backdrop: its
// corners are the long outline's corners, its straight runs theirs.
struct Picture
{
    QRgb colour = 0;
    QRgb backdrop = 0;
    QImage::Format format = QImage::Format_Invalid;
    QRectF fractions;
    QImage image;
    // The straight runs, long enough for the longest outline yet: along the top and bottom
    // every column is the image's middle column, along the sides every row its middle row.
    QImage across[2]; // top, bottom
    QImage down[2];   // left, right
};

// Rows a draw of a run puts down at once: Qt's raster engine hands a blend of more than about
// a hundred lines to its thread pool and waits for it, which a loaded machine makes a stall.
constexpr int slice = 64;

Picture &pictureFor(const QRectF &fractions, const QColor &colour, const QColor &backdrop, QImage::Format format)
{
    static std::vector<Picture> kept;
    for (Picture &p : kept)
        if (p.colour == colour.rgba() && p.backdrop == backdrop.rgba() && p.format == format && p.fractions == fractions)
            return p;
    const int side = 2 * (block - outside) + run;
    const QRectF outline(outside + fractions.x(), outside + fractions.y(), side + fractions.width(),
                         side + fractions.height());
    QImage image(int(std::ceil(outline.right())) + outside, int(std::ceil(outline.bottom())) + outside, format);
    {
        QPainter p(&image);
        p.fillRect(image.rect(), backdrop);
        paint(p, outline, colour);
    }
    // A few looks at most (a pane's colours over a light or dark backdrop).
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    kept.push_back({colour.rgba(), backdrop.rgba(), format, fractions, image, {}, {}});
    return kept.back();
}

// The runs of the picture at least `length` long.
void growRuns(Picture &picture, int length)
{
    const QImage &small = picture.image;
    if (picture.across[0].width() < length) {
        const int column = block + (small.width() - 2 * block) / 2;
        for (int side = 0; side < 2; ++side) {
            QImage runs(length, block, picture.format);
            const int y0 = side == 0 ? 0 : small.height() - block;
            for (int y = 0; y < block; ++y) {
                const QRgb pixel = reinterpret_cast<const QRgb *>(small.constScanLine(y0 + y))[column];
                QRgb *line = reinterpret_cast<QRgb *>(runs.scanLine(y));
                std::fill(line, line + length, pixel);
            }
            picture.across[side] = runs;
        }
    }
    if (picture.down[0].isNull()) {
        const int row = block + (small.height() - 2 * block) / 2;
        for (int side = 0; side < 2; ++side) {
            QImage runs(block, slice, picture.format);
            const QRgb *from = reinterpret_cast<const QRgb *>(small.constScanLine(row)) + (side == 0 ? 0 : small.width() - block);
            for (int y = 0; y < slice; ++y)
                std::memcpy(runs.scanLine(y), from, sizeof(QRgb) * block);
            picture.down[side] = runs;
        }
    }
}

qreal fraction(qreal v)
{
    return v - std::floor(v);
}

} // namespace

void paint(QPainter &painter, const QRectF &outline, const QColor &colour)
{
    // One-pixel rings whose opacity falls off smoothly from the full glow opacity at the
    // outline to nothing at the radius and a little beyond, like a blurred halo.
    const int reach = qCeil(radius * 1.25);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int d = 0; d < reach; ++d) {
        const qreal mid = d + 0.5;
        const qreal t = 1.0 - mid / reach;
        const qreal coverage = t * t;
        QColor c = colour;
        c.setAlphaF(colour.alphaF() * opacity * coverage);
        painter.setPen(QPen(c, 1.0));
        const QRectF ring = outline.adjusted(-mid, -mid, mid, mid);
        painter.drawRoundedRect(ring, cornerRadius + mid, cornerRadius + mid);
    }
    painter.restore();
}

bool paintOverBackdrop(QPainter &painter, const QRectF &outline, const QColor &colour, const QColor &backdrop)
{
    static_assert(reach() == 10, "the band's reach follows the rings paint() draws");
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || device->devicePixelRatio() != 1)
        return false;
    const QImage::Format format = static_cast<const QImage *>(device)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx())
        || toDevice.dy() != std::floor(toDevice.dy()))
        return false;
    if (painter.opacity() != 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || backdrop.alpha() != 255 || !colour.isValid())
        return false;
    if (!onHalfPixels(outline.x()) || !onHalfPixels(outline.y()) || !onHalfPixels(outline.width())
        || !onHalfPixels(outline.height()))
        return false;
    const int side = 2 * (block - outside) + run;
    if (outline.width() < side || outline.height() < side)
        return false;

    const QRectF fractions(fraction(outline.x()), fraction(outline.y()), fraction(outline.width()),
                           fraction(outline.height()));
    Picture &picture = pictureFor(fractions, colour, backdrop, format);
    const QImage &small = picture.image;
    // The band's box, here and in the picture (whose box starts at 0, 0).
    const int left = int(std::floor(outline.x())) - outside;
    const int top = int(std::floor(outline.y())) - outside;
    const int right = int(std::ceil(outline.right())) + outside;
    const int bottom = int(std::ceil(outline.bottom())) + outside;
    const int smallRight = small.width();
    const int smallBottom = small.height();
    const int longWidth = right - left - 2 * block;
    const int longHeight = bottom - top - 2 * block;
    growRuns(picture, std::max(1, longWidth));

    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The corners, as they are.
    painter.drawImage(QPoint(left, top), small, QRect(0, 0, block, block));
    painter.drawImage(QPoint(right - block, top), small, QRect(smallRight - block, 0, block, block));
    painter.drawImage(QPoint(left, bottom - block), small, QRect(0, smallBottom - block, block, block));
    painter.drawImage(QPoint(right - block, bottom - block), small,
                      QRect(smallRight - block, smallBottom - block, block, block));
    // The straight runs, the sides in slices.
    if (longWidth > 0) {
        painter.drawImage(QPoint(left + block, top), picture.across[0], QRect(0, 0, longWidth, block));
        painter.drawImage(QPoint(left + block, bottom - block), picture.across[1], QRect(0, 0, longWidth, block));
    }
    for (int y = 0; y < longHeight; y += slice) {
        const QRect part(0, 0, block, std::min(slice, longHeight - y));
        painter.drawImage(QPoint(left, top + block + y), picture.down[0], part);
        painter.drawImage(QPoint(right - block, top + block + y), picture.down[1], part);
    }
    painter.restore();
    return true;
}

} // namespace PaneGlow
