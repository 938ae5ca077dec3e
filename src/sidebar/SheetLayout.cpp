/*
 * Builds the window frame, heading and button row that the sheets have in common. begin() comes
 * first and returns the layout, the caller adds its content, and addButtons() comes last, because
 * it widens the widgets already in the layout and sizes the dialog. centreOnWindow() works with
 * the size the dialog has when it is called.
 */
#include "SheetLayout.h"

#include "SidebarStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace SheetLayout {

void presentAsSheet(QDialog *dialog)
{
    // Must run before the dialog is shown: setWindowFlags() hides a visible window, and a change
    // of modality has no effect on one already on screen.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    dialog->setWindowModality(Qt::WindowModal);
}

QBoxLayout *begin(QDialog *sheet, const QString &heading)
{
    sheet->setWindowTitle(heading);
    presentAsSheet(sheet);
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
    // This makes the size hint the dialog's size, whatever minimum it had, so the minimum is
    // passed on to the widgets: 420 with margins of 20 and 20 gives each at least 380.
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
    // Sized now, so it is centred on its window at its real size when it is shown.
    sheet->adjustSize();
}

void centreOnWindow(QWidget *dialog)
{
    const QWidget *parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible())
        return;
    // move() places the frame, title bar included, for a window.
    QRect placed(QPoint(), dialog->frameGeometry().size());
    placed.moveCenter(parent->frameGeometry().center());
    if (const QScreen *screen = parent->screen()) {
        const QRect free = screen->availableGeometry();
        // right() is the last column inside the screen, hence the + 1: on a screen from 0 to 1439
        // a dialog 400 wide goes no further than 1040. For a dialog wider than the screen, qMax()
        // keeps the upper bound from falling below the lower one, and it starts at the left edge.
        placed.moveLeft(qBound(free.left(), placed.left(), qMax(free.left(), free.right() + 1 - placed.width())));
        placed.moveTop(qBound(free.top(), placed.top(), qMax(free.top(), free.bottom() + 1 - placed.height())));
    }
    dialog->move(placed.topLeft());
}

QPushButton *helperButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace SheetLayout
