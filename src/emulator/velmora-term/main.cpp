// velmora-term: one window with one terminal, running the user's shell or the command
// after -e, and exiting with the child's exit code.
#include "LocalProcessTerminalView.h"
#include "PtyReaper.h"
#include "TerminalFont.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcessEnvironment>

#include <cstdio>
#include <vector>
#include <pwd.h>
#include <unistd.h>

namespace {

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
    ~Window() override { m_view->setProcessDelegate(nullptr); }

    LocalProcessTerminalView *view() const { return m_view; }

    void sizeChanged(LocalProcessTerminalView *, int, int) override {}
    void setTerminalTitle(LocalProcessTerminalView *, const QString &title) override
    {
        setWindowTitle(title.isEmpty() ? m_defaultTitle : title);
    }
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &) override {}
    void processTerminated(LocalProcessTerminalView *, std::optional<int> exitCode) override
    {
        QCoreApplication::exit(exitCode.value_or(0));
    }

private:
    LocalProcessTerminalView *m_view = nullptr;
    QString m_defaultTitle;
};

QString userShell()
{
    const QByteArray shell = qgetenv("SHELL");
    if (!shell.isEmpty())
        return QString::fromLocal8Bit(shell);
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell)
        return QString::fromLocal8Bit(pw->pw_shell);
    return QStringLiteral("/bin/sh");
}

void usage()
{
    std::fputs("usage: velmora-term [-g|-geometry COLUMNSxROWS] [--font-size POINTS] [-e program [arguments...]]\n",
               stderr);
}

// What the command line asks for. Our own options are taken out before the toolkit sees the
// arguments: Qt would take -geometry as a window size in pixels, and anything after -e is the
// program's, never the toolkit's.
struct Options
{
    int columns = 80;
    int rows = 24;
    qreal fontSize = 13;
    QStringList command;  // after -e
    bool help = false;
    bool bad = false;
    std::vector<char *> toolkitArgv; // argv[0] and the arguments that are not ours
};

// COLUMNSxROWS, with an X position (+X+Y) allowed and ignored, as xterm takes it.
bool parseGeometry(const QString &text, int &columns, int &rows)
{
    const QString size = text.section(QLatin1Char('+'), 0, 0).section(QLatin1Char('-'), 0, 0);
    const QStringList parts = size.split(QLatin1Char('x'));
    bool okC = false, okR = false;
    const int c = parts.value(0).toInt(&okC), r = parts.value(1).toInt(&okR);
    if (parts.size() != 2 || !okC || !okR || c < 2 || r < 1 || c > 1000 || r > 500)
        return false;
    columns = c;
    rows = r;
    return true;
}

Options parseOptions(int argc, char **argv)
{
    Options o;
    o.toolkitArgv.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        QString value;
        const bool hasValue = i + 1 < argc;
        if (a == QLatin1String("-g") || a == QLatin1String("-geometry") || a == QLatin1String("--geometry")) {
            if (!hasValue || !parseGeometry(QString::fromLocal8Bit(argv[++i]), o.columns, o.rows))
                o.bad = true;
        } else if (a.startsWith(QLatin1String("--geometry="))) {
            if (!parseGeometry(a.mid(11), o.columns, o.rows))
                o.bad = true;
        } else if (a == QLatin1String("--font-size") || a.startsWith(QLatin1String("--font-size="))) {
            if (a.contains(QLatin1Char('=')))
                value = a.section(QLatin1Char('='), 1);
            else if (hasValue)
                value = QString::fromLocal8Bit(argv[++i]);
            bool ok = false;
            const qreal size = value.toDouble(&ok);
            if (!ok || size < 4 || size > 200)
                o.bad = true;
            else
                o.fontSize = size;
        } else if (a == QLatin1String("-e")) {
            // Everything after -e is the command, as xterm takes it.
            for (int j = i + 1; j < argc; ++j)
                o.command << QString::fromLocal8Bit(argv[j]);
            if (o.command.isEmpty())
                o.bad = true;
            break;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else {
            o.toolkitArgv.push_back(argv[i]); // the toolkit's (-platform, -display, ...) or unknown
        }
    }
    o.toolkitArgv.push_back(nullptr);
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    Options options = parseOptions(argc, argv);
    if (options.help) {
        usage();
        return 0;
    }
    if (options.bad) {
        usage();
        return 2;
    }
    int toolkitArgc = int(options.toolkitArgv.size()) - 1;
    QApplication app(toolkitArgc, options.toolkitArgv.data());
    QApplication::setApplicationName(QStringLiteral("velmora-term"));
    // Whatever the toolkit did not take is not an option of ours.
    if (QCoreApplication::arguments().size() > 1) {
        usage();
        return 2;
    }
    PtyReaper::quitOnTerminationSignals();

    QStringList command = options.command;
    QString executable;
    QStringList arguments;
    std::optional<QString> argv0;
    if (command.isEmpty()) {
        executable = userShell();
        // A leading dash in argv[0] makes the shell a login shell.
        argv0 = QLatin1Char('-') + QFileInfo(executable).fileName();
    } else {
        executable = command.takeFirst();
        arguments = command;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    env.remove(QStringLiteral("TERMCAP"));
    env.remove(QStringLiteral("COLUMNS"));
    env.remove(QStringLiteral("LINES"));

    Window window(QStringLiteral("velmora-term"));
    window.view()->setTerminalFont(TerminalFont::preferred(options.fontSize));
    window.resize(window.view()->sizeForGrid(options.columns, options.rows));
    window.show();
    window.view()->setFocus();
    window.view()->startProcess(executable, arguments, env.toStringList(), argv0);
    if (!window.view()->isProcessRunning())
        return 127;
    return app.exec();
}
