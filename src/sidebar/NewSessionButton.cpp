/*
 * Draws a flat button as one padded row of symbol and text, sized from the font and the text.
 * Entering and leaving change m_hovered and ask for a repaint; paintEvent() then gives KeptPaint
 * the values the picture depends on, along with the function that draws it.
 */
#include "NewSessionButton.h"

#include "SidebarStyle.h"
#include "Symbols.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
constexpr int verticalPadding = 8;
constexpr int horizontalPadding = 12;
constexpr int spacing = 6;
} // namespace

NewSessionButton::NewSessionButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    // Tab can focus the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor NewSessionButton::foregroundColor() const
{
    return isEnabled() ? SidebarStyle::secondaryText(palette()) : SidebarStyle::tertiaryText(palette());
}

QSize NewSessionButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int iconSize = fm.height();
    // With a font height of 16 and a text 80 wide this is 24 + 16 + 6 + 80 = 126 wide and 32 high.
    return {horizontalPadding * 2 + iconSize + spacing + fm.horizontalAdvance(text()),
            verticalPadding * 2 + fm.height()};
}

QSize NewSessionButton::minimumSizeHint() const
{
    return sizeHint();
}

void NewSessionButton::paintEvent(QPaintEvent *event)
{
    KeptPaint::State state;
    // foregroundColor() brings in the enabled state and the palette, as it is worked out from
    // both.
    state << text() << isDown() << m_hovered << foregroundColor();
    m_kept.paint(*this, event, state, [this](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Pressing wins over hovering, and the sum stops at full opacity: an alpha of 0.5 becomes
        // 0.8 pressed and 0.65 hovered, while 0.8 pressed becomes 1.0.
        QColor color = foregroundColor();
        // Pressing darkens the label a little, as plain buttons do.
        if (isDown())
            color.setAlphaF(qMin(1.0, color.alphaF() + 0.3));
        else if (m_hovered && isEnabled())
            color.setAlphaF(qMin(1.0, color.alphaF() + 0.15));

        const QFontMetrics fm = fontMetrics();
        const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
        const int iconSize = fm.height();
        QRect iconRect(0, content.top() + (content.height() - iconSize) / 2, iconSize, iconSize);
        QRect textRect = content;
        if (layoutDirection() == Qt::RightToLeft) {
            iconRect.moveRight(content.right());
            textRect.setRight(iconRect.left() - spacing);
        } else {
            iconRect.moveLeft(content.left());
            // QRect::right() is the last pixel inside, so one is added: a 16 wide icon at 12 ends
            // at 27 and the text starts at 34, a full gap of 6 later.
            textRect.setLeft(iconRect.right() + 1 + spacing);
        }
        // The symbol is drawn a little inside its square, at the size of a capital letter.
        Symbols::draw(painter, Symbols::Symbol::PlusCircleFill, QRectF(iconRect).adjusted(1, 1, -1, -1), color);
        painter.setPen(color);
        painter.drawText(textRect, int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine),
                         fm.elidedText(text(), Qt::ElideRight, textRect.width()));

        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rect().adjusted(2, 2, -2, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    });
}

void NewSessionButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NewSessionButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
