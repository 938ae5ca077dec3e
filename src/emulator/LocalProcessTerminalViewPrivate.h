#pragma once

#include "LocalProcessTerminalView.h"
#include "PtyProcess.h"
#include "TerminalFrameClock.h"
#include "TerminalScreen.h"
#include "TerminalScreenMutex.h"
#include "TerminalViewFrame.h"
#include "TerminalViewRenderer.h"
#include "TerminalViewSelection.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The state behind a LocalProcessTerminalView, shared by its source files.
struct LocalProcessTerminalView::Private final : TerminalFrameClock::Client
{
    static constexpr int paddingX = 3;
    static constexpr int paddingY = 2;
    static constexpr int frameIntervalMs = 16;
    // While output streams in without a pause, frames come at half the rate: the text flies
    // by either way, and the time goes into taking the output in.
    static constexpr int floodFrameIntervalMs = 33;
    static constexpr int floodAfterFrames = 8;
    // A frame that found the reader holding the screen is tried again this soon.
    static constexpr int busyFrameRetryMs = 1;
    static constexpr int synchronizedOutputLimitMs = 150;
    static constexpr int bellFlashMs = 120;
    static constexpr int cursorBlinkMs = 530;
    // For this long after input its frames go first: the echo is what the user waits for.
    static constexpr int urgentAfterInputMs = 500;

    explicit Private(LocalProcessTerminalView *view);

    LocalProcessTerminalView *q;
    LocalProcessTerminalViewDelegate *delegate = nullptr;
    PtyProcess pty;
    // The screen is fed on the pty's reader thread: this thread reads and changes it only
    // under screenMutex, and paints from `frame`, copied under the lock once per frame.
    std::unique_ptr<TerminalScreen> screen;
    mutable TerminalScreenMutex screenMutex;
    // What the screen told its owner (title, directory, bell, clipboard, modes) on the reader
    // thread, run here in order. A lock of its own, taken inside screenMutex where the events
    // are made: this thread takes them without waiting for the parser.
    std::mutex eventsMutex;
    std::vector<std::function<void()>> events;
    std::atomic<bool> eventsQueued{false}; // events is not empty
    // Under screenMutex: since when the program holds the screen (mode 2026); invalid when not.
    QElapsedTimer synchronizedSince;
    TerminalViewFrame frame;
    TerminalViewRenderer renderer;
    std::optional<QFont> requestedFont;
    QColor foreground = QColor(235, 235, 235);
    QColor background = Qt::black;
    // Text fed by the owner is display only: replies the screen would make to queries in
    // it (cursor reports and the like) are not sent to the child.
    bool feeding = false;
    // The focus last told to a program that asked for focus reports (mode 1004); none until
    // it is told, so turning the mode on always gets an answer. Under screenMutex.
    std::optional<bool> reportedFocus;

    // Repaints: damaged rows are collected and painted at most once per frame, which the
    // frame clock brings (shared by all views, so panes flooding at once take turns).
    // A frame is requested: it takes the screen's lock later, so output parsed meanwhile
    // needs no wake-up of its own. Set here, read by the reader under the lock.
    std::atomic<bool> frameDue{false};
    QElapsedTimer lastInput; // since keys, a paste or text were sent to the program
    QElapsedTimer sinceFrame;
    bool fullRepaint = true;
    bool outputSinceFrame = false;
    int streamingFrames = 0;
    bool outputContinuesStream = false; // the output since the frame came without a pause
    // Where the cursor was last drawn, so a move that changes no cell still repaints.
    int paintedCursorRow = -1;
    int paintedCursorColumn = -1;
    bool paintedCursorVisible = false;
    TerminalScreen::CursorShape paintedCursorShape = TerminalScreen::CursorShape::Block;
    TerminalScreen::MouseMode shownMouseMode = TerminalScreen::MouseMode::None;
    QTimer synchronizedTimer;
    bool synchronizedHeld = false;

    // Scroll-back: how many lines above the live screen the view shows, counted from where
    // the screen was when the frame was copied (pushedSeen lines had entered the scroll-back).
    int scrollOffset = 0;
    quint64 pushedSeen = 0;
    int wheelRemainder = 0;

    TerminalViewSelection selection;
    // What the selection covered where the text can still change (the live screen and the
    // newest scroll-back line), so the selection goes when the program overwrites it.
    struct CoveredLine
    {
        qint64 line;
        quint64 hash;
    };
    std::vector<CoveredLine> selectionCovers;
    bool selectionCheckPending = false;
    TerminalLine checkScratch;
    bool selecting = false;
    QPoint pressPosition;
    bool pressMoved = false;
    QElapsedTimer lastDoubleClick;
    QTimer autoScrollTimer;
    int autoScrollDirection = 0;
    int reportedButtons = 0; // buttons whose press went to the program

    // A short message of the view's own over the bottom of the screen (a refused paste).
    static constexpr int noticeMs = 5000;
    QString notice;
    QTimer noticeTimer;
    void showNotice(const QString &text);
    QRect noticeRect() const;

    QTimer bellTimer;
    bool bellShowing = false;
    QElapsedTimer lastBell;
    QTimer blinkTimer;
    bool blinkVisible = true;

    // Links: found under the pointer only while the link modifier is held, and on the click.
    struct HoveredLink
    {
        QUrl url;
        TerminalViewSelection::Point start; // both ends included
        TerminalViewSelection::Point end;
        friend bool operator==(const HoveredLink &, const HoveredLink &) = default;
    };
    std::optional<HoveredLink> hoveredLink;
    QPoint hoverPosition;
    bool linkPressed = false;                // a link click owns the button until release
    std::optional<HoveredLink> pressedLink;  // what the release opens when still on it
    std::optional<quint64> linkOpenedAt;     // event time: a triple click opens a link once, not twice
    std::function<void(const QUrl &)> linkOpener;

    QString preedit;
    std::vector<TerminalRowPaint> rowScratch;

    std::unique_lock<TerminalScreenMutex> lockScreen() const { return std::unique_lock(screenMutex); }

    // Input never waits for the parse thread, which may hold the screen's lock while the
    // system keeps it off its core (a flood steps back to the lowest weight): what needs the
    // lock runs at once when it is free and nothing waits before it, else it is kept here, in
    // order, and run by whoever holds the lock next: the parse thread at the end of its piece
    // (what needs only the screen and the pty) or this thread a moment later (everything).
    // Bytes sent meanwhile queue behind it, so nothing typed is reordered.
    struct QueuedInput
    {
        std::function<void()> action; // lock held
        bool guiOnly;                 // touches this thread's state: run here only
        qsizetype bytes;              // of a paste, counted against the pty's input cap
    };
    std::mutex inputMutex;
    std::deque<QueuedInput> inputQueue; // the front stays until it has run
    std::atomic<qsizetype> queuedInputBytes{0};
    bool drainingInput = false; // under screenMutex: the screen's output is input, not replies
    QTimer inputRetryTimer;
    bool geometryPending = false; // a resize found the lock taken; applied at the next try
    // `action` with the lock held, now or in order after what waits (see above).
    void withScreen(std::function<void()> action, bool guiOnly = false, qsizetype bytes = 0);
    bool inputWaiting();
    // Lock held: runs what waits, on this thread all of it, on the parse thread up to the
    // first that must run here.
    void drainInput(bool guiThread);
    void retryInput();    // in a moment
    void retryInputNow(); // the moment
    // Modes this thread decides on at once (is the mouse the program's, the alternate
    // screen, where the cursor is for the input method), published under the lock at the
    // end of each piece of output and after input.
    enum PublishedMode : unsigned { MouseReporting = 1, AltScreen = 2 };
    std::atomic<unsigned> publishedModes{0};
    std::atomic<quint64> publishedCursor{0}; // line << 32 | column
    void publishModes(); // lock held
    bool publishedMode(PublishedMode mode) const { return publishedModes.load(std::memory_order_relaxed) & mode; }
    TerminalPos publishedCursorPosition() const;
    // With the lock held: a piece of output was parsed. Wakes this thread unless the program
    // holds the screen (mode 2026, up to the limit) and told nothing else.
    void outputParsed();
    // With the screen's lock held, on any thread: `event` runs on this thread, after those
    // before it.
    void queueEvent(std::function<void()> event);
    // A screen callback that runs `handler` (with the callback's arguments) on this thread.
    template <typename Handler>
    auto queued(Handler handler)
    {
        return [this, handler](const auto &...args) {
            queueEvent([handler, ... copies = ownCopy(args)] { handler(copies...); });
        };
    }
    // What crosses to this thread is a copy of its own: Qt shares string data between threads
    // safely, but ThreadSanitizer cannot see that in a Qt not built for it.
    template <typename T>
    static T ownCopy(const T &value) { return value; }
    static QString ownCopy(const QString &value) { return QString(value.constData(), value.size()); }
    // Runs the events queued so far.
    void runEvents();
    // The pty's reader parsed output (or feed() did): events first, then a frame.
    void screenChanged();
    void scheduleFrame();
    void startFrameTimer(int ms);
    void stopFrameTimer();
    bool frameRequested() const;
    // The frame clock's side.
    void runFrame() override;
    QWidget *frameWidget() const override;
    bool frameUrgent() const override;
    bool frameTypedInto() const override;
    bool frameFlooding() const override;
    enum class FrameWait { Block, Retry };
    // Refreshes the frame and what follows it. With Retry (the frame timer) a screen the
    // reader holds is not waited for: the frame is tried again in busyFrameRetryMs.
    void flushFrame(bool force = false, FrameWait wait = FrameWait::Block);
    enum class FrameRefresh { Done, Held, Busy };
    // Copies what is painted from the screen, under the lock: the damaged rows (every row when
    // `all` or fullRepaint), cursor and modes, and asks for the repaint. Held, copying
    // nothing, while the program holds the screen (mode 2026) within the limit, unless
    // `force`; Busy, copying nothing, when `wait` is Retry and the reader has the lock.
    FrameRefresh refreshFrame(bool all, bool force = false, FrameWait wait = FrameWait::Block);
    bool synchronizedHoldActive() const; // lock held
    void setSynchronized(bool held);
    void bell();
    // Tells a program with focus reports on whether this view has the keyboard now: not when
    // hidden, another pane has the focus or the window is inactive. A focus event says which.
    // With `unlessTold`, only when nothing has been told since the mode went on.
    void reportFocus(std::optional<bool> event = std::nullopt, bool unlessTold = false);
    void updateBlink();
    void restartBlink();

    // Grid geometry (of the frame, which follows the screen's).
    int columnsForWidth(int width) const;
    int rowsForHeight(int height) const;
    QRect rowRect(int row) const;
    QRect cellRect(int column, int row, int width = 1) const;
    // The cell under a widget position, clamped to the screen; line is a view row.
    QPoint cellAt(const QPoint &pos, bool roundToNearest = false) const;

    // Scroll-back. Lines are numbered from the first line that ever entered the scroll-back
    // (absolute), and from the top of the live screen (live, negative in the scroll-back;
    // the lock must be held).
    void scrollTo(int offset);
    void scrollBy(int lines) { scrollTo(scrollOffset + lines); }
    void scrollToBottom() { scrollTo(0); }
    qint64 absoluteLine(int viewRow) const;
    int relativeLine(qint64 absolute) const; // live line, clamped to the text
    int liveLine(int viewRow) const { return int(absoluteLine(viewRow) - qint64(screen->scrollbackPushed())); }

    // Resizes the screen; the view's place in the scroll-back and the selection follow their
    // text when it is rewrapped.
    void resizeScreen(int columns, int rows, std::unique_lock<TerminalScreenMutex> &lock); // lock held, may be let go
    // The grid for the widget's size, now when the lock is free (or when told to wait for
    // it), else at the next try.
    void applyGeometry(bool wait = false);
    // For the owner's readers, which may wait: what waits for the lock is done first, so
    // they see the resize and the input they asked for.
    void settle();

    // Selection.
    // Without a mode, the selection's own. Waits for no lock: see withScreen.
    void selectAt(const QPoint &pos, std::optional<TerminalViewSelection::Mode> mode, bool extend);
    void selectAtLocked(const QPoint &pos, std::optional<TerminalViewSelection::Mode> mode, bool extend);
    void clearSelection();
    void rememberSelection(); // lock held
    // Clears the selection when output changed the text it covers or it left the scroll-back.
    void checkSelection(); // lock held
    // A Shift+click: extends the selection, or begins one where none is left. Waits for no lock.
    void extendSelectionAt(const QPoint &pos);
    quint64 coveredHash(qint64 absolute, const TerminalLine &line) const;
    QString selectedText();
    QString selectedTextLocked(); // lock held
    bool hasSelectedText(); // waits for no lock
    // Waits for no lock: see withScreen.
    void copySelection(bool toClipboard);
    void pasteText(const QString &text);

    // Links.
    static bool isLinkModifier(Qt::KeyboardModifiers modifiers);
    // The link under a widget position: on the screen when its lock is free, else in the
    // frame (as painted). Waits for no lock.
    std::optional<HoveredLink> linkAt(const QPoint &pos) const;
    std::optional<HoveredLink> linkAtLocked(const QPoint &pos) const;
    // Where a link is looked for: lines first..last, numbered as the screen's live lines
    // (line 0 is `base` in absolute numbers), `columns` × `rows` on the view.
    struct LinkLines
    {
        int columns;
        int rows;
        int first;
        int last;
        qint64 base;
        std::function<void(int line, TerminalLine &out)> read;
    };
    LinkLines screenLinkLines() const; // lock held
    LinkLines frameLinkLines() const;
    std::optional<HoveredLink> linkIn(const LinkLines &source, const QPoint &pos) const;
    bool hoverRetry = false; // the hover found the lock taken
    void hoverLink(const QPoint &pos);
    void clearHoveredLink();
    void setHoveredLink(const std::optional<HoveredLink> &link);
    void openLink(const QUrl &url);
    void updatePointerShape();

    void reportMouse(QMouseEvent *event, bool pressed, bool released);
    bool mouseGoesToProgram(Qt::KeyboardModifiers modifiers) const;
    static TerminalScreen::Modifiers screenModifiers(Qt::KeyboardModifiers modifiers);
};
