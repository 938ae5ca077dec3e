#include "TerminalViewRendererTiles.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Pixels of an opaque colour as the raster engine stores them in both formats used here.
inline quint32 pixelOf(QRgb color)
{
    return quint32(color) | 0xff000000u;
}

constexpr int atlasWidth = 2048;
} // namespace

// Never shown: rendered into an image, Qt draws the glyphs as into any widget of the window.
class TerminalViewRendererTiles::Canvas : public QWidget
{
public:
    const std::vector<Job> *jobs = nullptr;
    int slotWidth = 0;
    int slotHeight = 0;
    int perRow = 1;
    QPointF baseline;

    QRect slot(size_t i) const
    {
        return QRect(int(i % size_t(perRow)) * slotWidth, int(i / size_t(perRow)) * slotHeight, slotWidth, slotHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (size_t i = 0; i < jobs->size(); ++i) {
            const Job &job = (*jobs)[i];
            const QRect r = slot(i);
            painter.fillRect(r, QColor(job.bg));
            painter.setPen(QColor(job.fg));
            for (const QGlyphRun &run : job.runs)
                painter.drawGlyphRun(QPointF(r.topLeft()) + baseline, run);
        }
    }
};

TerminalViewRendererTiles::TerminalViewRendererTiles() = default;
TerminalViewRendererTiles::~TerminalViewRendererTiles() = default;

QImage::Format TerminalViewRendererTiles::formatFor(QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return QImage::Format_Invalid;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    const auto *image = static_cast<const QImage *>(device);
    if (image->devicePixelRatio() != 1.0)
        return QImage::Format_Invalid;
    // Whole pixels only: a tile copied to a fraction of a pixel would not be the glyph drawn there.
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return QImage::Format_Invalid;
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return QImage::Format_Invalid;
    return format;
}

void TerminalViewRendererTiles::clear()
{
    m_index.clear();
    m_glyphInk.clear();
    m_tiles.clear();
    m_pixels.clear();
    m_jobs.clear();
    m_seams.clear();
    m_seamJobs.clear();
}

void TerminalViewRendererTiles::beginFrame(QImage::Format format, int cellWidth, int cellHeight, int ascent)
{
    if (format != m_format || cellWidth != m_cellWidth || cellHeight != m_cellHeight || ascent != m_ascent
        || bytes() > maxBytes) {
        clear();
        m_format = format;
        m_cellWidth = cellWidth;
        m_cellHeight = cellHeight;
        m_ascent = ascent;
        // Room around the cell to see ink that leaves it; more than any glyph accepted reaches.
        m_marginX = std::max(4, cellWidth);
        m_marginY = std::max(4, cellHeight / 2);
    }
    m_jobs.clear();
    m_seamJobs.clear();
}

int TerminalViewRendererTiles::find(quint32 glyph, QRgb fg, QRgb bg, int width) const
{
    return m_index.value(Key{glyph, fg, bg, width}, -1);
}

int TerminalViewRendererTiles::add(quint32 glyph, QRgb fg, QRgb bg, int width, std::vector<QGlyphRun> runs)
{
    const int tile = int(m_tiles.size());
    m_tiles.push_back(Tile{-1, width, 0, QRect(), fg, bg});
    m_index.insert(Key{glyph, fg, bg, width}, tile);
    m_jobs.push_back(Job{tile, glyph, fg, bg, std::move(runs)});
    return tile;
}

void TerminalViewRendererTiles::addSeam(int tile, int next, std::vector<QGlyphRun> runs)
{
    const quint64 key = seamKey(tile, next);
    m_seams.insert(key, -1);
    m_seamJobs.push_back(SeamJob{key, tile, std::move(runs)});
}

void TerminalViewRendererTiles::dropPending()
{
    // The tiles of this frame's jobs are the last ones made.
    for (const Job &job : m_jobs)
        m_index.remove(Key{job.glyph, job.fg, job.bg, m_tiles[size_t(job.tile)].width});
    if (!m_jobs.empty())
        m_tiles.resize(size_t(m_jobs.front().tile));
    m_jobs.clear();
    for (const SeamJob &job : m_seamJobs)
        m_seams.remove(job.key);
    m_seamJobs.clear();
}

QRect TerminalViewRendererTiles::inkBox(const Job &job) const
{
    // The glyphs' boxes, with a pixel of antialiasing on each side.
    QRectF box;
    for (const QGlyphRun &run : job.runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            box |= font.boundingRect(glyphs[i]).translated(positions[i] + QPointF(0, m_ascent));
    }
    return box.toAlignedRect().adjusted(-2, -2, 2, 2);
}

void TerminalViewRendererTiles::drawPending()
{
    if (m_jobs.empty() && m_seamJobs.empty())
        return;
    // Jobs whose ink could reach past their slot (and so into the next one) are left as
    // glyphs to draw.
    const auto reachesOut = [this](const Job &job) {
        Tile &tile = m_tiles[size_t(job.tile)];
        tile.ink = inkBox(job);
        const QRect slot(-m_marginX, -m_marginY, tile.width * m_cellWidth + 2 * m_marginX, m_cellHeight + 2 * m_marginY);
        return !slot.contains(tile.ink);
    };
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), reachesOut), m_jobs.end());
    if (m_jobs.empty() && m_seamJobs.empty())
        return;
    // Where a glyph puts ink is seen white on black: faint ink on a background close to its
    // colour rounds away there, yet shows on another background beside it.
    const size_t tiles = m_jobs.size();
    QHash<quint64, size_t> probes;
    for (size_t i = 0; i < tiles; ++i) {
        const Job &job = m_jobs[i];
        const quint64 key = quint64(job.glyph) << 2 | quint64(m_tiles[size_t(job.tile)].width);
        if (!m_glyphInk.contains(key) && !probes.contains(key)) {
            probes.insert(key, m_jobs.size());
            m_jobs.push_back(Job{-1, job.glyph, qRgb(255, 255, 255), qRgb(0, 0, 0), job.runs});
        }
    }
    const size_t seamsFrom = m_jobs.size();
    for (SeamJob &seam : m_seamJobs) {
        const Tile &first = m_tiles[size_t(seam.tile)];
        m_jobs.push_back(Job{-2, 0, first.fg, first.bg, std::move(seam.runs)});
    }
    if (!m_canvas) {
        m_canvas = std::make_unique<Canvas>();
        m_canvas->setAttribute(Qt::WA_DontShowOnScreen);
    }
    Canvas &canvas = *m_canvas;
    canvas.jobs = &m_jobs;
    canvas.slotWidth = 2 * m_cellWidth + 2 * m_marginX;
    canvas.slotHeight = m_cellHeight + 2 * m_marginY;
    canvas.perRow = std::max(1, std::min(int(m_jobs.size()), atlasWidth / canvas.slotWidth));
    canvas.baseline = QPointF(m_marginX, m_marginY + m_ascent);
    const int rows = int((m_jobs.size() + size_t(canvas.perRow) - 1) / size_t(canvas.perRow));
    const QSize size(canvas.perRow * canvas.slotWidth, rows * canvas.slotHeight);
    canvas.resize(size);
    m_atlas = QImage(size, m_format);
    canvas.render(&m_atlas, QPoint(), QRegion(), QWidget::RenderFlags());
    canvas.jobs = nullptr;

    const auto cellIn = [&](size_t i, int width) {
        const QRect slot = canvas.slot(i);
        return QRect(slot.left() + m_marginX, slot.top() + m_marginY, width * m_cellWidth, m_cellHeight);
    };
    for (auto it = probes.cbegin(); it != probes.cend(); ++it) {
        const QRect slot = canvas.slot(it.value());
        const quint32 black = pixelOf(qRgb(0, 0, 0));
        int left = slot.right() + 1, right = -1, top = slot.bottom() + 1, bottom = -1;
        for (int y = slot.top(); y <= slot.bottom(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(m_atlas.constScanLine(y));
            for (int x = slot.left(); x <= slot.right(); ++x) {
                if (line[x] != black) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        const QRect ink = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
        m_glyphInk.insert(it.key(), ink.translated(-cellIn(it.value(), 1).topLeft()));
    }
    for (size_t i = 0; i < tiles; ++i) {
        const Job &job = m_jobs[i];
        Tile &tile = m_tiles[size_t(job.tile)];
        tile.ink = m_glyphInk.value(quint64(job.glyph) << 2 | quint64(tile.width));
        const QRect cell = cellIn(i, tile.width);
        const QRect &ink = tile.ink;
        if (!ink.isNull() && !QRect(QPoint(0, 0), cell.size()).contains(ink)) {
            // Many fonts' widest glyphs (W, M, m at some sizes) reach a pixel into the next
            // cell, and only there: that much is kept with the tile.
            if (ink.left() < 0 || ink.top() < 0 || ink.bottom() >= m_cellHeight || ink.right() >= cell.width() + m_cellWidth)
                continue; // drawn as a glyph, over its neighbours
            tile.spill = ink.right() + 1 - cell.width();
        }
        tile.offset = qsizetype(m_pixels.size());
        const int width = cell.width() + tile.spill;
        m_pixels.resize(m_pixels.size() + size_t(width) * size_t(m_cellHeight));
        quint32 *out = m_pixels.data() + tile.offset;
        for (int y = 0; y < m_cellHeight; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(m_atlas.constScanLine(cell.top() + y));
            std::memcpy(out + size_t(y) * size_t(width), line + cell.left(), size_t(width) * sizeof(quint32));
        }
    }
    for (size_t k = 0; k < m_seamJobs.size(); ++k) {
        const SeamJob &seam = m_seamJobs[k];
        const Tile &first = m_tiles[size_t(seam.tile)];
        const QRect cell = cellIn(seamsFrom + k, 1);
        const qsizetype offset = qsizetype(m_pixels.size());
        m_pixels.resize(m_pixels.size() + size_t(first.spill) * size_t(m_cellHeight));
        quint32 *out = m_pixels.data() + offset;
        for (int y = 0; y < m_cellHeight; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(m_atlas.constScanLine(cell.top() + y));
            std::memcpy(out + size_t(y) * size_t(first.spill), line + cell.right() + 1, size_t(first.spill) * sizeof(quint32));
        }
        m_seams.insert(seam.key, offset);
    }
    m_seamJobs.clear();
    m_jobs.clear();
    m_atlas = QImage(); // megabytes for a first frame's tiles, rarely needed again
}

void TerminalViewRendererTiles::startRow()
{
    m_spans.clear();
    m_rowWidth = 0;
    m_rowTiled = true;
}

void TerminalViewRendererTiles::copy(int tile, int column)
{
    const Tile &t = m_tiles[size_t(tile)];
    const int x = column * m_cellWidth;
    m_rowTiled = m_rowTiled && x == m_rowWidth;
    m_rowWidth = x + t.width * m_cellWidth;
    m_spans.push_back(Span{x, t.width * m_cellWidth, m_pixels.data() + t.offset, size_t(t.width * m_cellWidth + t.spill), 0});
}

void TerminalViewRendererTiles::copySpill(int tile, int column)
{
    const Tile &t = m_tiles[size_t(tile)];
    const int width = t.width * m_cellWidth;
    m_rowTiled = m_rowTiled && column * m_cellWidth + width + t.spill <= m_rowWidth;
    m_spans.push_back(Span{column * m_cellWidth + width, t.spill, m_pixels.data() + t.offset + width,
                           size_t(width + t.spill), 0});
}

void TerminalViewRendererTiles::copySeam(qsizetype seam, int tile, int column)
{
    const Tile &t = m_tiles[size_t(tile)];
    m_rowTiled = m_rowTiled && (column + t.width) * m_cellWidth + t.spill <= m_rowWidth;
    m_spans.push_back(Span{(column + t.width) * m_cellWidth, t.spill, m_pixels.data() + seam, size_t(t.spill), 0});
}

void TerminalViewRendererTiles::fill(int column, int columns, QRgb bg)
{
    const quint32 pixel = pixelOf(bg);
    const int x = column * m_cellWidth;
    m_rowTiled = m_rowTiled && x == m_rowWidth;
    m_rowWidth = x + columns * m_cellWidth;
    Span *last = m_spans.empty() ? nullptr : &m_spans.back();
    if (last && !last->from && last->pixel == pixel && last->x + last->width == x) {
        last->width += columns * m_cellWidth;
        return;
    }
    m_spans.push_back(Span{x, columns * m_cellWidth, nullptr, 0, pixel});
}

namespace {
using Span = TerminalViewRendererTiles::Span;

// Most spans are one cell of a tile: copied with a size known when compiled, they are a few
// moves instead of a call (200,000 of them a frame at 200 x 50 cells).
template <int CellWidth>
inline void put(quint32 *line, const Span &span, int y)
{
    const quint32 *from = span.from + size_t(y) * span.stride;
    if (CellWidth > 0 && span.width == CellWidth)
        std::memcpy(line + span.x, from, size_t(CellWidth) * sizeof(quint32));
    else
        std::memcpy(line + span.x, from, size_t(span.width) * sizeof(quint32));
}

// Each scan line composed in a line of its own, which stays in the cache, and written out
// whole: written span by span, the store's lines were read in and written back a few pixels
// at a time. The fills are the same on every scan line, and no copy before them overlaps
// them, so they are put down once a row.
template <int CellWidth>
void composeLines(uchar *bits, qsizetype stride, int lines, const std::vector<Span> &spans, quint32 *line, int width)
{
    for (const Span &span : spans) {
        if (span.from)
            put<CellWidth>(line, span, 0);
        else
            std::fill(line + span.x, line + span.x + span.width, span.pixel);
    }
    std::memcpy(bits, line, size_t(width) * sizeof(quint32));
    for (int y = 1; y < lines; ++y) {
        for (const Span &span : spans) {
            if (span.from)
                put<CellWidth>(line, span, y);
        }
        std::memcpy(bits + y * stride, line, size_t(width) * sizeof(quint32));
    }
}

// The spans written one by one into the scan lines, where they do not tile the row.
void writeSpans(uchar *bits, qsizetype stride, int lines, const std::vector<Span> &spans)
{
    for (int y = 0; y < lines; ++y) {
        quint32 *line = reinterpret_cast<quint32 *>(bits + y * stride);
        for (const Span &span : spans) {
            if (span.from)
                put<0>(line, span, y);
            else
                std::fill(line + span.x, line + span.x + span.width, span.pixel);
        }
    }
}
} // namespace

void TerminalViewRendererTiles::finishRowAt(uchar *bits, qsizetype stride)
{
    if (!m_rowTiled)
        return writeSpans(bits, stride, m_cellHeight, m_spans);
    if (m_line.size() < size_t(m_rowWidth))
        m_line.resize(size_t(m_rowWidth));
    quint32 *line = m_line.data();
    const int w = m_rowWidth;
    switch (m_cellWidth) {
    case 6: return composeLines<6>(bits, stride, m_cellHeight, m_spans, line, w);
    case 7: return composeLines<7>(bits, stride, m_cellHeight, m_spans, line, w);
    case 8: return composeLines<8>(bits, stride, m_cellHeight, m_spans, line, w);
    case 9: return composeLines<9>(bits, stride, m_cellHeight, m_spans, line, w);
    case 10: return composeLines<10>(bits, stride, m_cellHeight, m_spans, line, w);
    case 11: return composeLines<11>(bits, stride, m_cellHeight, m_spans, line, w);
    case 12: return composeLines<12>(bits, stride, m_cellHeight, m_spans, line, w);
    case 13: return composeLines<13>(bits, stride, m_cellHeight, m_spans, line, w);
    case 14: return composeLines<14>(bits, stride, m_cellHeight, m_spans, line, w);
    case 16: return composeLines<16>(bits, stride, m_cellHeight, m_spans, line, w);
    default: return composeLines<0>(bits, stride, m_cellHeight, m_spans, line, w);
    }
}

void TerminalViewRendererTiles::finishRow(int columns)
{
    const int width = std::max(1, columns * m_cellWidth);
    if (m_row.width() < width || m_row.height() != m_cellHeight || m_row.format() != m_format)
        m_row = QImage(width, m_cellHeight, m_format);
    finishRowAt(m_row.bits(), m_row.bytesPerLine());
}
