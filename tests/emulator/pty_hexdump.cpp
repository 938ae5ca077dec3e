// Test helper: puts its terminal in raw mode and prints every chunk it reads as hex,
// one line per read, so a test sees the exact bytes a terminal view sends.
#include <cstdio>
#include <termios.h>
#include <unistd.h>

int main()
{
    termios tio;
    if (tcgetattr(0, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_oflag |= OPOST | ONLCR;
        tcsetattr(0, TCSANOW, &tio);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    unsigned char buf[4096];
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0)
            return 0;
        std::printf("<");
        for (ssize_t i = 0; i < n; ++i)
            std::printf(i ? " %02x" : "%02x", buf[i]);
        std::printf(">\n");
        std::fflush(stdout);
    }
}
