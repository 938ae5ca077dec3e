// Working directories that hold what a terminal acts on (every C0 control, DEL, escape
// sequences), a leading "~", and quotes, through real bash and zsh: the shell ends up in the
// directory itself and nothing in the name is ever run.
#include "RuntimeTestSupport.h"
#include "TerminalSessionController.h"
#include "WorkingDirectory.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

using namespace RuntimeTest;

namespace {

// What a name would run if a terminal acted on its control bytes: a file named "ran" in
// whatever directory the shell is in at that moment.
const QString payload = QStringLiteral("touch ran\r");

QStringList filesNamedRan(const QString &root)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral("ran*")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class TestWorkingDirectory : public QObject
{
    Q_OBJECT

private slots:
    void helpers()
    {
        QVERIFY(!WorkingDirectory::hasControlCharacters(QStringLiteral("/a b/日本語/~'\"$")));
        for (char16_t c : {char16_t(0), char16_t(9), char16_t(0x1b), char16_t(0x1f), char16_t(0x7f)})
            QVERIFY(WorkingDirectory::hasControlCharacters(QStringLiteral("/a") + QChar(c)));
        // C1 controls are ordinary text to a UTF-8 terminal: they arrive as two bytes.
        QVERIFY(!WorkingDirectory::hasControlCharacters(QStringLiteral("/a\u009b")));
        QCOMPARE(WorkingDirectory::visible(QStringLiteral("a\x15" "b\rc\x7f" "d\x1b[A")),
                 QStringLiteral("a\u2415b\u240dc\u2421d\u241b[A"));
        QCOMPARE(WorkingDirectory::visible(QString(QChar(0))), QStringLiteral("\u2400"));

        const QString home = QStringLiteral("/home/u");
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral("~"), home), home);
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral("~/"), home), QStringLiteral("/home/u/"));
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral("~/src"), home), QStringLiteral("/home/u/src"));
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral("~/src"), QStringLiteral("/")), QStringLiteral("/src"));
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral("~user/src"), home), QStringLiteral("~user/src"));
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral("/x/~/y"), home), QStringLiteral("/x/~/y"));
        QCOMPARE(WorkingDirectory::expanded(QStringLiteral(" ~"), home), QStringLiteral(" ~"));
    }

    void shellEntersTheDirectoryAndRunsNothing_data()
    {
        // `stored` is the session's text: "@" stands for the sandbox (which is also where the
        // application runs), "~" is kept as typed. `expected` is the shell's pwd, with the
        // same "@", or "HOME" for the sandbox's home.
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("create");

        QList<QPair<QString, QString>> cases;
        for (char16_t byte = 1; byte < 0x20; ++byte)
            cases.append({QStringLiteral("C0 %1").arg(int(byte), 2, 16, QLatin1Char('0')),
                          QStringLiteral("@/d") + QChar(byte) + payload});
        cases.append({QStringLiteral("DEL"), QStringLiteral("@/d\x7f") + payload});
        cases.append({QStringLiteral("Ctrl-U, then a command"), QStringLiteral("@/\x15") + payload});
        cases.append({QStringLiteral("end of a bracketed paste"), QStringLiteral("@/d\x1b[201~") + payload});
        cases.append({QStringLiteral("cursor up recalls history"), QStringLiteral("@/d\x1b[A\x1bOA") + payload});
        cases.append({QStringLiteral("meta-backspace"), QStringLiteral("@/d\x1b\x7f\x1b\b") + payload});
        cases.append({QStringLiteral("OSC with BEL"), QStringLiteral("@/d\x1b]0;t\x07") + payload});
        cases.append({QStringLiteral("quotes and expansions"),
                      QStringLiteral("@/it's \"q\" $HOME `touch ran` $(touch ran) \\ ;touch ran")});

        for (const QString &shell : {QStringLiteral("/bin/bash"), QStringLiteral("/bin/zsh")}) {
            const QString name = QFileInfo(shell).fileName();
            for (const auto &[label, stored] : cases)
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + label)) << shell << stored << stored << true;
            QTest::newRow(qPrintable(name + " NUL"))
                << shell << QStringLiteral("@/d") + QChar(0) + payload << QStringLiteral("@") << false;
            QTest::newRow(qPrintable(name + " ~")) << shell << "~" << "HOME" << false;
            QTest::newRow(qPrintable(name + " ~/src")) << shell << "~/src" << "HOME/src" << true;
            QTest::newRow(qPrintable(name + " ~/ with a control"))
                << shell << QStringLiteral("~/d\x03") + payload << QStringLiteral("HOME/d\x03") + payload << true;
            // "~user" is not the home of a user: it is a folder of that name.
            QTest::newRow(qPrintable(name + " ~user")) << shell << "~tester" << "@/~tester" << true;
        }
    }

    void shellEntersTheDirectoryAndRunsNothing()
    {
        QFETCH(QString, shell);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, create);
        if (!QFileInfo(shell).isExecutable())
            QSKIP("shell not installed");

        Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        // zsh without any start-up file of the user's asks its new-user questions.
        QFile zshrc(sandbox.home() + QStringLiteral("/.zshrc"));
        QVERIFY(zshrc.open(QIODevice::WriteOnly));
        zshrc.close();
        const auto resolve = [&](QString text) {
            if (text.startsWith(QLatin1Char('@')))
                return sandbox.path() + text.mid(1);
            if (text.startsWith(QLatin1String("HOME")))
                return sandbox.home() + text.mid(4);
            return text;
        };
        const QString directory = resolve(expected);
        if (create)
            QVERIFY2(QDir().mkpath(directory), qPrintable(WorkingDirectory::visible(directory)));

        // The application runs in the sandbox, so a relative "~tester" and a shell left where
        // it started both land there.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(sandbox.path()));
        TerminalSessionController controller(Session::create(
            QStringLiteral("t"), SessionColor::Blue, stored.startsWith(QLatin1Char('@')) ? resolve(stored) : stored,
            QStringLiteral("pwd > \"$TMPDIR/pwd.txt\"; echo done > \"$TMPDIR/done\"")));
        controller.setApplicationEnvironment(sandbox.environment(shell));
        controller.start();
        QDir::setCurrent(previous);

        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(sandbox.file(QStringLiteral("done"))),
                                  qPrintable(screenText(*controller.terminalView())), 30000);
        QCOMPARE(readAll(sandbox.file(QStringLiteral("pwd.txt"))), directory.toUtf8() + '\n');
        // Give a command that slipped through time to show itself.
        controller.terminalView()->send(QStringLiteral("echo settled > \"$TMPDIR/settled\"\r"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sandbox.file(QStringLiteral("settled"))), 30000);
        QCOMPARE(filesNamedRan(sandbox.path()), QStringList());
        // The stored text is not rewritten by starting.
        QCOMPARE(controller.session().workingDirectory,
                 stored.startsWith(QLatin1Char('@')) ? resolve(stored) : stored);
        controller.terminate();
    }
};

QTEST_MAIN(TestWorkingDirectory)
#include "tst_workingdirectory.moc"
