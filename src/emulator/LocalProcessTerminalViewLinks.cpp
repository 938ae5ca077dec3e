// Links of LocalProcessTerminalView: found under the pointer while the link modifier is held,
// underlined, and opened on click.
#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"
#include "TerminalViewLinkFinder.h"

#include <QDesktopServices>

#include <deque>

namespace {
// The run of link characters around the pointer is followed at most this many cells each
// way: no link is that long, and a huge wrapped line must not make hovering slow.
constexpr int linkSearchCells = 4096;
} // namespace

bool LocalProcessTerminalView::Private::isLinkModifier(Qt::KeyboardModifiers modifiers)
{
    // Qt's ControlModifier is Ctrl here and Command on macOS: the usual link modifier on both.
    return (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
}

namespace {

bool isLinkCell(const TerminalLine &line, int column)
{
    const TerminalCell &cell = line.cells[size_t(column)];
    if (cell.ch == 0)
        return false;
    if (!cell.isCluster())
        return TerminalViewLinkFinder::isLinkCharacter(cell.ch);
    const uint32_t off = TerminalCell::clusterOffset(cell.ch);
    const uint32_t len = TerminalCell::clusterLength(cell.ch);
    if (off + len > line.clusters.size())
        return false;
    for (uint32_t i = 0; i < len; ++i) {
        if (!TerminalViewLinkFinder::isLinkCharacter(line.clusters[off + i]))
            return false;
    }
    return true;
}

// Cells a line contributes to the text: a wide character that did not fit leaves the last
// cell of a wrapped line empty.
int usedColumns(const TerminalLine &line)
{
    int count = line.columns();
    if (line.wrapped)
        while (count > 0 && line.cells[size_t(count - 1)].isEmpty())
            --count;
    return count;
}

} // namespace

std::optional<LocalProcessTerminalView::Private::HoveredLink>
LocalProcessTerminalView::Private::linkAt(const QPoint &pos) const
{
    // A click waits for no parse thread: while it has the screen, the link is the one painted.
    std::unique_lock lock(screenMutex, std::try_to_lock);
    if (lock.owns_lock())
        return linkIn(screenLinkLines(), pos);
    return linkIn(frameLinkLines(), pos);
}

std::optional<LocalProcessTerminalView::Private::HoveredLink>
LocalProcessTerminalView::Private::linkAtLocked(const QPoint &pos) const
{
    return linkIn(screenLinkLines(), pos);
}

LocalProcessTerminalView::Private::LinkLines LocalProcessTerminalView::Private::screenLinkLines() const
{
    return {screen->columns(), screen->rows(), -screen->scrollbackLines(), screen->rows() - 1,
            qint64(screen->scrollbackPushed()), [this](int line, TerminalLine &out) { screen->line(line, out); }};
}

LocalProcessTerminalView::Private::LinkLines LocalProcessTerminalView::Private::frameLinkLines() const
{
    // The frame's rows, numbered as the screen's lines were when they were copied; a link
    // that goes on beyond the view ends at its edge.
    return {frame.columns, frame.rows, -scrollOffset, frame.rows - 1 - scrollOffset, qint64(pushedSeen),
            [this](int line, TerminalLine &out) { out = frame.lines[size_t(line + scrollOffset)]; }};
}

std::optional<LocalProcessTerminalView::Private::HoveredLink>
LocalProcessTerminalView::Private::linkIn(const LinkLines &source, const QPoint &pos) const
{
    const int cols = source.columns;
    if (pos.x() < paddingX || pos.x() >= paddingX + cols * renderer.cellWidth() || pos.y() < paddingY
        || pos.y() >= paddingY + source.rows * renderer.cellHeight())
        return std::nullopt;
    const QPoint cell = cellAt(pos);
    // The line the pointer is on as painted, wherever output has moved it since.
    const int pointerLine = int(absoluteLine(cell.y()) - source.base);
    if (pointerLine < source.first || pointerLine > source.last)
        return std::nullopt; // its text left the scroll-back
    int pointerColumn = cell.x();

    // Only the run of link characters around the pointer can hold the link under it. The run
    // is followed back while the line above continues into this one (soft wrap) and on while
    // this one continues, reading lines only as the run reaches their ends.
    std::deque<TerminalLine> lines(1);
    source.read(pointerLine, lines[0]);
    if (pointerColumn >= usedColumns(lines[0]))
        return std::nullopt;
    if (lines[0].cells[size_t(pointerColumn)].isWideTail() && pointerColumn > 0)
        --pointerColumn;
    if (!isLinkCell(lines[0], pointerColumn))
        return std::nullopt;
    int firstLine = pointerLine; // screen line of lines[0]

    // Back to the first cell of the run.
    size_t li = 0;
    int column = pointerColumn;
    int walked = 0;
    for (;;) {
        int previous = column - 1;
        while (previous >= 0 && lines[li].cells[size_t(previous)].isWideTail())
            --previous;
        if (previous < 0) {
            if (li == 0) {
                if (firstLine <= source.first || walked > linkSearchCells)
                    break;
                TerminalLine above;
                source.read(firstLine - 1, above);
                if (!above.wrapped || usedColumns(above) == 0)
                    break;
                lines.push_front(std::move(above));
                --firstLine;
                ++li;
            }
            --li;
            previous = usedColumns(lines[li]) - 1;
            while (previous > 0 && lines[li].cells[size_t(previous)].isWideTail())
                --previous;
        }
        if (!isLinkCell(lines[li], previous))
            break;
        column = previous;
        ++walked;
    }
    const size_t startLine = li;
    const int startColumn = column;

    // On to its last cell.
    li = size_t(pointerLine - firstLine);
    column = pointerColumn;
    walked = 0;
    for (;;) {
        int next = column + qMax(1, lines[li].cells[size_t(column)].width());
        if (next >= usedColumns(lines[li])) {
            if (!lines[li].wrapped)
                break;
            if (li + 1 == lines.size()) {
                const int screenLine = firstLine + int(lines.size());
                if (screenLine > source.last || walked > linkSearchCells)
                    break;
                TerminalLine below;
                source.read(screenLine, below);
                lines.push_back(std::move(below));
            }
            ++li;
            next = 0;
            if (usedColumns(lines[li]) == 0)
                break;
        }
        if (!isLinkCell(lines[li], next))
            break;
        column = next;
        ++walked;
    }
    const size_t endLine = li;
    const int endColumn = column;

    struct Place
    {
        int line;
        int column;
        int width;
    };
    QString text;
    std::vector<Place> places;
    qsizetype pointer = -1;
    for (size_t l = startLine; l <= endLine; ++l) {
        const TerminalLine &tl = lines[l];
        const int screenLine = firstLine + int(l);
        const int from = l == startLine ? startColumn : 0;
        const int to = l == endLine ? endColumn : usedColumns(tl) - 1;
        for (int c = from; c <= to; ++c) {
            const TerminalCell &tc = tl.cells[size_t(c)];
            if (tc.isWideTail())
                continue;
            if (screenLine == pointerLine && c == pointerColumn)
                pointer = text.size();
            const QString t = terminalCellText(tc, tl.clusters);
            text += t;
            places.insert(places.end(), size_t(t.size()), Place{screenLine, c, tc.width() == 2 ? 2 : 1});
        }
    }
    const auto link = TerminalViewLinkFinder::linkAt(text, pointer);
    if (!link)
        return std::nullopt;
    const qint64 base = source.base;
    const Place &from = places[size_t(link->start)];
    const Place &to = places[size_t(link->end - 1)];
    return HoveredLink{link->url, {base + from.line, from.column}, {base + to.line, to.column + to.width - 1}};
}

void LocalProcessTerminalView::Private::hoverLink(const QPoint &pos)
{
    hoverPosition = pos;
    // The underline waits for no parse thread: it follows a moment later.
    std::unique_lock lock(screenMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        hoverRetry = true;
        retryInput();
        return;
    }
    hoverRetry = false;
    const std::optional<HoveredLink> link = linkAtLocked(pos);
    lock.unlock();
    setHoveredLink(link);
}

void LocalProcessTerminalView::Private::clearHoveredLink()
{
    hoverRetry = false;
    if (hoveredLink)
        setHoveredLink(std::nullopt);
}

void LocalProcessTerminalView::Private::setHoveredLink(const std::optional<HoveredLink> &link)
{
    if (link == hoveredLink)
        return;
    hoveredLink = link;
    updatePointerShape();
    q->update();
}

void LocalProcessTerminalView::Private::updatePointerShape()
{
    // A hand over a link; an arrow while the program takes the mouse; the text beam otherwise.
    if (hoveredLink)
        q->setCursor(Qt::PointingHandCursor);
    else
        q->setCursor(shownMouseMode == TerminalScreen::MouseMode::None ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void LocalProcessTerminalView::Private::openLink(const QUrl &url)
{
    if (!TerminalViewLinkFinder::isOpenable(url))
        return;
    if (linkOpener)
        linkOpener(url);
    else
        QDesktopServices::openUrl(url);
}

void LocalProcessTerminalView::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    d->linkOpener = std::move(opener);
}

QUrl LocalProcessTerminalView::hoveredLink() const
{
    return d->hoveredLink ? d->hoveredLink->url : QUrl();
}
