// Links of LocalProcessTerminalView: found under the pointer while the link modifier is held,
// underlined, and opened on click.
#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"
#include "TerminalViewLinkFinder.h"

#include <QDesktopServices>

namespace {
// Text gathered around the pointer along soft-wrapped lines, at most this many cells each
// way: no link is that long, and a huge wrapped line must not make hovering slow.
constexpr int linkSearchCells = 4096;
} // namespace

bool LocalProcessTerminalView::Private::isLinkModifier(Qt::KeyboardModifiers modifiers)
{
    // Qt's ControlModifier is Ctrl here and Command on macOS: the usual link modifier on both.
    return (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
}

std::optional<LocalProcessTerminalView::Private::HoveredLink>
LocalProcessTerminalView::Private::linkAt(const QPoint &pos) const
{
    const int cols = screen->columns();
    if (pos.x() < paddingX || pos.x() >= paddingX + cols * renderer.cellWidth() || pos.y() < paddingY
        || pos.y() >= paddingY + screen->rows() * renderer.cellHeight())
        return std::nullopt;
    const QPoint cell = cellAt(pos);
    const int line = cell.y() - scrollOffset;
    int column = cell.x();

    // The wrapped lines the pointer's line belongs to: back while the line above continues
    // into this one, on while this one continues.
    std::vector<TerminalLine> lines(1);
    screen->line(line, lines[0]);
    if (column >= lines[0].columns())
        return std::nullopt;
    if (lines[0].cells[size_t(column)].isWideTail() && column > 0)
        --column;
    int first = line;
    int cells = lines[0].columns();
    std::vector<TerminalLine> before;
    while (first > -screen->scrollbackLines() && cells < linkSearchCells) {
        TerminalLine previous;
        screen->line(first - 1, previous);
        if (!previous.wrapped)
            break;
        cells += previous.columns();
        before.push_back(std::move(previous));
        --first;
    }
    int last = line;
    int afterCells = lines[0].columns();
    while (lines.back().wrapped && last < screen->rows() - 1 && afterCells < linkSearchCells) {
        TerminalLine next;
        screen->line(++last, next);
        afterCells += next.columns();
        lines.push_back(std::move(next));
    }
    lines.insert(lines.begin(), std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));

    struct Place
    {
        int line;
        int column;
        int width;
    };
    QString text;
    std::vector<Place> places;
    qsizetype pointer = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TerminalLine &l = lines[i];
        const int index = first + int(i);
        int count = l.columns();
        // A wide character that did not fit leaves the last cell of a wrapped line empty.
        if (l.wrapped)
            while (count > 0 && l.cells[size_t(count - 1)].isEmpty())
                --count;
        for (int c = 0; c < count; ++c) {
            const TerminalCell &tc = l.cells[size_t(c)];
            if (tc.isWideTail())
                continue;
            QString t = terminalCellText(tc, l.clusters);
            if (t.isEmpty())
                t = QStringLiteral(" ");
            if (index == line && c == column)
                pointer = text.size();
            text += t;
            places.insert(places.end(), size_t(t.size()), Place{index, c, tc.width() == 2 ? 2 : 1});
        }
    }
    const auto link = TerminalViewLinkFinder::linkAt(text, pointer);
    if (!link)
        return std::nullopt;
    const qint64 base = qint64(screen->scrollbackPushed());
    const Place &from = places[size_t(link->start)];
    const Place &to = places[size_t(link->end - 1)];
    return HoveredLink{link->url, {base + from.line, from.column}, {base + to.line, to.column + to.width - 1}};
}

void LocalProcessTerminalView::Private::hoverLink(const QPoint &pos)
{
    hoverPosition = pos;
    setHoveredLink(linkAt(pos));
}

void LocalProcessTerminalView::Private::clearHoveredLink()
{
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
