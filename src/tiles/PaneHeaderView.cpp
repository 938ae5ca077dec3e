#include "PaneHeaderView.h"

#include "ColorDot.h"
#include "MiddleElidedLabel.h"
#include "StatusBadge.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

PaneHeaderView::PaneHeaderView(QWidget *parent)
    : QWidget(parent),
      m_dot(new ColorDot(10, this)),
      m_title(new QLabel(this)),
      m_programTitle(new MiddleElidedLabel(this)),
      m_badge(new StatusBadge(SessionStatus::Starting, 16, this)),
      m_directory(new MiddleElidedLabel(this))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);

    // The header is always dark, whatever the window's appearance.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);

    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setTextFormat(Qt::PlainText);
    QPalette white = m_title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(white);

    // What the program calls itself: a hint, so dimmed and cut at its end when short of room.
    QFont programFont = font();
    programFont.setPixelSize(11);
    m_programTitle->setFont(programFont);
    m_programTitle->setColor(QColor(255, 255, 255, qRound(255 * 0.45)));
    m_programTitle->setElideMode(Qt::ElideRight);
    m_programTitle->setMinimumWidth(0);
    m_programTitle->hide();

    QFont dirFont = font();
    dirFont.setPixelSize(11);
    m_directory->setFont(dirFont);
    m_directory->setColor(QColor(255, 255, 255, qRound(255 * 0.6)));
    m_directory->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);
    layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addWidget(m_programTitle, 0, Qt::AlignVCenter);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addStretch(0);
    layout->addWidget(m_directory, 1, Qt::AlignVCenter);
}

void PaneHeaderView::display(const Session &session, SessionStatus status, const QColor &accent)
{
    m_dot->setColor(accent);
    if (m_title->text() != session.title)
        m_title->setText(session.title);
    m_badge->setStatus(status);
    m_directory->setText(shortenedDirectory(session.workingDirectory, QDir::homePath()));
}

void PaneHeaderView::setProgramTitle(const QString &title)
{
    m_programTitle->setText(title);
    m_programTitle->setToolTip(title);
    m_programTitle->setVisible(!title.isEmpty());
}

QString PaneHeaderView::shortenedDirectory(const QString &directory, const QString &home)
{
    if (directory.startsWith(home))
        return QLatin1Char('~') + directory.mid(home.size());
    return directory;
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
        m_inDoubleClick = false;
        return;
    }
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
