#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

class QSocketNotifier;
class TerminalScreenMutex;

// One child process on a new pseudo-terminal. A reader thread of its own waits on the master
// end and reads what the child writes into a bounded read-ahead buffer, all the time; a parse
// thread hands it to the output handler in bounded pieces, under the owner's lock when it gave
// one. The terminal is drained while output is parsed and while the lock is held elsewhere, so
// the child stalls only once the buffer is full. Writes keep their order across threads and
// are queued and flushed as the terminal accepts them, so nothing typed or pasted is lost.
// Everything else (start, the exit, the signals) belongs to the thread that owns the object.
class PtyProcess : public QObject
{
    Q_OBJECT
public:
    // Most bytes handed to the output handler at a time, so the lock is held briefly (a
    // fraction of a millisecond of parsing, even for dense escape sequences).
    static constexpr qsizetype maxHandover = 4 * 1024;
    // Most bytes read ahead of the parser.
    static constexpr qsizetype maxBuffered = 1024 * 1024;

    explicit PtyProcess(QObject *parent = nullptr);
    // The reader is stopped; a child still running is hung up and handed to the reaper,
    // which waits for it.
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

    // Starts the child and its reader; false (nothing started) when no pseudo-terminal could
    // be had or a child of this object still runs. A program that cannot be executed is still
    // "started": the child prints why on its terminal and exits with 127.
    bool start(const Options &options);
    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Replies to the child's own queries (device attributes, cursor and colour reports) are
    // dropped while this much input waits for the terminal to take it: a child that asks
    // faster than it reads would otherwise grow the queue without end. A real terminal's
    // input queue drops them as well.
    static constexpr qsizetype maxPendingReplyBytes = 1024 * 1024;
    // Typed and pasted input is never dropped; a paste that would make the queue longer than
    // this is refused whole by the view instead (see canQueueInput).
    static constexpr qsizetype maxPendingInputBytes = 16 * 1024 * 1024;

    // Queues bytes for the child's terminal input; order is kept across calls and threads.
    // From the reader thread (replies made while output is handed over) the bytes are only
    // queued, and written once the handover is done; they are dropped while
    // maxPendingReplyBytes wait already.
    void write(const char *data, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // As write(), for what the user typed or pasted: from the parse thread too it is never
    // dropped (the owner runs input there that found its lock taken).
    void writeInput(const char *data, qsizetype size) { write(data, size, false); }
    qsizetype pendingWriteBytes() const;
    // Whether `size` more bytes of input keep the queue within maxPendingInputBytes.
    bool canQueueInput(qsizetype size) const;
    // Replies dropped since the child started.
    qint64 droppedReplyBytes() const { return m_droppedReplyBytes; }
    // How much of the read-ahead buffer holds pages of its own (what a flood touched and the
    // reader has not given back yet).
    qsizetype readAheadHeldBytes() const;

    // Sets the terminal size (TIOCSWINSZ); the kernel sends the child SIGWINCH.
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

    // Set before start(). Called on the parse thread with each piece of output, at most
    // maxHandover bytes, with `lock` held when one is given.
    void setOutputHandler(std::function<void(const char *, qsizetype)> handler, TerminalScreenMutex *lock = nullptr);

    // From any thread: asks for outputReady() on the owner's thread. Any number of calls
    // before it is delivered make one signal.
    void notifyOutput();

    // Stops the reader and the parser (joined when this returns); the child runs on until it
    // ends or this object goes.
    void stopReading();

    // 128 + signal for a child killed by a signal, else its exit status.
    static int exitCodeFromStatus(int status);

signals:
    // notifyOutput() was called.
    void outputReady();
    // The child ended and was reaped, and the reader read the terminal to its end, the parser
    // handed all of it over, both stopped and were joined: everything the child wrote has been
    // handed over (and a pending outputReady() delivered) before this.
    void finished(int exitCode);

private:
    enum Stop { Run, Drain, StopNow };

    struct ReadAhead;

    void write(const char *data, qsizetype size, bool reply);
    void readerLoop();
    void parserLoop();
    void handOver(const char *data, qsizetype size);
    void flushWrites();
    void wakeReader();
    void onNotified();
    void finish(int status);
    void readerFinished();
    void closeMaster();

    pid_t m_pid = 0;
    int m_master = -1;
    int m_wakeFd = -1;   // the owner wakes the reader
    int m_notifyFd = -1; // the reader wakes the owner
    QSocketNotifier *m_notifier = nullptr;
    std::thread m_reader;
    std::thread m_parser;
    std::unique_ptr<ReadAhead> m_readAhead; // between the two
    std::atomic<int> m_stop{Run};
    std::atomic<bool> m_outputPending{false};
    std::atomic<bool> m_readerDone{false}; // the parser handed everything over and stopped
    std::atomic<bool> m_steppedBack{false}; // the session flooded; its threads step back
    std::optional<int> m_exitStatus; // the child ended; reported once the reader is done
    std::function<void(const char *, qsizetype)> m_output;
    TerminalScreenMutex *m_lock = nullptr;

    mutable std::mutex m_writeMutex;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
    std::atomic<qint64> m_droppedReplyBytes{0};
};
