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
    std::fputs("usage: velmora-term [-geometry COLUMNSxROWS] [-e program [arguments...]]\n", stderr);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora-term"));
    PtyReaper::quitOnTerminationSignals();

    // Everything after -e is the command, as xterm takes it.
    QStringList command;
    int columns = 80, rows = 24;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if ((a == QLatin1String("-geometry") || a == QLatin1String("-g")) && i + 1 < args.size()) {
            const QStringList parts = args.at(++i).section(QLatin1Char('+'), 0, 0).split(QLatin1Char('x'));
            bool okC = false, okR = false;
            const int c = parts.value(0).toInt(&okC), r = parts.value(1).toInt(&okR);
            if (parts.size() != 2 || !okC || !okR || c < 2 || r < 1 || c > 1000 || r > 500) {
                usage();
                return 2;
            }
            columns = c;
            rows = r;
            continue;
        }
        if (a == QLatin1String("-e")) {
            command = args.mid(i + 1);
            if (command.isEmpty()) {
                usage();
                return 2;
            }
            break;
        }
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage();
            return 0;
        }
        usage();
        return 2;
    }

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
    window.view()->setTerminalFont(TerminalFont::preferred(13));
    window.resize(window.view()->sizeForGrid(columns, rows));
    window.show();
    window.view()->setFocus();
    window.view()->startProcess(executable, arguments, env.toStringList(), argv0);
    if (!window.view()->isProcessRunning())
        return 127;
    return app.exec();
}
