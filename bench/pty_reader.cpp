// The physical limit for a terminal: runs a program on a pseudo-terminal and reads its output
// as fast as the kernel delivers it, throwing the bytes away. Prints bytes and seconds, and
// the CPU the reader and the program took (the reader's time waiting for a core beside it),
// and how many reads it took.
//   pty_reader program [arguments...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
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
    long long total = 0, reads = 0;
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        total += n;
        ++reads;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld bytes %.4f s\n", total, seconds);
    double run = 0, wait = 0;
    if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%lf %lf", &run, &wait) != 2)
            run = wait = 0;
        std::fclose(f);
    }
    rusage child {};
    getrusage(RUSAGE_CHILDREN, &child);
    const double program = child.ru_utime.tv_sec + child.ru_utime.tv_usec / 1e6 + child.ru_stime.tv_sec
                           + child.ru_stime.tv_usec / 1e6;
    std::printf("cpu reader %.4f s waited %.4f s program %.4f s\n", run / 1e9, wait / 1e9, program);
    std::printf("reads %lld (%.0f bytes each)\n", reads, reads ? double(total) / double(reads) : 0.0);
    return 0;
}
