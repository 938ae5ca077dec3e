#pragma once

#include "TerminalCell.h"

#include <QColor>
#include <QFont>
#include <QHash>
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
    };
    struct Batch
    {
        int font = 0;
        QRgb color = 0;
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
    };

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
};
