#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRgb>

#include <memory>
#include <vector>

class QPainter;
class QWidget;

// Cells drawn once and copied after. A frame of dense text is ~10,000 glyphs, and Qt's raster
// engine blends each one anew (a lookup, a mask, a per-pixel blend): 6-10 ms a frame, the
// longest part of a resize. Here each glyph in its colours and width is drawn once, with its
// background, into a tile of the cell's size, and later frames copy the tile.
//
// The tiles are drawn by Qt through a hidden widget rendered into an image of the target's own
// format, so they hold exactly the pixels painting the glyph into the view gives (Qt picks a
// widget's glyph format, subpixel or grey, apart from an image's). A glyph whose ink leaves its
// cell is not tiled: the renderer draws it over the copied rows, as before.
class TerminalViewRendererTiles
{
public:
    TerminalViewRendererTiles();
    ~TerminalViewRendererTiles();

    // The format tiles can be copied into painter's device in, or Format_Invalid where the
    // glyphs have to be drawn (a scaled or high-density device, a pixmap, a printer).
    static QImage::Format formatFor(QPainter &painter);

    // Starts a frame: drops all tiles when the cell, the format or the ascent changed, or the
    // tiles outgrew their memory cap.
    void beginFrame(QImage::Format format, int cellWidth, int cellHeight, int ascent);
    void clear();

    // The tile of a glyph (an id the renderer gives each laid-out glyph) in colours, -1 if none.
    int find(quint32 glyph, QRgb fg, QRgb bg, int width) const;
    // A new tile, drawn at the next drawPending(): runs are placed relative to the cell's left
    // edge on the baseline.
    int add(quint32 glyph, QRgb fg, QRgb bg, int width, std::vector<QGlyphRun> runs);
    void drawPending();
    int pending() const { return int(m_jobs.size() + m_seamJobs.size()); }
    // Forgets the tiles added since the frame began, undrawn.
    void dropPending();

    // Ready tiles are copied; others hold a glyph that overflows its cell.
    bool ready(int tile) const { return m_tiles[size_t(tile)].offset >= 0; }
    // Where the tile's glyph puts ink, from its cell's top left (an estimate for a glyph too
    // big to draw into a tile).
    QRect ink(int tile) const { return m_tiles[size_t(tile)].ink; }
    // Columns of pixels a ready tile's ink reaches into the next cell (0 for most): they are
    // copied there too where that cell has the same background and no ink of its own there.
    int spill(int tile) const { return m_tiles[size_t(tile)].spill; }
    int width(int tile) const { return m_tiles[size_t(tile)].width; }
    // Where a glyph at a width was seen to put ink (in any colours); `known` false if never seen.
    QRect glyphInk(quint32 glyph, int width, bool &known) const
    {
        const auto it = m_glyphInk.constFind(quint64(glyph) << 2 | quint64(width));
        known = it != m_glyphInk.constEnd();
        return known ? *it : QRect();
    }

    // Where a ready tile's spill meets ink of the next cell's own, the two glyphs are drawn
    // together, the first then the next, as drawing every glyph blends them when they come in
    // one batch (same font and colour): a seam is the pixels of those columns, copied over the
    // next cell. -1 if not made yet.
    qsizetype findSeam(int tile, int next) const { return m_seams.value(seamKey(tile, next), -1); }
    // A new seam, made at the next drawPending(): the runs of both glyphs, the next one's
    // placed after the first one's cell. Both tiles are one cell wide, in the same colours.
    void addSeam(int tile, int next, std::vector<QGlyphRun> runs);

    // A row of cells to compose: cells copied or filled in, then written at finishRow(), into
    // an image of its own (row()) or straight into pixels of the device.
    void startRow();
    void copy(int tile, int column);
    void copySpill(int tile, int column);
    void copySeam(qsizetype seam, int tile, int column);
    void fill(int column, int columns, QRgb bg);
    void finishRow(int columns);
    void finishRowAt(uchar *bits, qsizetype stride);
    const QImage &row() const { return m_row; }

    size_t bytes() const { return m_pixels.size() * sizeof(quint32); }
    int count() const { return int(m_tiles.size()); }
    int seams() const { return int(m_seams.size()); }

    // What a row is made of, written one scan line at a time: the stores go out in order.
    struct Span
    {
        int x;               // pixels from the row's left
        int width;           // in pixels
        const quint32 *from; // a tile's first line, or null to fill
        size_t stride;       // of the tile, in pixels
        quint32 pixel;       // the fill
    };

    // Memory one view's tiles may take before they are dropped and drawn again.
    static constexpr size_t maxBytes = size_t(6) << 20;

private:
    struct Key
    {
        quint32 glyph;
        QRgb fg;
        QRgb bg;
        int width;
        bool operator==(const Key &o) const = default;
        friend size_t qHash(const Key &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.glyph, k.fg, k.bg, k.width);
        }
    };
    struct Tile
    {
        qsizetype offset = -1; // into m_pixels; -1 while pending or when it overflows
        int width = 1;
        int spill = 0;
        QRect ink;
        QRgb fg = 0;
        QRgb bg = 0;
    };
    struct Job
    {
        int tile; // -1: a probe of where the glyph puts ink
        quint32 glyph;
        QRgb fg;
        QRgb bg;
        std::vector<QGlyphRun> runs;
    };
    struct SeamJob
    {
        quint64 key;
        int tile;
        std::vector<QGlyphRun> runs;
    };
    class Canvas;

    static quint64 seamKey(int tile, int next) { return quint64(quint32(tile)) << 32 | quint32(next); }

    QRect inkBox(const Job &job) const;

    QImage::Format m_format = QImage::Format_Invalid;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_ascent = 0;
    int m_marginX = 0;
    int m_marginY = 0;
    QHash<Key, int> m_index;
    QHash<quint64, QRect> m_glyphInk; // glyph << 2 | width: where its ink falls, from the cell's top left
    std::vector<Tile> m_tiles;
    std::vector<quint32> m_pixels;
    std::vector<Job> m_jobs;
    QHash<quint64, qsizetype> m_seams; // seamKey -> offset into m_pixels
    std::vector<SeamJob> m_seamJobs;
    std::unique_ptr<Canvas> m_canvas;
    QImage m_atlas;
    std::vector<Span> m_spans;
    // The cells' spans tile the row from its left edge, in order, up to m_rowWidth; the spans
    // of spilled ink come after them and are all copies. False if they left a gap.
    int m_rowWidth = 0;
    bool m_rowTiled = true;
    std::vector<quint32> m_line; // one scan line of a row, composed before it is written out
    QImage m_row;
};
