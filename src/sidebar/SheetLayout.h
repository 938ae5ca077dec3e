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

// Makes the dialog a sheet of its window: modal to that window only, centred on it, with a
// title and a close button but no minimise or maximise.
void presentAsSheet(QDialog *dialog);
// Moves a dialog, at its current size, to the middle of its parent's window, inside the
// screen.
void centreOnWindow(QWidget *dialog);
// Sets up the dialog's vertical layout (20 padding, 16 spacing) with the heading.
QBoxLayout *begin(QDialog *sheet, const QString &heading);
// Adds the button row; Return always means the default button, whatever has focus.
void addButtons(QDialog *sheet, QBoxLayout *layout, QPushButton *cancel, QPushButton *confirm);
// Disables auto-default so Return on a focused helper button does not trigger it.
QPushButton *helperButton(const QString &text, QWidget *parent);

} // namespace SheetLayout
