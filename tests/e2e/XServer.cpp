#include "XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

XServer::XServer() : m_dir(std::make_unique<QTemporaryDir>()) {}

XServer::~XServer()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        // Ended by a signal it handles, so it takes its lock file and socket with it.
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(testMs(15000))) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(testMs(5000));
        }
    }
}

bool XServer::start(int width, int height)
{
    // Xvfb writes the display number it picked to the descriptor given by -displayfd.
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    const QString geometry = QStringLiteral("%1x%2x24").arg(width).arg(height);
    m_xvfb.setProgram(QStringLiteral("Xvfb"));
    m_xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                         QStringLiteral("-screen"), QStringLiteral("0"), geometry,
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset")});
    // Xvfb tells of every display it finds taken on its way to a free one ("server already
    // running"); that goes to a log of its own, shown when the server does not come up.
    m_xvfb.setStandardOutputFile(QProcess::nullDevice());
    m_xvfb.setStandardErrorFile(logFile());
    // A test killed at its timeout takes its server with it.
    m_xvfb.setChildProcessModifier([fds] {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_xvfb.start();
    ::close(fds[1]);
    if (!m_xvfb.waitForStarted(testMs(30000))) {
        ::close(fds[0]);
        m_error = QStringLiteral("Xvfb did not start: ") + m_xvfb.errorString();
        return false;
    }
    QFile pipeIn;
    pipeIn.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    QByteArray number;
    QDeadlineTimer deadline(testMs(60000));
    char c;
    while (!deadline.hasExpired()) {
        const qint64 n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    if (number.isEmpty()) {
        QFile log(logFile());
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("Xvfb reported no display: ") + QString::fromLocal8Bit(log.readAll().right(2000));
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    for (const QString &dir : {home(), configHome(), runtimeDir()})
        QDir().mkpath(dir);
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner);
    return true;
}

QString XServer::logFile() const { return m_dir->path() + QStringLiteral("/xvfb.log"); }
QString XServer::home() const { return m_dir->path() + QStringLiteral("/home"); }
QString XServer::configHome() const { return m_dir->path() + QStringLiteral("/config"); }
QString XServer::runtimeDir() const { return m_dir->path() + QStringLiteral("/runtime"); }
QString XServer::settingsFile() const
{
    return configHome() + QStringLiteral("/Velmora/Velmora.conf");
}

QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    // No session bus unless a test brings its own: never the desktop's (a test would show its
    // notifications there), and none started for the display by D-Bus's X11 autolaunch, which
    // would outlive the test's programs.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir->path()
                                                               + QStringLiteral("/no-session-bus"));
    // Terminal text in the one font the tests are written against, whatever the machine has.
    env.insert(QStringLiteral("VELMORA_TERMINAL_FONT"), QStringLiteral(VELMORA_TEST_FONT));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString XServer::run(const QString &program, const QStringList &args, int *exitCode,
                     int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForFinished(testMs(timeoutMs))) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString XServer::xdotool(const QStringList &args, int *exitCode) const
{
    return run(QStringLiteral("xdotool"), args, exitCode);
}

QString XServer::waitForWindow(const QString &namePattern, int timeoutMs) const
{
    QDeadlineTimer deadline(testMs(timeoutMs));
    while (!deadline.hasExpired()) {
        const QString out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), namePattern})
                                .trimmed();
        if (!out.isEmpty())
            return out.split(QLatin1Char('\n')).first();
        QThread::msleep(100);
    }
    return {};
}

QString XServer::keptShotPath(const QString &name)
{
    // In the build tree, a folder per test program and test function (and data row): tests
    // running side by side never read each other's, and the machine's temporary folder keeps
    // nothing of a run.
    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *row = QTest::currentDataTag(); row && *row)
        test += QLatin1Char('-') + QString::fromUtf8(row);
    test.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    const QString dir = QStringLiteral(VELMORA_BINARY_DIR "/e2e-screenshots/") + QCoreApplication::applicationName()
                        + (test.isEmpty() ? QString() : QLatin1Char('/') + test);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool XServer::screenshot(const QString &path) const
{
    int rc = -1;
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, &rc);
    return rc == 0;
}

std::unique_ptr<QProcess> XServer::launch(const QString &program, const QStringList &args,
                                          const QProcessEnvironment &env) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env.isEmpty() ? environment() : env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(program, args);
    return p;
}

QString XServer::binary(const QString &name)
{
    return QStringLiteral(VELMORA_BINARY_DIR "/") + name;
}
