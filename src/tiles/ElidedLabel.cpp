/*
 * Holds the text twice: m_text as it was given, and m_line, capped and flattened to one line,
 * which is what gets measured, elided and painted. setText() derives m_line once, while the
 * elision is worked out anew from the current width in displayedText(). Changes of text or font
 * also announce a new size hint; mode, alignment and colour just repaint, since the hints do not
 * depend on them.
 */
#include "ElidedLabel.h"

#include "ShownText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>
#include <QPainter>

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent)
{
    // With Ignored the layout disregards the hinted width, so a long text cannot widen the window;
    // the label takes the width that is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : ElidedLabel(parent)
{
    m_mode = mode;
    setText(text);
}

QString ElidedLabel::singleLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        // Each break becomes its own space, so the length stays the same: "a\r\nb" turns into a
        // and b with two spaces between.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator || c == QChar(0x0B) || c == QChar(0x0C)
            || c == QChar(0x85) || c == QChar(0x9C))
            c = QLatin1Char(' ');
    }
    return line;
}

void ElidedLabel::setText(const QString &text)
{
    // m_line is null until a text has been set, so a first call with an empty text is not taken
    // for a repeat.
    if (text == m_text && !m_line.isNull())
        return;
    m_text = text;
    m_line = singleLine(ShownText::capped(text));
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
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
    return displayedText() != m_line;
}

int ElidedLabel::naturalWidth() const
{
    // Advances are fractional and the integer metrics round them, often down: a label given
    // that width would elide its own text.
    return qCeil(QFontMetricsF(font()).horizontalAdvance(m_line));
}

QSize ElidedLabel::sizeHint() const
{
    return {naturalWidth(), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    KeptPaint::State state;
    // has_value() is listed beside the colour because value_or() turns "none" into an invalid
    // QColor, which a colour set to an invalid one would equal.
    state << m_line << int(m_mode) << m_alignment.toInt() << m_color.has_value() << m_color.value_or(QColor());
    m_kept.paint(*this, event, state, [this](QPainter &painter) {
        painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
        // Alignment follows the widget's direction; each run of the text keeps its own.
        painter.drawText(rect(), int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), displayedText());
    });
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
