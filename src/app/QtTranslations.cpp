/*
 * Finds a Qt catalogue for a locale, falling back to Japanese, and installs the one that loaded.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslations {

namespace {

// "qt" names a catalogue that pulls in qtbase and the other modules' catalogues.
QTranslator *load(const QLocale &locale, const QString &directory, QObject *parent)
{
    auto *translator = new QTranslator(parent);
    // A load can succeed with a catalogue that holds no messages; without isEmpty() it would count
    // as found and install() would skip the fallback.
    if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), directory)
        && !translator->isEmpty())
        return translator;
    // Otherwise the parent would keep the failed translator until it is destroyed itself.
    delete translator;
    return nullptr;
}

} // namespace

QString directory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QTranslator *install(QCoreApplication &app, const QLocale &locale, const QString &directory)
{
    QTranslator *translator = load(locale, directory, &app);
    if (!translator)
        translator = load(QLocale(QLocale::Japanese, QLocale::Japan), directory, &app);
    if (translator)
        app.installTranslator(translator);
    return translator;
}

} // namespace QtTranslations
