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

// Tool tips guess whether text is markup; this form always shows the text as typed,
// line breaks included.
QString plainToolTip(const QString &text);

} // namespace SidebarStyle
