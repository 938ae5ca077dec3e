/*
 * Draws terminal rows on a fixed grid of cells. A frame starts in paint(), which resolves each
 * cell to a Look and then either composes the rows from cached tiles or fills runs of background
 * and queues the glyphs in batches by font and colour. Queued glyphs, then underlines and strikes,
 * go down last, over all rows. setFont() comes before any painting, as it sets the cell size and
 * empties the caches that depend on the font; the constructor calls it. Batches, decorations and
 * the plan of cells are members reused between frames and reset as a frame gathers them.
 */
#include "TerminalViewRenderer.h"

#include "TerminalFont.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QImage>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace {

// Mixes in whole numbers, rounding down, with percentOfA from 0 to 100: at 55, channels of 200 and
// 0 give (200 * 55 + 0 * 45) / 100 = 110. The result is opaque, whatever alpha the inputs had.
QRgb blend(QRgb a, QRgb b, int percentOfA)
{
    auto mix = [&](int x, int y) { return (x * percentOfA + y * (100 - percentOfA)) / 100; };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

// East Asian wide and fullwidth ranges, and emoji presentation: enough for preedit text,
// which the program has not placed yet.
bool isWide(char32_t c)
{
    // The fullwidth range stops at U+FF60 because the halfwidth forms that follow it take one
    // column.
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff)
        || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf)
        || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f)
        || (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f)
        || (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x3fffd);
}

} // namespace

TerminalViewRenderer::TerminalViewRenderer()
    // VELMORA_TERMINAL_TILES=0 draws every glyph each frame, to tell a fault of the tiles apart.
    : m_tilesEnabled(qEnvironmentVariable("VELMORA_TERMINAL_TILES") != QLatin1String("0"))
{
    // Gives the cell metrics and glyph tables valid contents, so the renderer can paint before a
    // caller picks a font.
    setFont(TerminalFont::preferred(13));
}

namespace {
// The first Japanese, Korean or emoji text makes Qt look up fallback fonts (fontconfig) and
// decode the colour emoji font, tens of milliseconds in one frame. Done once, when the first
// terminal gets its font, before any output, so that frame does not stall.
void warmUpFallbackFonts(const QFont &font)
{
    // One flag for the whole process: a second terminal or a later font change does not repeat the
    // work.
    static bool done = false;
    if (done)
        return;
    done = true;
    QTextLayout layout(QStringLiteral(u"日本語ひらがなカタカナ漢字한국어😀🚀❤"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Laying out picks the fallback fonts; drawing the runs makes their glyphs get decoded and
    // rasterised too. The image itself is thrown away.
    QPainter painter(&image);
    for (const QGlyphRun &run : layout.glyphRuns())
        painter.drawGlyphRun(QPointF(0, 32), run);
}
} // namespace

void TerminalViewRenderer::setFont(const QFont &font)
{
    QFont base = font;
    // Each glyph is placed by its cell, so spacing that depends on its neighbours has no place
    // here.
    base.setKerning(false);
    base.setStyleHint(QFont::TypeWriter, QFont::StyleStrategy(base.styleStrategy() | QFont::PreferAntialias));
    // The base must be plain, since the other three styles are built from it. The index is a bit
    // mask, 1 for bold and 2 for italic, the same one lookOf() puts in Look::style.
    base.setBold(false);
    base.setItalic(false);
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);

    const QFontMetricsF fm(base);
    // Cells are whole pixels so that tiles and backgrounds meet without gaps: an advance of 7.8
    // gives 8. At least 1 keeps the later divisions by the cell size valid.
    m_cellWidth = qMax(1, qRound(fm.horizontalAdvance(QLatin1Char('M'))));
    m_cellHeight = qMax(1, int(std::ceil(fm.ascent() + fm.descent())));
    m_ascent = qMax(1, qRound(fm.ascent()));
    m_lineWidth = qMax(1, qRound(fm.lineWidth()));
    // Keeps the underline below the baseline and inside the cell. With a height of 17, an ascent
    // of 13 and a line of 1, the offset is held to 1..3, so a position of 4 becomes 3 and the line
    // lands on the cell's last pixel row.
    m_underlineOffset = qBound(1, qRound(fm.underlinePos()), qMax(1, m_cellHeight - m_ascent - m_lineWidth));

    warmUpFallbackFonts(base);

    // Cached pieces name their font by its index in m_rawFonts, so every cache of glyphs has to be
    // emptied together with that list.
    m_rawFonts.clear();
    m_primaryFonts.clear();
    for (const QFont &f : m_fonts)
        m_primaryFonts.push_back(fontIndex(QRawFont::fromFont(f)));
    for (auto &table : m_ascii)
        table.assign(128, Glyphs());
    m_single.clear();
    m_clusters.clear();
    m_tiles.clear();
}

// Returns the place of the font in m_rawFonts, adding it if it is new. Entries are only appended
// until setFont() clears the list, so an index stays valid as long as the glyph caches do.
int TerminalViewRenderer::fontIndex(const QRawFont &font)
{
    for (size_t i = 0; i < m_rawFonts.size(); ++i) {
        if (m_rawFonts[i] == font)
            return int(i);
    }
    m_rawFonts.push_back(font);
    return int(m_rawFonts.size() - 1);
}

// Lays the text out as one unwrapped line and keeps its glyph runs as pieces, one for each run.
// The id is new on each call and is what tiles are looked up by, so text laid out again does not
// match its former tiles.
TerminalViewRenderer::Glyphs TerminalViewRenderer::layout(const QString &text, int style)
{
    Glyphs g;
    // Set before the layout can fail, so that an empty result is cached as well instead of being
    // tried again for each cell.
    g.ready = true;
    g.id = m_nextGlyphId++;
    QTextLayout tl(text, m_fonts[style]);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    tl.setTextOption(option);
    tl.beginLayout();
    QTextLine line = tl.createLine();
    if (!line.isValid()) {
        tl.endLayout();
        return g;
    }
    tl.endLayout();
    g.width = line.naturalTextWidth();
    const qreal baseline = line.ascent();
    const QList<QGlyphRun> runs = tl.glyphRuns();
    for (const QGlyphRun &run : runs) {
        Piece piece;
        piece.font = fontIndex(run.rawFont());
        piece.glyphs = run.glyphIndexes();
        piece.positions = run.positions();
        // Qt measures positions from the top of the line. Taking off the line's ascent makes them
        // relative to the baseline, so a fallback font with another ascent still sits on the
        // grid's baseline once m_ascent is added.
        for (QPointF &p : piece.positions)
            p.ry() -= baseline;
        // One piece from a fallback font is enough to have the whole text centred by
        // glyphOffset().
        if (piece.font != m_primaryFonts[size_t(style)])
            g.primary = false;
        g.pieces.push_back(std::move(piece));
    }
    return g;
}

// Looks the cell up in one of three caches: a table for ASCII, a hash for other single characters
// and a hash for clusters. The reference points into a cache, and a later call may insert into it
// or clear it, so use it up before asking for another cell.
const TerminalViewRenderer::Glyphs &TerminalViewRenderer::glyphsFor(const TerminalCell &cell,
                                                                    const std::vector<char32_t> &clusters, int style)
{
    if (!cell.isCluster()) {
        if (cell.ch < 128) {
            Glyphs &g = m_ascii[style][cell.ch];
            if (!g.ready)
                g = layout(QString(QChar(char16_t(cell.ch))), style);
            return g;
        }
        // The style fills the two low bits: U+00E9 in bold is 0xE9 << 2 | 1 = 0x3A5.
        const quint64 key = quint64(cell.ch) << 2 | quint64(style);
        auto it = m_single.find(key);
        if (it == m_single.end())
            it = m_single.insert(key, layout(QString::fromUcs4(&cell.ch, 1), style));
        return *it;
    }
    // The style is added as a last digit to make the key, so the same text in bold and italic gets
    // separate entries. It is chopped off again before the layout.
    const QString text = terminalCellText(cell, clusters) + QChar(u'0' + style);
    auto it = m_clusters.find(text);
    if (it == m_clusters.end()) {
        // Clusters are unbounded in number, so the cache starts afresh when it has passed 4096
        // entries. What is still on screen is laid out again under new ids.
        if (m_clusters.size() > 4096)
            m_clusters.clear();
        it = m_clusters.insert(text, layout(text.chopped(1), style));
    }
    return *it;
}

// Finds or makes the batch for a font and colour. m_batchIndex tells which entries of m_batches
// belong to the current frame; older entries stay behind and are reused, keeping the vector's
// storage. Indexes are given in order of first use, which is also the order of drawing. A later
// call may grow m_batches and so invalidate the reference.
TerminalViewRenderer::Batch &TerminalViewRenderer::batch(int font, QRgb color)
{
    const quint64 key = quint64(font) << 32 | color;
    auto it = m_batchIndex.constFind(key);
    if (it != m_batchIndex.constEnd())
        return m_batches[size_t(*it)];
    const int index = int(m_batchIndex.size());
    if (size_t(index) >= m_batches.size())
        m_batches.emplace_back();
    Batch &b = m_batches[size_t(index)];
    b.font = font;
    b.color = color;
    b.glyphs.clear();
    b.positions.clear();
    m_batchIndex.insert(key, index);
    return b;
}

TerminalViewRenderer::Look TerminalViewRenderer::lookOf(const TerminalRowPaint &row, int col, const Palette &palette) const
{
    ColourMemo memo;
    return lookOf(row, col, palette, memo);
}

// Resolves what a cell looks like. The memo keeps the last foreground and background resolved, so
// a run of cells with equal colours asks the palette once. It holds for one palette only and must
// not be carried over to another.
TerminalViewRenderer::Look TerminalViewRenderer::lookOf(const TerminalRowPaint &row, int col, const Palette &palette,
                                                        ColourMemo &memo) const
{
    const TerminalCell &cell = row.cells[col];
    if (cell.fg.packed() != memo.fg) {
        memo.fg = cell.fg.packed();
        memo.fgRgb = palette.resolve(cell.fg, true);
    }
    if (cell.bg.packed() != memo.bg) {
        memo.bg = cell.bg.packed();
        memo.bgRgb = palette.resolve(cell.bg, false);
    }
    Look look;
    look.fg = memo.fgRgb;
    look.bg = memo.bgRgb;
    // The order of these steps decides which one wins. Inverse is swapped first so that dim blends
    // towards the background really shown; selection then replaces the background, and the cursor
    // replaces both colours.
    if (cell.inverse())
        std::swap(look.fg, look.bg);
    if (cell.dim())
        look.fg = blend(look.fg, look.bg, 55);
    // Both ends of the selection are included.
    if (col >= row.selectionStart && col <= row.selectionEnd)
        look.bg = m_selection;
    // A block cursor on the left half of a wide character covers its tail as well.
    const bool underCursor = row.blockCursor >= 0
        && (col == row.blockCursor || (cell.isWideTail() && col == row.blockCursor + 1));
    if (underCursor) {
        look.bg = m_cursorBg;
        look.fg = m_cursorFg;
    }
    look.style = (cell.bold() ? 1 : 0) | (cell.italic() ? 2 : 0);
    // Blank, concealed and tail cells have no glyph of their own but still get a background.
    look.glyph = cell.ch != 0 && cell.ch != U' ' && !cell.isWideTail() && !cell.conceal();
    return look;
}

void TerminalViewRenderer::addDecorations(const TerminalRowPaint &row, int col, int x, QRgb fg)
{
    const TerminalCell &cell = row.cells[col];
    // The decoration of a wide character's first cell already spans both cells.
    if (cell.isWideTail())
        return;
    // The underline style serves directly as the decoration kind: drawDecorations() draws 1 as a
    // single line, 2 as a double one and 3 as a wave. Strike is 4.
    if (cell.underline())
        m_decorations.push_back({x, row.y, cell.width() * m_cellWidth, fg, cell.underline()});
    // A link gets a single underline on top of any other style, but not a second one where the
    // cell already has it.
    if (col >= row.linkStart && col <= row.linkEnd && cell.underline() != 1)
        m_decorations.push_back({x, row.y, qMax(1, cell.width()) * m_cellWidth, fg, 1});
    if (cell.strike())
        m_decorations.push_back({x, row.y, cell.width() * m_cellWidth, fg, 4});
}

// With cells 8 pixels wide, a 14-pixel glyph in two cells moves right by (16 - 14) / 2 = 1. A
// glyph wider than its cells gets a negative offset and overhangs both sides evenly.
qreal TerminalViewRenderer::glyphOffset(const Glyphs &g, int width) const
{
    // Glyphs of the terminal font sit on the cell's left edge; others are centred in their cells.
    return (g.primary && width == 1) ? 0.0 : (width * m_cellWidth - g.width) / 2.0;
}

// Only queues the glyph; nothing appears until drawBatches(). A cell may add to several batches,
// as each piece can have its own font.
void TerminalViewRenderer::addGlyph(const TerminalCell &cell, const std::vector<char32_t> &clusters, const Look &look,
                                    int x, int y)
{
    const Glyphs &g = glyphsFor(cell, clusters, look.style);
    const qreal baseX = x + glyphOffset(g, cell.width());
    const qreal baseY = y + m_ascent;
    for (const Piece &piece : g.pieces) {
        Batch &b = batch(piece.font, look.fg);
        b.glyphs.append(piece.glyphs);
        for (const QPointF &p : piece.positions)
            b.positions.append(QPointF(baseX + p.x(), baseY + p.y()));
    }
}

void TerminalViewRenderer::paint(QPainter &painter, int originX, const std::vector<TerminalRowPaint> &rows,
                                 const Palette &palette, QRgb defaultBackground)
{
    // Emptying the index is what frees all batches for this frame; batch() clears each one as it
    // is taken again.
    m_batchIndex.clear();
    m_decorations.clear();
    // lookOf() reads these three members, so they have to be set before the first cell is
    // resolved.
    m_selection = palette.selection.rgb();
    m_cursorBg = palette.cursor.rgb();
    m_cursorFg = palette.cursorText.rgb();

    const QImage::Format format = m_tilesEnabled ? TerminalViewRendererTiles::formatFor(painter) : QImage::Format_Invalid;
    // When paintTiled() returns false it has painted nothing and has emptied the batches and
    // decorations, so the loop below can gather everything from the start.
    if (format == QImage::Format_Invalid || !paintTiled(painter, format, originX, rows, palette)) {
        // Where tiles were meant to cover the rows, the caller left them unfilled.
        const bool fillAll = format != QImage::Format_Invalid;
        static const std::vector<char32_t> noClusters;
        for (const TerminalRowPaint &row : rows) {
            const std::vector<char32_t> &clusters = row.clusters ? *row.clusters : noClusters;
            int runStart = 0;
            QRgb runColor = defaultBackground;
            // Fills the run of equal background that ends before this column. For default,
            // default, red, red, default, the call at column 2 is skipped, the one at column 4
            // fills columns 2 and 3, and the last run is skipped again, unless fillAll asks for
            // the default colour too.
            auto flushBackground = [&](int end) {
                if (end > runStart && (runColor != defaultBackground || fillAll))
                    painter.fillRect(QRect(originX + runStart * m_cellWidth, row.y, (end - runStart) * m_cellWidth, m_cellHeight),
                                     QColor(runColor));
            };
            for (int col = 0; col < row.count; ++col) {
                const Look look = lookOf(row, col, palette);
                if (look.bg != runColor) {
                    flushBackground(col);
                    runStart = col;
                    runColor = look.bg;
                }
                const int x = originX + col * m_cellWidth;
                if (look.glyph)
                    addGlyph(row.cells[col], clusters, look, x, row.y);
                addDecorations(row, col, x, look.fg);
            }
            // No change of colour follows the last run, so it is flushed by hand.
            flushBackground(row.count);
        }
    }
    // After a tiled frame the batches hold just the glyphs left to Qt.
    drawBatches(painter);
    drawDecorations(painter);
}

// Turns cached pieces into glyph runs for a tile, moved sideways only: y stays relative to the
// baseline. The shift places the second glyph of a seam one cell to the right.
void TerminalViewRenderer::appendRuns(std::vector<QGlyphRun> &runs, const Glyphs &g, int width, int shift) const
{
    const qreal offset = glyphOffset(g, width) + shift;
    for (const Piece &piece : g.pieces) {
        QGlyphRun run;
        run.setRawFont(m_rawFonts[size_t(piece.font)]);
        run.setGlyphIndexes(piece.glyphs);
        QVector<QPointF> positions = piece.positions;
        for (QPointF &p : positions)
            p.rx() += offset;
        run.setPositions(positions);
        runs.push_back(std::move(run));
    }
}

int TerminalViewRenderer::findTile(quint32 glyph, QRgb fg, QRgb bg, int width)
{
    // Ids are handed out in order from 1; a table for the first ones covers what a screen shows.
    if (glyph >= (1u << 16))
        return m_tiles.find(glyph, fg, bg, width);
    // Grows 256 entries ahead, so that new ids, which come in sequence, do not resize the table
    // one by one: id 300 makes room for 556.
    if (glyph >= m_tileMemo.size())
        m_tileMemo.resize(size_t(glyph) + 256);
    // Each glyph remembers just its last look. A miss is remembered as well, which is why a tile
    // made after the lookup has to be reported through noteTile().
    TileMemo &memo = m_tileMemo[glyph];
    if (memo.frame != m_frameNumber || memo.fg != fg || memo.bg != bg || memo.width != width)
        memo = TileMemo{m_frameNumber, fg, bg, width, m_tiles.find(glyph, fg, bg, width)};
    return memo.tile;
}

// Replaces the miss findTile() remembered for this look. Without it, the next cell with the same
// look in this frame would miss again and add the tile a second time.
void TerminalViewRenderer::noteTile(quint32 glyph, QRgb fg, QRgb bg, int width, int tile)
{
    if (glyph < m_tileMemo.size())
        m_tileMemo[glyph] = TileMemo{m_frameNumber, fg, bg, width, tile};
}

// Works in passes: choose a tile for each cell, settle which cells Qt must draw instead, then
// compose the rows. The one return of false comes before the painter is touched. The painter must
// draw into a QImage, as its device is cast to one.
bool TerminalViewRenderer::paintTiled(QPainter &painter, QImage::Format format, int originX,
                                      const std::vector<TerminalRowPaint> &rows, const Palette &palette)
{
    static const std::vector<char32_t> noClusters;
    m_tiles.beginFrame(format, m_cellWidth, m_cellHeight, m_ascent);
    m_plan.clear();
    m_planRows.clear();
    // First the tile of every cell, so the new ones are drawn together. Every glyph's batch
    // is made in the order the cells bring them, as drawing every glyph does: where glyphs
    // drawn by Qt overlap, they blend in the same order.
    quint64 lastBatch = ~quint64(0);
    // A view's first frame (or the first after a new font) makes all it needs: it is a window
    // appearing, and leaving most of it to Qt would slow the frames after it instead.
    int tilesToMake = m_tiles.count() == 0 ? std::numeric_limits<int>::max() : maxNewTiles;
    m_unmadeLooks.clear();
    // The memo of tiles holds for this frame only: tiles are dropped between frames.
    if (++m_frameNumber == 0) {
        // After the counter wraps, entries from long ago could carry the number of a new frame and
        // name tiles that are gone.
        m_tileMemo.clear();
        m_frameNumber = 1;
    }
    ColourMemo colours;
    for (const TerminalRowPaint &row : rows) {
        // Rows may differ in length, so the plan is one flat list and this is where each row
        // starts in it.
        m_planRows.push_back(m_plan.size());
        const std::vector<char32_t> &clusters = row.clusters ? *row.clusters : noClusters;
        for (int col = 0; col < row.count; ++col) {
            const TerminalCell &cell = row.cells[col];
            const Look look = lookOf(row, col, palette, colours);
            PlannedCell planned{kNoTile, look.fg, look.bg, false, -1, kNoSeam, QRect(), 1};
            // The tile of a wide character spans both cells. If its first cell has no tile yet,
            // the tail stays a plain cell and its background is filled by itself.
            if (cell.isWideTail() && col > 0 && m_plan.back().tile >= 0)
                planned.tile = kCovered;
            if (look.glyph) {
                const int width = qBound(1, cell.width(), 2);
                const Glyphs &g = glyphsFor(cell, clusters, look.style);
                for (const Piece &piece : g.pieces) {
                    const quint64 key = quint64(piece.font) << 32 | look.fg;
                    if (key != lastBatch) {
                        batch(piece.font, look.fg);
                        lastBatch = key;
                    }
                }
                // A wide character over two backgrounds (a selection ending on its left half).
                planned.drawn = width == 2 && (col + 1 >= row.count || lookOf(row, col + 1, palette).bg != look.bg);
                planned.tile = findTile(g.id, look.fg, look.bg, width);
                // The font is noted only for a glyph of a single piece, since a seam needs both
                // glyphs to come in one batch.
                if (g.pieces.size() == 1)
                    planned.font = g.pieces.front().font;
                if (planned.tile < 0 && tilesToMake > 0) {
                    --tilesToMake;
                    std::vector<QGlyphRun> runs;
                    appendRuns(runs, g, width, 0);
                    planned.tile = m_tiles.add(g.id, look.fg, look.bg, width, std::move(runs));
                    noteTile(g.id, look.fg, look.bg, width, planned.tile);
                } else if (planned.tile < 0) {
                    // Made in a later frame; drawn by Qt meanwhile, with the cells its ink may reach.
                    planned.tile = kUnmade;
                    planned.drawn = true;
                    planned.width = width;
                    bool known = false;
                    planned.ink = m_tiles.glyphInk(g.id, width, known);
                    // Until the ink has been measured, assume it may reach one cell in every
                    // direction: with 8x16 cells a narrow glyph gets the rectangle from (-8, -16),
                    // 24 wide and 48 high.
                    if (!known)
                        planned.ink = QRect(-m_cellWidth, -m_cellHeight, (width + 2) * m_cellWidth, 3 * m_cellHeight);
                    // Only the size of this set is used. Hashing the look counts many cells that
                    // share it as one tile still to be made.
                    m_unmadeLooks.insert(qHashMulti(0, g.id, look.fg, look.bg, width));
                }
            }
            m_plan.push_back(planned);
            addDecorations(row, col, originX + col * m_cellWidth, look.fg);
        }
    }
    // A frame mostly of new looks (every cell a colour of its own, as from a rainbow filter)
    // costs less drawn glyph by glyph than made into tiles that are not seen again.
    if (m_tiles.pending() + int(m_unmadeLooks.size()) > qMax(256, int(m_plan.size()) / 8)) {
        // The limit is the larger of 256 and an eighth of the cells: 1920 cells give 256, 12000
        // give 1500. The batches and decorations are emptied because paint() gathers them all
        // again.
        m_tiles.dropPending();
        m_batchIndex.clear();
        m_decorations.clear();
        return false;
    }
    // The next pass asks for the readiness, ink and spill of the new tiles, so they are drawn
    // before it.
    m_tiles.drawPending();

    // Glyphs whose ink leaves their cells are drawn by Qt; so are those of the cells it
    // reaches, and on from there, so that no two glyphs whose ink meets are blended in another
    // order than drawing every glyph blends them. A tile's ink a pixel into the next cell is
    // copied instead where that cell has the same background and no ink of its own there.
    auto at = [this](size_t r, int col) -> PlannedCell & { return m_plan[m_planRows[r] + size_t(col)]; };
    // Ink is measured from the top left corner of the glyph's own cell. An unmade tile has none to
    // ask for, so the plan carries its ink.
    auto inkOf = [this](const PlannedCell &p) { return p.tile == kUnmade ? p.ink : m_tiles.ink(p.tile); };
    auto leavesCell = [&](const PlannedCell &p) {
        const QRect ink = inkOf(p);
        const int width = p.tile == kUnmade ? p.width : m_tiles.width(p.tile);
        return !ink.isNull() && !QRect(0, 0, width * m_cellWidth, m_cellHeight).contains(ink);
    };
    // Work list of cells drawn by Qt whose ink leaves them and may therefore touch others.
    std::vector<std::pair<size_t, int>> spreading;
    int seamsToMake = maxNewSeams;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int col = 0; col < rows[r].count; ++col) {
            PlannedCell &planned = at(r, col);
            if (planned.tile == kUnmade && leavesCell(planned))
                spreading.emplace_back(r, col);
            if (planned.tile < 0)
                continue;
            bool drawn = planned.drawn || !m_tiles.ready(planned.tile);
            if (!drawn && m_tiles.spill(planned.tile) > 0) {
                const int next = col + m_tiles.width(planned.tile);
                // At the end of the row there is no cell to take the spilled ink.
                if (next >= rows[r].count) {
                    drawn = true;
                } else {
                    const PlannedCell &n = at(r, next);
                    const QRect nextInk = n.tile >= 0 ? m_tiles.ink(n.tile) : QRect();
                    // The spilled pixels are already blended with this tile's background and would
                    // show the wrong colour over another.
                    if (n.bg != planned.bg) {
                        drawn = true;
                    } else if (!nextInk.isNull() && nextInk.left() < m_tiles.spill(planned.tile)) {
                        // Both glyphs put ink there: a seam where they come in one batch.
                        const bool oneBatch = planned.font >= 0 && planned.font == n.font && n.fg == planned.fg
                            && m_tiles.width(planned.tile) == 1 && m_tiles.width(n.tile) == 1 && !n.drawn
                            && m_tiles.ready(n.tile);
                        // A seam is an image of both glyphs drawn together where their ink meets.
                        // With a spill of 1 pixel, a neighbour whose ink starts at 0 needs one; if
                        // it starts at 1, the plain spill does. A result of -1 means it is not
                        // made yet, and once this frame's allowance is spent such a pair is left
                        // to Qt.
                        planned.seam = oneBatch ? m_tiles.findSeam(planned.tile, n.tile) : kNoSeam;
                        if (oneBatch && planned.seam == -1 && seamsToMake-- > 0) {
                            std::vector<QGlyphRun> runs;
                            const TerminalRowPaint &row = rows[r];
                            const std::vector<char32_t> &clusters = row.clusters ? *row.clusters : noClusters;
                            const TerminalCell &a = row.cells[col];
                            const TerminalCell &b = row.cells[next];
                            appendRuns(runs, glyphsFor(a, clusters, styleOf(a)), 1, 0);
                            appendRuns(runs, glyphsFor(b, clusters, styleOf(b)), 1, m_cellWidth);
                            m_tiles.addSeam(planned.tile, n.tile, std::move(runs));
                            // The seam has no image until drawPending() runs, so the plan only
                            // notes that it is coming and the last pass looks it up again.
                            planned.seam = kSeamPending;
                        }
                        drawn = planned.seam == kNoSeam || planned.seam == -1;
                    }
                }
            }
            planned.drawn = drawn;
            if (drawn && leavesCell(planned))
                spreading.emplace_back(r, col);
        }
    }
    // A tile whose ink reaches into a cell drawn by Qt is drawn by Qt too, so the two blend in
    // the order they always did; and so on until no more cells are drawn.
    auto spillsIntoDrawn = [&](size_t r, int col) {
        const PlannedCell &p = at(r, col);
        if (p.tile < 0 || p.drawn || m_tiles.spill(p.tile) == 0)
            return false;
        const int next = col + m_tiles.width(p.tile);
        return next >= rows[r].count || (at(r, next).tile != kNoTile && at(r, next).drawn);
    };
    // The two rules feed each other: a cell drawn by Qt pulls in those its ink reaches, and tiles
    // spilling into drawn cells follow. The loop repeats until neither adds a cell. It ends
    // because a cell only ever goes from copied to drawn.
    do {
        while (!spreading.empty()) {
            const auto [r, col] = spreading.back();
            spreading.pop_back();
            const QRect ink = inkOf(at(r, col));
            // Rounds down rather than towards zero: ink starting at -1 in a 16-pixel cell is in
            // row -1, where integer division would say 0. QRect's bottom() and right() are
            // inclusive, so 15 is still this row and 16 the next.
            const int firstRow = int(r) + int(std::floor(qreal(ink.top()) / m_cellHeight));
            const int lastRow = int(r) + int(std::floor(qreal(ink.bottom()) / m_cellHeight));
            const int firstCol = col + int(std::floor(qreal(ink.left()) / m_cellWidth));
            const int lastCol = col + int(std::floor(qreal(ink.right()) / m_cellWidth));
            for (int rr = qMax(0, firstRow); rr <= qMin(int(rows.size()) - 1, lastRow); ++rr) {
                for (int cc = qMax(0, firstCol); cc <= qMin(rows[size_t(rr)].count - 1, lastCol); ++cc) {
                    int c = cc;
                    // The tail has no tile of its own; the decision belongs to the cell on its
                    // left.
                    if (at(size_t(rr), c).tile == kCovered && c > 0)
                        --c;
                    PlannedCell &other = at(size_t(rr), c);
                    if (other.tile < 0 || other.drawn)
                        continue;
                    other.drawn = true;
                    if (leavesCell(other))
                        spreading.emplace_back(size_t(rr), c);
                }
            }
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            for (int col = 0; col < rows[r].count; ++col) {
                if (spillsIntoDrawn(r, col)) {
                    at(r, col).drawn = true;
                    spreading.emplace_back(r, col);
                }
            }
        }
    } while (!spreading.empty());
    m_tiles.drawPending(); // the seams

    // Then each row composed from its tiles and put down as one opaque image, and the glyphs
    // drawn by Qt over all rows, as backgrounds always came before glyphs.
    // A row wholly inside the area being painted is composed straight into the device's
    // pixels (the window's backing store), saving a copy of every pixel; others go through an
    // image of their own, put down within the clip.
    auto *device = static_cast<QImage *>(painter.paintEngine()->paintDevice());
    const QTransform toDevice = painter.deviceTransform();
    // Only the translation is taken, in whole pixels, since composing writes one device pixel for
    // each cell pixel.
    const QPoint offset(int(toDevice.dx()), int(toDevice.dy()));
    QRegion clip = painter.paintEngine()->systemClip();
    // An empty system clip means that none is set, not that nothing may be painted.
    if (clip.isEmpty())
        clip = QRegion(device->rect());
    if (painter.hasClipping())
        clip &= painter.clipRegion().translated(offset);
    // Written through constBits(): bits() could detach the image the engine paints into.
    uchar *deviceBits = const_cast<uchar *>(device->constBits());
    // Rows replace what is beneath them. The mode is restored before the queued glyphs are drawn,
    // as those must blend over the rows.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (size_t r = 0; r < rows.size(); ++r) {
        const TerminalRowPaint &row = rows[r];
        const std::vector<char32_t> &clusters = row.clusters ? *row.clusters : noClusters;
        const QRect onDevice(originX + offset.x(), row.y + offset.y(), row.count * m_cellWidth, m_cellHeight);
        const bool direct = row.count > 0 && QRegion(onDevice).subtracted(clip).isEmpty();
        m_tiles.startRow();
        bool copied = false; // the cell before was copied from a tile
        m_spills.clear();
        for (int col = 0; col < row.count; ++col) {
            const PlannedCell &planned = at(r, col);
            // Skipped only when the cell before was copied, as its tile covered this one. If Qt
            // draws the wide character, the tail falls through and gets its background filled.
            if (planned.tile == kCovered && copied) {
                copied = false;
                continue;
            }
            copied = planned.tile >= 0 && !planned.drawn;
            if (copied) {
                m_tiles.copy(planned.tile, col);
                if (m_tiles.spill(planned.tile) > 0)
                    m_spills.push_back(col);
                continue;
            }
            m_tiles.fill(col, 1, planned.bg);
            // Cells without a glyph need just the fill; the others queue their glyph for
            // drawBatches(), which runs after all rows are down.
            if (planned.tile >= 0 || planned.tile == kUnmade) {
                const TerminalCell &cell = row.cells[col];
                addGlyph(cell, clusters, Look{planned.fg, planned.bg, (cell.bold() ? 1 : 0) | (cell.italic() ? 2 : 0), true},
                         originX + col * m_cellWidth, row.y);
            }
        }
        // Spills wait until the row's cells are in place, because writing the next cell would
        // cover them. A seam joins two tiles one cell wide, so its partner is always at col + 1.
        for (const int col : m_spills) {
            const PlannedCell &planned = at(r, col);
            if (planned.seam == kNoSeam)
                m_tiles.copySpill(planned.tile, col);
            else
                m_tiles.copySeam(m_tiles.findSeam(planned.tile, at(r, col + 1).tile), planned.tile, col);
        }
        if (direct) {
            // Assumes 4 bytes for each pixel: a row starting at x = 10 begins 40 bytes into its
            // line.
            m_tiles.finishRowAt(deviceBits + onDevice.y() * device->bytesPerLine() + onDevice.x() * 4, device->bytesPerLine());
        } else if (row.count > 0) {
            m_tiles.finishRow(row.count);
            painter.drawImage(QPoint(originX, row.y), m_tiles.row(), QRect(0, 0, row.count * m_cellWidth, m_cellHeight));
        }
    }
    painter.restore();
    return true;
}

void TerminalViewRenderer::drawBatches(QPainter &painter)
{
    // Counts by the index, not by m_batches, whose further entries are left from earlier frames.
    // Planning also makes batches for glyphs that ended up copied from tiles; those are empty and
    // skipped.
    for (int i = 0; i < int(m_batchIndex.size()); ++i) {
        Batch &b = m_batches[size_t(i)];
        if (b.glyphs.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(m_rawFonts[size_t(b.font)]);
        run.setGlyphIndexes(b.glyphs);
        run.setPositions(b.positions);
        painter.setPen(QColor(b.color));
        painter.drawGlyphRun(QPointF(0, 0), run);
        b.glyphs.clear();
        b.positions.clear();
    }
}

void TerminalViewRenderer::drawDecorations(QPainter &painter)
{
    for (const Decoration &d : m_decorations) {
        const QColor color(d.color);
        const int underlineY = d.y + m_ascent + m_underlineOffset;
        switch (d.kind) {
        case 1:
            painter.fillRect(QRect(d.x, underlineY, d.width, m_lineWidth), color);
            break;
        case 2:
            // The two lines leave a gap as thick as themselves, centred where a single underline
            // would be.
            painter.fillRect(QRect(d.x, underlineY - m_lineWidth, d.width, m_lineWidth), color);
            painter.fillRect(QRect(d.x, underlineY + m_lineWidth, d.width, m_lineWidth), color);
            break;
        case 3: {
            QPainterPath wave;
            const qreal amplitude = qMax(1.0, m_lineWidth * 1.0);
            wave.moveTo(d.x, underlineY);
            // A point every 2 pixels, alternately above and below the line: with an amplitude of
            // 1, the offsets at 0, 2 and 4 are -1, +1 and -1.
            for (int i = 0; i <= d.width; i += 2)
                wave.lineTo(d.x + i, underlineY + ((i / 2) % 2 ? amplitude : -amplitude));
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(color, m_lineWidth));
            painter.drawPath(wave);
            painter.restore();
            break;
        }
        case 4: {
            // Measured from the plain font for all styles, so a strike stays level across bold and
            // italic cells, at least a pixel above the baseline.
            const int y = d.y + m_ascent - qMax(1, qRound(QFontMetricsF(m_fonts[0]).strikeOutPos()));
            painter.fillRect(QRect(d.x, y, d.width, m_lineWidth), color);
            break;
        }
        default:
            break;
        }
    }
}

// Counts cells by grapheme, judging each by its first code point, so combining marks add nothing:
// "a日" takes 1 + 2 = 3. Empty text takes 0.
int TerminalViewRenderer::textColumns(const QString &text)
{
    int columns = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        const QString grapheme = text.mid(start, end - start);
        const char32_t first = grapheme.toUcs4().value(0);
        columns += isWide(first) ? 2 : 1;
        start = end;
    }
    return columns;
}

// Draws text that is not in any row, such as preedit text, underlined on its own background, and
// returns the columns it took. It splits the text just as textColumns() does, so the background
// filled first fits the graphemes drawn over it.
int TerminalViewRenderer::paintText(QPainter &painter, int x, int y, const QString &text, QColor fg, QColor bg)
{
    const int columns = textColumns(text);
    painter.fillRect(QRect(x, y, columns * m_cellWidth, m_cellHeight), bg);
    painter.setPen(fg);
    painter.setFont(m_fonts[0]);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    int col = 0;
    const QFontMetricsF fm(m_fonts[0]);
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        const QString grapheme = text.mid(start, end - start);
        const int w = isWide(grapheme.toUcs4().value(0)) ? 2 : 1;
        const qreal advance = fm.horizontalAdvance(grapheme);
        // Centres the grapheme in its one or two cells and advances by cells, not by the font's
        // own width, so the text keeps to the grid.
        painter.drawText(QPointF(x + col * m_cellWidth + (w * m_cellWidth - advance) / 2, y + m_ascent), grapheme);
        col += w;
        start = end;
    }
    painter.fillRect(QRect(x, y + m_ascent + m_underlineOffset, columns * m_cellWidth, m_lineWidth), fg);
    return columns;
}
