#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

// One child process on a new pseudo-terminal. The master end is read on the main thread in
// bounded chunks, so a child that floods output cannot starve the event loop; writes are
// queued and flushed as the terminal accepts them, so nothing typed or pasted is lost.
class PtyProcess : public QObject
{
    Q_OBJECT
public:
    // Most bytes handed to the output handler in one turn of the event loop.
    static constexpr qsizetype maxReadPerTurn = 256 * 1024;
    // ... and at most this long spent reading (and handling what was read) in one turn, so
    // the window keeps painting and taking input however slow the output is to handle, also
    // with several sessions flooding at once (each gets its turn).
    static constexpr qint64 maxReadTimePerTurnNs = 3'000'000;

    explicit PtyProcess(QObject *parent = nullptr);
    // A child still running is hung up and handed to the reaper, which waits for it.
    ~PtyProcess() override;

    struct Options
    {
        QString executable;            // a path, or a name searched in the child's PATH
        QStringList arguments;
        QStringList environment;       // the child's complete environment ("KEY=value")
        std::optional<QString> argv0;  // program name; the executable when absent
        std::optional<QString> workingDirectory;
        int columns = 80;
        int rows = 24;
        int pixelWidth = 0;
        int pixelHeight = 0;
    };

    // Starts the child; false (nothing started) when no pseudo-terminal could be had or a child
    // of this object still runs. A program that cannot be executed is still "started": the child
    // prints why on its terminal and exits with 127.
    bool start(const Options &options);
    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Queues bytes for the child's terminal input; order is kept across calls.
    void write(const char *data, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    qsizetype pendingWriteBytes() const { return m_pending.size() - m_pendingOffset; }

    // Sets the terminal size (TIOCSWINSZ); the kernel sends the child SIGWINCH.
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

    // Called with each chunk read from the terminal. Direct call, no copy.
    void setOutputHandler(std::function<void(const char *, qsizetype)> handler);

    // 128 + signal for a child killed by a signal, else its exit status.
    static int exitCodeFromStatus(int status);

signals:
    // The child ended and was reaped; all output it left in the terminal has been delivered.
    void finished(int exitCode);

private:
    void onReadable();
    void onWritable();
    // Reads until the terminal is empty (a pty hands out a few KiB per read) or a budget
    // (bytes, nanoseconds when positive) is spent, whichever comes first.
    qsizetype readChunk(qsizetype budget, qint64 timeBudgetNs);
    void drainOutput();
    void closeMaster();
    void finish(int status);

    pid_t m_pid = 0;
    int m_master = -1;
    int m_pidfd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    bool m_masterHungUp = false;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
    QByteArray m_readBuffer;
    std::function<void(const char *, qsizetype)> m_output;
};
