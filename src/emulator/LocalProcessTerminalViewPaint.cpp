// Copying frames, geometry and painting of LocalProcessTerminalView.
#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"

#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

// Copies what changed on the terminal screen into `frame` under the screen's lock, then paints the
// widget's text from that copy without the lock. refreshFrame() collects damaged rows into a
// region and asks Qt to repaint it; paintEvent() runs later, hands the rows to the renderer and
// draws cursor, input-method text, scroll bar, bell flash and notice on top. The two share the
// painted cursor fields: each paint records where the cursor was, and the next refresh repaints
// that row when it has moved. Both rely on the same padding and cell size as the geometry helpers,
// so a change to one must reach the others.
LocalProcessTerminalView::Private::FrameRefresh LocalProcessTerminalView::Private::refreshFrame(bool all, bool force,
                                                                                                FrameWait wait)
{
    QRegion region;
    // `all` lives only for this call: after Held or Busy the caller has to pass it again, while
    // fullRepaint stays set until a copy succeeds.
    bool wholeView = all || fullRepaint;
    {
        std::unique_lock lock(screenMutex, std::defer_lock);
        if (wait == FrameWait::Block)
            lock.lock();
        else if (screenMutex.tryLockForFrame())
            lock = std::unique_lock(screenMutex, std::adopt_lock);
        else
            return FrameRefresh::Busy;
        const TerminalScreen &s = *screen;
        // A hold that began 40 ms ago starts the timer at 150 - 40 = 110 ms, and further held
        // refreshes leave it running. Returning here keeps the screen's damage marks for the
        // refresh that finally copies.
        if (!force && synchronizedHoldActive()) {
            // The program is drawing a frame of its own: show it whole, or at the limit.
            if (!synchronizedTimer.isActive())
                synchronizedTimer.start(int(qMax<qint64>(1, synchronizedOutputLimitMs - synchronizedSince.elapsed())));
            return FrameRefresh::Held;
        }
        // A view scrolled into the scroll-back stays on the same text while lines arrive.
        const quint64 pushed = s.scrollbackPushed();
        if (pushed != pushedSeen) {
            // With the view 10 lines up and 3 new lines pushed, the offset becomes 13. It stops at
            // the scroll-back's length, so a view at the oldest line does move once lines drop
            // out. At offset 0 the view keeps following the output.
            if (scrollOffset > 0)
                scrollOffset = qMin(s.scrollbackLines(), scrollOffset + int(pushed - pushedSeen));
            pushedSeen = pushed;
        }
        if (scrollOffset > s.scrollbackLines()) // the program erased the scroll-back
            scrollOffset = s.scrollbackLines();
        // Damage is marked by live row, but a scrolled view shows other lines in those rows, so
        // every row is copied.
        if (scrollOffset > 0)
            wholeView = true;
        if (frame.columns != s.columns() || frame.rows != s.rows()) {
            frame.columns = s.columns();
            frame.rows = s.rows();
            frame.lines.resize(size_t(frame.rows));
            wholeView = true;
        }
        // Switching screens replaces the text a selection was made on.
        if (s.altScreen() != frame.altScreen) {
            frame.altScreen = s.altScreen();
            clearSelection();
            wholeView = true;
        }
        checkSelection();
        for (int r = 0; r < frame.rows; ++r) {
            if (wholeView || s.isRowDamaged(r)) {
                s.line(r - scrollOffset, frame.lines[size_t(r)]);
                if (!wholeView)
                    region += rowRect(r);
            }
        }
        frame.cursor = s.cursor();
        frame.cursorVisible = s.cursorVisible();
        frame.cursorBlink = s.cursorBlink();
        frame.cursorShape = s.cursorShape();
        // The bounds keep the lookup inside the grid: in 80 columns, a cursor at column 80 would
        // look at cell 79.
        frame.cursorOnWide = s.cell(qBound(0, frame.cursor.column, frame.columns - 1),
                                    qBound(0, frame.cursor.line, frame.rows - 1)).width() == 2;
        frame.mouseMode = s.mouseMode();
        frame.reverseVideo = s.reverseVideo();
        frame.scrollbackLines = s.scrollbackLines();
        for (int i = 0; i < 256; ++i)
            frame.palette[size_t(i)] = s.paletteColor(i);
        // Cleared under the same lock as the copy. Output parsed between an unlock and a later
        // clear would lose its marks and never be painted.
        screen->clearDamage();
    }
    fullRepaint = false;
    if (wholeView) {
        q->update();
        return FrameRefresh::Done;
    }
    // The cursor leaves a row and enters another without either row changing.
    const TerminalPos cursor = frame.cursor;
    // Cursor lines serve as view rows here because a scrolled view has already returned through
    // wholeView. A painted row of -1 means nothing has been painted yet, so there is no old cursor
    // to erase.
    if (cursor.line != paintedCursorRow || cursor.column != paintedCursorColumn
        || frame.cursorVisible != paintedCursorVisible || frame.cursorShape != paintedCursorShape) {
        if (paintedCursorRow >= 0)
            region += rowRect(paintedCursorRow);
        region += rowRect(cursor.line);
    }
    if (!preedit.isEmpty())
        region += rowRect(cursor.line);
    if (!region.isEmpty())
        q->update(region);
    return FrameRefresh::Done;
}

// Two flashes start at least 2 * 120 = 240 ms apart, about four a second; rings in between are
// dropped, not queued.
void LocalProcessTerminalView::Private::bell()
{
    // A visual bell, at most a few times a second however often the program rings.
    if (bellShowing || (lastBell.isValid() && lastBell.elapsed() < 2 * bellFlashMs))
        return;
    lastBell.restart();
    bellShowing = true;
    bellTimer.start(bellFlashMs);
    q->update();
}

void LocalProcessTerminalView::Private::showNotice(const QString &text)
{
    // The rectangle depends on the text, so the old one is repainted before the text changes and
    // the new one after. Otherwise a short notice would leave the edges of a longer one behind.
    q->update(noticeRect());
    notice = text;
    noticeTimer.start(noticeMs);
    q->update(noticeRect());
}

QRect LocalProcessTerminalView::Private::noticeRect() const
{
    if (notice.isEmpty())
        return {};
    const QFontMetrics metrics(q->font());
    // The 24 is 12 pixels of margin on each side, which paintEvent() takes off again. In a 400
    // pixel view, a 100 pixel text gets a plate of 124; a 500 pixel text gets 384 and is elided to
    // 360.
    const int width = qMin(q->width() - 16, metrics.horizontalAdvance(notice) + 24);
    const int height = metrics.height() + 14;
    return QRect((q->width() - width) / 2, q->height() - height - 10, width, height);
}

void LocalProcessTerminalView::Private::updateBlink()
{
    const bool wanted = frame.cursorBlink && frame.cursorVisible && q->hasFocus();
    if (wanted && !blinkTimer.isActive()) {
        blinkVisible = true;
        blinkTimer.start();
    } else if (!wanted && blinkTimer.isActive()) {
        // Stopping in the dark half of a blink would leave the cursor hidden, so it is made
        // visible again.
        blinkTimer.stop();
        blinkVisible = true;
    }
}

void LocalProcessTerminalView::Private::restartBlink()
{
    blinkVisible = true;
    // Starting a running timer begins its interval anew, which gives the cursor a full visible
    // phase.
    if (blinkTimer.isActive())
        blinkTimer.start();
}

int LocalProcessTerminalView::Private::columnsForWidth(int width) const
{
    // A partial cell at the edge is not counted: 803 pixels with 8 pixel cells give (803 - 6) / 8
    // = 99 columns. A view too small for one cell still gets one.
    return qMax(1, (width - 2 * paddingX) / renderer.cellWidth());
}

int LocalProcessTerminalView::Private::rowsForHeight(int height) const
{
    return qMax(1, (height - 2 * paddingY) / renderer.cellHeight());
}

QRect LocalProcessTerminalView::Private::rowRect(int row) const
{
    return QRect(0, paddingY + row * renderer.cellHeight(), q->width(), renderer.cellHeight());
}

QRect LocalProcessTerminalView::Private::cellRect(int column, int row, int width) const
{
    return QRect(paddingX + column * renderer.cellWidth(), paddingY + row * renderer.cellHeight(),
                 width * renderer.cellWidth(), renderer.cellHeight());
}

QPoint LocalProcessTerminalView::Private::cellAt(const QPoint &pos, bool roundToNearest) const
{
    const qreal x = qreal(pos.x() - paddingX) / renderer.cellWidth();
    const int column = roundToNearest ? qRound(x) : int(std::floor(x));
    const int row = int(std::floor(qreal(pos.y() - paddingY) / renderer.cellHeight()));
    // Rounding yields a boundary between cells, so it may equal the column count, one past the
    // last cell. With 8 pixel cells, x = 16 is 1.625 cells in: column 1 by floor, boundary 2 when
    // rounded.
    return QPoint(qBound(0, column, frame.columns - (roundToNearest ? 0 : 1)), qBound(0, row, frame.rows - 1));
}

void LocalProcessTerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->applyGeometry();
}

void LocalProcessTerminalView::paintEvent(QPaintEvent *event)
{
    // Painted from the frame alone: the reader thread may be feeding the screen meanwhile.
    QPainter painter(this);
    const TerminalViewFrame &frame = d->frame;
    const bool reverse = frame.reverseVideo;
    const QRgb defaultFg = (reverse ? d->background : d->foreground).rgb();
    const QRgb defaultBg = (reverse ? d->foreground : d->background).rgb();

    const int cellHeight = d->renderer.cellHeight();
    const int rows = frame.rows;
    const int cols = frame.columns;
    const QRect area = event->rect();
    // Some glyphs' ink reaches a pixel into the rows beside (box drawing): the rows next to
    // the area are drawn too, within the clip, so that ink is back whenever a neighbour is
    // painted again, whichever rows a frame brought.
    const int firstRow = qMax(0, (area.top() - Private::paddingY) / cellHeight - 1);
    const int lastRow = qMin(rows - 1, (area.bottom() - Private::paddingY) / cellHeight + 1);
    // Rows the renderer covers whole are not filled first: at 200 x 50 cells that is 8 MB of
    // pixels written twice a frame.
    if (d->renderer.coversRows(painter) && lastRow >= firstRow) {
        // What remains after the subtraction is the padding and whatever lies right of or below
        // the cells, including the rest of a line shorter than the grid.
        QRegion fill(area);
        for (int r = firstRow; r <= lastRow; ++r) {
            const int count = qMin(cols, frame.lines[size_t(r)].columns());
            fill -= QRect(Private::paddingX, Private::paddingY + r * cellHeight, count * d->renderer.cellWidth(), cellHeight);
        }
        for (const QRect &r : fill)
            painter.fillRect(r, QColor(defaultBg));
    } else {
        painter.fillRect(area, QColor(defaultBg));
    }

    const TerminalPos cursor = frame.cursor;
    const int cursorViewRow = cursor.line + d->scrollOffset;
    const bool focused = hasFocus() && isActiveWindow();
    const bool cursorShown = frame.cursorVisible && cursorViewRow < rows && d->preedit.isEmpty()
        && (d->blinkVisible || !focused);
    // The filled block goes to the renderer with its row, since the glyph under it changes colour.
    // Without focus the cursor becomes a steady outline, drawn below.
    const bool blockCursor = cursorShown && focused && frame.cursorShape == TerminalScreen::CursorShape::Block;

    d->rowScratch.clear();
    for (int r = firstRow; r <= lastRow; ++r) {
        const TerminalLine &line = frame.lines[size_t(r)];
        TerminalRowPaint row;
        // These pointers lead into `frame`, so its lines must not change until the renderer has
        // painted them.
        row.cells = line.cells.data();
        row.count = qMin(cols, line.columns());
        row.clusters = &line.clusters;
        row.y = Private::paddingY + r * cellHeight;
        if (const auto sel = d->selection.columnsOn(d->absoluteLine(r), cols - 1)) {
            row.selectionStart = sel->first;
            row.selectionEnd = sel->second;
        }
        if (const auto &link = d->hoveredLink) {
            const qint64 absolute = d->absoluteLine(r);
            // A link from column 70 of one line to column 5 two lines on, in 80 columns, marks 70
            // to 79, then 0 to 79, then 0 to 5.
            if (absolute >= link->start.line && absolute <= link->end.line) {
                row.linkStart = absolute == link->start.line ? link->start.column : 0;
                row.linkEnd = absolute == link->end.line ? link->end.column : cols - 1;
            }
        }
        if (blockCursor && r == cursorViewRow)
            row.blockCursor = cursor.column;
        d->rowScratch.push_back(row);
    }

    TerminalViewRenderer::Palette palette;
    // Reverse video swaps only the default colours here; other colours come from the frame's
    // resolve() and are made opaque.
    palette.resolve = [&frame, defaultFg, defaultBg](TerminalColor color, bool foreground) -> QRgb {
        if (color.isDefault())
            return foreground ? defaultFg : defaultBg;
        return QRgb(0xff000000u | frame.resolve(color));
    };
    QColor selection = QColor(defaultFg);
    selection.setAlpha(255);
    const QColor fg(defaultFg), bg(defaultBg);
    // The selection is 35% text colour over 65% background: 235 on black gives 82, and 152 when
    // reversed.
    palette.selection = QColor((fg.red() * 35 + bg.red() * 65) / 100, (fg.green() * 35 + bg.green() * 65) / 100,
                               (fg.blue() * 35 + bg.blue() * 65) / 100);
    palette.cursor = fg;
    palette.cursorText = bg;
    d->renderer.paint(painter, Private::paddingX, d->rowScratch, palette, defaultBg);

    // Cursor shapes other than the filled block are drawn over the text.
    if (cursorShown && !blockCursor && cursorViewRow >= firstRow && cursorViewRow <= lastRow) {
        const QRect cell = d->cellRect(cursor.column, cursorViewRow, frame.cursorOnWide ? 2 : 1);
        const int thickness = qMax(1, d->renderer.cellHeight() / 12);
        if (!focused) {
            painter.setPen(QPen(fg, 1));
            painter.setBrush(Qt::NoBrush);
            // A one pixel pen draws a rectangle one pixel wider and taller than its size, so it is
            // shrunk to stay within the cell.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        } else if (frame.cursorShape == TerminalScreen::CursorShape::Underline) {
            // bottom() is the last pixel inside the cell: with a top of 50, height 24 and
            // thickness 2, it is 73 and the line covers 72 and 73.
            painter.fillRect(QRect(cell.left(), cell.bottom() - thickness + 1, cell.width(), thickness), fg);
        } else {
            painter.fillRect(QRect(cell.left(), cell.top(), qMax(1, thickness), cell.height()), fg);
        }
    }
    // Recorded as the live line, without the scroll offset, because refreshFrame() compares it
    // with the frame's cursor. This holds even in the hidden phase of a blink.
    d->paintedCursorRow = cursor.line;
    d->paintedCursorColumn = cursor.column;
    d->paintedCursorVisible = frame.cursorVisible;
    d->paintedCursorShape = frame.cursorShape;

    if (!d->preedit.isEmpty() && cursorViewRow < rows) {
        const QRect cell = d->cellRect(cursor.column, cursorViewRow);
        d->renderer.paintText(painter, cell.left(), cell.top(), d->preedit, fg, bg);
    }

    if (d->scrollOffset > 0) {
        // Where in the scroll-back the view is.
        const int total = frame.scrollbackLines + rows;
        const int barHeight = qMax(12, height() * rows / qMax(1, total));
        // The bar's top is 0 at the oldest line and nears the bottom as the offset falls. With 950
        // lines of scroll-back, 50 rows and a height of 500, the bar is 25 high, and offset 475
        // puts it at 237.
        const int top = (height() - barHeight) * (frame.scrollbackLines - d->scrollOffset) / qMax(1, frame.scrollbackLines);
        QColor bar = fg;
        bar.setAlpha(90);
        painter.fillRect(QRect(width() - 4, top, 3, barHeight), bar);
    }

    if (d->bellShowing) {
        QColor flash = fg;
        flash.setAlpha(60);
        painter.fillRect(rect(), flash);
    }

    if (!d->notice.isEmpty()) {
        // The view's own word, on a plate in the terminal's colours turned around.
        const QRect plate = d->noticeRect();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor back = fg;
        back.setAlpha(235);
        QPainterPath path;
        path.addRoundedRect(QRectF(plate), 6, 6);
        painter.fillPath(path, back);
        painter.setPen(bg);
        painter.setFont(font());
        painter.drawText(plate.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetrics(font()).elidedText(d->notice, Qt::ElideRight, plate.width() - 24));
        painter.restore();
    }
}
