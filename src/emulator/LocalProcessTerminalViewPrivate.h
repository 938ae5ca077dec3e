#pragma once

#include "LocalProcessTerminalView.h"
#include "PtyProcess.h"
#include "TerminalScreen.h"
#include "TerminalViewRenderer.h"
#include "TerminalViewSelection.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The state behind a LocalProcessTerminalView, shared by its source files.
struct LocalProcessTerminalView::Private
{
    static constexpr int paddingX = 3;
    static constexpr int paddingY = 2;
    static constexpr int frameIntervalMs = 16;
    // While output streams in without a pause, frames come at half the rate: the text flies
    // by either way, and the time goes into taking the output in.
    static constexpr int floodFrameIntervalMs = 33;
    static constexpr int floodAfterFrames = 8;
    static constexpr int synchronizedOutputLimitMs = 150;
    static constexpr int bellFlashMs = 120;
    static constexpr int cursorBlinkMs = 530;

    explicit Private(LocalProcessTerminalView *view);

    LocalProcessTerminalView *q;
    LocalProcessTerminalViewDelegate *delegate = nullptr;
    PtyProcess pty;
    std::unique_ptr<TerminalScreen> screen;
    TerminalViewRenderer renderer;
    std::optional<QFont> requestedFont;
    QColor foreground = QColor(235, 235, 235);
    QColor background = Qt::black;
    // Text fed by the owner is display only: replies the screen would make to queries in
    // it (cursor reports and the like) are not sent to the child.
    bool feeding = false;
    // The focus last told to a program that asked for focus reports (mode 1004); none until
    // it is told, so turning the mode on always gets an answer.
    std::optional<bool> reportedFocus;

    // Repaints: damaged rows are collected and painted at most once per frame.
    QTimer frameTimer;
    QElapsedTimer sinceFrame;
    bool fullRepaint = true;
    bool outputSinceFrame = false;
    int streamingFrames = 0;
    // Where the cursor was last drawn, so a move that changes no cell still repaints.
    int paintedCursorRow = -1;
    int paintedCursorColumn = -1;
    bool paintedCursorVisible = false;
    TerminalScreen::CursorShape paintedCursorShape = TerminalScreen::CursorShape::Block;
    bool wasAltScreen = false;
    TerminalScreen::MouseMode shownMouseMode = TerminalScreen::MouseMode::None;
    QTimer synchronizedTimer;
    bool synchronizedHeld = false;

    // Scroll-back: how many lines above the live screen the view shows.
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
    std::vector<TerminalLine> lineScratch;
    std::vector<TerminalRowPaint> rowScratch;

    // Output from the child (or feed) reached the screen.
    void screenChanged();
    void scheduleFrame();
    void flushFrame();
    void setSynchronized(bool held);
    void bell();
    // Tells a program with focus reports on whether this view has the keyboard now: not when
    // hidden, another pane has the focus or the window is inactive. A focus event says which.
    void reportFocus(std::optional<bool> event = std::nullopt);
    void updateBlink();
    void restartBlink();

    // Grid geometry.
    int columnsForWidth(int width) const;
    int rowsForHeight(int height) const;
    void applyGeometry();
    QRect rowRect(int row) const;
    QRect cellRect(int column, int row, int width = 1) const;
    // The cell under a widget position, clamped to the screen; line is a view row.
    QPoint cellAt(const QPoint &pos, bool roundToNearest = false) const;

    // Scroll-back.
    void scrollTo(int offset);
    void scrollBy(int lines) { scrollTo(scrollOffset + lines); }
    void scrollToBottom() { scrollTo(0); }
    qint64 absoluteLine(int viewRow) const;
    int relativeLine(qint64 absolute) const;

    // Resizes the screen; the view's place in the scroll-back and the selection follow their
    // text when it is rewrapped.
    void resizeScreen(int columns, int rows);

    // Selection.
    void selectAt(const QPoint &pos, TerminalViewSelection::Mode mode, bool extend);
    void clearSelection();
    void rememberSelection();
    // Clears the selection when output changed the text it covers or it left the scroll-back.
    void checkSelection();
    quint64 coveredHash(qint64 absolute, const TerminalLine &line) const;
    QString selectedText();
    void copySelection(bool toClipboard);
    void pasteText(const QString &text);

    // Links.
    static bool isLinkModifier(Qt::KeyboardModifiers modifiers);
    std::optional<HoveredLink> linkAt(const QPoint &pos) const;
    void hoverLink(const QPoint &pos);
    void clearHoveredLink();
    void setHoveredLink(const std::optional<HoveredLink> &link);
    void openLink(const QUrl &url);
    void updatePointerShape();

    void reportMouse(QMouseEvent *event, bool pressed, bool released);
    bool mouseGoesToProgram(Qt::KeyboardModifiers modifiers) const;
    static TerminalScreen::Modifiers screenModifiers(Qt::KeyboardModifiers modifiers);
};
