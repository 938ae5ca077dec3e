// The parsing limit beside term_throughput.sh's figures: each file fed through a terminal
// screen of the benchmark's grid in the pieces the reader hands over, as the terminal would
// get it from `cat` (each LF after a CR, as the pty's output processing makes it). Prints the
// best and the median MB/s of a few passes, a fresh screen for each. `--grid` sets the screen
// (100 x 30, as term_throughput.sh; a tile of nine in window_nine_sessions is 41 x 13, where
// every 80-column line wraps).
//   term_throughput_parse [--passes N] [--grid COLUMNSxROWS] FILE...
#include "PtyProcess.h"
#include "TerminalScreen.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    int passes = 5;
    int columns = 100;
    int rows = 30;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            passes = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--grid") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1) {
                std::fprintf(stderr, "--grid wants COLUMNSxROWS, e.g. 41x13\n");
                return 2;
            }
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: term_throughput_parse [--passes N] [--grid COLUMNSxROWS] FILE...\n");
        return 2;
    }
    for (const char *name : files) {
        QFile file(QString::fromLocal8Bit(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", name);
            return 1;
        }
        QByteArray input = file.readAll();
        input.replace("\n", "\r\n");
        std::vector<double> rates;
        for (int pass = 0; pass < passes; ++pass) {
            TerminalScreen screen(columns, rows);
            const auto start = std::chrono::steady_clock::now();
            for (qsizetype at = 0; at < input.size(); at += PtyProcess::maxHandover)
                screen.feed(input.constData() + at, size_t(std::min(PtyProcess::maxHandover, input.size() - at)));
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rates.push_back(double(input.size()) / s / 1e6);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("%s at %dx%d: %.1f MB/s best, %.1f median (%lld bytes as the terminal gets them)\n", name, columns,
                    rows, rates.back(), rates[rates.size() / 2], static_cast<long long>(input.size()));
    }
    return 0;
}
