#pragma once

// Random terminal output, the same for a given seed: text of every width, controls, cursor
// motion, saving and restoring the cursor, scrolling regions, erasing, tab stops, REP, modes
// (alternate screen, mouse, bracketed paste, synchronized output), titles, directories and
// the clipboard, broken UTF-8, now and then a few raw bytes of any value.

#include <QByteArray>
#include <QRandomGenerator>

#include <iterator>

inline void appendRandomOutput(QRandomGenerator &rng, QByteArray &out, qsizetype until)
{
    static const char *const pieces[] = {
        "hello world ", "\r\n", "\n", "\r", "\t", "\b", "\x07", "日本語の文字", "한국어", "😀👍🎉", "e\xcc\x81",
        "\x1b[H", "\x1b[2J", "\x1b[3J", "\x1b[K", "\x1b[1K", "\x1b[J", "\x1b[1J", "\x1b[5;10H", "\x1b[A",
        "\x1b[20B", "\x1b[200;300H", "\x1b[100G", "\x1b[3E", "\x1b[2Z", "\x1b[5I", "\x1b" "D", "\x1b" "M",
        "\x1b[3;8r", "\x1b[r", "\x1b[2L", "\x1b[3M", "\x1b[4@", "\x1b[2P", "\x1b[5X", "\x1b[S", "\x1b[2T",
        "\x1b[1;31m", "\x1b[38;5;208m", "\x1b[48;2;10;20;30m", "\x1b[0m", "\x1b[7m", "\x1b[4:3m",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1048h", "\x1b[?1048l", "\x1b[?1000h", "\x1b[?1006h",
        "\x1b[?1000l", "\x1b[?2004h", "\x1b[?2004l", "\x1b[?2026h", "\x1b[?2026l", "\x1b[?25l", "\x1b[?25h",
        "\x1b[?7l", "\x1b[?7h", "\x1b[?6h", "\x1b[?6l", "\x1b[4h", "\x1b[4l", "\x1b[?1004h", "\x1b[6n",
        "\x1b[c", "\x1b]2;a title\x07", "\x1b]0;other\x1b\\", "\x1b]7;file:///tmp\x07", "\x1b]52;c;aGVsbG8=\x07",
        "\x1b]4;1;rgb:12/34/56\x07", "\x1b]10;?\x07", "\x1b" "7", "\x1b" "8", "\x1b" "c", "\x1b[3g", "\x1bH",
        "\x1b(0lqqk\x1b(B", "\x1b[?5h", "\x1b[?5l", "\x1b#6", "\x1b#8", "\x1b[2 q", "\x1b[5 q", "\x1b[b",
        "\x1b[3b", "\x1b[300b",
        // Broken UTF-8: lead bytes cut off, continuation bytes alone (C1 controls once joined).
        "\xc2", "\xe3\x81", "\x8a", "\x9b", "\xc0",
    };
    while (out.size() < until) {
        const quint32 kind = rng.bounded(20);
        if (kind == 0) {
            for (int i = int(rng.bounded(8)); i >= 0; --i)
                out.append(char(rng.bounded(256)));
        } else if (kind < 4) {
            for (int i = int(rng.bounded(60)); i >= 0; --i)
                out.append(char(' ' + rng.bounded(95)));
        } else {
            out.append(pieces[rng.bounded(quint32(std::size(pieces)))]);
        }
    }
}
