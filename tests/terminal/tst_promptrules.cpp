// The user's prompts.conf: good and bad lines, files that cannot be used, regular expressions
// that could run away, and the file read again when it changes.
#include "PromptRules.h"
#include "PromptRulesFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {
// Succeeds when the whole byte count was taken. An existing file is cut and written in place, so
// it stays the same file on disk, and a missing parent folder makes it fail, as QFile creates no
// folders.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot runs once per
// row. Most tests hand bytes straight to PromptRules::withUserFile(); the test of
// PromptRulesFile's reloading needs a real folder and a turning event loop.
class TestPromptRules : public QObject
{
    Q_OBJECT
private slots:
    void goodAndBadLines()
    {
        const QByteArray file = "# my prompts\n"
                                "\n"
                                "Proceed with deploy\n"
                                "re:^Approve \\d+ changes\\?$\n"
                                "! ? for shortcuts\n"
                                "!re:^\\s*-- INSERT --\n"
                                "re:(a+)+$\n"            // 7: nested repeat
                                "re:(\\w+) \\1\n"        // 8: back-reference
                                "re:(unclosed\n"         // 9: bad expression
                                "re:\n"                  // 10: empty
                                "re:x*\n"                // 11: matches nothing at all
                                "bad\x01line\n"          // 12: control character
                                + QByteArray(5000, 'y') + "\n" // 13: too long
                                "re:(yes|no)+\n"         // 14: repeated alternative
                                "  Continue deploying?  \r\n";
        QStringList warnings;
        const auto rules = PromptRules::withUserFile(file, &warnings);
        // The three are the deploy text, the Approve expression and "Continue deploying?"; the two
        // lines starting with "!" count as idle patterns instead.
        QCOMPARE(rules->userPatternCount(), 3);
        QCOMPARE(rules->idlePatternCount(), 2);
        QStringList lines;
        // The line number is the second field between colons, so a warning shaped like "name:7:
        // reason" gives "7".
        for (const QString &w : warnings)
            lines << w.section(QLatin1Char(':'), 1, 1);
        QCOMPARE(lines, (QStringList{"7", "8", "9", "10", "11", "12", "13", "14"}));

        // Plain text may match a part of the row, and the answer is the whole row, "to prod"
        // included.
        QCOMPARE(rules->question({"building", "Proceed with deploy to prod"}), QString("Proceed with deploy to prod"));
        QCOMPARE(rules->question({"Approve 12 changes?"}), QString("Approve 12 changes?"));
        QCOMPARE(rules->question({"Approve many changes?"}), std::nullopt);
        // This matches only if the spaces and the CR around the pattern were removed on reading.
        QCOMPARE(rules->question({"Continue deploying?"}), QString("Continue deploying?"));
        // Built-in rules stay; an idle line wins over every pattern.
        QCOMPARE(rules->question({"Overwrite? [y/N]"}), QString("Overwrite? [y/N]"));
        // The idle row stands two rows below a built-in question and still silences it.
        QCOMPARE(rules->question({"Do you want to proceed?", "> ", "  ? for shortcuts"}), std::nullopt);
        QCOMPARE(rules->question({"Proceed with deploy", "-- INSERT --"}), std::nullopt);
        // Reading a user's file must leave the shared built-in set as it was.
        QCOMPARE(PromptRules::builtIn()->question({"Proceed with deploy"}), std::nullopt);
    }

    void runawayExpressionsAreRefused_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nested plus") << "(a+)+b" << true;
        QTest::newRow("nested star") << "(x*)*y" << true;
        // Here "aa" can be read as one "aa" or as two "a", so the ways to split a long row
        // multiply with its length.
        QTest::newRow("alternation repeated") << "(a|aa)*c" << true;
        QTest::newRow("non-capturing nested") << "(?:\\s*a)+$" << true;
        QTest::newRow("deep nesting") << "((ab)+c)+" << true;
        // A back-reference is refused even with no repeat near it.
        QTest::newRow("named back-reference") << "(?<w>a)\\k<w>" << true;
        QTest::newRow("plain repeat") << "^Approve \\d+ changes\\?" << false;
        QTest::newRow("optional group") << "Continue( anyway)?\\?" << false;
        // Inside square brackets the parentheses, plus and star are plain characters, so this has
        // one repeat and no group.
        QTest::newRow("class with parens") << "[()+*]+ end" << false;
        QTest::newRow("group then repeat outside") << "(abc)+" << false;
        QTest::newRow("lazy repeat") << "a.*?b" << false;
        // The escaped parentheses form no group; the last plus repeats just the closing one.
        QTest::newRow("escaped parens") << "\\(y\\+\\)+" << false;
    }

    void runawayExpressionsAreRefused()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, refused);
        QCOMPARE(PromptRules::mayBacktrack(pattern), refused);
        // Whatever is accepted answers quickly on a long failing row: counted in this thread's
        // own processor time, which a loaded machine does not stretch.
        if (!refused) {
            const auto rules = PromptRules::withUserFile(("re:" + pattern).toUtf8(), nullptr);
            const auto cpuMs = [] {
                timespec t{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                // Whole milliseconds: 2 s and 345678901 ns give 2345.
                return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
            };
            const qint64 start = cpuMs();
            (void)rules->question(QStringList(60, QString(200, QLatin1Char('a')) + QLatin1Char('!')));
            QVERIFY2(cpuMs() - start < 1000, qPrintable(QString::number(cpuMs() - start)));
        }
    }

    void unusableFilesKeepTheBuiltInRules()
    {
        QStringList warnings;
        // One warning for the whole file, not one per line.
        auto big = PromptRules::withUserFile(QByteArray(10 * 1024 * 1024, 'a'), &warnings);
        QCOMPARE(big->userPatternCount(), 0);
        QCOMPARE(warnings.size(), 1);
        warnings.clear();
        QByteArray binary(4096, '\0');
        // As 37 is odd, 256 steps give all 256 byte values, so the data holds zero bytes and 16
        // line ends. A reader that judged it line by line would warn more than once.
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 37) & 0xff);
        auto bin = PromptRules::withUserFile(binary, &warnings);
        QCOMPARE(bin->userPatternCount(), 0);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(bin->question({"Continue? (y/n)"}), QString("Continue? (y/n)"));
        warnings.clear();
        // Invalid UTF-8 in one line skips that line only.
        auto mixed = PromptRules::withUserFile("good one\nbad \xff\xfe\n", &warnings);
        QCOMPARE(mixed->userPatternCount(), 1);
        QCOMPARE(warnings.size(), 1);
    }

    void fileIsReadAgainWhenItChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora/prompts.conf"));
        PromptRulesFile file(path);
        // A missing file is a normal state: no user patterns and no warning.
        QCOMPARE(file.rules()->userPatternCount(), 0);
        QVERIFY(file.warnings().isEmpty());
        QSignalSpy changed(&file, &PromptRulesFile::rulesChanged);

        // The folder and the file appear later.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Velmora")));
        QVERIFY(writeFile(path, "Deploy now?\nre:(a+)+\n"));
        // The TRY macros keep the event loop turning while they wait, which lets a change on disk
        // be noticed.
        QTRY_COMPARE_WITH_TIMEOUT(file.rules()->userPatternCount(), 1, 20000);
        QCOMPARE(file.warnings().size(), 1);
        QVERIFY(file.rules()->question({"Deploy now?"}).has_value());

        // Edited in place, then replaced by a rename as editors save.
        QVERIFY(writeFile(path, "one\ntwo\n"));
        QTRY_COMPARE_WITH_TIMEOUT(file.rules()->userPatternCount(), 2, 20000);
        QVERIFY(writeFile(path + ".tmp", "a\nb\nc\n"));
        // QFile::rename() does not replace an existing file, so the old one goes first and the
        // path is empty for a moment.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(path + ".tmp", path));
        QTRY_COMPARE_WITH_TIMEOUT(file.rules()->userPatternCount(), 3, 20000);

        // Gone, or something that is not a file: the built-in rules, and the app goes on.
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE_WITH_TIMEOUT(file.rules()->userPatternCount(), 0, 20000);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Velmora/prompts.conf")));
        // The pattern count is already 0 here, so the wait is on the warning, which shows that the
        // directory was noticed.
        QTRY_VERIFY_WITH_TIMEOUT(!file.warnings().isEmpty(), 20000);
        QCOMPARE(file.rules()->userPatternCount(), 0);
        // A lower bound, because one edit may be noticed in more than one step.
        QVERIFY(changed.count() >= 4);
    }

    void defaultPathFollowsXdgConfigHome()
    {
        qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
        QCOMPARE(PromptRulesFile::defaultPath(), QStringLiteral("/tmp/cfg/Velmora/prompts.conf"));
        // A relative value is ignored, as if the variable were not set.
        qputenv("XDG_CONFIG_HOME", "relative");
        QCOMPARE(PromptRulesFile::defaultPath(), QDir::homePath() + QStringLiteral("/.config/Velmora/prompts.conf"));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(PromptRulesFile::defaultPath(), QDir::homePath() + QStringLiteral("/.config/Velmora/prompts.conf"));
    }
};

QTEST_GUILESS_MAIN(TestPromptRules)
#include "tst_promptrules.moc"
