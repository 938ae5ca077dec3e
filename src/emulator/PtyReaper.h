#pragma once

#include <QHash>
#include <QObject>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// Waits for every child started on a pseudo-terminal, so none is left a zombie, also when
// the view that started it is gone first. It reaps only the pids it was given (never
// waitpid(-1), which would steal the children of QProcess). When the application quits it
// hangs up the children still running and kills what ignores the hang-up.
class PtyReaper : public QObject
{
    Q_OBJECT
public:
    static PtyReaper &instance();

    // Starts watching a child; onExit gets the raw wait status once it has been reaped.
    void watch(pid_t pid, std::function<void(int status)> onExit);
    // The owner is gone: nobody is told about the exit any more, and a child that does not
    // end after its hang-up within the grace period is killed with its whole session.
    void abandon(pid_t pid, int graceMs = 3000);
    bool isWatching(pid_t pid) const { return m_children.contains(pid); }
    int watchedCount() const { return int(m_children.size()); }

    // Hangs up every child still watched, waits up to graceMs for them, then kills the rest
    // (each child's session) and reaps them. Runs by itself when the application ends.
    void terminateAll(int graceMs = 500);

    // Makes SIGTERM, SIGINT and SIGHUP end the application's event loop (exit code 128 +
    // the signal) instead of the process, so children are hung up and reaped on the way out
    // rather than left running. Call once, after the application object exists.
    static void quitOnTerminationSignals();

    // SIGKILL to every process in the session led by pid (the child called setsid), found
    // through /proc, and to its process group.
    static void killSession(pid_t pid);

private:
    explicit PtyReaper(QObject *parent = nullptr);
    ~PtyReaper() override;

    struct Child
    {
        int pidfd = -1;
        QSocketNotifier *notifier = nullptr;
        QTimer *killTimer = nullptr;
        std::function<void(int)> onExit;
    };

    bool reap(pid_t pid);
    void release(pid_t pid);
    void pollAll();

    QHash<pid_t, Child> m_children;
    QTimer *m_pollTimer = nullptr; // only where pidfd_open is not available
};
