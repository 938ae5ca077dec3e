/*
 * Stores the text as given and elides it to the current width whenever it is painted. isElided()
 * does not compare strings but checks the natural width against the widget's width. Text and font
 * changes call updateGeometry() because the size hints depend on them; colour and alignment just
 * need a repaint.
 */
#include "HeaderLabel.h"

#include <QEvent>
#include <QPainter>

HeaderLabel::HeaderLabel(Qt::TextElideMode mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Mouse events pass through to the widget underneath, so the label does not block clicks on
    // its parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HeaderLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void HeaderLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void HeaderLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QString HeaderLabel::elidedText() const
{
    return fontMetrics().elidedText(m_text, m_mode, width(), Qt::TextSingleLine);
}

bool HeaderLabel::isElided() const
{
    return naturalWidth() > width();
}

int HeaderLabel::naturalWidth() const
{
    // The rectangle is far larger than a header, so the measured width comes from the text and not
    // from the space available.
    return fontMetrics().boundingRect(QRect(0, 0, 100000, 1000), Qt::TextSingleLine, m_text).width();
}

QSize HeaderLabel::sizeHint() const
{
    // One spare pixel: a natural width of 80 hints 81, at which isElided() is false.
    return {naturalWidth() + 1, fontMetrics().height()};
}

QSize HeaderLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void HeaderLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An invalid colour, the initial value, means the palette's window text colour.
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.setFont(font());
    // Plain text: drawn as it stands, never interpreted as markup.
    p.drawText(rect(), int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), elidedText());
}

void HeaderLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
