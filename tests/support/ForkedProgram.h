#pragma once

// Helper programs for the tests that check our own code in-process, started with a plain
// fork(). QProcess starts a child with a clone() that shares the parent's memory; the
// ThreadSanitizer runtime of GCC 12 treats that clone as a fork and runs its handling of a
// forked child inside the parent's own memory: the starting thread then ignores everything it
// does afterwards, so its races go unreported, and the next new thread stops the process. A
// fork() gives the child memory of its own and leaves the parent's checking whole.

#include "test_deadline.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ForkedProgram
{
public:
    ForkedProgram() = default;
    ~ForkedProgram() { stop(); }
    ForkedProgram(const ForkedProgram &) = delete;
    ForkedProgram &operator=(const ForkedProgram &) = delete;

    // Starts `program` (searched in PATH); its standard output goes to `output` when given
    // (the read end is handed back there), else nowhere, as its errors do. False when it
    // could not be started.
    bool start(const QString &program, const QStringList &arguments, int *output = nullptr)
    {
        std::vector<std::string> strings{program.toStdString()};
        for (const QString &a : arguments)
            strings.push_back(a.toStdString());
        std::vector<char *> argv;
        for (std::string &s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        int pipeFds[2] = {-1, -1};
        if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid < 0) {
            if (output) {
                ::close(pipeFds[0]);
                ::close(pipeFds[1]);
            }
            return false;
        }
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(output ? pipeFds[1] : null, 1);
            ::dup2(null, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (output) {
            ::close(pipeFds[1]);
            *output = pipeFds[0];
        }
        m_pid = pid;
        return true;
    }

    // Runs a program to its end: its exit code, or -1 when it could not run, was killed or
    // did not end in time (it is killed then). Its standard output goes to `output`.
    static int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                   int timeoutMs = 10000)
    {
        ForkedProgram p;
        int fd = -1;
        if (!p.start(program, arguments, &fd))
            return -1;
        QDeadlineTimer deadline(testMs(timeoutMs));
        char buffer[4096];
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, int(qMax<qint64>(0, deadline.remainingTime())));
            if (ready <= 0 && !(ready < 0 && errno == EINTR))
                break; // time is up
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0 && output)
                output->append(buffer, n);
            else if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        ::close(fd);
        const int status = p.wait(deadline);
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool isRunning() const { return m_pid > 0; }

    // Asks the program to end, then makes it end; it is reaped either way.
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        if (wait(QDeadlineTimer(testMs(3000))) < 0) {
            ::kill(m_pid, SIGKILL);
            wait(QDeadlineTimer(QDeadlineTimer::Forever));
        }
    }

private:
    // The wait status once the program ended, -1 when it had not by the deadline.
    int wait(QDeadlineTimer deadline)
    {
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r > 0) {
                m_pid = -1;
                return status;
            }
            if (r < 0 && errno != EINTR) {
                m_pid = -1;
                return -1;
            }
            if (deadline.hasExpired())
                break;
            QThread::msleep(10);
        }
        return -1;
    }

    pid_t m_pid = -1;
};
