// Qt's own texts follow the user's language, and are Japanese, like the rest of the
// interface, where Qt has no translation for it.
#include "QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

// Installs a translator for a given locale, then reads the label of a real Cancel button to see
// which language Qt's own texts come out in. Each data row removes its translator again, because
// translators are application-wide and would carry over into later checks.
class TestQtTranslations : public QObject
{
    Q_OBJECT

    static QString cancelText()
    {
        // Built anew on every call, so the label is looked up with the translators installed at
        // that moment.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    }

private slots:
    void languageByLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        // English has only an empty catalogue: Japanese is used, as for C.
        QTest::newRow("English") << "en_US" << "ja" << "キャンセル";
        QTest::newRow("C") << "C" << "ja" << "キャンセル";
        QTest::newRow("Japanese") << "ja_JP" << "ja" << "キャンセル";
        QTest::newRow("German has its own") << "de_DE" << "de" << "Abbrechen";
        QTest::newRow("no catalogue at all") << "tlh" << "ja" << "キャンセル";
    }

    void languageByLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        QTranslator *installed = QtTranslations::install(*qApp, QLocale(locale));
        QVERIFY2(installed, "no Qt translation could be loaded: is qt6-translations-l10n installed?");
        // Compares the language code alone, so a catalogue reporting de_DE would still match "de".
        QCOMPARE(installed->language().left(2), language);
        QVERIFY2(cancelText().contains(cancel), qPrintable(cancelText()));
        QCoreApplication::removeTranslator(installed);
        delete installed;
        // The word must go with the translator, which shows the match above came from it.
        QVERIFY(!cancelText().contains(cancel));
    }

    void nothingToLoadLeavesQtAlone()
    {
        // With this directory even the Japanese fallback finds no file, hence the null result.
        QCOMPARE(QtTranslations::install(*qApp, QLocale(QStringLiteral("ja_JP")), QStringLiteral("/nonexistent")),
                 nullptr);
        QVERIFY(!cancelText().contains(QStringLiteral("キャンセル")));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
