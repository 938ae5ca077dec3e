#pragma once

#include "VelmoraTerminalView.h"
#include "Session.h"
#include "SessionStatus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

class QTimer;
class ScreenArchiveCapture;
class SessionContinuity;
class PromptRules;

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
    // Ticks after a resize whose screen changes are the rewrap and the program's redraw for
    // the new size, not work (unless the user typed meanwhile).
    static constexpr int resizeSettleTicks = 2;
    static constexpr int startCommandDelayMs = 150;
    static constexpr int endOfInputDelayMs = 100;
    static constexpr int exitDelayMs = 400;
    static constexpr int screenSaveIntervalMs = 30000;
    // A bell this soon after the user's input answers the input, not asks for more.
    static constexpr int bellAfterInputMs = 1000;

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

    // Shows the saved screen of the last run (over several turns of the event loop), then
    // launches the shell, types the directory change and the start command, and starts the
    // status timer. The status reads starting meanwhile. Callers guard it with hasStarted().
    void start();
    // Still showing the last run's screen; the shell has not been launched yet.
    bool isRestoring() const { return m_restoring; }
    // How often a changing screen is saved, for every controller; 0: the standard 30 s.
    // Benchmarks shorten it to measure a save under load.
    static void setScreenSaveInterval(int ms);
    // Asks the shell to end: control-C now, control-D and "exit" shortly after.
    void terminate();
    // The session is being deleted: its screen is saved no more (terminate() then reads
    // nothing for an archive that would be thrown away).
    void forgetScreen();
    // The child ended; the work is done on the main thread whichever thread calls this.
    void handleProcessExit(std::optional<int> exitCode);

    // Where the screen is kept across runs and how the program is resumed; none: neither.
    void setContinuity(SessionContinuity *continuity);
    // Saves the screen and scroll-back, on the worker thread or at once; nothing when screens
    // are not kept, the session never started, or its screen was already saved for good.
    void saveScreen(bool now = false);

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

    // What made the session wait: a question on the screen, or the program's own word.
    enum class WaitReason { None, Prompt, Notification, Bell };
    Q_ENUM(WaitReason)
    // Set while status() is awaitingInput (None otherwise): the reason and its line, i.e. the
    // screen line that asks, the notification's text ("title: body"), or empty for a bell.
    WaitReason waitReason() const { return m_waitReason; }
    QString waitText() const { return m_waitText; }
    // The program's own title (OSC 0 / 2), plain and bounded; the session's title is apart.
    QString programTitle() const { return m_programTitle; }
    // The program reports progress (OSC 9;4 states 1 to 3) and has not said it is done.
    bool progressBusy() const { return m_progressBusy; }
    // Its last percentage, or -1.
    int progressPercent() const { return m_progressPercent; }
    // The user typed, pasted or clicked into the program. The view's input calls it; so may
    // anything that types for the user. A wait the program announced ends at the next
    // change of the screen after this.
    void noteUserInput();

    // Status monitor.
    void startStatusTimer();
    // One observation of the screen tail.
    void pollStatus();
    // The text of the bottom `lines` rows, each row ending with a line feed.
    QString screenTail(int lines) const;
    // The same rows (snapshotRows of them) without waiting for the screen: while the parse
    // thread has it, the rows the last tick read, at most a tick old.
    QString latestTail() const;
    static bool looksLikeInputPrompt(const QString &snapshot);
    static const QStringList &promptPatterns();
    // The rules a tick reads the screen with: the built-in ones and the user's file.
    void setPromptRules(std::shared_ptr<const PromptRules> rules);
    std::shared_ptr<const PromptRules> promptRules() const;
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
    void notificationPosted(LocalProcessTerminalView *source, const QString &title,
                            const QString &body) override;
    void bellRang(LocalProcessTerminalView *source) override;
    void progressReported(LocalProcessTerminalView *source, int state, int percent) override;

signals:
    void sessionChanged(const Session &session);
    void hasStartedChanged(bool hasStarted);
    void isAliveChanged(bool isAlive);
    void statusChanged(SessionStatus status);
    void fontSizeChanged(double fontSize);
    void programTitleChanged(const QString &title);
    void waitChanged(TerminalSessionController::WaitReason reason, const QString &text);
    void progressChanged(bool busy, int percent);
    // After any of the signals above.
    void changed();
    // The program's word, as it comes (never answered): a desktop notification it asked
    // for, with plain bounded texts, and a bare bell.
    void notificationReceived(const QString &title, const QString &body);
    void bellReceived();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Attention { None, Pending, Held };
    void launch(const QString &command);
    void stopStatusTimer();
    // The timer's tick: the rows are read where the screen's lock is held next (see
    // LocalProcessTerminalView::readScreen), then observed here; one tick at a time.
    void tickStatus();
    void observeTail(const QString &snapshot);
    static QString tailOf(const TerminalScreen &screen, int lines);
    void continueScreenCapture();
    void setWait(WaitReason reason, const QString &text);
    void announceWait(WaitReason reason, const QString &text);
    void finishProcessExit(std::optional<int> exitCode);

    Session m_session;
    QPointer<VelmoraTerminalView> m_terminalView;
    bool m_hasStarted = false;
    bool m_isAlive = false;
    SessionStatus m_status = SessionStatus::Starting;
    double m_fontSize = initialFontSize;
    QTimer *m_statusTimer = nullptr;
    bool m_tickReading = false; // a tick's rows are on their way
    quint64 m_tickRound = 0;    // a stopped timer's ticks are dropped
    QString m_lastTail;         // the rows the last tick read
    qint64 m_lastSnapshotHash = 0;
    qint64 m_quietTicks = 0;
    int m_resizeSettleTicks = 0;
    std::optional<QProcessEnvironment> m_applicationEnvironment;
    QPointer<SessionContinuity> m_continuity;
    QTimer *m_screenSaveTimer = nullptr;
    bool m_screenChanged = false;
    std::unique_ptr<ScreenArchiveCapture> m_screenCapture;
    // Set once the screen was saved for the last time (quit, delete, the shell ended).
    bool m_screenSealed = false;
    bool m_restoring = false;
    static int s_screenSaveIntervalMs;
    std::optional<std::pair<QFont, QFont>> m_appliedFont;
    WaitReason m_waitReason = WaitReason::None;
    QString m_waitText;
    QString m_programTitle;
    bool m_progressBusy = false;
    int m_progressPercent = -1;
    // A notification or bell: pending until the screen is quiet, then held until the screen
    // changes after the user typed.
    Attention m_attention = Attention::None;
    WaitReason m_attentionReason = WaitReason::None;
    QString m_attentionText;
    qint64 m_attentionTicks = 0;
    bool m_typedSinceAttention = false;
    bool m_rereadScreen = false;
    QElapsedTimer m_sinceUserInput;
    std::shared_ptr<const PromptRules> m_promptRules;
};
