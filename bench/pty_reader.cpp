// The physical limit for a terminal: runs a program on a pseudo-terminal and reads its output
// as fast as the kernel delivers it, throwing the bytes away. Prints bytes and seconds.
//   pty_reader program [arguments...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pty_reader program [arguments...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 1;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return 1;
    winsize ws = {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ioctl(slave, TIOCSWINSZ, &ws);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            close(slave);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    close(slave);
    static char buf[256 * 1024];
    long long total = 0;
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        total += n;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld bytes %.4f s\n", total, seconds);
    return 0;
}
