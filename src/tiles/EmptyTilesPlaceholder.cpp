/*
 * Centres a symbol above a label, with equal stretches over and under them, and gives the label a
 * secondary colour derived from this widget's palette, at construction and again on each palette
 * change.
 */
#include "EmptyTilesPlaceholder.h"

#include "SymbolView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

EmptyTilesPlaceholder::EmptyTilesPlaceholder(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(QStringLiteral("セッションを作成するとタイル表示できます"), this))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(new SymbolView(Symbols::Symbol::SquareGrid2x2, 32, this), 0, Qt::AlignHCenter);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    recolour();
}

void EmptyTilesPlaceholder::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void EmptyTilesPlaceholder::recolour()
{
    QPalette p = m_label->palette();
    // Once set on the label, this role no longer follows the parent's palette, hence the call from
    // changeEvent(). The label gets the resulting event, not this widget, so recolour() does not
    // trigger itself.
    p.setColor(QPalette::WindowText, SymbolView::secondaryColor(palette()));
    m_label->setPalette(p);
}
