// TerminalScreen: what the sequence scanner reports that libvterm 0.1.4 does not do itself, or
// does wrong (modes it watches or applies only in part, cursor restores, REP, DCS replies).

#include "TerminalScreen.h"
#include "TerminalScreenPrivate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void TerminalScreen::Private::setSynchronized(bool on)
{
    if (synchronized == on)
        return;
    synchronized = on;
    if (q->onSynchronizedOutputChanged)
        q->onSynchronizedOutputChanged(on);
}

void TerminalScreen::Private::setFocusReporting(bool on)
{
    if (focusReporting == on)
        return;
    focusReporting = on;
    if (q->onFocusReportingChanged)
        q->onFocusReportingChanged(on);
}

// One mode of a sequence the scanner split (libvterm 0.1.4 applies only the first of several).
void TerminalScreen::Private::writeOneMode(bool privateMode, int mode)
{
    if (mode < 0)
        return;
    char one[16];
    const int n = std::snprintf(one, sizeof one, privateMode ? "\x1b[?%d%c" : "\x1b[%d%c", mode, scanner.modeSet() ? 'h' : 'l');
    vterm_input_write(vt, one, size_t(n));
}

void TerminalScreen::Private::handleScannerEvent()
{
    switch (scanner.event()) {
    case TerminalSequenceScanner::Event::None:
    case TerminalSequenceScanner::Event::Text: // see feedPiece()
        break;
    case TerminalSequenceScanner::Event::PrivateMode:
        for (int mode : scanner.modeParams()) {
            if (scanner.modesSplit())
                writeOneMode(true, mode);
            if (mode == 1004) {
                setFocusReporting(scanner.modeSet());
            } else if (mode == 2004) {
                bracketedPaste = scanner.modeSet();
            } else if (mode == 2026) {
                setSynchronized(scanner.modeSet());
            } else if (mode == 1049 && !scanner.modeSet() && !alt && primaryCursorMoved) {
                restorePrimaryCursor();
            } else if (mode == 47) {
                // The oldest alternate screen mode, which libvterm 0.1.4 does not know: as 1047.
                const char *alternate = scanner.modeSet() ? "\x1b[?1047h" : "\x1b[?1047l";
                vterm_input_write(vt, alternate, std::strlen(alternate));
            }
        }
        [[fallthrough]];
    case TerminalSequenceScanner::Event::RestoreCursor:
        if (scanner.event() == TerminalSequenceScanner::Event::RestoreCursor)
            vterm_input_write(vt, "\x1b" "8", 2);
        [[fallthrough]];
    case TerminalSequenceScanner::Event::CursorRestored:
        if (const std::string &restore = scanner.charsetRestore(); !restore.empty())
            vterm_input_write(vt, restore.data(), restore.size());
        keepCursorOnScreen();
        break;
    case TerminalSequenceScanner::Event::SaveCursor:
        vterm_input_write(vt, "\x1b" "7", 2);
        break;
    case TerminalSequenceScanner::Event::Modes:
        for (int mode : scanner.modeParams())
            writeOneMode(false, mode);
        [[fallthrough]];
    case TerminalSequenceScanner::Event::InsertMode:
        insertMode = scanner.insertMode();
        break;
    case TerminalSequenceScanner::Event::Mark:
        writeMark();
        break;
    case TerminalSequenceScanner::Event::Malformed: {
        static const char replacement[] = "\xef\xbf\xbd";
        writeToState(replacement, replacement + 3);
        break;
    }
    case TerminalSequenceScanner::Event::SgrRewrite:
        if (const std::string &sgr = scanner.sgrRewrite(); !sgr.empty())
            vterm_input_write(vt, sgr.data(), sgr.size());
        [[fallthrough]];
    case TerminalSequenceScanner::Event::Sgr:
    case TerminalSequenceScanner::Event::SoftReset:
        scannerAttrs = uint16_t((scanner.faint() ? TerminalAttr::Dim : 0)
                                | (scanner.concealed() ? TerminalAttr::Conceal : 0));
        pen.attrs = penAttrs();
        break;
    case TerminalSequenceScanner::Event::FullReset:
        lastGlyph.valid = false;
        resizeRun.active = false;
        scanner.resetPen();
        scannerAttrs = 0;
        pen.attrs = vtermAttrs;
        insertMode = false;
        saveDefaultCursor();
        setFocusReporting(false);
        bracketedPaste = false;
        pendingNotifications.clear();
        resetPalette();
        setSynchronized(false);
        break;
    case TerminalSequenceScanner::Event::Cancel: {
        static const char cancel = 0x18;
        vterm_input_write(vt, &cancel, 1);
        break;
    }
    case TerminalSequenceScanner::Event::ResendEscape: {
        static const char esc = 0x1b;
        vterm_input_write(vt, &esc, 1);
        break;
    }
    case TerminalSequenceScanner::Event::Discarded:
        break;
    case TerminalSequenceScanner::Event::Repeat:
        repeatLastGlyph(scanner.repeatCount());
        break;
    case TerminalSequenceScanner::Event::Dcs:
        handleDcs(scanner.dcsPayload());
        break;
    case TerminalSequenceScanner::Event::LineFeed:
        // libvterm keeps a pending wrap across a line feed that scrolls, so the next character
        // would wrap onto yet another line. A terminal forgets the pending wrap on a line feed:
        // moving the cursor back and forth on the spot makes libvterm forget it too.
        if (wrap.pending && scanner.inGround() && grid->columns() >= 3) {
            static const char nudge[] = "\x1b[D\x1b[C";
            vterm_input_write(vt, nudge, sizeof nudge - 1);
        }
        break;
    case TerminalSequenceScanner::Event::EraseScrollback:
        // What `clear` sends to drop the history too, as in xterm.
        q->clearScrollback();
        damageAll();
        break;
    case TerminalSequenceScanner::Event::Osc:
        handleOsc(scanner.oscPayload(), scanner.oscEndedWithBell());
        scanner.releaseOsc();
        break;
    }
}

void TerminalScreen::Private::keepCursorOnScreen()
{
    // libvterm 0.1.4 keeps the saved cursor through a resize and restores it as saved: after
    // the screen shrank it lands off the screen, where libvterm goes on to read and write past
    // the ends of its line and tab-stop arrays (and our cells for it are dropped). The cursor
    // goes to the nearest cell instead, as in xterm. Relative moves, so origin mode does not
    // matter; libvterm fits the column into the screen after the first.
    for (int moves = 0; moves < 2; ++moves) {
        VTermPos pos{0, 0};
        vterm_state_get_cursorpos(state, &pos);
        const int up = pos.row - (grid->rows() - 1);
        const int left = pos.col - (grid->columns() - 1);
        if (up <= 0 && left <= 0)
            return;
        char move[16];
        const int n = std::snprintf(move, sizeof move, "\x1b[%d%c", up > 0 ? up : left, up > 0 ? 'A' : 'D');
        vterm_input_write(vt, move, size_t(n));
    }
}

void TerminalScreen::Private::repeatLastGlyph(int count)
{
    // REP: the last character printed, again, as if printed (with the current attributes),
    // at most a screenful.
    TerminalGrid &g = *grid;
    if (!lastGlyph.valid || lastGlyph.row >= g.rows() || lastGlyph.col >= g.columns())
        return;
    const QByteArray text = terminalCellText(g.cell(lastGlyph.col, lastGlyph.row), g.clusters(lastGlyph.row)).toUtf8();
    if (text.isEmpty())
        return;
    count = std::min(count, g.columns() * g.rows());
    QByteArray run;
    run.reserve(text.size() * std::min(count, 4096));
    for (int done = 0; done < count;) {
        run.clear();
        for (int i = 0; i < 4096 && done < count; ++i, ++done)
            run.append(text);
        writeToState(run.constData(), run.constData() + run.size());
    }
}

void TerminalScreen::Private::handleDcs(const std::string &payload)
{
    // Only status-string requests (DECRQSS) are answered, and only for the settings libvterm
    // reports from its own state; for anything else libvterm's reply path is unsafe to
    // reach, so the "invalid request" reply is ours.
    if (payload.size() < 2 || payload.compare(0, 2, "$q") != 0)
        return;
    const std::string setting = payload.substr(2);
    if (setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q") {
        const std::string whole = "\x1bP" + payload + "\x1b\\";
        vterm_input_write(vt, whole.data(), whole.size());
    } else {
        static const char invalid[] = "\x1bP0$r\x1b\\";
        sendToChild(invalid, sizeof invalid - 1);
    }
}
