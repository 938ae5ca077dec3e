#include "TerminalFont.h"

#include <QFontDatabase>

namespace TerminalFont {

QString chosenFamily()
{
    const QString family = qEnvironmentVariable(environmentKey).trimmed();
    return !family.isEmpty() && QFontDatabase::hasFamily(family) ? family : QString();
}

QFont preferred(double pointSize)
{
    static const QString meslo = QStringLiteral("MesloLGS NF");
    QFont font;
    if (const QString chosen = chosenFamily(); !chosen.isEmpty()) {
        font = QFont(chosen);
        font.setStyleHint(QFont::Monospace);
    } else if (QFontDatabase::hasFamily(meslo)) {
        font = QFont(meslo);
        font.setStyleHint(QFont::Monospace);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setWeight(QFont::Normal);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace TerminalFont
