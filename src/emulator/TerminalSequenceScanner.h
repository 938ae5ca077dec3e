#pragma once

#include <cstddef>
#include <span>
#include <string>

// Watches the output stream for the few sequences the state machine underneath does not
// handle (or handles only when a sequence arrives in one piece): DEC private modes 1004, 2004
// and 2026 (and 1049, whose end restores a cursor the screen may have moved; and 47, which
// libvterm does not know), the SGR faint and concealed attributes, the operating system commands (title,
// current directory, clipboard, colour queries), soft and full reset. It follows the byte
// structure of escape sequences across calls, so a sequence cut at any byte is still seen.
class TerminalSequenceScanner
{
public:
    enum class Event {
        None,
        // CSI ? Pn ; ... h/l naming a watched mode or more than one mode: modeParams(),
        // modeSet(); with modesSplit() the state machine was given none of it.
        PrivateMode,
        Sgr,         // SGR that changed faint or concealed: faint(), concealed()
        Osc,         // a complete OSC: oscPayload(), oscTerminator()
        SoftReset,   // DECSTR
        FullReset,   // RIS
        LineFeed,    // LF, VT, FF or IND outside any sequence
        // The state machine must drop what it has of the current sequence (write CAN), and
        // the rest of the sequence comes back as Discarded. Used for a CSI with more
        // parameters than libvterm 0.1.4 can take (its argument array overflows) and for
        // SOS/PM/APC strings, whose content libvterm 0.1.4 would print as text.
        Cancel,
        Discarded,   // bytes that must not reach the state machine
        ResendEscape, // an ESC ended a dropped string: the state machine gets that ESC now
        Dcs,          // a complete DCS string (kept from the state machine): dcsPayload()
        // REP (CSI Ps b), kept from libvterm 0.1.4, which loops forever on it when nothing
        // was printed before: repeatCount()
        Repeat,
        // A run of printable ASCII at [returned position, textEnd()), with the state machine in
        // its ground state and nothing set that changes how such text is printed (a character
        // set other than ASCII in GL, insert mode, left and right margins).
        Text,
        EraseScrollback, // ED 3 (CSI 3 J), which libvterm 0.1.4 ignores
        // An SGR that libvterm 0.1.4 misreads (underline colour, colour values out of range, a
        // colour space in the colon form): it was cancelled, and sgrRewrite() is the same SGR
        // in a form it reads right (empty when nothing of it is left).
        SgrRewrite,
        // DECRC, or leaving mode 1048/1049: the saved cursor came back. libvterm 0.1.4 does not
        // keep the character sets saved with it (charsetRestore() designates them again, empty
        // when nothing changed), nor fit the saved position to a screen that shrank since.
        CursorRestored,
        // SCOSC and SCORC (CSI s, CSI u): the owner writes DECSC or DECRC for them; a restore
        // is also a CursorRestored.
        SaveCursor,
        RestoreCursor,
        InsertMode, // IRM was set or reset: insertMode()
        // CSI Pn ; Pn ... h/l, more than one mode: the state machine was given none of it; the
        // owner writes one sequence for each of modeParams() (IRM's state is insertMode()).
        Modes,
        // A code point that may be a combining mark, at [returned position, + markLength()).
        // Its bytes are not part of the next segment, unless the owner calls passMark().
        Mark,
        // Broken UTF-8 at the returned position: a lead byte without all its continuation
        // bytes, or one that is never valid. Its bytes are dropped; the owner prints U+FFFD.
        Malformed,
    };

    // Past the bytes from 0x20 to 0x7e at p, eight at a time.
    static const char *skipPrintableAscii(const char *p, const char *end);

    // Shorter runs are not worth reporting.
    static constexpr ptrdiff_t minTextRun = 12;

    // Operating system command payloads beyond this are dropped whole.
    static constexpr size_t maxOscLength = 1 << 20;
    static constexpr size_t maxDcsLength = 4096;

    // Scans [p, end) and returns the position just past the first sequence that needs
    // attention (see event()), or `end` with event() None.
    const char *scan(const char *p, const char *end);

    Event event() const { return m_event; }
    // Nothing of a sequence is pending: bytes can be slipped in between.
    bool inGround() const { return m_state == State::Ground; }
    // Printable ASCII and plain SGRs that start the next scan may be handled by the owner
    // without being scanned: nothing is pending, no byte of what comes is already handled,
    // and such text prints as ASCII (see Text).
    bool readyForText() const { return m_state == State::Ground && m_skip == 0 && !m_passMark && plainText(); }
    // The state machine holds part of an escape sequence (strings are kept here instead).
    bool stateMachineInSequence() const
    {
        return m_state == State::Escape || m_state == State::EscapeIntermediate || m_state == State::Csi
            || m_state == State::CsiIgnore;
    }
    // Forgets such a part, after the state machine was made to forget it too.
    void abandonSequence()
    {
        if (stateMachineInSequence())
            m_state = State::Ground;
    }
    std::span<const int> modeParams() const { return {m_params, size_t(m_paramCount)}; }
    const std::string &sgrRewrite() const { return m_sgrRewrite; }
    const std::string &charsetRestore() const { return m_charsetRestore; }
    bool insertMode() const { return m_insertMode; }
    const char *mark() const { return m_mark; }
    int markLength() const { return m_markLength; }
    char32_t markCodePoint() const { return m_markCodePoint; }
    // Columns from the cursor to the right edge when the next scan starts, 0 when not known
    // or when the cursor waits to wrap: marks are only reported when the text before them may
    // have reached the edge.
    void setRoom(int columns) { m_room = columns; }
    // The mark just reported goes on to the state machine with the text after it.
    void passMark()
    {
        m_skip = 0;
        m_passMark = true;
    }
    bool modeSet() const { return m_final == 'h'; }
    // The modes of the last PrivateMode are for the owner to hand on, one sequence each.
    bool modesSplit() const { return m_modesSplit; }
    const std::string &oscPayload() const { return m_osc; }
    const std::string &dcsPayload() const { return m_dcs; }
    // The bytes scan() just passed over belong to a sequence the state machine must not see.
    bool segmentDropped() const { return m_dropped; }
    // The terminator the program used (BEL or ST), so a reply can use the same.
    bool oscEndedWithBell() const { return m_oscBell; }

    int repeatCount() const { return m_repeatCount; }
    const char *textEnd() const { return m_textEnd; }
    bool faint() const { return m_faint; }
    bool concealed() const { return m_concealed; }
    void resetPen()
    {
        m_faint = false;
        m_concealed = false;
    }
    void reset();
    // Frees the buffer of a large payload once it has been handled.
    void releaseOsc()
    {
        if (m_osc.capacity() > 65536)
            std::string().swap(m_osc);
    }

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, CsiIgnore, CsiDiscard, Osc, OscEscape, Dcs, DcsEscape, DropString, DropStringEscape };

    // libvterm keeps 16 arguments; the 17th overruns its buffer.
    static constexpr int maxSeparators = 15;

    static constexpr int maxParams = 16; // more separators than that cancel the sequence
    static constexpr int maxParamValue = 99999;

    const char *quickCsi(const char *p, const char *end);
    void quickSgr(const char *p, const char *end);
    bool finishCsi(char final);
    void noteControl(char c)
    {
        if (c == 0x0e) // SO: G1 into GL
            m_gl = 1;
        else if (c == 0x0f) // SI: G0 into GL
            m_gl = 0;
    }
    void noteEscape(char intermediate, char final);
    void resetPrinting();
    bool plainText() const { return m_asciiSet[m_gl] && !m_insertMode && !m_marginMode; }
    bool applySgr();
    bool commitSgr(bool faint, bool concealed);
    bool rewriteSgr();
    void saveCharsets();
    bool restoreCharsets();
    const char *scanBeyondAscii(const char *p, const char *end);
    void finishOsc(bool bell);

    State m_state = State::Ground;
    Event m_event = Event::None;

    // The CSI being read.
    char m_leader = 0;
    char m_intermediate = 0;
    char m_final = 0;
    int m_params[maxParams + 1] = {};
    bool m_subParam[maxParams + 1] = {}; // the parameter followed a ':'
    int m_paramCount = 0;
    int m_current = -1;            // value of the parameter being read, -1 for none yet
    int m_separators = 0;
    bool m_currentIsSub = false;
    bool m_modesSplit = false;

    bool m_dropped = false;
    std::string m_dcs;
    bool m_dcsOverflow = false;
    bool m_introducer = false; // the introducer byte comes round again as a dropped byte
    std::string m_osc;
    bool m_oscOverflow = false;
    bool m_oscBell = false;

    // What decides how printable ASCII comes out, followed so that a run of it can be reported.
    int m_gl = 0;                               // the set invoked into GL
    bool m_asciiSet[4] = {true, true, true, true}; // G0..G3 designated as ASCII
    bool m_insertMode = false;                  // IRM
    bool m_marginMode = false;                  // DECLRMM (left and right margins)
    char m_escIntermediate = 0;
    const char *m_textEnd = nullptr;

    // What the end of a discarded CSI reports: Discarded, Repeat, SgrRewrite, SaveCursor or
    // a PrivateMode of modes to split.
    Event m_afterDiscard = Event::Discarded;
    int m_repeatCount = 0;
    std::string m_sgrRewrite;
    // Bytes at the start of the next scan that were already handled (a C1 control sent as
    // UTF-8, broken UTF-8, a mark): the state machine must not see them.
    int m_skip = 0;
    char m_mark[4] = {};
    int m_markLength = 0;
    char32_t m_markCodePoint = 0;
    bool m_passMark = false;
    int m_room = 0;

    // The sets designated to G0..G3 as libvterm 0.1.4 keeps them (it knows '0', 'A' and 'B'),
    // and what DECSC saved of them and of GL.
    char m_designation[4] = {'B', 'B', 'B', 'B'};
    char m_savedDesignation[4] = {'B', 'B', 'B', 'B'};
    int m_savedGl = 0;
    std::string m_charsetRestore;
    bool m_faint = false;
    bool m_concealed = false;
};
