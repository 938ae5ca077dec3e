/*
 * Lays out labelled fields through a QFormLayout and paints the panel behind them itself. Both
 * addRow() overloads make the label in makeLabel(), append to the one layout and return the label,
 * so the caller can still adjust it. No row positions are stored: paintEvent() reads them back
 * from the layout on each paint.
 */
#include "GroupedForm.h"

#include "SidebarStyle.h"

#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

GroupedForm::GroupedForm(QWidget *parent) : QWidget(parent), m_form(new QFormLayout(this))
{
    m_form->setContentsMargins(14, 10, 14, 10);
    m_form->setHorizontalSpacing(16);
    m_form->setVerticalSpacing(14);
    m_form->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);
}

QLabel *GroupedForm::makeLabel(const QString &text)
{
    auto *label = new QLabel(text, this);
    // Keeps Qt from detecting rich text, so markup characters in a label show as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *GroupedForm::addRow(const QString &label, QWidget *field)
{
    QLabel *l = makeLabel(label);
    l->setBuddy(field);
    m_form->addRow(l, field);
    return l;
}

QLabel *GroupedForm::addRow(const QString &label, QLayout *field)
{
    QLabel *l = makeLabel(label);
    // A nested layout's item has no widget and is skipped, so the buddy is the first widget placed
    // directly in this layout.
    for (int i = 0; i < field->count(); ++i) {
        if (QWidget *w = field->itemAt(i)->widget()) {
            l->setBuddy(w);
            break;
        }
    }
    m_form->addRow(l, field);
    return l;
}

void GroupedForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = SidebarStyle::isDark(palette());
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(dark ? 0.06 : 0.035);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(dark ? 0.14 : 0.10);

    // Centres the one-pixel pen inside the edge: a width of 100 gives a panel from 0.5 to 99.5.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(panel, 8, 8);
    painter.fillPath(path, fill);
    painter.setPen(QPen(line, 1));
    painter.drawPath(path);

    // A hairline halfway between consecutive rows, inset like the rows' content.
    const int left = m_form->contentsMargins().left();
    const int right = width() - m_form->contentsMargins().right();
    for (int row = 1; row < m_form->rowCount(); ++row) {
        QLayoutItem *above = m_form->itemAt(row - 1, QFormLayout::FieldRole);
        QLayoutItem *below = m_form->itemAt(row, QFormLayout::FieldRole);
        if (!above || !below)
            continue;
        // QRect::bottom() is the last pixel inside, hence the extra half: a field ending at 39 and
        // one starting at 54 give 47, the middle of the gap.
        const qreal y = (above->geometry().bottom() + below->geometry().top()) / 2.0 + 0.5;
        painter.drawLine(QPointF(left, y), QPointF(right, y));
    }
}
