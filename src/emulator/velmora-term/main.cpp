// velmora-term: one window with one terminal, running the user's shell or the command
// after -e, and exiting with the child's exit code.
#include "LocalProcessTerminalView.h"
#include "PtyReaper.h"
#include "TerminalFont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcessEnvironment>

#include <cstdio>
#include <vector>
#include <pwd.h>
#include <unistd.h>

namespace {

// Joins the two sides of the program: the view is a child widget that reports to this window as
// its delegate. A title from the terminal becomes the window title, and the end of the child
// process ends the event loop; size and directory reports are ignored.
class Window : public QMainWindow, public LocalProcessTerminalViewDelegate
{
public:
    explicit Window(const QString &defaultTitle) : m_defaultTitle(defaultTitle)
    {
        m_view = new LocalProcessTerminalView(this);
        m_view->setProcessDelegate(this);
        setCentralWidget(m_view);
        setWindowTitle(defaultTitle);
    }
    // The view is deleted by the QMainWindow base, after the delegate base has already been
    // destroyed. Clearing the delegate here keeps the view from calling into a dead object while
    // it is torn down.
    ~Window() override { m_view->setProcessDelegate(nullptr); }

    LocalProcessTerminalView *view() const { return m_view; }

    void sizeChanged(LocalProcessTerminalView *, int, int) override {}
    void setTerminalTitle(LocalProcessTerminalView *, const QString &title) override
    {
        // An empty title brings back the default one, so the window never goes nameless.
        setWindowTitle(title.isEmpty() ? m_defaultTitle : title);
    }
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &) override {}
    void processTerminated(LocalProcessTerminalView *, std::optional<int> exitCode) override
    {
        // Ends app.exec() in main() with this value, which main() then returns. A child that ended
        // without an exit code counts as 0. The call has no effect before the event loop runs,
        // which is why main() checks separately that the process started.
        QCoreApplication::exit(exitCode.value_or(0));
    }

private:
    LocalProcessTerminalView *m_view = nullptr;
    QString m_defaultTitle;
};

// Tries $SHELL, then the shell field of the user's password entry, then /bin/sh; an empty value at
// either of the first two steps counts as missing.
QString userShell()
{
    const QByteArray shell = qgetenv("SHELL");
    if (!shell.isEmpty())
        return QString::fromLocal8Bit(shell);
    // getpwuid() returns storage that a later call may overwrite, so the shell's path is copied
    // into a QString at once.
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell)
        return QString::fromLocal8Bit(pw->pw_shell);
    return QStringLiteral("/bin/sh");
}

void usage()
{
    std::fputs("usage: velmora-term [-g COLUMNSxROWS] [--font-size POINTS] [-e program [arguments...]]\n"
               "Try 'velmora-term --help' for more.\n",
               stderr);
}

// What the command line asks for. Our own options are taken out before the toolkit sees the
// arguments: Qt would take -geometry as a window size in pixels, and anything after -e is the
// program's, never the toolkit's.
struct Options
{
    // These defaults hold unless parsing succeeds: a rejected geometry or font size leaves them as
    // they are and sets the error instead.
    int columns = 80;
    int rows = 24;
    qreal fontSize = 13;
    QStringList command;  // after -e
    bool help = false;
    bool version = false;
    QString error;
    // Points into main()'s argv rather than copying it, and ends with a null pointer. QApplication
    // goes on using this array, so the Options object must outlive it.
    std::vector<char *> toolkitArgv; // argv[0] and the arguments that are not ours
};

// COLUMNSxROWS, with an X position (+X+Y) allowed and ignored, as xterm takes it.
bool parseGeometry(const QString &text, int &columns, int &rows)
{
    // Cuts at the first plus, then at the first minus, so "80x24+10-5" and "80x24-0+0" both leave
    // "80x24".
    const QString size = text.section(QLatin1Char('+'), 0, 0).section(QLatin1Char('-'), 0, 0);
    const QStringList parts = size.split(QLatin1Char('x'));
    bool okC = false, okR = false;
    const int c = parts.value(0).toInt(&okC), r = parts.value(1).toInt(&okR);
    // value() yields an empty string for a missing part, so "80" fails in toInt() instead of
    // reading past the list, and "80x24x3" fails on the count. The outputs are written only after
    // every check has passed.
    if (parts.size() != 2 || !okC || !okR || c < 2 || r < 1 || c > 1000 || r > 500)
        return false;
    columns = c;
    rows = r;
    return true;
}

// Members are initialised in the order of declaration, so the parser must stay first: the help and
// version members call it in their initialisers.
struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption geometry{{QStringLiteral("g"), QStringLiteral("geometry")},
                                QStringLiteral("The size of the terminal in character cells (80x24); -geometry is "
                                               "taken too, and a position after the size is ignored."),
                                QStringLiteral("COLUMNSxROWS")};
    QCommandLineOption fontSize{QStringLiteral("font-size"), QStringLiteral("The size of the terminal's font (13)."),
                                QStringLiteral("POINTS")};
    QCommandLineOption program{QStringLiteral("e"),
                               QStringLiteral("Runs the program, with the arguments that follow, instead of the "
                                              "login shell. Everything after -e is the program's."),
                               QStringLiteral("program")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("One terminal window, running the login shell or the program after -e; it ends with "
                           "the program, with its exit status."));
        parser.addOption(geometry);
        parser.addOption(fontSize);
        parser.addOption(program); // listed for --help; split off before parsing
        parser.addPositionalArgument(QStringLiteral("arguments"), QStringLiteral("The program's arguments."),
                                     QStringLiteral("[-e program [arguments...]]"));
    }

    // The option of ours an argument names (-x, --name or --name=value), if any.
    const QCommandLineOption *ours(const QString &argument) const
    {
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2)
            return nullptr;
        // "--font-size=14" is looked up as "font-size" and "-g" as "g". The joined form "-g80x24"
        // matches no name, so it is left to the toolkit and ends up reported as unknown.
        const QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(2).section(QLatin1Char('='), 0, 0)
                                                                      : argument.mid(1);
        // The -e option is not in this list because parseOptions() handles it before asking here.
        // The returned pointer refers to a member, so it is valid only as long as this object.
        for (const QCommandLineOption *o : {&help, &version, &geometry, &fontSize}) {
            if (o->names().contains(name))
                return o;
        }
        return nullptr;
    }
};

// Sorts the arguments into three groups in one pass: ours, which the parser then reads; the
// toolkit's, kept as raw pointers; and the command after -e. Errors are stored in the result, not
// printed, so main() decides what to report.
Options parseOptions(CommandLine &line, int argc, char **argv)
{
    Options o;
    o.toolkitArgv.push_back(argv[0]);
    // The parser takes the first entry as the program name and skips it.
    QStringList ours{QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i) {
        QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("-e")) {
            // Everything after -e is the command, as xterm takes it.
            for (int j = i + 1; j < argc; ++j)
                o.command << QString::fromLocal8Bit(argv[j]);
            if (o.command.isEmpty())
                o.error = QStringLiteral("-e needs a program");
            break;
        }
        // After a single dash the parser expects short options, so it would read -geometry as -g
        // with the value "eometry". The long spelling avoids that.
        if (a == QLatin1String("-geometry")) // xterm's spelling
            a = QStringLiteral("--geometry");
        const QCommandLineOption *option = line.ours(a);
        if (!option) {
            o.toolkitArgv.push_back(argv[i]); // the toolkit's (-platform, -display, ...) or unknown
            continue;
        }
        ours << a;
        // An option that takes a value also claims the next argument, unless the value was joined
        // with "=". Stepping past it keeps "100x30" in "-g 100x30" from being sorted on its own.
        // With nothing left to claim, the parser reports the missing value.
        if (!option->valueName().isEmpty() && !a.contains(QLatin1Char('=')) && i + 1 < argc)
            ours << QString::fromLocal8Bit(argv[++i]);
    }
    o.toolkitArgv.push_back(nullptr);
    QCommandLineParser &parser = line.parser;
    // parse() returns false on bad input, where process() would end the program itself. The early
    // return leaves help and version unset, so a parse error is what the user sees.
    if (!parser.parse(ours)) {
        o.error = parser.errorText();
        return o;
    }
    o.help = parser.isSet(line.help);
    o.version = parser.isSet(line.version);
    if (parser.isSet(line.geometry) && !parseGeometry(parser.value(line.geometry), o.columns, o.rows))
        o.error = QStringLiteral("the geometry is COLUMNSxROWS");
    if (parser.isSet(line.fontSize)) {
        bool ok = false;
        const qreal size = parser.value(line.fontSize).toDouble(&ok);
        if (!ok || size < 4 || size > 200)
            o.error = QStringLiteral("the font size is a number of points from 4 to 200");
        else
            o.fontSize = size;
    }
    return o;
}

} // namespace

// Returns 0 after --help, 2 for a bad command line, 127 when the process is not running after the
// start, and otherwise the code handed to the event loop's exit.
int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("velmora-term"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // --help and --version are answered before the toolkit starts, so they need no display.
    CommandLine line;
    Options options = parseOptions(line, argc, argv);
    if (options.help) {
        // Without an application object the parser does not know the program's name.
        std::fputs(qPrintable(line.parser.helpText().replace(QLatin1String("<executable_name>"),
                                                              QLatin1String("velmora-term"))),
                   stdout);
        return 0;
    }
    // showVersion() prints the name and version set above and ends the process, so nothing below
    // runs.
    if (options.version)
        line.parser.showVersion();
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "velmora-term: %s\n", qPrintable(options.error));
        usage();
        return 2;
    }
    // The closing null is not counted. QApplication holds this count by reference and lowers it as
    // it removes the options it knows, so the variable must live as long as the application.
    int toolkitArgc = int(options.toolkitArgv.size()) - 1;
    QApplication app(toolkitArgc, options.toolkitArgv.data());
    // Whatever the toolkit did not take is not an option of ours.
    if (QCoreApplication::arguments().size() > 1) {
        // A stray word lands here too: "velmora-term foo" is refused, since only -e introduces a
        // program.
        std::fprintf(stderr, "velmora-term: unknown option '%s'\n", qPrintable(QCoreApplication::arguments().at(1)));
        usage();
        return 2;
    }
    PtyReaper::quitOnTerminationSignals();

    QStringList command = options.command;
    QString executable;
    QStringList arguments;
    std::optional<QString> argv0;
    if (command.isEmpty()) {
        // The full path is what gets run; only argv[0] is shortened, so "/bin/bash" is started
        // under the name "-bash".
        executable = userShell();
        // A leading dash in argv[0] makes the shell a login shell.
        argv0 = QLatin1Char('-') + QFileInfo(executable).fileName();
    } else {
        // The first word is the program and the rest its arguments. argv0 stays unset here, as the
        // login dash is meant for the shell only.
        executable = command.takeFirst();
        arguments = command;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    // These three would describe the terminal this program was started from. Programs that trust
    // COLUMNS and LINES over the real terminal size would keep a stale size after a resize.
    env.remove(QStringLiteral("TERMCAP"));
    env.remove(QStringLiteral("COLUMNS"));
    env.remove(QStringLiteral("LINES"));

    // Declared after the application object so that it is destroyed first; widgets must not
    // outlive QApplication.
    Window window(QStringLiteral("velmora-term"));
    // The font comes before the resize because the pixel size of a grid depends on the size of a
    // cell.
    window.view()->setTerminalFont(TerminalFont::preferred(options.fontSize));
    window.resize(window.view()->sizeForGrid(options.columns, options.rows));
    window.show();
    window.view()->setFocus();
    window.view()->startProcess(executable, arguments, env.toStringList(), argv0);
    // 127 is the code shells use for a command that cannot be found.
    if (!window.view()->isProcessRunning())
        return 127;
    return app.exec();
}
