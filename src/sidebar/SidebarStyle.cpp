#include "SidebarStyle.h"

#include <QPalette>

namespace SidebarStyle {

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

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
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace SidebarStyle
