#include "SheetLayout.h"

#include "SidebarStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SheetLayout {

QBoxLayout *begin(QDialog *sheet, const QString &heading)
{
    sheet->setWindowTitle(heading);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setSizeGripEnabled(false);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *label = new QLabel(heading, sheet);
    label->setObjectName(QStringLiteral("heading"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(SidebarStyle::title2Font(sheet->font()));
    layout->addWidget(label);
    return layout;
}

void addButtons(QDialog *sheet, QBoxLayout *layout, QPushButton *cancel, QPushButton *confirm)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    // A sheet is as tall as its content and no taller; its width is at least the minimum.
    const int minimumWidth = sheet->minimumWidth();
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (minimumWidth > 0) {
        const QMargins m = layout->contentsMargins();
        for (int i = 0; i < layout->count(); ++i) {
            if (QWidget *w = layout->itemAt(i)->widget())
                w->setMinimumWidth(qMax(w->minimumWidth(), minimumWidth - m.left() - m.right()));
        }
    }
    cancel->setAutoDefault(false);
    confirm->setAutoDefault(false);
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
}

QPushButton *helperButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace SheetLayout
