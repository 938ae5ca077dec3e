#pragma once

// The screen the screen-archive benchmarks keep and restore: 10,000 lines of scroll-back and a
// 60-row screen at 200 columns, dense styled text (a colour change every few words) with
// Japanese.
#include "ScreenArchive.h"
#include "TerminalScreen.h"

#include <QByteArray>

#include <memory>

namespace ScreenArchiveSample {

constexpr int columns = 200;
constexpr int rows = 60;

inline std::unique_ptr<TerminalScreen> filledScreen()
{
    auto screen = std::make_unique<TerminalScreen>(columns, rows, ScreenArchive::maxScrollbackLines);
    QByteArray bytes;
    for (int line = 0; line < ScreenArchive::maxScrollbackLines + rows; ++line) {
        int width = 0;
        for (int word = 0; width < columns - 12; ++word) {
            if (word % 4 == 0) {
                bytes += "\x1b[38;5;" + QByteArray::number((line + word) % 256) + "m";
            }
            if ((line + word) % 9 == 0) {
                bytes += "日本語 ";
                width += 7;
            } else {
                bytes += "word" + QByteArray::number(word) + ' ';
                width += 6 + (word >= 10);
            }
        }
        bytes += "\x1b[0m\r\n";
    }
    screen->feed(bytes);
    return screen;
}

} // namespace ScreenArchiveSample
