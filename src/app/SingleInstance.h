#pragma once

#include "WriterLock.h"

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

// Keeps one running Velmora per user and settings location, so that one process alone
// writes the stored session list. The writer lock decides who that is; a later launch hands
// over to it (it opens a new window) and exits, or, when it gets no answer, says the app is
// running and exits without writing anything.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The socket lives in a directory only this user can enter (owned by the user, mode
    // 0700): $XDG_RUNTIME_DIR when it is such a directory, else one of ours in the temporary
    // directory, else one in the user's cache directory. It is named after the user and the
    // settings location, so separate configurations never meet. Empty when none can be had.
    static QString defaultSocketPath();

    // lockPath is the writer lock's file (WriterLock::defaultPath() for the app); an empty
    // one means no lock, and the socket alone decides, as for a directory without one.
    SingleInstance(const QString &socketPath, const QString &lockPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }
    bool holdsWriterLock() const { return m_lock.isHeld(); }

    // Asks a running instance for a new window; true once it has answered that it did.
    // A server that runs as another user is never asked. With `waitForServer`, a socket
    // not there yet or refusing is tried again until the time is up (the lock's holder
    // may still be starting).
    bool handOver(int timeoutMs = 5000, bool waitForServer = false) const;
    // Becomes the running instance: true when listening. A socket left behind by an
    // instance that is gone is replaced. A socket or directory removed while listening (a
    // cleaner of the temporary directory) is made again, so later launches still reach this
    // one.
    bool listen();

    enum class Outcome {
        Forwarded,      // the running instance opened a window: exit
        Listening,      // this is the running instance
        NotListening,   // this is the running instance, but no socket could be had
        AlreadyRunning, // another instance writes the list and did not answer: exit
    };
    Outcome start(int handOverTimeoutMs = 5000);

    static constexpr const char *request = "new-window\n";
    static constexpr const char *reply = "ok\n";

signals:
    void newWindowRequested();

private:
    void serve();
    void keepSocket();

    QString m_path;
    WriterLock m_lock;
    QLocalServer *m_server = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    // The socket file this instance made, to tell it from one put in its place.
    quint64 m_socketDevice = 0;
    quint64 m_socketInode = 0;
};
