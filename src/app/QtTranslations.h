#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts (standard buttons, the folder chooser, a text field's menu) in the user's
// language, and in Japanese, the language of the rest of the interface, when Qt has no
// translation for it.
namespace QtTranslations {

// Where the distribution keeps Qt's translation catalogues.
QString directory();

// Installs Qt's catalogues for the locale, or the Japanese ones when there are none (or
// only empty ones, as for English, the language Qt is written in). Returns the installed
// translator, owned by the application, or none when nothing could be loaded.
QTranslator *install(QCoreApplication &app, const QLocale &locale = QLocale::system(),
                     const QString &directory = QtTranslations::directory());

} // namespace QtTranslations
