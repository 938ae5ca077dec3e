#include "TerminalSessionController.h"

#include "AppBundle.h"
#include "ScreenArchive.h"
#include "ScreenArchiveCapture.h"
#include "SessionContinuity.h"
#include "TerminalFont.h"
#include "TerminalScreen.h"
#include "VelmoraTerminalView.h"
#include "WorkingDirectory.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace {

// Three times the steps a whole scroll-back takes: a walk that needs more is outrun by output.
constexpr int maxCaptureSteps = 3 * (ScreenArchive::maxScrollbackLines / ScreenArchiveCapture::linesPerStep + 1);

} // namespace

TerminalSessionController::TerminalSessionController(const Session &session, QObject *parent)
    : QObject(parent),
      m_session(session),
      m_terminalView(new VelmoraTerminalView)
{
    m_terminalView->setProcessDelegate(this);
    // The user's own keystrokes end a wait the program announced.
    m_terminalView->installEventFilter(this);
    applyFont();
    m_terminalView->setNativeForegroundColor(QColor::fromRgbF(0.92f, 0.92f, 0.92f, 1.0f));
    m_terminalView->setNativeBackgroundColor(QColor(Qt::black));
}

int TerminalSessionController::s_screenSaveIntervalMs = TerminalSessionController::screenSaveIntervalMs;

TerminalSessionController::~TerminalSessionController()
{
    stopStatusTimer();
    if (m_restoring && m_continuity)
        m_continuity->restores().cancel(m_terminalView);
    if (m_terminalView) {
        // The view must not call back into a controller that is going away.
        m_terminalView->setProcessDelegate(nullptr);
        delete m_terminalView.data();
    }
}

void TerminalSessionController::setSession(const Session &session)
{
    m_session = session;
    emit sessionChanged(m_session);
    emit changed();
}

void TerminalSessionController::setHasStarted(bool hasStarted)
{
    m_hasStarted = hasStarted;
    emit hasStartedChanged(m_hasStarted);
    emit changed();
}

void TerminalSessionController::setIsAlive(bool isAlive)
{
    m_isAlive = isAlive;
    emit isAliveChanged(m_isAlive);
    emit changed();
}

void TerminalSessionController::setStatus(SessionStatus status)
{
    m_status = status;
    emit statusChanged(m_status);
    emit changed();
}

void TerminalSessionController::setFontSize(double fontSize)
{
    m_fontSize = fontSize;
    emit fontSizeChanged(m_fontSize);
    emit changed();
}

QFont TerminalSessionController::terminalFont(double pointSize)
{
    return TerminalFont::preferred(pointSize);
}

void TerminalSessionController::applyFont()
{
    if (!m_terminalView)
        return;
    const QFont font = terminalFont(m_fontSize);
    // The host view applies the font on every update; an unchanged font need not lay the
    // terminal out again. The view keeps a variant of the font, so both what was asked for
    // and what the view made of it are remembered; a font set by anyone else is replaced.
    if (m_appliedFont && m_appliedFont->first == font
        && m_appliedFont->second == m_terminalView->terminalFont())
        return;
    m_terminalView->setTerminalFont(font);
    m_appliedFont = std::make_pair(font, m_terminalView->terminalFont());
}

void TerminalSessionController::setApplicationEnvironment(const QProcessEnvironment &environment)
{
    m_applicationEnvironment = environment;
}

QProcessEnvironment TerminalSessionController::applicationEnvironment() const
{
    return m_applicationEnvironment ? *m_applicationEnvironment
                                    : QProcessEnvironment::systemEnvironment();
}

QString TerminalSessionController::shellExecutable(const QProcessEnvironment &appEnv)
{
    if (appEnv.contains(QStringLiteral("SHELL")))
        return appEnv.value(QStringLiteral("SHELL"));
    const QString zsh = QStringLiteral("/bin/zsh");
    if (QFileInfo(zsh).isExecutable())
        return zsh;
    // Many Linux systems have no zsh; the login shell of the password database is the
    // user's own choice, and /bin/sh is always there.
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_shell && *entry->pw_shell) {
        const QString loginShell = QString::fromLocal8Bit(entry->pw_shell);
        if (QFileInfo(loginShell).isExecutable())
            return loginShell;
    }
    return QStringLiteral("/bin/sh");
}

QString TerminalSessionController::shellQuoted(const QString &path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList TerminalSessionController::makeEnvironment(const QProcessEnvironment &appEnv,
                                                       const QVariant &shortVersion)
{
    // The terminal's own defaults, taken from the given environment; USER is listed twice.
    QStringList list = LocalProcessTerminalView::defaultEnvironment(appEnv);

    // These follow the application's environment and replace any default.
    for (const char *name : {"PATH", "SHELL", "LANG", "LC_ALL", "LC_CTYPE", "TMPDIR"}) {
        const QString key = QLatin1String(name);
        if (!appEnv.contains(key))
            continue;
        const QString prefix = key + QLatin1Char('=');
        list.removeIf([&prefix](const QString &entry) { return entry.startsWith(prefix); });
        list.append(prefix + appEnv.value(key));
    }

    list.append(QStringLiteral("COLORTERM=truecolor"));
    list.append(QStringLiteral("TERM_PROGRAM=Velmora"));
    list.append(QStringLiteral("FORCE_COLOR=3"));
    if (shortVersion.typeId() == QMetaType::QString)
        list.append(QStringLiteral("TERM_PROGRAM_VERSION=") + shortVersion.toString());
    return list;
}

QStringList TerminalSessionController::makeEnvironment()
{
    return makeEnvironment(QProcessEnvironment::systemEnvironment(),
                           AppBundle::infoValue(QLatin1String(AppBundle::shortVersionKey)));
}

QString TerminalSessionController::exitBanner(std::optional<int> exitCode)
{
    QString banner = QStringLiteral("\r\n\x1b[2m[プロセスが終了しました");
    if (exitCode)
        banner += QStringLiteral(" (exit ") + QString::number(*exitCode) + QLatin1Char(')');
    banner += QStringLiteral("]\x1b[0m\r\n");
    return banner;
}

QString TerminalSessionController::homeDirectory(const QProcessEnvironment &appEnv)
{
    const QString home = appEnv.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

void TerminalSessionController::setContinuity(SessionContinuity *continuity)
{
    m_continuity = continuity;
}

void TerminalSessionController::saveScreen(bool now)
{
    if (!m_continuity || !m_continuity->keepsScreens() || !m_hasStarted || m_screenSealed
        || m_restoring || !m_terminalView)
        return;
    m_screenChanged = false;
    if (now) {
        m_screenCapture.reset();
        // Read under the screen's lock (its reader thread feeds it), written without it.
        ScreenArchive::Snapshot snapshot = [&] {
            const TerminalScreenLock screen = m_terminalView->lockedScreen();
            ScreenArchiveCapture capture(*screen);
            capture.step(*screen, 0);
            return capture.finish(*screen, QDateTime::currentDateTime());
        }();
        m_continuity->screens().saveNow(m_session.id, std::move(snapshot));
        return;
    }
    if (m_screenCapture)
        return; // one walk at a time
    {
        // Not waited for while the reader has the screen: the walk begins a moment later.
        const std::optional<TerminalScreenLock> screen = m_terminalView->tryLockedScreen();
        if (!screen) {
            m_screenChanged = true;
            QTimer::singleShot(1, this, [this] {
                if (m_screenChanged)
                    saveScreen();
            });
            return;
        }
        m_screenCapture = std::make_unique<ScreenArchiveCapture>(**screen);
    }
    // Every step takes a turn of its own, shared with the other sessions' steps.
    m_continuity->turns().post(this, [this] { continueScreenCapture(); });
}

void TerminalSessionController::continueScreenCapture()
{
    if (!m_screenCapture || !m_terminalView || !m_continuity)
        return;
    // A screen that keeps changing under the walk, or scrolls faster than the walk reads, is
    // tried again at the next interval.
    if (m_screenCapture->restarts() > 3 || m_screenCapture->steps() > maxCaptureSteps) {
        m_screenCapture.reset();
        m_screenChanged = true;
        return;
    }
    // Each step reads under the screen's lock; the reader feeds it between steps. A step
    // that finds the reader holding it comes back a moment later.
    std::optional<ScreenArchive::Snapshot> finished;
    bool stepped = false;
    {
        if (const std::optional<TerminalScreenLock> screen = m_terminalView->tryLockedScreen()) {
            stepped = true;
            if (m_screenCapture->step(**screen))
                finished = m_screenCapture->finish(**screen, QDateTime::currentDateTime());
        }
    }
    if (!finished) {
        // The next step takes its turn with the others'; one that found the reader holding
        // the screen asks again a moment later.
        if (stepped) {
            m_continuity->turns().post(this, [this] { continueScreenCapture(); });
        } else {
            QTimer::singleShot(1, this, [this] {
                if (m_continuity)
                    m_continuity->turns().post(this, [this] { continueScreenCapture(); });
            });
        }
        return;
    }
    auto snapshot = std::move(*finished);
    m_screenCapture.reset();
    m_continuity->screens().saveLater(m_session.id, std::move(snapshot));
}

void TerminalSessionController::start()
{
    if (!m_terminalView)
        return;
    QString command = m_session.startCommand.trimmed();
    setStatus(SessionStatus::Starting);
    if (!m_continuity) {
        launch(command);
        return;
    }
    command = m_continuity->startCommand(m_session.id, command);
    m_screenSaveTimer = new QTimer(this);
    m_screenSaveTimer->setInterval(s_screenSaveIntervalMs);
    connect(m_screenSaveTimer, &QTimer::timeout, this, [this] {
        if (m_screenChanged)
            saveScreen();
    });
    connect(m_terminalView, &LocalProcessTerminalView::screenUpdated, this,
            [this] { m_screenChanged = true; });
    if (!m_continuity->keepsScreens()) {
        launch(command);
        return;
    }
    // The last run's text comes first, then the new shell's; none of it reaches the shell.
    // Until it is all there the session is starting and nothing of it is saved.
    m_restoring = true;
    m_continuity->restores().restore(m_session.id, m_terminalView, [this, command] {
        m_restoring = false;
        launch(command);
    });
}

void TerminalSessionController::launch(const QString &command)
{
    if (!m_terminalView)
        return;
    const QProcessEnvironment appEnv = applicationEnvironment();
    const QString directory = WorkingDirectory::expanded(m_session.workingDirectory, homeDirectory(appEnv));
    // A control character in a typed line is acted on before the shell reads the quotes
    // (Ctrl-U erases the line, CR ends it, and what follows runs); such a directory is
    // entered by the child itself before the shell starts, and nothing is typed for it.
    const bool typeDirectoryChange = !WorkingDirectory::hasControlCharacters(directory);
    if (m_screenSaveTimer)
        m_screenSaveTimer->start();
    m_terminalView->startProcess(
        shellExecutable(appEnv), {QStringLiteral("-il")},
        makeEnvironment(appEnv, AppBundle::infoValue(QLatin1String(AppBundle::shortVersionKey))),
        std::nullopt, typeDirectoryChange ? std::nullopt : std::optional<QString>(directory));
    setIsAlive(true);
    setStatus(SessionStatus::Starting);

    // Typed at once: it waits in the terminal's input until the shell reads it.
    if (typeDirectoryChange)
        m_terminalView->send(QStringLiteral("cd ") + shellQuoted(directory) + QLatin1Char('\r'));
    if (!command.isEmpty()) {
        QTimer::singleShot(startCommandDelayMs, this, [this, command] {
            if (m_terminalView)
                m_terminalView->send(command + QLatin1Char('\r'));
        });
    }
    startStatusTimer();
}

void TerminalSessionController::setScreenSaveInterval(int ms)
{
    s_screenSaveIntervalMs = ms > 0 ? ms : screenSaveIntervalMs;
}

void TerminalSessionController::terminate()
{
    stopStatusTimer();
    if (m_restoring) {
        // Ended before its shell began: the saved screen stays as the last run left it.
        m_restoring = false;
        m_screenSealed = true;
        if (m_continuity)
            m_continuity->restores().cancel(m_terminalView);
        setStatus(SessionStatus::Terminated);
    }
    if (!m_isAlive)
        return;
    // What the shell shows while it ends is not what the user left.
    saveScreen(true);
    m_screenSealed = true;
    if (m_terminalView)
        m_terminalView->send(QByteArray("\x03", 1));
    QTimer::singleShot(endOfInputDelayMs, this, [this] {
        if (m_terminalView)
            m_terminalView->send(QByteArray("\x04", 1));
    });
    QTimer::singleShot(exitDelayMs, this, [this] {
        if (m_terminalView)
            m_terminalView->send(QByteArray("exit\r"));
    });
    setIsAlive(false);
}

void TerminalSessionController::forgetScreen()
{
    m_screenSealed = true;
    m_screenCapture.reset();
}

void TerminalSessionController::handleProcessExit(std::optional<int> exitCode)
{
    // Queued even on the main thread, so the work never runs inside the view's own callback.
    QMetaObject::invokeMethod(
        this, [this, exitCode] { finishProcessExit(exitCode); }, Qt::QueuedConnection);
}

void TerminalSessionController::finishProcessExit(std::optional<int> exitCode)
{
    setIsAlive(false);
    m_attention = Attention::None;
    m_progressBusy = false;
    m_progressPercent = -1;
    setWait(WaitReason::None, QString());
    setStatus(SessionStatus::Terminated);
    stopStatusTimer();
    saveScreen();
    m_screenSealed = true;
    if (m_screenSaveTimer)
        m_screenSaveTimer->stop();
    if (m_terminalView)
        m_terminalView->feed(exitBanner(exitCode));
}

void TerminalSessionController::sizeChanged(LocalProcessTerminalView *, int, int)
{
    // Switching between one pane and tiles resizes every session shown; none of them works
    // because of it. (Before the first tick there is nothing to compare with anyway.)
    if (m_lastSnapshotHash != 0)
        m_resizeSettleTicks = resizeSettleTicks;
}

void TerminalSessionController::setTerminalTitle(LocalProcessTerminalView *, const QString &title)
{
    // The program's title is its own; the session keeps the title the user chose.
    m_programTitle = title;
    emit programTitleChanged(m_programTitle);
    emit changed();
}

void TerminalSessionController::hostCurrentDirectoryUpdate(LocalProcessTerminalView *,
                                                           const QString &)
{
}

void TerminalSessionController::processTerminated(LocalProcessTerminalView *,
                                                  std::optional<int> exitCode)
{
    handleProcessExit(exitCode);
}
