#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPalette;
class QWidget;

// The text styles of the sidebar and the sheets, derived from the widget's font and
// palette so they follow the appearance and the user's font size.
namespace SidebarStyle {

// True when the palette's window colour is dark.
bool isDark(const QPalette &palette);

// Secondary and tertiary text: the text colour at reduced strength.
QColor secondaryText(const QPalette &palette);
QColor tertiaryText(const QPalette &palette);

// Caption 2 (about 10/13 of the body size), headline (body size, semibold) and
// title 2 (about 17/13 of the body size).
QFont caption2Font(const QFont &body);
QFont sectionHeaderFont(const QFont &body);
QFont title2Font(const QFont &body);

// How a sidebar row is drawn: the list's selection is emphasised while the list has the
// keyboard in the active window, and grey otherwise.
enum class RowState { Plain, Hover, SelectedInactive, SelectedActive };

// The colours of a row in a state, derived from the palette so they follow the appearance,
// and shaded where needed so the title reads at 4.5:1 and the rest at 3:1 on the fill.
struct RowColors
{
    QColor fill;      // the row's background: the window colour when nothing is drawn
    bool drawsFill;   // false for a plain row
    QColor title;
    QColor directory;
    QColor ring;      // around a badge's backing and a label dot that would not stand out
    QColor backing;   // behind a badge on a saturated fill; invalid for none
};
RowColors rowColors(const QPalette &palette, RowState state);
// The ring a label dot of this colour needs on the fill, or an invalid colour for none.
QColor dotRing(const QColor &dot, const RowColors &colors);

// Tool tips guess whether text is markup; this form always shows the text as typed,
// line breaks included.
QString plainToolTip(const QString &text);

} // namespace SidebarStyle
