#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// The common frame of the session sheets: a bold title-2 heading, the content, and a row
// of a cancel button (Escape) and a default button (Return) at the trailing edge.
namespace SheetLayout {

// Sets up the dialog's vertical layout (20 padding, 16 spacing) with the heading.
QBoxLayout *begin(QDialog *sheet, const QString &heading);
// Adds the button row; Return always means the default button, whatever has focus.
void addButtons(QDialog *sheet, QBoxLayout *layout, QPushButton *cancel, QPushButton *confirm);
// Disables auto-default so Return on a focused helper button does not trigger it.
QPushButton *helperButton(const QString &text, QWidget *parent);

} // namespace SheetLayout
