/*
 * Shows a session's texts, dot and badge in one strip and turns mouse events into click signals.
 * The children are placed by hand, without a QLayout: display(), setProgramTitle() and a resize
 * all end in layoutParts(), which measures the texts, has share() divide the room and sets the
 * geometries. Code that changes a text by another way must see that layoutParts() runs again, as
 * the widths are worked out only there.
 */
#include "PaneHeaderView.h"

#include "ColorDot.h"
#include "ElidedLabel.h"
#include "StatusBadge.h"
#include "ShownText.h"

#include <QDir>
#include <QMouseEvent>

PaneHeaderView::PaneHeaderView(QWidget *parent)
    : QWidget(parent),
      m_dot(new ColorDot(dotSize, this)),
      m_title(new ElidedLabel(QString(), Qt::ElideRight, this)),
      m_program(new ElidedLabel(QString(), Qt::ElideRight, this)),
      m_badge(new StatusBadge(SessionStatus::Starting, badgeSize, this)),
      m_directory(new ElidedLabel(QString(), Qt::ElideMiddle, this))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Ignored lets the parent set any width, whatever the texts need; the height is fixed to that
    // of sizeHint().
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // The header is always dark, whatever the window's appearance.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);

    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setTextColor(Qt::white);

    // What the program calls itself: a hint, so dimmed and cut at its end when short of room.
    QFont programFont = font();
    programFont.setPixelSize(11);
    m_program->setFont(programFont);
    m_program->setTextColor(QColor(255, 255, 255, qRound(255 * 0.45)));
    // Hidden until layoutParts() finds a text with enough room.
    m_program->hide();

    QFont dirFont = font();
    dirFont.setPixelSize(11);
    m_directory->setFont(dirFont);
    m_directory->setTextColor(QColor(255, 255, 255, qRound(255 * 0.6)));
    m_directory->setAlignment(Qt::AlignTrailing);
    // Clicks on the text are clicks on the header.
    for (QWidget *label : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_program), static_cast<QWidget *>(m_directory)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaneHeaderView::display(const Session &session, SessionStatus status, const QColor &accent)
{
    m_dot->setColor(accent);
    // The header never lays out more of a title than it can show.
    m_title->setText(ShownText::capped(session.title));
    m_badge->setStatus(status);
    m_directory->setText(ShownText::capped(shortenedDirectory(session.workingDirectory, QDir::homePath())));
    layoutParts();
}

void PaneHeaderView::setProgramTitle(const QString &title)
{
    m_program->setText(title);
    m_program->setToolTip(title);
    layoutParts();
}

QString PaneHeaderView::shortenedDirectory(const QString &directory, const QString &home)
{
    // With the home /Users/ab, /Users/ab/src becomes ~/src and the home itself just ~.
    if (directory.startsWith(home))
        return QLatin1Char('~') + directory.mid(home.size());
    return directory;
}

PaneHeaderView::Shares PaneHeaderView::share(int title, int program, int directory, int room, int smallest)
{
    // A header narrower than its fixed parts gives a negative room; at 0 all three widths come out
    // as 0.
    room = qMax(0, room);
    if (title + program + directory <= room)
        return {title, program, directory};
    // Widths 100, 150 and 150 in a room of 300: the directory's floor is 120, so the title may
    // take up to 180 and takes its 100. Of the 200 left the directory takes 150, and the program
    // title gets 50, or 0 if smallest is above 50.
    const int directoryFloor = qMin(directory, room * 2 / 5);
    const int titleWidth = qMin(title, room - directoryFloor);
    int left = room - titleWidth;
    const int directoryWidth = qMin(directory, left);
    left -= directoryWidth;
    int programWidth = qMin(program, left);
    // Room given up here stays blank: if any was left, title and directory already have their
    // natural widths.
    if (programWidth < smallest)
        programWidth = 0;
    return {titleWidth, programWidth, directoryWidth};
}

QSize PaneHeaderView::sizeHint() const
{
    const int text = qMax(m_title->sizeHint().height(), m_directory->sizeHint().height());
    const int height = qMax(text, badgeSize) + 2 * paddingY;
    // The gaps must match those counted in layoutParts(), or texts would be cut at the hinted
    // width.
    int width = 2 * paddingX + dotSize + gap + m_title->naturalWidth() + gap + badgeSize + gap
                + m_directory->naturalWidth();
    if (!m_program->text().isEmpty())
        width += gap + m_program->naturalWidth();
    return {width, height};
}

QSize PaneHeaderView::minimumSizeHint() const
{
    return {2 * paddingX + dotSize + badgeSize + 3 * gap, sizeHint().height()};
}

void PaneHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void PaneHeaderView::layoutParts()
{
    const QRect area = rect().adjusted(paddingX, paddingY, -paddingX, -paddingY);
    const int middle = area.center().y();
    const bool hasProgram = !m_program->text().isEmpty();
    // 56 pixels, or 66 with a program title. Its gap is set aside before share() decides, even if
    // the title then gets no width.
    const int fixed = dotSize + gap + gap + badgeSize + gap + (hasProgram ? gap : 0);
    // The least useful width is four ellipses in the program title's own font.
    const int smallest = m_program->fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4;
    const Shares s = share(m_title->naturalWidth(), hasProgram ? m_program->naturalWidth() : 0,
                           m_directory->naturalWidth(), area.width() - fixed, smallest);

    const auto place = [middle](QWidget *w, int x, int width) {
        const int h = w->sizeHint().height();
        w->setGeometry(x, middle - h / 2, width, h);
    };
    int x = area.left();
    m_dot->setGeometry(x, middle - dotSize / 2, dotSize, dotSize);
    x += dotSize + gap;
    place(m_title, x, s.title);
    x += s.title + gap;
    // When it gets no width it is hidden and its gap skipped, so the badge moves up to the title.
    m_program->setVisible(s.program > 0);
    if (s.program > 0) {
        place(m_program, x, s.program);
        x += s.program + gap;
    }
    m_badge->move(x, middle - m_badge->height() / 2);
    // Set from the trailing edge, so spare room falls between badge and directory. QRect::right()
    // is the last pixel inside, hence the 1: with right() at 389 and a width of 100 it starts at
    // 290 and ends at 389.
    place(m_directory, area.right() + 1 - s.directory, s.directory);
}

void PaneHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Taken here so a press on the header never reaches the widgets behind it.
    event->accept();
}

void PaneHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release that ends a double click is not a further single click.
    if (m_inDoubleClick) {
        // Qt sends press, release, double click, release. The first release has already emitted
        // clicked(), so a double click gives clicked() once, then doubleClicked(); the flag
        // swallows the last release.
        m_inDoubleClick = false;
        return;
    }
    // Dragging off the header before letting go cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void PaneHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_inDoubleClick = true;
    emit doubleClicked();
}
