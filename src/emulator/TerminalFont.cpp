#include "TerminalFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

namespace TerminalFont {

namespace {

// Asking the font database for a family goes through fontconfig's substitutions, up to
// milliseconds; the font is asked for on every update of a session's state (twice a second
// each while programs work), so the answer is kept until the installed fonts change.
bool installed(const QString &family)
{
    static QHash<QString, bool> known;
    static const bool watching = qGuiApp
        && QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [] { known.clear(); });
    Q_UNUSED(watching);
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return *it;
    const bool found = QFontDatabase::hasFamily(family);
    known.insert(family, found);
    return found;
}

} // namespace

QString chosenFamily()
{
    const QString family = qEnvironmentVariable(environmentKey).trimmed();
    return !family.isEmpty() && installed(family) ? family : QString();
}

QFont preferred(double pointSize)
{
    static const QString meslo = QStringLiteral("MesloLGS NF");
    QFont font;
    if (const QString chosen = chosenFamily(); !chosen.isEmpty()) {
        font = QFont(chosen);
        font.setStyleHint(QFont::Monospace);
    } else if (installed(meslo)) {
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
