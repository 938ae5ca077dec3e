#pragma once

#include "VelmoraTerminalView.h"
#include "Session.h"
#include "SessionStatus.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

class QTimer;

// Runs one session's terminal: owns its terminal view, starts the user's login shell in it,
// types the change into the session's directory and its start command, ends the shell on
// request, shows a banner when the shell ends, and watches the screen to derive the
// session's activity status. Every setter emits its signal and then changed(), also when
// the value is equal, so observers hear about every assignment.
class TerminalSessionController : public QObject, public LocalProcessTerminalViewDelegate
{
    Q_OBJECT
public:
    static constexpr double initialFontSize = 13;
    static constexpr double minimumFontSize = 8;
    static constexpr double maximumFontSize = 48;
    static constexpr int tickIntervalMs = 500;
    static constexpr int snapshotRows = 12;
    static constexpr qint64 quietTickThreshold = 4;
    static constexpr int startCommandDelayMs = 150;
    static constexpr int endOfInputDelayMs = 100;
    static constexpr int exitDelayMs = 400;

    explicit TerminalSessionController(const Session &session, QObject *parent = nullptr);
    ~TerminalSessionController() override;

    Session session() const { return m_session; }
    void setSession(const Session &session);
    // Owned by the controller for its whole life; the views that show it only re-parent it.
    VelmoraTerminalView *terminalView() const { return m_terminalView.data(); }
    bool hasStarted() const { return m_hasStarted; }
    void setHasStarted(bool hasStarted);
    bool isAlive() const { return m_isAlive; }
    void setIsAlive(bool isAlive);
    SessionStatus status() const { return m_status; }
    void setStatus(SessionStatus status);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double fontSize);

    // Sets the terminal font at fontSize(): "MesloLGS NF" when installed, else the
    // system's monospaced font.
    void applyFont();
    static QFont terminalFont(double pointSize);

    // Launches the shell, types the directory change and the start command, and starts
    // the status timer. Callers guard it with hasStarted().
    void start();
    // Asks the shell to end: control-C now, control-D and "exit" shortly after.
    void terminate();
    // The child ended; the work is done on the main thread whichever thread calls this.
    void handleProcessExit(std::optional<int> exitCode);

    // The application environment the shell is started from (this process's by default).
    void setApplicationEnvironment(const QProcessEnvironment &environment);
    QProcessEnvironment applicationEnvironment() const;

    // The child's complete environment for an application environment and bundle version.
    static QStringList makeEnvironment(const QProcessEnvironment &appEnv,
                                       const QVariant &shortVersion);
    static QStringList makeEnvironment();
    // SHELL when the environment has it (even empty); otherwise /bin/zsh where it exists,
    // else the user's login shell, else /bin/sh.
    static QString shellExecutable(const QProcessEnvironment &appEnv);
    // The home directory a leading "~" of the working directory stands for: HOME of the
    // application environment, else the user's home.
    static QString homeDirectory(const QProcessEnvironment &appEnv);
    // The path in single quotes, each ' written as '\'' so every character is literal.
    static QString shellQuoted(const QString &path);
    static QString exitBanner(std::optional<int> exitCode);

    // Status monitor.
    void startStatusTimer();
    // One observation of the screen tail.
    void pollStatus();
    // The text of the bottom `lines` rows, each row ending with a line feed.
    QString screenTail(int lines) const;
    static bool looksLikeInputPrompt(const QString &snapshot);
    static const QStringList &promptPatterns();
    static qint64 snapshotHash(const QString &snapshot);
    qint64 lastSnapshotHash() const { return m_lastSnapshotHash; }
    qint64 quietTicks() const { return m_quietTicks; }
    // The running status timer, or null. Tests stop it to drive pollStatus() themselves.
    QTimer *statusTimer() const { return m_statusTimer; }

    // Process delegate.
    void sizeChanged(LocalProcessTerminalView *source, int columns, int rows) override;
    void setTerminalTitle(LocalProcessTerminalView *source, const QString &title) override;
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *source,
                                    const QString &directory) override;
    void processTerminated(LocalProcessTerminalView *source, std::optional<int> exitCode) override;

signals:
    void sessionChanged(const Session &session);
    void hasStartedChanged(bool hasStarted);
    void isAliveChanged(bool isAlive);
    void statusChanged(SessionStatus status);
    void fontSizeChanged(double fontSize);
    // After any of the signals above.
    void changed();

private:
    void stopStatusTimer();
    void finishProcessExit(std::optional<int> exitCode);

    Session m_session;
    QPointer<VelmoraTerminalView> m_terminalView;
    bool m_hasStarted = false;
    bool m_isAlive = false;
    SessionStatus m_status = SessionStatus::Starting;
    double m_fontSize = initialFontSize;
    QTimer *m_statusTimer = nullptr;
    qint64 m_lastSnapshotHash = 0;
    qint64 m_quietTicks = 0;
    std::optional<QProcessEnvironment> m_applicationEnvironment;
    std::optional<std::pair<QFont, QFont>> m_appliedFont;
};
