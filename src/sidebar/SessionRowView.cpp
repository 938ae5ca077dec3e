/*
 * Lays out one session's row and recolours its parts from a single row state. The state comes from
 * the source set by setStateSource(), or from the selected flag without one, and applyColors()
 * passes the resulting colours to the dot, labels, badge and waited time. Painting, a palette
 * change and a new controller lead there too. The badge and the waited time come and go together
 * with the controller.
 */
#include "SessionRowView.h"

#include "ElidedLabel.h"
#include "ObservedStatusBadge.h"
#include "SessionText.h"
#include "SidebarStyle.h"
#include "StatusBadge.h"
#include "StatusToolTip.h"
#include "SwatchDot.h"
#include "WaitedTimeLabel.h"
#include "ShownText.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
constexpr int horizontalInset = 12;
constexpr int verticalPadding = 2;
constexpr int selectionInset = 4;
} // namespace

SessionRowView::SessionRowView(const Session &session, TerminalSessionController *controller,
                               QWidget *parent)
    : QWidget(parent),
      m_session(session),
      m_dot(new SwatchDot(session.color, 10, this)),
      m_title(new ElidedLabel(session.title, Qt::ElideRight, this)),
      m_directory(new ElidedLabel(SessionText::shortenedDirectory(session.workingDirectory, QDir::homePath()),
                                  Qt::ElideMiddle, this)),
      m_layout(new QHBoxLayout(this))
{
    // The list underneath handles clicks, drags and menus; the row only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_directory->setFont(SidebarStyle::caption2Font(font()));

    m_layout->setContentsMargins(horizontalInset, verticalPadding + selectionInset, horizontalInset,
                                 verticalPadding + selectionInset);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_layout->addSpacing(8);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(m_title);
    text->addWidget(m_directory);
    m_layout->addLayout(text, 1);
    m_layout->addSpacing(4);
    m_badgeSlot = new QHBoxLayout;
    m_badgeSlot->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(m_badgeSlot);
    // Needs m_badgeSlot, so it follows the layout. With no controller it returns before colouring,
    // which is why applyColors() is called once more.
    setController(controller);
    applyColors();
}

void SessionRowView::setController(TerminalSessionController *controller)
{
    // The same controller keeps its widgets; null does not stop here, so that it goes on to remove
    // them.
    if (m_badge && m_badge->controller() == controller && controller)
        return;
    m_controller = controller;
    // Deleting a child widget also takes it out of its layout, so a new pair starts from an empty
    // slot.
    delete m_badge;
    m_badge = nullptr;
    delete m_waited;
    m_waited = nullptr;
    if (!controller)
        return;
    m_waited = new WaitedTimeLabel(controller, this);
    m_waited->setContentsMargins(0, 0, 4, 0);
    m_badgeSlot->addWidget(m_waited, 0, Qt::AlignVCenter);
    m_badge = new ObservedStatusBadge(controller, badgeSize, this);
    m_badgeSlot->addWidget(m_badge, 0, Qt::AlignVCenter);
    applyColors();
}

void SessionRowView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Only a repaint is asked for: paintEvent() reads the state and applies the colours.
    update();
}

void SessionRowView::setStateSource(std::function<SidebarStyle::RowState()> source)
{
    m_stateSource = std::move(source);
    applyColors();
}

SidebarStyle::RowState SessionRowView::rowState() const
{
    if (m_stateSource)
        return m_stateSource();
    return m_selected ? SidebarStyle::RowState::SelectedActive : SidebarStyle::RowState::Plain;
}

SidebarStyle::RowColors SessionRowView::colors() const
{
    return SidebarStyle::rowColors(palette(), rowState());
}

void SessionRowView::applyColors()
{
    const SidebarStyle::RowColors c = colors();
    if (m_title->textColor() != c.title)
        m_title->setTextColor(c.title);
    if (m_directory->textColor() != c.directory)
        m_directory->setTextColor(c.directory);
    m_dot->setRing(SidebarStyle::dotRing(m_dot->paintedColor(), c));
    if (m_badge)
        m_badge->badge()->setSurface(c.fill, c.backing, c.ring);
    if (m_waited && m_waited->palette().color(QPalette::WindowText) != c.directory)
        m_waited->setTextColor(c.directory);
}

void SessionRowView::paintEvent(QPaintEvent *)
{
    // The state is read as the row is drawn, before its parts draw themselves, so fill and
    // text never disagree; the parts only repaint when a colour really changed.
    applyColors();
}

QString SessionRowView::toolTipAt(const QPoint &pos) const
{
    // Both widgets are children of the row, so their geometry is in the same coordinates as pos. A
    // hidden one keeps its geometry, hence the visibility test.
    const bool overWaited = m_waited && m_waited->isVisible() && m_waited->geometry().contains(pos);
    if (overWaited || (m_badge && m_badge->isVisible() && m_badge->geometry().contains(pos)))
        return StatusToolTip::text(m_controller);
    // One shortened text is enough to show both, wherever the pointer is on the rest of the row;
    // the directory is the stored path, without the ~.
    if (m_title->isElided() || m_directory->isElided())
        return ShownText::capped(m_session.title) + QLatin1Char('\n') + ShownText::capped(m_session.workingDirectory);
    return {};
}

int SessionRowView::heightFor(const QFont &font)
{
    const int title = QFontMetrics(font).height();
    const int caption = QFontMetrics(SidebarStyle::caption2Font(font)).height();
    // With a title 16 high and a caption 12 high the text takes 16 + 2 + 12 = 30, more than the
    // badge's 16, and the row is 30 + 12 = 42. The 2 must match the text column's spacing in the
    // constructor.
    const int content = qMax(title + 2 + caption, badgeSize);
    return content + 2 * (verticalPadding + selectionInset);
}

void SessionRowView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The directory label has a font of its own, set explicitly, so it must be derived again when
    // the row's font changes.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    else if (event->type() == QEvent::FontChange)
        m_directory->setFont(SidebarStyle::caption2Font(font()));
}
