/*
 * Draws a single line of text, elided afresh from the current width, font and mode at each paint,
 * while the full text stays stored and sets the size hint.
 */
#include "MiddleElidedLabel.h"

#include <QPainter>

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint follows the text, so layouts must ask again; colour and elide mode leave it
    // alone and need only a repaint.
    updateGeometry();
    update();
}

void MiddleElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void MiddleElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

QString MiddleElidedLabel::elidedText() const
{
    return fontMetrics().elidedText(m_text, m_elideMode, width());
}

QSize MiddleElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // Three ellipses wide whatever the text, so a layout may shrink the label far below its hint.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An unset colour is invalid and falls back to the palette.
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.setFont(font());
    // Plain text: drawn as it stands, never interpreted as markup.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elidedText());
}
