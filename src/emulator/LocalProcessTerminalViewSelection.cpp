// Selection of LocalProcessTerminalView: making it, keeping it while its text stays, copying it.
#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>

void LocalProcessTerminalView::Private::selectAt(const QPoint &pos, std::optional<TerminalViewSelection::Mode> mode,
                                                 bool extend)
{
    withScreen([this, pos, mode, extend] { selectAtLocked(pos, mode, extend); }, true);
}

void LocalProcessTerminalView::Private::selectAtLocked(const QPoint &pos,
                                                       std::optional<TerminalViewSelection::Mode> wanted, bool extend)
{
    using Mode = TerminalViewSelection::Mode;
    const Mode mode = wanted.value_or(selection.mode());
    const QPoint cell = cellAt(pos);
    // The line the pointer is on as painted, wherever output has moved it since.
    const int line = liveLine(cell.y());
    TerminalPos from{line, cell.x()}, to{line, cell.x()};
    if (mode == Mode::Word) {
        std::tie(from, to) = screen->wordAt(TerminalPos{line, cell.x()});
    } else if (mode == Mode::Line) {
        std::tie(from, to) = screen->lineAt(line);
    } else {
        // Character selection runs between cells: the half of the cell under the pointer
        // decides whether that cell is in.
        const QPoint edge = cellAt(pos, true);
        from = to = TerminalPos{line, edge.x()};
    }
    const qint64 base = qint64(screen->scrollbackPushed());
    const TerminalViewSelection::Point a{base + from.line, from.column};
    const TerminalViewSelection::Point b{base + to.line, to.column};
    if (extend)
        selection.extendTo(a, b);
    else
        selection.begin(mode, a, b);
    rememberSelection();
    q->update();
}

void LocalProcessTerminalView::Private::applyGeometry(bool wait)
{
    geometryPending = false;
    // A widget not laid out yet (or squeezed to nothing while it moves between containers)
    // keeps its grid rather than cutting the screen down to a single cell.
    if (q->width() < 2 * paddingX + 2 * renderer.cellWidth() || q->height() < 2 * paddingY + renderer.cellHeight())
        return;
    const int cols = columnsForWidth(q->width());
    const int rows = rowsForHeight(q->height());
    std::unique_lock lock(screenMutex, std::defer_lock);
    if (wait)
        lock.lock();
    else if (screenMutex.tryLockForFrame())
        lock = std::unique_lock(screenMutex, std::adopt_lock);
    else {
        // Tried again in a moment, at the widget's size by then: the newest size wins.
        geometryPending = true;
        retryInput();
        return;
    }
    // What waits for the lock came before this resize.
    drainInput(true);
    if (cols == screen->columns() && rows == screen->rows())
        return;
    resizeScreen(cols, rows, lock);
    if (lock.owns_lock())
        lock.unlock();
    hoveredLink.reset();
    updatePointerShape();
    // The frame at the new size, at once or at the frame's next try.
    if (refreshFrame(true, true, FrameWait::Retry) == FrameRefresh::Busy) {
        fullRepaint = true;
        startFrameTimer(busyFrameRetryMs);
    }
    if (delegate)
        delegate->sizeChanged(q, cols, rows);
}

void LocalProcessTerminalView::Private::settle()
{
    if (QThread::currentThread() != q->thread())
        return; // another thread reads the screen as it is
    if (geometryPending)
        applyGeometry(true);
    if (inputWaiting()) {
        auto lock = lockScreen();
        drainInput(true);
    }
}

void LocalProcessTerminalView::Private::resizeScreen(int columns, int rows, std::unique_lock<TerminalScreenMutex> &lock)
{
    using Mode = TerminalViewSelection::Mode;
    // Places the reflow carries along: the line at the top of a view scrolled into the
    // history, then the selection's points. A character selection's points are edges between
    // cells: an end edge follows the cell before it.
    const QString text = selection.isEmpty() ? QString() : selectedTextLocked();
    const qint64 pushed = qint64(screen->scrollbackPushed());
    std::vector<TerminalPos> places{{-scrollOffset, 0}};
    const bool selected = !selection.isEmpty();
    const bool edges = selection.mode() == Mode::Character;
    std::array<TerminalViewSelection::Point, 4> points = selection.points();
    if (selected) {
        for (size_t i = 0; i < points.size(); ++i) {
            const bool endEdge = edges && i == 3 && points[i].column > 0;
            places.push_back({int(qBound(qint64(-1) << 30, points[i].line - pushed, qint64(1) << 30)),
                              points[i].column - (endEdge ? 1 : 0)});
        }
    }
    // Under the lock, so the reader parses nothing between the two.
    screen->resize(columns, rows, places);
    pty.resize(columns, rows, columns * renderer.cellWidth(), rows * renderer.cellHeight());
    pushedSeen = screen->scrollbackPushed();
    const int history = screen->scrollbackLines();
    if (scrollOffset > 0)
        scrollOffset = qBound(0, -places[0].line, history);
    scrollOffset = qMin(scrollOffset, history);

    if (!selected || selection.isEmpty())
        return;
    const qint64 base = qint64(screen->scrollbackPushed());
    for (size_t i = 0; i < points.size(); ++i) {
        const TerminalPos &p = places[i + 1];
        if (p.line < -history) { // its text left the scroll-back
            lock.unlock();
            clearSelection();
            return;
        }
        const bool endEdge = edges && i == 3 && points[i].column > 0;
        points[i] = {base + p.line, p.column + (endEdge ? 1 : 0)};
    }
    selection.setPoints(points);
    // What it covers now is what later output is checked against.
    rememberSelection();
    // It stays only where it still holds the same text (blank lines below it may have gone).
    auto trimmed = [](QString t) {
        qsizetype n = t.size();
        while (n > 0 && t.at(n - 1).isSpace())
            --n;
        t.truncate(n);
        return t;
    };
    const bool same = trimmed(selectedTextLocked()) == trimmed(text);
    lock.unlock();
    if (!same)
        clearSelection();
}

void LocalProcessTerminalView::Private::clearSelection()
{
    selection.clear();
    selectionCovers.clear();
    selectionCheckPending = false;
    selecting = false;
    q->update();
}

quint64 LocalProcessTerminalView::Private::coveredHash(qint64 absolute, const TerminalLine &line) const
{
    // FNV-1a over the selected graphemes; blanks hash alike whether erased or written as
    // spaces, as the copied text does not tell them apart either.
    quint64 hash = 0xcbf29ce484222325ull;
    auto add = [&hash](quint32 v) {
        hash ^= v;
        hash *= 0x100000001b3ull;
    };
    const auto columns = selection.columnsOn(absolute, screen->columns() - 1);
    if (!columns)
        return hash;
    for (int c = columns->first; c <= columns->second; ++c) {
        if (c >= line.columns()) {
            add(' ');
            continue;
        }
        const TerminalCell &cell = line.cells[size_t(c)];
        if (cell.isWideTail())
            continue;
        if (cell.isCluster()) {
            const uint32_t off = TerminalCell::clusterOffset(cell.ch);
            const uint32_t len = TerminalCell::clusterLength(cell.ch);
            for (uint32_t i = 0; i < len && off + i < line.clusters.size(); ++i)
                add(line.clusters[off + i]);
            add(0xffffffffu);
        } else {
            add(cell.ch == 0 ? quint32(' ') : quint32(cell.ch));
        }
    }
    // Where the selection goes on to the next line, a new soft wrap (or its loss) changes the text.
    if (absolute < selection.end().line)
        add(line.wrapped ? 1 : 2);
    return hash;
}

void LocalProcessTerminalView::Private::rememberSelection()
{
    selectionCovers.clear();
    selectionCheckPending = false;
    if (selection.isEmpty())
        return;
    // Older scroll-back lines never change; only the screen and the newest scroll-back line
    // (whose soft wrap the next output may still settle) are watched.
    const qint64 pushed = qint64(screen->scrollbackPushed());
    const qint64 newest = pushed - qMin(1, screen->scrollbackLines());
    for (qint64 a = qMax(selection.start().line, newest); a <= selection.end().line; ++a) {
        screen->line(int(a - pushed), checkScratch);
        selectionCovers.push_back({a, coveredHash(a, checkScratch)});
    }
}

void LocalProcessTerminalView::Private::checkSelection()
{
    if (!selectionCheckPending)
        return;
    selectionCheckPending = false;
    if (selection.isEmpty())
        return;
    const qint64 pushed = qint64(screen->scrollbackPushed());
    // Lines dropped at the history limit, or the scroll-back erased (CSI 3 J).
    if (selection.start().line < pushed - screen->scrollbackLines()) {
        clearSelection();
        return;
    }
    for (const CoveredLine &covered : selectionCovers) {
        const qint64 relative = covered.line - pushed;
        if (relative >= screen->rows()) {
            clearSelection();
            return;
        }
        screen->line(int(relative), checkScratch);
        if (coveredHash(covered.line, checkScratch) != covered.hash) {
            clearSelection();
            return;
        }
    }
    // Lines that went deeper into the scroll-back unchanged stay as they are now.
    std::erase_if(selectionCovers, [pushed](const CoveredLine &c) { return c.line - pushed < -1; });
}

void LocalProcessTerminalView::Private::extendSelectionAt(const QPoint &pos)
{
    // Decided where the lock is held, after the steps that wait before it: the selection
    // extends only while its text is still there.
    withScreen(
        [this, pos] {
            const bool wasSelecting = selecting;
            // Output may have reached the screen without this thread having heard of it yet.
            selectionCheckPending = !selection.isEmpty();
            checkSelection();
            selecting = wasSelecting;
            if (!selection.isEmpty() && !mouseGoesToProgram({})) {
                selectAtLocked(pos, std::nullopt, true);
            } else {
                selection.clear();
                selectAtLocked(pos, TerminalViewSelection::Mode::Character, false);
            }
        },
        true);
}

QString LocalProcessTerminalView::Private::selectedText()
{
    auto lock = lockScreen();
    return selectedTextLocked();
}

bool LocalProcessTerminalView::Private::hasSelectedText()
{
    std::unique_lock lock(screenMutex, std::try_to_lock);
    if (lock.owns_lock())
        return !selectedTextLocked().isEmpty();
    // The parse thread has the screen: the selection as painted (a copy of it that finds
    // its text gone copies nothing).
    return !selection.isEmpty();
}

QString LocalProcessTerminalView::Private::selectedTextLocked()
{
    // Output may have reached the screen without this thread having heard of it yet.
    selectionCheckPending = !selection.isEmpty();
    checkSelection();
    if (selection.isEmpty())
        return {};
    TerminalViewSelection::Point start = selection.start();
    TerminalViewSelection::Point end = selection.end();
    if (selection.mode() == TerminalViewSelection::Mode::Character) {
        // The last cell in is the one before the end edge.
        end.column -= 1;
        if (end.column < 0) {
            end.line -= 1;
            end.column = screen->columns() - 1;
        }
    }
    const TerminalPos from{relativeLine(start.line), start.column};
    const TerminalPos to{relativeLine(end.line), end.column};
    if (to < from)
        return {};
    return screen->text(from, to);
}

void LocalProcessTerminalView::Private::copySelection(bool toClipboard)
{
    // After the selection's steps that wait before it.
    withScreen(
        [this, toClipboard] {
            const QString text = selectedTextLocked();
            if (text.isEmpty())
                return;
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (toClipboard)
                clipboard->setText(text, QClipboard::Clipboard);
            if (clipboard->supportsSelection())
                clipboard->setText(text, QClipboard::Selection);
        },
        true);
}
