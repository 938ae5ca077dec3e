// TerminalSessionController with real shells on real pseudo-terminals: the environment and
// arguments the shell gets, what is typed into it, how it is ended, the exit banner.
#include "AppBundle.h"
#include "RuntimeTestSupport.h"
#include "TerminalSessionController.h"

#include <QFileInfo>
#include <QPointer>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace RuntimeTest;
using Env = QList<QPair<QString, QString>>;

// Checks the controller from the pure helpers up to whole shell sessions. The first tests compare
// environment lists, quoting, shell choice, banners, fonts and notifications without a process.
// The later ones start real shells, or probe programs in their place, inside a Sandbox and read
// the files these write there. Start commands and terminations are carried out in delayed steps,
// so these tests wait for a file, a status or screen text to appear before they compare exact
// bytes. The last ones cover exits reported from another thread and destruction with steps still
// pending.
Q_DECLARE_METATYPE(Env)

namespace {

// The result is looked up by key, so the order of the pairs in a table row has no effect; the
// order in the expected lists comes from makeEnvironment() alone.
QProcessEnvironment toEnvironment(const Env &pairs)
{
    QProcessEnvironment env;
    for (const auto &[key, value] : pairs)
        env.insert(key, value);
    return env;
}

// Title and colour are fixed because these tests only depend on the directory and the start
// command.
Session sessionIn(const QString &directory, const QString &command)
{
    return Session::create(QStringLiteral("t"), SessionColor::Green, directory, command);
}

} // namespace

class TestTerminalSessionController : public QObject
{
    Q_OBJECT

private slots:
    void makeEnvironment_data()
    {
        QTest::addColumn<Env>("app");
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<QStringList>("expected");

        // The fixed end of the list. COLORTERM is already among the terminal's defaults, so it
        // stands in the finished list twice, and the tests expect exactly that.
        const QStringList tail{"COLORTERM=truecolor", "TERM_PROGRAM=Velmora", "FORCE_COLOR=3"};
        // Asked of the component instead of being spelled out, so the rows hold whichever default
        // it gives on the machine running them.
        const QString lang = QStringLiteral("LANG=") + LocalProcessTerminalView::defaultLanguage();
        QTest::newRow("empty environment, no version")
            << Env{} << QVariant()
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang} + tail);
        // USER is expected twice in a row. The list is compared as it stands, so removing
        // duplicates in makeEnvironment() would fail here.
        QTest::newRow("home, user, path and shell")
            << Env{{"HOME", "/h"}, {"USER", "u"}, {"PATH", "/p"}, {"SHELL", "/bin/bash"}}
            << QVariant(QStringLiteral("1.2.3"))
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang,
                            "USER=u", "USER=u", "HOME=/h", "PATH=/p", "SHELL=/bin/bash"}
                + tail + QStringList{"TERM_PROGRAM_VERSION=1.2.3"});
        // The default LANG is taken out of its place and the application's value is added behind
        // LOGNAME, so the child sees a single LANG.
        QTest::newRow("application LANG replaces the default and goes after it")
            << Env{{"LANG", "ja_JP.UTF-8"}, {"LOGNAME", "l"}} << QVariant()
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", "LOGNAME=l",
                            "LANG=ja_JP.UTF-8"} + tail);
        // OTHER is left out, and TERM stays at the fixed value although the application has
        // another. An empty LC_ALL still gives "LC_ALL=", and the "=" inside the PATH value is
        // kept.
        QTest::newRow("every passed key, in the fixed order, values kept verbatim")
            << Env{{"TMPDIR", "/t"}, {"LC_CTYPE", "C"}, {"LC_ALL", ""}, {"PATH", "a=b:c"},
                   {"DISPLAY", ":1"}, {"LC_TYPE", "x"}, {"TERM", "dumb"}, {"OTHER", "o"}}
            << QVariant()
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang,
                            "DISPLAY=:1", "LC_TYPE=x", "PATH=a=b:c", "LC_ALL=", "LC_CTYPE=C",
                            "TMPDIR=/t"} + tail);
        // Only the exact "KEY=" prefix is removed: PATHEXT is another variable.
        QTest::newRow("prefix match is exact")
            << Env{{"PATH", "/p"}, {"LANGUAGE", "ja"}} << QVariant()
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang,
                            "PATH=/p"} + tail);
#ifdef Q_OS_LINUX
        // What reaches the desktop's services follows DISPLAY; the rest of the application's
        // environment stays out.
        QTest::newRow("desktop services on Linux")
            << Env{{"SSH_AUTH_SOCK", "/a"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"},
                   {"XDG_RUNTIME_DIR", "/run/u"}, {"WAYLAND_DISPLAY", "wayland-0"},
                   {"XAUTHORITY", "/x"}, {"DISPLAY", ":0"}, {"USER", "u"}, {"HOME", "/h"},
                   {"XDG_SESSION_TYPE", "x11"}, {"SSH_AGENT_PID", "9"}, {"GPG_AGENT_INFO", "g"}}
            << QVariant()
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang, "USER=u",
                            "DISPLAY=:0", "XAUTHORITY=/x", "WAYLAND_DISPLAY=wayland-0",
                            "XDG_RUNTIME_DIR=/run/u", "DBUS_SESSION_BUS_ADDRESS=unix:path=/b",
                            "SSH_AUTH_SOCK=/a", "USER=u", "HOME=/h"} + tail);
        // Present but empty is not the same as absent: SSH_AUTH_SOCK comes out as
        // "SSH_AUTH_SOCK=", while variables the application lacks leave no entry.
        QTest::newRow("only those the application has")
            << Env{{"SSH_AUTH_SOCK", ""}, {"WAYLAND_DISPLAY", "w"}} << QVariant()
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang,
                            "WAYLAND_DISPLAY=w", "SSH_AUTH_SOCK="} + tail);
#endif
        // The number 7 could be turned into text, but only a value that is text already is
        // accepted as a version.
        QTest::newRow("a version that is not text adds nothing")
            << Env{} << QVariant(7)
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang} + tail);
        // QString("") is empty but still a text, unlike the QVariant() of the first row, so the
        // entry is written with nothing behind the "=".
        QTest::newRow("an empty version text is still added")
            << Env{} << QVariant(QString(""))
            << (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang} + tail
                + QStringList{"TERM_PROGRAM_VERSION="});
    }

    void makeEnvironment()
    {
        QFETCH(Env, app);
        QFETCH(QVariant, version);
        QFETCH(QStringList, expected);
        QCOMPARE(TerminalSessionController::makeEnvironment(toEnvironment(app), version), expected);
    }

    void makeEnvironmentStartsFromTheTerminalsDefaults()
    {
        // This process's environment, without the keys the controller replaces, gives the
        // component's own default list followed by the fixed tail.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *key : {"PATH", "SHELL", "LANG", "LC_ALL", "LC_CTYPE", "TMPDIR"})
            env.remove(QLatin1String(key));
        const QStringList list = TerminalSessionController::makeEnvironment(env, QVariant());
        // Without a version the fixed tail is three entries long; cutting those off must leave the
        // component's own list, in its own order.
        QCOMPARE(list.mid(0, list.size() - 3), LocalProcessTerminalView::defaultEnvironment());
    }

    void shellQuoting_data()
    {
        // The quoted text goes into the "cd" line typed into the shell, so an error here would
        // change the directory or run part of its name.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/home/u/p" << "'/home/u/p'";
        // An empty path must still be an argument: "cd" with nothing behind it would go to the
        // home directory.
        QTest::newRow("empty") << "" << "''";
        // Nothing can be escaped inside single quotes, so each quote in the path closes the
        // string, adds \' and opens it again: it's becomes 'it'\''s'. A quote at the very end
        // leaves an empty pair closing the result.
        QTest::newRow("single quotes") << "it's 'x'" << "'it'\\''s '\\''x'\\'''";
        QTest::newRow("shell specials stay literal") << "a \"$`\\ b" << "'a \"$`\\ b'";
    }

    void shellQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(TerminalSessionController::shellQuoted(path), quoted);
    }

    void shellChoice()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/usr/bin/fish"));
        // The value of SHELL is returned without looking for the file, so this holds whether fish
        // is installed or not.
        QCOMPARE(TerminalSessionController::shellExecutable(env), QStringLiteral("/usr/bin/fish"));
        // An empty SHELL counts as set and is handed back empty; the search below only begins when
        // the variable is absent.
        env.insert(QStringLiteral("SHELL"), QString());
        QCOMPARE(TerminalSessionController::shellExecutable(env), QString());

        // Without SHELL: zsh where installed, else the login shell of the password database,
        // else /bin/sh; whichever it is, it can be run.
        const QString chosen = TerminalSessionController::shellExecutable(QProcessEnvironment());
        QVERIFY(QFileInfo(chosen).isExecutable());
        if (QFileInfo(QStringLiteral("/bin/zsh")).isExecutable()) {
            QCOMPARE(chosen, QStringLiteral("/bin/zsh"));
        } else {
            // There may be no entry for the user. The login shell is then empty, does not pass as
            // executable, and /bin/sh is expected.
            const passwd *entry = getpwuid(getuid());
            const QString login = entry ? QString::fromLocal8Bit(entry->pw_shell) : QString();
            QCOMPARE(chosen, QFileInfo(login).isExecutable() ? login : QStringLiteral("/bin/sh"));
        }
    }

    void exitBanner_data()
    {
        QTest::addColumn<std::optional<int>>("code");
        QTest::addColumn<QString>("banner");
        // Without a code the bracket with "exit" is left out altogether. The text starts on a new
        // line, is drawn dim and resets the attributes, so later output is not dimmed as well.
        QTest::newRow("no code") << std::optional<int>()
                                 << "\r\n\x1b[2m[プロセスが終了しました]\x1b[0m\r\n";
        QTest::newRow("zero") << std::optional<int>(0)
                              << "\r\n\x1b[2m[プロセスが終了しました (exit 0)]\x1b[0m\r\n";
        QTest::newRow("signal") << std::optional<int>(137)
                                << "\r\n\x1b[2m[プロセスが終了しました (exit 137)]\x1b[0m\r\n";
        // The code is printed as it is, sign included; nothing is clamped or reinterpreted.
        QTest::newRow("negative") << std::optional<int>(-5)
                                  << "\r\n\x1b[2m[プロセスが終了しました (exit -5)]\x1b[0m\r\n";
    }

    void exitBanner()
    {
        QFETCH(std::optional<int>, code);
        QFETCH(QString, banner);
        QCOMPARE(TerminalSessionController::exitBanner(code), banner);
    }

    // Pins what a controller is before start(): the view and its font are ready, while there is no
    // process, no timer and no poll counted yet.
    void constructionState()
    {
        const Session session = sessionIn(QStringLiteral("/tmp"), QStringLiteral("claude"));
        TerminalSessionController controller(session);
        QCOMPARE(controller.session(), session);
        QVERIFY(!controller.hasStarted());
        QVERIFY(!controller.isAlive());
        QCOMPARE(controller.status(), SessionStatus::Starting);
        QCOMPARE(controller.fontSize(), 13.0);
        QCOMPARE(controller.lastSnapshotHash(), 0);
        QCOMPARE(controller.quietTicks(), 0);
        // The timer object itself does not exist, which is how the tests below tell a stopped poll
        // from a running one.
        QVERIFY(!controller.statusTimer());

        VelmoraTerminalView *view = controller.terminalView();
        QVERIFY(view);
        // The view has no parent widget, so until it is put into a window its lifetime rests with
        // the controller.
        QVERIFY(!view->parentWidget());
        // The view reports what happens to the process to its delegate, so this link is what
        // brings an exit back to the controller.
        QCOMPARE(view->processDelegate(), &controller);
        QCOMPARE(view->nativeForegroundColor(), QColor::fromRgbF(0.92f, 0.92f, 0.92f, 1.0f));
        QCOMPARE(view->nativeBackgroundColor(), QColor(Qt::black));
        const QFont font = view->terminalFont();
        QCOMPARE(font.pointSizeF(), 13.0);
        QCOMPARE(font.weight(), QFont::Normal);
        // The run names the font it draws with; the tests are written against that one.
        const QString chosen = qEnvironmentVariable("VELMORA_TERMINAL_FONT");
        // Stops with a clear message where the font is missing; otherwise the family comparison
        // below would fail without saying why.
        QVERIFY2(!chosen.isEmpty() && QFontDatabase::hasFamily(chosen),
                 "the tests' terminal font is not installed (scripts/deps.sh test)");
        QCOMPARE(font.family(), chosen);
    }

    void terminalFontRule()
    {
        const QByteArray chosen = qgetenv("VELMORA_TERMINAL_FONT");
        // The variable belongs to the whole process and is read by other tests here. The guard
        // puts it back even when a failed comparison leaves this function early.
        const auto restore = qScopeGuard([&] { qputenv("VELMORA_TERMINAL_FONT", chosen); });
        // Without a named font (or naming one that is not installed): MesloLGS NF when the font
        // database has it, else the system's fixed font.
        for (const QByteArray &named : {QByteArray(), QByteArray("No Such Font Family 1234")}) {
            // The first round sets an empty value, the second a name that no font has. Both must
            // lead to the same fallback.
            qputenv("VELMORA_TERMINAL_FONT", named);
            const QFont font = TerminalSessionController::terminalFont(17);
            QCOMPARE(font.pointSizeF(), 17.0);
            QCOMPARE(font.weight(), QFont::Normal);
            // The expected family is looked up in the same order as the rule, so the test holds on
            // machines with and without that font.
            if (QFontDatabase::hasFamily(QStringLiteral("MesloLGS NF")))
                QCOMPARE(font.family(), QStringLiteral("MesloLGS NF"));
            else
                QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        }
    }

    // setFontSize() only records the size; the view keeps its font until applyFont() is called.
    void fontSizeIsAppliedOnlyByApplyFont()
    {
        TerminalSessionController controller(sessionIn(QStringLiteral("/"), QString()));
        controller.setFontSize(20);
        QCOMPARE(controller.terminalView()->terminalFont().pointSizeF(), 13.0);
        controller.applyFont();
        QCOMPARE(controller.terminalView()->terminalFont().pointSizeF(), 20.0);
        // A font set on the view by anyone else is replaced at the next apply.
        controller.terminalView()->setTerminalFont(QFont(QStringLiteral("Serif"), 5));
        // The recorded size is still 20, the one applied before. applyFont() must set the font all
        // the same, or the foreign one would stay on the view.
        controller.applyFont();
        QCOMPARE(controller.terminalView()->terminalFont().pointSizeF(), 20.0);
        QCOMPARE(controller.terminalView()->terminalFont().family(),
                 TerminalSessionController::terminalFont(20).family());
    }

    // Each setter sends its own signal and changed(), without comparing old and new values first.
    // Code listening to changed() therefore hears of each assignment, and must not answer one by
    // setting the same property again.
    void everyAssignmentNotifies()
    {
        const Session session = sessionIn(QStringLiteral("/"), QString());
        TerminalSessionController controller(session);
        QSignalSpy sessionSpy(&controller, &TerminalSessionController::sessionChanged);
        QSignalSpy startedSpy(&controller, &TerminalSessionController::hasStartedChanged);
        QSignalSpy aliveSpy(&controller, &TerminalSessionController::isAliveChanged);
        QSignalSpy statusSpy(&controller, &TerminalSessionController::statusChanged);
        QSignalSpy fontSpy(&controller, &TerminalSessionController::fontSizeChanged);
        QSignalSpy changedSpy(&controller, &TerminalSessionController::changed);

        // Equal values notify as well.
        controller.setSession(session);
        controller.setHasStarted(false);
        controller.setIsAlive(false);
        controller.setStatus(SessionStatus::Starting);
        // 13 is the size the controller starts with, so this too is an assignment without a
        // difference.
        controller.setFontSize(13);
        for (QSignalSpy *spy : {&sessionSpy, &startedSpy, &aliveSpy, &statusSpy, &fontSpy})
            QCOMPARE(spy->count(), 1);
        // Five setters were called once each, and each adds one to the common signal.
        QCOMPARE(changedSpy.count(), 5);

        // The getter already reads the new value when the signal arrives.
        Session edited = session;
        edited.title = QStringLiteral("<b>新</b>");
        // The comparison runs inside the signal, at a moment when a value stored after the
        // emission would still be the old one.
        connect(&controller, &TerminalSessionController::sessionChanged, this,
                [&](const Session &s) { QCOMPARE(controller.session(), s); });
        controller.setSession(edited);
        QCOMPARE(sessionSpy.last().first().value<Session>(), edited);
        QCOMPARE(controller.session().title, QStringLiteral("<b>新</b>"));
    }

    // The probe takes the shell's place and writes down its environment, arguments and directory,
    // so the comparison is with what really arrived and not with what was passed on.
    void childGetsExactlyTheEnvironmentListAndArguments()
    {
        Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        QProcessEnvironment env = sandbox.environment(sandbox.envProbe());
        // The desktop's services reach the child (on Linux); nothing else of ours does.
        env.insert(QStringLiteral("SSH_AUTH_SOCK"), sandbox.file(QStringLiteral("agent.sock")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/run/user/1/bus"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7"));
        env.insert(QStringLiteral("XAUTHORITY"), sandbox.file(QStringLiteral("xauth")));
        env.insert(QStringLiteral("NOT_FOR_THE_CHILD"), QStringLiteral("secret"));
        TerminalSessionController controller(sessionIn(sandbox.home(), QString()));
        controller.setApplicationEnvironment(env);
        controller.setHasStarted(true);
        controller.start();
        // The other two files are read as soon as this one has content, so the test relies on the
        // probe having finished them by then. Existence is checked first because a file can be
        // there before its content is.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sandbox.file(QStringLiteral("cwd.txt"))), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(sandbox.file(QStringLiteral("cwd.txt"))).isEmpty(), 20000);

        QStringList environ;
        // Entries are separated by zero bytes, and the piece behind the last separator is empty
        // and left out.
        for (const QByteArray &entry : readAll(sandbox.file(QStringLiteral("env.bin"))).split('\0')) {
            if (!entry.isEmpty())
                environ.append(QString::fromUtf8(entry));
        }
        const QStringList expected = TerminalSessionController::makeEnvironment(
            env, AppBundle::infoValue(QLatin1String(AppBundle::shortVersionKey)));
        // Compared as a list, so order and duplicates must survive the way into the child; the
        // counts below name the two entries that occur twice.
        QCOMPARE(environ, expected);
        QCOMPARE(environ.count(QStringLiteral("COLORTERM=truecolor")), 2);
        QCOMPARE(environ.count(QStringLiteral("USER=tester")), 2);
        QVERIFY(!environ.contains(QStringLiteral("NOT_FOR_THE_CHILD=secret")));
#ifdef Q_OS_LINUX
        QVERIFY(environ.contains(QStringLiteral("SSH_AUTH_SOCK=") + sandbox.file(QStringLiteral("agent.sock"))));
        QVERIFY(environ.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus")));
        // An index one higher means directly behind, so XAUTHORITY has to follow DISPLAY with
        // nothing between them.
        QVERIFY(environ.indexOf(QStringLiteral("DISPLAY=:7")) + 1
                == environ.indexOf(QStringLiteral("XAUTHORITY=") + sandbox.file(QStringLiteral("xauth"))));
#endif
        // The length is given because the zero byte belongs to the data; without it the array
        // would end after three bytes. There is a single argument, asking for an interactive login
        // shell.
        QCOMPARE(readAll(sandbox.file(QStringLiteral("argv.bin"))), QByteArray("-il\0", 4));
        // No working directory is given: the child starts where the application runs.
        QCOMPARE(QString::fromUtf8(readAll(sandbox.file(QStringLiteral("cwd.txt")))).trimmed(),
                 QFileInfo(QDir::currentPath()).canonicalFilePath());
        controller.terminate();
    }

    // Checks the same list from the far end: bash starts up, runs env as an ordinary program, and
    // that program's output is searched.
    void realShellSeesTheListedEnvironment()
    {
        // bash as a login shell may rewrite PATH from /etc/profile and adds its own variables;
        // everything else it was given must be visible to programs it runs.
        Sandbox sandbox;
        TerminalSessionController controller(
            sessionIn(sandbox.home(), QStringLiteral("env > \"$TMPDIR/env.txt\"; echo done > \"$TMPDIR/done\"")));
        const QProcessEnvironment env = sandbox.environment(QStringLiteral("/bin/bash"));
        controller.setApplicationEnvironment(env);
        controller.start();
        // "done" is written by the second command, so once it exists the output of env is
        // complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sandbox.file(QStringLiteral("done"))), 30000);
        const QStringList seen = QString::fromUtf8(readAll(sandbox.file(QStringLiteral("env.txt"))))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Looked up one by one, as bash keeps a single value per name, adds others and prints them
        // in its own order.
        for (const QString &entry : TerminalSessionController::makeEnvironment(
                 env, AppBundle::infoValue(QLatin1String(AppBundle::shortVersionKey)))) {
            if (!entry.startsWith(QLatin1String("PATH=")))
                QVERIFY2(seen.contains(entry), qPrintable(entry));
        }
        controller.terminate();
    }

    void lineEditorKeepsJapaneseWhole_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("bash") << "/bin/bash";
        QTest::newRow("zsh") << "/bin/zsh";
    }

    // The keys move left over one character, insert X, go to the end of the line and add the
    // redirection. With a byte-wise locale the left key would stop inside the three bytes of the
    // last character, and X would split it.
    void lineEditorKeepsJapaneseWhole()
    {
        // Without LANG of the application's, the child's LANG must name a locale that exists:
        // the line editor then moves over a whole character. Cursor left and End are read by
        // the line editor itself, never by the terminal's line discipline.
        QFETCH(QString, shell);
        if (!QFileInfo(shell).isExecutable())
            QSKIP("shell not installed");
        Sandbox sandbox;
        // zsh offers its new-user setup when it finds no startup files, and that would swallow the
        // keys typed below. An empty .zshrc prevents it.
        QFile zshrc(sandbox.home() + QStringLiteral("/.zshrc"));
        QVERIFY(zshrc.open(QIODevice::WriteOnly));
        zshrc.close();
        QProcessEnvironment env = sandbox.environment(shell);
        // LC_ALL overrides LANG, so with it in place the LANG under test would have no effect.
        env.remove(QStringLiteral("LC_ALL"));
        TerminalSessionController controller(sessionIn(sandbox.home(), QString()));
        controller.setApplicationEnvironment(env);
        controller.start();
        // "\x1b[D" is cursor left and "\x05" is Ctrl+E, the end of the line. The redirection must
        // be typed there, or it would land in front of the last character.
        controller.terminalView()->send(QStringLiteral("echo あい\x1b[DX\x05 > \"$TMPDIR/ja.txt\"\r"));
        // The line break is the last thing echo writes, so a file ending in it is complete.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(sandbox.file(QStringLiteral("ja.txt"))).endsWith('\n'), 30000);
        QCOMPARE(QString::fromUtf8(readAll(sandbox.file(QStringLiteral("ja.txt")))), QStringLiteral("あXい\n"));
        controller.terminate();
    }

    void directoryChangeIsLiteral_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("bash") << "/bin/bash";
        QTest::newRow("sh") << "/bin/sh";
    }

    // The name contains what a shell would expand or strip: both kinds of quotes, a variable, a
    // command substitution, a backslash and a blank at the end. If any of it were interpreted, cd
    // would miss the directory and pwd would report another one.
    void directoryChangeIsLiteral()
    {
        QFETCH(QString, shell);
        if (!QFileInfo(shell).isExecutable())
            QSKIP("shell not installed");
        Sandbox sandbox;
        const QString directory =
            sandbox.path() + QStringLiteral("/a \"q\" $HOME `id` back\\slash it's 日本語 ");
        QVERIFY(QDir().mkpath(directory));
        TerminalSessionController controller(
            sessionIn(directory, QStringLiteral("pwd > \"$TMPDIR/pwd.txt\"")));
        controller.setApplicationEnvironment(sandbox.environment(shell));
        controller.start();
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(sandbox.file(QStringLiteral("pwd.txt"))).isEmpty(), 30000);
        // Compared as bytes, so the trailing blank and the UTF-8 of the Japanese part count too.
        QCOMPARE(readAll(sandbox.file(QStringLiteral("pwd.txt"))), directory.toUtf8() + '\n');
        controller.terminate();
    }

    void typedBytesAndTerminateSequence()
    {
        // A raw-mode stand-in shell records every byte typed into it.
        Sandbox sandbox;
        // The command is trimmed at both ends, including the ideographic space U+3000, while its
        // inner line break stays and is typed as Enter. Two lines therefore arrive as two
        // commands.
        TerminalSessionController controller(sessionIn(
            QStringLiteral("/x/it's"), QStringLiteral(" \u3000\n echo one\necho two \t\n\u3000")));
        controller.setApplicationEnvironment(sandbox.environment(sandbox.rawProbe()));
        QSignalSpy aliveSpy(&controller, &TerminalSessionController::isAliveChanged);
        controller.start();
        // start() makes the controller alive at once, but the status stays at Starting until a
        // poll says otherwise.
        QVERIFY(controller.isAlive());
        QCOMPARE(controller.status(), SessionStatus::Starting);
        QVERIFY(controller.statusTimer() && controller.statusTimer()->isActive());
        // Polls repeat every half second for as long as the shell lives.
        QCOMPARE(controller.statusTimer()->interval(), 500);
        QVERIFY(!controller.statusTimer()->isSingleShot());

        // What was typed before the probe switched to raw mode may have had its CR turned
        // into LF by the terminal; the bytes themselves are exactly these.
        const QString input = sandbox.file(QStringLiteral("input.bin"));
        const auto typed = [&] { return readAll(input).replace('\n', '\r'); };
        const QByteArray expected("cd '/x/it'\\''s'\recho one\recho two\r");
        // Waits for at least the expected length and then compares exactly, so surplus bytes that
        // have arrived by then fail the test as well.
        QTRY_VERIFY_WITH_TIMEOUT(typed().size() >= expected.size(), 30000);
        QCOMPARE(typed(), expected);

        // The second call must have no effect. Otherwise the sequence would be typed twice, which
        // the byte comparison below would show.
        controller.terminate();
        controller.terminate();
        QVERIFY(!controller.isAlive());
        QVERIFY(!controller.statusTimer());
        // Ending the shell is only a request so far. terminate() clears the alive flag and the
        // timer at once but leaves the status alone.
        QCOMPARE(controller.status(), SessionStatus::Starting);
        // The steps come with delays between them, so the test waits for the last one. The probe
        // records them without obeying them.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(input).endsWith("exit\r"), 30000);
        // Ctrl+C, Ctrl+D, then the command to leave. The literal is split because the "e" of
        // "exit" is a hexadecimal digit and would be read as part of \x04.
        QCOMPARE(readAll(input).mid(expected.size()), QByteArray("\x03\x04" "exit\r"));
        QCOMPARE(aliveSpy.count(), 2); // true at start, false once
    }

    void blankStartCommandTypesOnlyTheDirectoryChange()
    {
        Sandbox sandbox;
        // Both parts are blank. The empty directory still gives "cd ''", while the command
        // consists of white space only, U+3000 included, and must not even cause an Enter.
        TerminalSessionController controller(sessionIn(QString(), QStringLiteral(" \n\t\u3000 ")));
        controller.setApplicationEnvironment(sandbox.environment(sandbox.rawProbe()));
        controller.start();
        const QString input = sandbox.file(QStringLiteral("input.bin"));
        // "cd ''" and its Enter are 6 bytes.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(input).size() >= 6, 30000);
        // Anything typed later would land after the marker.
        QTest::qWait(400);
        // The marker goes straight to the shell. With it directly behind the first line, it is
        // shown that nothing was typed in between during the wait.
        controller.terminalView()->send(QByteArray("#"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(input).endsWith('#'), 30000);
        QByteArray typed = readAll(input);
        typed.replace('\n', '\r');
        QCOMPARE(typed, QByteArray("cd ''\r#"));
    }

    void exitLine_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("line");
        // The start command is typed into the shell, so "exit 3" ends the shell itself and its
        // code becomes the one in the banner.
        QTest::newRow("exit 3") << "exit 3" << "[プロセスが終了しました (exit 3)]";
        QTest::newRow("exit 0") << "exit" << "[プロセスが終了しました (exit 0)]";
        // $$ is the shell's own process number, so it kills itself with signal 9, reported as 128
        // + 9 = 137.
        QTest::newRow("killed") << "kill -9 $$" << "[プロセスが終了しました (exit 137)]";
    }

    void exitLine()
    {
        QFETCH(QString, command);
        QFETCH(QString, line);
        Sandbox sandbox;
        TerminalSessionController controller(sessionIn(sandbox.home(), command));
        controller.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/sh")));
        QSignalSpy statusSpy(&controller, &TerminalSessionController::statusChanged);
        controller.start();
        // This status is reached only through the whole course: the command is typed, the shell
        // ends, and the exit is reported back to the controller.
        QTRY_COMPARE_WITH_TIMEOUT(controller.status(), SessionStatus::Terminated, 30000);
        QVERIFY(!controller.isAlive());
        QVERIFY(!controller.statusTimer());
        QTRY_VERIFY_WITH_TIMEOUT(screenShows(*controller.terminalView(), line), 10000);
        // The banner must appear once, even though both the exit report and the polling can notice
        // that the shell is gone.
        QCOMPARE(compactScreenText(*controller.terminalView()).count(QStringLiteral("プロセスが終了しました")), 1);
        // After the exit a tick only confirms the end.
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::Terminated);
    }

    // An exit can be reported from any thread, but the view and the properties belong to the main
    // one. handleProcessExit() therefore queues the work instead of doing it on the spot.
    void processExitIsHandledOnTheMainThread()
    {
        TerminalSessionController controller(sessionIn(QStringLiteral("/"), QString()));
        controller.setIsAlive(true);
        controller.startStatusTimer();
        QThread *seenOn = nullptr;
        // With a direct connection the lambda runs on whichever thread emits the signal. A queued
        // one would move it to the main thread and hide an emission from the wrong place.
        connect(&controller, &TerminalSessionController::statusChanged, this,
                [&] { seenOn = QThread::currentThread(); }, Qt::DirectConnection);
        std::thread reporter([&] { controller.handleProcessExit(std::nullopt); });
        // After the join the call has returned, but no event has been handled here yet, so the
        // status below must still be the old one.
        reporter.join();
        QCOMPARE(controller.status(), SessionStatus::Starting); // not yet: it is queued
        QTRY_COMPARE(controller.status(), SessionStatus::Terminated);
        QCOMPARE(seenOn, QThread::currentThread());
        QVERIFY(!controller.isAlive());
        QVERIFY(!controller.statusTimer());
        // The exit was reported without a code, so the short form of the banner is expected.
        QVERIFY(screenShows(*controller.terminalView(), QStringLiteral("[プロセスが終了しました]")));
        QVERIFY(!screenText(*controller.terminalView()).contains(QStringLiteral("(exit")));
    }

    void terminateWithoutAShellOnlyStopsTheTimer()
    {
        TerminalSessionController controller(sessionIn(QStringLiteral("/"), QString()));
        controller.startStatusTimer();
        QSignalSpy changedSpy(&controller, &TerminalSessionController::changed);
        controller.terminate();
        QVERIFY(!controller.statusTimer());
        // The controller was not alive, so there is no flag to clear and nothing to announce.
        // Stopping the timer is not a change that listeners hear about.
        QCOMPARE(changedSpy.count(), 0);
    }

    // Destroys the controller while steps are still due: the start command after start() and the
    // rest of the sequence after terminate(). If one of them ran later, it would reach an object
    // that is gone.
    void destroyingTheControllerEndsTheShellAndDropsDelayedSteps()
    {
        Sandbox sandbox;
        auto controller = std::make_unique<TerminalSessionController>(
            sessionIn(sandbox.home(), QStringLiteral("echo late > \"$TMPDIR/late\"")));
        controller->setApplicationEnvironment(sandbox.environment(sandbox.rawProbe()));
        controller->start();
        // Taken now, because the view that knows it is destroyed together with the controller.
        const qint64 pid = controller->terminalView()->processId();
        QVERIFY(processExists(pid));
        QPointer<VelmoraTerminalView> view = controller->terminalView();
        controller->terminate();
        // No event loop has run since terminate(), so no timer has had the chance to carry out a
        // delayed step.
        controller.reset();
        // The view has no parent to delete it, so this shows that the controller does.
        QVERIFY(view.isNull());
        // The start command and the later termination steps never arrive; the probe is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 30000);
        // Read only once the probe has gone, so nothing more can be added to the file and the
        // absence of both words is final.
        QVERIFY(!readAll(sandbox.file(QStringLiteral("input.bin"))).contains("late"));
        QVERIFY(!readAll(sandbox.file(QStringLiteral("input.bin"))).contains("exit"));
    }
};

QTEST_MAIN(TestTerminalSessionController)
#include "tst_terminalsessioncontroller.moc"
