/*
 * Paints one line of text, shortened to the current width. setText keeps the full text and derives
 * from it a capped single line, which measuring, eliding and painting all use. The elided form is
 * computed afresh on demand, so a resize needs no stored result to be updated.
 */
#include "ElidedLabel.h"

#include "SessionText.h"
#include "ShownText.h"

#include <QEvent>
#include <QPainter>

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent)
{
    // Ignored lets a layout make the label narrower than its text, which is what brings eliding
    // into play.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : ElidedLabel(parent)
{
    m_mode = mode;
    setText(text);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    // Capping comes first, so the line-break handling and the later measuring work on a bounded
    // length.
    m_line = SessionText::singleLine(ShownText::capped(text));
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

void ElidedLabel::setTextColor(const std::optional<QColor> &color)
{
    m_color = color;
    update();
}

QString ElidedLabel::displayedText() const
{
    return fontMetrics().elidedText(m_line, m_mode, width(), Qt::TextSingleLine);
}

bool ElidedLabel::isElided() const
{
    // Compared with the prepared line, not m_text, so capping or replaced line breaks alone do not
    // count as eliding.
    return displayedText() != m_line;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(m_line), fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    // Alignment follows the widget's direction; each run of the text keeps its own.
    painter.drawText(rect(), int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine),
                     displayedText());
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // Both size hints come from the font's metrics, so the layout must ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
