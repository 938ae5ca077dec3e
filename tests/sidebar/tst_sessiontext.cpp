// Trimming of typed text, the shortened directory and one-line display.
#include "SessionText.h"

#include <QTest>

// Runs three string functions of SessionText over tables of input and expected output. Qt Test
// pairs a test slot with the _data slot of the same name, which fills the table first; the test
// slot then runs once per row and fetches its columns by name, so a column's name and type have to
// match its QFETCH. QCOMPARE treats a null and an empty QString as equal, so QString() as an
// expected value covers both.
class TestSessionText : public QObject
{
    Q_OBJECT
private slots:
    void trimmedWhitespace_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
        QTest::newRow("tabs and spaces") << QStringLiteral("\t a b \t") << QStringLiteral("a b");
        QTest::newRow("inner spaces stay") << QStringLiteral("  my  work  ") << QStringLiteral("my  work");
        QTest::newRow("ideographic space") << QStringLiteral("\u3000作業\u3000") << QStringLiteral("作業");
        QTest::newRow("no-break space") << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("x");
        // A line break is kept and also stops the trimming: the outer spaces go, the two line
        // feeds around x stay.
        QTest::newRow("line breaks stay") << QStringLiteral(" \nx\n ") << QStringLiteral("\nx\n");
        QTest::newRow("carriage return stays") << QStringLiteral("x\r") << QStringLiteral("x\r");
        QTest::newRow("only a line break") << QStringLiteral("\n") << QStringLiteral("\n");
        QTest::newRow("emoji kept whole") << QStringLiteral(" 🚀 ") << QStringLiteral("🚀");
    }
    void trimmedWhitespace()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SessionText::trimmedWhitespace(input), expected);
    }

    void shortenedDirectory_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home itself") << "/Users/ab" << "/Users/ab" << "~";
        QTest::newRow("below home") << "/Users/ab" << "/Users/ab/src" << "~/src";
        QTest::newRow("text prefix, not a component") << "/Users/ab" << "/Users/abc" << "~c";
        QTest::newRow("outside home") << "/Users/ab" << "/opt/work" << "/opt/work";
        QTest::newRow("case differs") << "/Users/ab" << "/users/ab/x" << "/users/ab/x";
        QTest::newRow("relative text") << "/Users/ab" << "src" << "src";
        QTest::newRow("empty directory") << "/Users/ab" << "" << "";
        QTest::newRow("tilde typed") << "/Users/ab" << "~/x" << "~/x";
        QTest::newRow("japanese home") << "/home/山田" << "/home/山田/プロジェクト" << "~/プロジェクト";
        // Any path begins with the empty string, so without a case of its own an empty home would
        // turn "/srv" into "~/srv".
        QTest::newRow("no home known") << "" << "/srv" << "/srv";
    }
    void shortenedDirectory()
    {
        QFETCH(QString, home);
        QFETCH(QString, directory);
        QFETCH(QString, expected);
        // The table lists home first, while the function takes the directory first. Both are
        // QString, so swapped arguments would still compile.
        QCOMPARE(SessionText::shortenedDirectory(directory, home), expected);
    }

    void singleLine_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("a b") << QStringLiteral("a b");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a b");
        // Separators are replaced one for one, not as a pair: four characters go in and four come
        // out, two of them spaces.
        QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("a  b");
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
        // Qt's text eliding reads U+009C as the divider between alternative versions of a text, so
        // leaving it in could change what is displayed.
        QTest::newRow("elider separator") << QStringLiteral("a\u009cb") << QStringLiteral("a b");
        QTest::newRow("markup untouched") << QStringLiteral("<b>x</b> %1") << QStringLiteral("<b>x</b> %1");
    }
    void singleLine()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SessionText::singleLine(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestSessionText)
#include "tst_sessiontext.moc"
