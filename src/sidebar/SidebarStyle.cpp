/*
 * Derives the sidebar's colours and fonts from a palette and a body font. rowColors() settles the
 * fill first and then fits the texts to it, so a change of fill carries through to title and
 * directory. The functions keep no state; callers ask again when the palette or font changes.
 */
#include "SidebarStyle.h"

#include "Palette.h"

#include <QPalette>

namespace SidebarStyle {

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// A QFont is sized in points or in pixels, and the other measure is -1, so the one in use is
// scaled. The caption for a 13 pt body is 10 pt; for a 9 pt body it would be about 6.9 and is
// raised to 7.
QFont scaled(const QFont &body, qreal factor, qreal minimum)
{
    QFont font = body;
    if (body.pointSizeF() > 0)
        font.setPointSizeF(qMax(minimum, body.pointSizeF() * factor));
    else if (body.pixelSize() > 0)
        font.setPixelSize(qMax(int(minimum), qRound(body.pixelSize() * factor)));
    return font;
}

} // namespace

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor secondaryText(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.55 : 0.50);
}

QColor tertiaryText(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.30 : 0.28);
}

RowColors rowColors(const QPalette &palette, RowState state)
{
    // Read from the active group, so these base colours stay the same when the window loses focus;
    // the state alone tells an active selection from an inactive one.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    RowColors c;
    c.drawsFill = state != RowState::Plain;
    switch (state) {
    case RowState::Plain:
        c.fill = window;
        break;
    case RowState::Hover:
        c.fill = Palette::over(withAlpha(text, isDark(palette) ? 0.08 : 0.05), window);
        break;
    case RowState::SelectedInactive:
        c.fill = Palette::over(withAlpha(text, isDark(palette) ? 0.16 : 0.10), window);
        break;
    case RowState::SelectedActive: {
        const QColor onFill = palette.color(QPalette::Active, QPalette::HighlightedText);
        // The accent is shaded until its text reads: a bright blue under white is too light.
        c.fill = Palette::withContrast(palette.color(QPalette::Active, QPalette::Highlight), onFill, 4.5);
        c.title = onFill;
        c.directory = Palette::withContrast(Palette::over(withAlpha(onFill, 0.8), c.fill), c.fill, 3.0);
        c.ring = onFill;
        c.backing = window;
        return c;
    }
    }
    // Plain, hover and inactive selection share this; backing is not set and stays an invalid
    // colour.
    c.title = Palette::withContrast(text, c.fill, 4.5);
    c.directory = Palette::withContrast(Palette::over(secondaryText(palette), c.fill), c.fill, 3.0);
    c.ring = c.directory;
    return c;
}

QColor dotRing(const QColor &dot, const RowColors &colors)
{
    if (Palette::contrastRatio(dot, colors.fill) >= 3.0)
        return {};
    return colors.ring;
}

QFont caption2Font(const QFont &body)
{
    return scaled(body, 10.0 / 13.0, 7.0);
}

QFont sectionHeaderFont(const QFont &body)
{
    QFont font = scaled(body, 11.0 / 13.0, 7.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont title2Font(const QFont &body)
{
    QFont font = scaled(body, 17.0 / 13.0, 10.0);
    font.setBold(true);
    return font;
}

} // namespace SidebarStyle

namespace SidebarStyle {

QString plainToolTip(const QString &text)
{
    // Wrapping an empty text would make it a non-empty tool tip with nothing in it.
    if (text.isEmpty())
        return {};
    // The opening tag makes Qt take the text as rich text, and escaping makes markup typed in it
    // show as plain characters.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace SidebarStyle
