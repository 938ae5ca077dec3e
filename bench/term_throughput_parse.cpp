// The parsing limit beside term_throughput.sh's figures: each file fed through a terminal
// screen of the benchmark's grid in the pieces the reader hands over, as the terminal would
// get it from `cat` (each LF after a CR, as the pty's output processing makes it). Prints the
// best and the median MB/s of a few passes, a fresh screen for each.
//   term_throughput_parse [--passes N] FILE...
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
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: term_throughput_parse [--passes N] FILE...\n");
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
            TerminalScreen screen(100, 30);
            const auto start = std::chrono::steady_clock::now();
            for (qsizetype at = 0; at < input.size(); at += PtyProcess::maxHandover)
                screen.feed(input.constData() + at, size_t(std::min(PtyProcess::maxHandover, input.size() - at)));
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rates.push_back(double(input.size()) / s / 1e6);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("%s: %.1f MB/s best, %.1f median (%lld bytes as the terminal gets them)\n", name, rates.back(),
                    rates[rates.size() / 2], static_cast<long long>(input.size()));
    }
    return 0;
}
