#pragma once

#include "TerminalCell.h"
#include "TerminalViewRendererTiles.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QSet>
#include <QPointF>
#include <QRawFont>
#include <QVector>

#include <functional>
#include <vector>

class QPainter;

// One row to draw, as the view hands it to the renderer.
struct TerminalRowPaint
{
    const TerminalCell *cells = nullptr;
    int count = 0;
    const std::vector<char32_t> *clusters = nullptr;
    int y = 0;              // top of the row, in widget pixels
    int selectionStart = -1; // selected columns, both ends included; -1 for none
    int selectionEnd = -1;
    int blockCursor = -1;    // column of a filled block cursor on this row, or -1
    int linkStart = -1;      // columns of a hovered link, underlined; -1 for none
    int linkEnd = -1;
};

// Draws terminal rows on an exact cell grid: backgrounds as runs of equal colour, then all
// glyphs of a frame batched by font and colour into a few glyph runs (no text shaping per
// frame: each grapheme is laid out once and cached), then the decorations.
class TerminalViewRenderer
{
public:
    TerminalViewRenderer();

    void setFont(const QFont &font);
    const QFont &font() const { return m_fonts[0]; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int ascent() const { return m_ascent; }

    // Colours of the frame. `resolve` maps a cell colour to RGB (the defaults included).
    struct Palette
    {
        std::function<QRgb(TerminalColor, bool foreground)> resolve;
        QColor selection;
        QColor cursor;
        QColor cursorText;
    };

    // Draws the rows; the caller has filled the area with the default background.
    void paint(QPainter &painter, int originX, const std::vector<TerminalRowPaint> &rows, const Palette &palette,
               QRgb defaultBackground);

    // Cells copied from tiles where the device allows it (on by default); off, every glyph is
    // drawn by Qt each frame. The pixels are the same either way.
    void setTilesEnabled(bool enabled) { m_tilesEnabled = enabled; }
    // paint() covers each row's cells whole on this painter: the caller need not fill them first.
    bool coversRows(QPainter &painter) const
    {
        return m_tilesEnabled && TerminalViewRendererTiles::formatFor(painter) != QImage::Format_Invalid;
    }
    const TerminalViewRendererTiles &tiles() const { return m_tiles; }

    // Draws text (input-method preedit) starting at a cell, underlined; returns the width in cells.
    int paintText(QPainter &painter, int x, int y, const QString &text, QColor fg, QColor bg);

    // Columns a text takes on the grid (wide characters count two).
    static int textColumns(const QString &text);

private:
    struct Piece
    {
        int font = 0;
        QVector<quint32> glyphs;
        QVector<QPointF> positions; // relative to the cell's left edge on the baseline
    };
    struct Glyphs
    {
        bool ready = false;
        std::vector<Piece> pieces;
        qreal width = 0;
        bool primary = true; // every glyph comes from the terminal font itself
        quint32 id = 0;      // names the glyph's tiles
    };
    struct Batch
    {
        int font = 0;
        QRgb color = 0;
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
    };

    struct Decoration
    {
        int x;
        int y;
        int width;
        QRgb color;
        int kind; // 1 single, 2 double, 3 curly underline; 4 strike
    };
    // What a cell shows: its colours after inverse, dim, selection and cursor, and whether it
    // has a glyph to draw.
    struct Look
    {
        QRgb fg;
        QRgb bg;
        int style; // regular, bold, italic, bold italic
        bool glyph;
    };
    // A cell of a tiled frame: its tile, or kNoTile (background only) or kCovered (the right
    // half of a wide character). `drawn`: its glyph is drawn by Qt over the rows instead (its
    // ink leaves the cell, it spans two backgrounds, or such ink of a neighbour reaches it, so
    // that overlapping glyphs blend in the order they always did).
    struct PlannedCell
    {
        int tile;
        QRgb fg;
        QRgb bg;
        bool drawn;
        int font;       // of its glyph, if all of it comes from one font; else -1
        qsizetype seam; // where its spill meets the next cell's ink: the seam's pixels, or below
        QRect ink;      // of an unmade tile's glyph, from the cell's top left (or more, if not known)
        int width;      // of an unmade tile's glyph, in cells
    };
    static constexpr int kNoTile = -1;
    static constexpr int kCovered = -2;
    static constexpr int kUnmade = -3; // a new look past what one frame makes: drawn by Qt
    // Tiles made in one frame at most (~30 us each): a frame of many new looks (a first screen
    // of colourful output) draws the rest by Qt and makes them over the next frames.
    static constexpr int maxNewTiles = 64;
    static constexpr qsizetype kNoSeam = -2;      // no ink of the next cell under the spill
    static constexpr qsizetype kSeamPending = -3; // made at this frame's second drawPending()
    // Seams made in one frame at most; cells past that are drawn by Qt until a later frame.
    static constexpr int maxNewSeams = 32;
    static int styleOf(const TerminalCell &cell) { return (cell.bold() ? 1 : 0) | (cell.italic() ? 2 : 0); }
    void appendRuns(std::vector<QGlyphRun> &runs, const Glyphs &g, int width, int shift) const;

    // The last colours resolved: runs of cells in the same colours resolve them once.
    struct ColourMemo
    {
        quint32 fg = ~0u;
        quint32 bg = ~0u;
        QRgb fgRgb = 0;
        QRgb bgRgb = 0;
    };
    Look lookOf(const TerminalRowPaint &row, int col, const Palette &palette) const;
    Look lookOf(const TerminalRowPaint &row, int col, const Palette &palette, ColourMemo &memo) const;
    // The tile of a look within one frame: the tiles' index asked once per look a frame.
    int findTile(quint32 glyph, QRgb fg, QRgb bg, int width);
    void noteTile(quint32 glyph, QRgb fg, QRgb bg, int width, int tile);
    void addDecorations(const TerminalRowPaint &row, int col, int x, QRgb fg);
    void addGlyph(const TerminalCell &cell, const std::vector<char32_t> &clusters, const Look &look, int x, int y);
    bool paintTiled(QPainter &painter, QImage::Format format, int originX, const std::vector<TerminalRowPaint> &rows,
                    const Palette &palette);
    void drawBatches(QPainter &painter);
    void drawDecorations(QPainter &painter);
    qreal glyphOffset(const Glyphs &g, int width) const;

    const Glyphs &glyphsFor(const TerminalCell &cell, const std::vector<char32_t> &clusters, int style);
    Glyphs layout(const QString &text, int style);
    int fontIndex(const QRawFont &font);
    Batch &batch(int font, QRgb color);

    QFont m_fonts[4]; // regular, bold, italic, bold italic
    std::vector<QRawFont> m_rawFonts;
    std::vector<int> m_primaryFonts; // raw font index of each style's own font
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_underlineOffset = 2;
    int m_lineWidth = 1;
    std::vector<Glyphs> m_ascii[4];
    QHash<quint64, Glyphs> m_single;
    QHash<QString, Glyphs> m_clusters;
    std::vector<Batch> m_batches;
    QHash<quint64, int> m_batchIndex;
    std::vector<Decoration> m_decorations;
    quint32 m_nextGlyphId = 1;
    bool m_tilesEnabled = true;
    TerminalViewRendererTiles m_tiles;
    std::vector<PlannedCell> m_plan;
    std::vector<size_t> m_planRows; // where each row's cells start in m_plan
    std::vector<int> m_spills;      // columns of the row whose tiles reach into the next cell
    QSet<size_t> m_unmadeLooks;     // new looks of this frame left for later frames (hashed)
    struct TileMemo
    {
        quint32 frame = 0;
        QRgb fg = 0;
        QRgb bg = 0;
        int width = 0;
        int tile = -1;
    };
    std::vector<TileMemo> m_tileMemo; // by glyph id; entries of another frame are void
    quint32 m_frameNumber = 0;
    QRgb m_selection = 0;
    QRgb m_cursorBg = 0;
    QRgb m_cursorFg = 0;
};
