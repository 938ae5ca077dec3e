#pragma once

#include "TerminalCell.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class TerminalScreen;

// What a terminal showed, kept across runs: the scroll-back and the screen as lines of styled
// runs. It is taken on the main thread (a plain copy), turned into bytes on any thread, and
// shown again by feeding it to a new terminal as text with SGR colours only, so a soft-wrapped
// line wraps again at the new width and nothing in it can make the terminal answer the program.
class ScreenArchive
{
public:
    static constexpr int maxScrollbackLines = 10000;
    // Larger files are not ours or not sane; they are never read whole.
    static constexpr qint64 maxFileSize = 64 * 1024 * 1024;
    static constexpr int maxLineUnits = 16384; // UTF-8 bytes of one line's text

    struct Run
    {
        TerminalColor fg;
        TerminalColor bg;
        uint16_t attrs = 0; // TerminalAttr style bits only
        QByteArray text;    // UTF-8
        friend bool operator==(const Run &, const Run &) = default;
    };
    struct Line
    {
        bool wrapped = false;
        std::vector<Run> runs;
        friend bool operator==(const Line &, const Line &) = default;
    };
    struct Snapshot
    {
        QDateTime savedAt;
        int columns = 0;
        std::vector<Line> lines;
    };

    // The screen's scroll-back (the newest maxScrollbackLines lines) and its screen down to the
    // cursor or the last written row, whichever is lower; blank rows below are left out.
    static std::vector<TerminalLine> capture(const TerminalScreen &screen,
                                             int scrollbackLimit = maxScrollbackLines);
    static Snapshot snapshot(const std::vector<TerminalLine> &lines, int columns,
                             const QDateTime &savedAt);
    // One line as styled runs; the padding a wide character left at the end of a wrapped line
    // is not text and is left out.
    static Line convert(const TerminalLine &line);
    // The screen rows down to the cursor or the last written row, as for capture().
    static std::vector<TerminalLine> screenRows(const TerminalScreen &screen);

    static QByteArray encode(const Snapshot &snapshot);
    // None for anything that is not a whole, intact archive of this version.
    static std::optional<Snapshot> decode(const QByteArray &bytes);

    // The bytes that draw the snapshot on a terminal, ending with the dim separator line
    // "── 前回の表示 (MM/dd HH:mm) ──" and the cursor at the start of the line below it.
    static QByteArray replay(const Snapshot &snapshot);
    // The same in pieces, for a terminal fed a slice at a time: lines [from, to), where a
    // piece that ends inside a wrapped line leaves it open for the next; then the end.
    static QByteArray replayLines(const Snapshot &snapshot, size_t from, size_t to);
    static QByteArray replayEnd(const Snapshot &snapshot);
    static QString separatorText(const QDateTime &savedAt);
};
