// LocalProcessTerminalView with real shells on real pseudo-terminals: what reaches the child,
// what lands on the screen, what the delegate hears.
#include "LocalProcessTerminalView.h"
#include "PtyReaper.h"
#include "TerminalFont.h"
#include "TerminalScreen.h"
#include "ForkedProgram.h"
#include "view_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

namespace {

// Runs LocalProcessTerminalView with shells and other small programs as its child, and feeds it
// escape sequences and synthetic key, mouse, wheel and input-method events. Results are read from
// the screen, the view's own accessors, grabbed pixels and the calls recorded by the delegate and
// the two view subclasses. Shown ties a visible view to a recording delegate and polls for output
// or for the end of the child, since both arrive later through the event loop. Text given to
// feed() is on the screen at once, so those tests mostly compare without waiting.
struct Delegate : LocalProcessTerminalViewDelegate
{
    // The outer optional tells whether processTerminated() has been called at all, the inner one
    // is the code it brought. waitExit() looks at the outer, and the tests then compare the inner.
    std::optional<std::optional<int>> exit;
    QStringList titles;
    QStringList directories;
    // Pairs of columns and rows, one for each report, so a test can count the reports as well as
    // read them.
    QList<QPair<int, int>> sizes;
    void sizeChanged(LocalProcessTerminalView *, int c, int r) override { sizes.append({c, r}); }
    void setTerminalTitle(LocalProcessTerminalView *, const QString &t) override { titles << t; }
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &d) override { directories << d; }
    void processTerminated(LocalProcessTerminalView *, std::optional<int> code) override { exit = code; }
};

// A view that records the input-method operations instead of acting on them.
class RecordingView : public LocalProcessTerminalView
{
public:
    QStringList calls;
    void setMarkedText(const QVariant &text, TextRange selected, TextRange) override
    {
        // Writes entries such as "mark:にほ@2", the number being the start of the selection inside
        // the marked text. The call is then passed on, so the base class keeps its real marked
        // state.
        calls << QStringLiteral("mark:") + textValue(text) + QLatin1Char('@') + QString::number(selected.location);
        LocalProcessTerminalView::setMarkedText(text, selected, {});
    }
    // Recorded and not passed on, so nothing typed or committed in this view goes any further.
    void insertText(const QVariant &text, TextRange) override { calls << QStringLiteral("insert:") + textValue(text); }
};

// A view that remembers what it was asked to repaint.
class RegionView : public LocalProcessTerminalView
{
public:
    // The union of all regions painted so far. A test empties it before the step it wants to look
    // at.
    QRegion painted;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted += event->region();
        ++paints;
        LocalProcessTerminalView::paintEvent(event);
    }
};

// A fixed path, locale and terminal type for the child, so the results don't hang on the settings
// of whoever runs the tests.
const QStringList shellEnv{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8"),
                           QStringLiteral("TERM=xterm-256color")};

struct Shown
{
    LocalProcessTerminalView view;
    Delegate delegate;
    explicit Shown(int columns = 80, int rows = 24)
    {
        // Set before the resize, so the delegate may already hold size reports from the set-up.
        // Tests that count them clear the list first.
        view.setProcessDelegate(&delegate);
        view.resize(view.sizeForGrid(columns, rows));
        view.show();
    }
    // Members are destroyed in reverse order, the delegate before the view. Without this the view
    // would be left with a pointer to a dead delegate while it shuts down its child.
    ~Shown() { view.setProcessDelegate(nullptr); }
    void sh(const QString &script, const QString &program = QStringLiteral("/bin/sh"))
    {
        // The script goes to the program as one -c argument. Tests that type into a shell call
        // startProcess() themselves with no arguments.
        view.startProcess(program, {QStringLiteral("-c"), script}, shellEnv);
    }
    // Searches the whole screen text on each poll, so the needle must be something that the echo
    // of a typed command doesn't already contain.
    bool waitText(const QString &needle) { return pollUntil([&] { return screenText(view).contains(needle); }); }
    bool waitExit() { return pollUntil([&] { return delegate.exit.has_value(); }); }
};

} // namespace

class TestTerminalView : public QObject
{
    Q_OBJECT

private slots:
    void sendGoesToChildFeedOnlyToScreen()
    {
        Shown s;
        s.view.startProcess(QStringLiteral("/bin/sh"), {}, {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("PS1=$ ")});
        QVERIFY(s.view.isProcessRunning());
        QVERIFY(s.view.processId() > 0);
        // This text is never run by the shell. It goes straight to the screen and must still be
        // there after the shell's own output.
        s.view.feed(QStringLiteral("fed-only\r\n"));
        // The terminal echoes the typed line with the arithmetic in it, so "sent-42" can only
        // appear once the shell has worked it out.
        s.view.send(QStringLiteral("echo sent-$((6*7))\r"));
        QVERIFY(s.waitText(QStringLiteral("sent-42")));
        QVERIFY(screenText(s.view).contains(QLatin1String("fed-only")));
        // A second start while the child runs is ignored.
        const qint64 pid = s.view.processId();
        s.view.startProcess(QStringLiteral("/bin/true"));
        QCOMPARE(s.view.processId(), pid);
        s.view.send(QStringLiteral("exit 5\r"));
        QVERIFY(s.waitExit());
        QCOMPARE(*s.delegate.exit, std::optional<int>(5));
        QVERIFY(!s.view.isProcessRunning());
        // Once the child has ended, the process id goes back to 0.
        QCOMPARE(s.view.processId(), 0);
    }

    void exitCodesReachDelegate_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("code");
        QTest::newRow("exit 3") << "exit 3" << 3;
        // $$ is the shell's own id, so it kills itself. A death by signal is reported in the way
        // shells do it, as 128 plus the signal number: 128 + 9 = 137, and 128 + 1 = 129 for HUP.
        QTest::newRow("kill -9") << "kill -9 $$" << 137;
        QTest::newRow("kill -HUP") << "kill -HUP $$" << 129;
    }
    void exitCodesReachDelegate()
    {
        QFETCH(QString, script);
        QFETCH(int, code);
        Shown s;
        s.sh(script);
        QVERIFY(s.waitExit());
        QCOMPARE(*s.delegate.exit, std::optional<int>(code));
    }

    void programThatCannotRunShowsWhyAndExits127()
    {
        Shown s;
        // A program that can't be run still counts as a child that ended: the delegate hears 127,
        // the code shells use for a command not found, and the reason stands in the first row of
        // the screen.
        s.view.startProcess(QStringLiteral("/nonexistent/velmora-x"), {}, shellEnv);
        QVERIFY(s.waitExit());
        QCOMPARE(*s.delegate.exit, std::optional<int>(127));
        QCOMPARE(rowText(s.view, 0).trimmed(),
                 QStringLiteral("velmora: cannot run /nonexistent/velmora-x: No such file or directory"));
    }

    void ptySizeFollowsTheView()
    {
        Shown s(100, 30);
        QCOMPARE(s.view.columns(), 100);
        QCOMPARE(s.view.rows(), 30);
        s.view.startProcess(QStringLiteral("/bin/sh"), {}, {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("PS1=$ ")});
        s.view.send(QStringLiteral("stty size\r"));
        // stty prints rows before columns, the other way round from sizeForGrid(), so a grid of
        // 100 by 30 shows as "30 100".
        QVERIFY(s.waitText(QStringLiteral("30 100")));
        // Drops the reports from the set-up, so the comparison below sees exactly those caused by
        // the resize.
        s.delegate.sizes.clear();
        s.view.resize(s.view.sizeForGrid(120, 40));
        QCOMPARE(s.view.columns(), 120);
        QCOMPARE(s.view.rows(), 40);
        QCOMPARE(s.delegate.sizes, (QList<QPair<int, int>>{{120, 40}}));
        s.view.send(QStringLiteral("stty size\r"));
        // The child sees the new size without being restarted.
        QVERIFY(s.waitText(QStringLiteral("40 120")));
        // The same grid again is no change.
        s.view.resize(s.view.sizeForGrid(120, 40) + QSize(1, 1));
        QCOMPARE(s.delegate.sizes.size(), 1);
    }

    void cursorPositionReport()
    {
        Shown s;
        // Echo goes off first so that the reply doesn't show up by itself. The script puts the
        // cursor at row 3, column 5 and asks for its position; the view answers ESC [ 3 ; 5 R.
        // read stops at the R, and the expansion drops the ESC, which leaves "[3;5". It runs in
        // bash because plain sh need not know read -d.
        s.sh(QStringLiteral("stty -echo; printf '\\033[3;5H\\033[6n'; IFS= read -r -d R reply; printf '\\r\\ngot:%s\\n' \"${reply#?}\""),
             QStringLiteral("/bin/bash"));
        QVERIFY(s.waitText(QStringLiteral("got:[3;5")));
    }

    void coloursAndWideCharactersLandInCells()
    {
        Shown s;
        // Column 0 holds the A, 1 and 2 the first wide character, 3 and 4 the second, and 5 the é,
        // each set in the pen that was current when it arrived.
        s.view.feed(QStringLiteral("\x1b[31mA\x1b[0m日本\x1b[38;2;1;2;3mé\x1b[0m"));
        QCOMPARE(s.view.characterAt(0, 0), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(s.view.characterAt(1, 0), std::optional<QString>(QStringLiteral("日")));
        // The second half of a wide character has no character of its own, so the answer is the
        // same as for an unused cell or a place outside the grid.
        QCOMPARE(s.view.characterAt(2, 0), std::nullopt);
        QCOMPARE(s.view.characterAt(3, 0), std::optional<QString>(QStringLiteral("本")));
        QCOMPARE(s.view.characterAt(5, 0), std::optional<QString>(QStringLiteral("é")));
        QCOMPARE(s.view.characterAt(6, 0), std::nullopt);
        QCOMPARE(s.view.characterAt(-1, 0), std::nullopt);
        // Rows count from 0, so 24 is the first one below a screen of 24 rows.
        QCOMPARE(s.view.characterAt(0, 24), std::nullopt);
        // Colour 31 is kept as palette entry 1 and not turned into RGB, while the 38;2 form below
        // is kept as exact RGB.
        QVERIFY(s.view.lockedScreen()->cell(0, 0).fg == TerminalColor::indexed(1));
        QVERIFY(s.view.lockedScreen()->cell(5, 0).fg == TerminalColor::rgb(1, 2, 3));
    }

    void drawnColoursAndCursor()
    {
        Shown s(20, 4);
        s.view.setNativeBackgroundColor(QColor(10, 20, 30));
        s.view.setNativeForegroundColor(QColor(200, 210, 220));
        // Three pairs of spaces: columns 0 and 1 in a palette colour, 2 and 3 in true colour, 4
        // and 5 inverse. Spaces draw no glyph, so the middle of such a cell shows the plain
        // background.
        s.view.feed(QStringLiteral("\x1b[48;5;196m  \x1b[48;2;0;128;255m  \x1b[0m\x1b[7m  \x1b[0m"));
        const QImage image = s.view.grab().toImage();
        // The cell size isn't asked for directly: a grid of 2 by 2 is one cell larger each way
        // than one of 1 by 1, and what is left of the small one is padding on two sides. Widths of
        // 18 and 28 would give a cell of 10 and a padding of 4.
        const QSize one = s.view.sizeForGrid(1, 1), two = s.view.sizeForGrid(2, 2);
        const int cw = two.width() - one.width(), ch = two.height() - one.height();
        const int padX = (one.width() - cw) / 2, padY = (one.height() - ch) / 2;
        auto at = [&](int column, int row) { return image.pixelColor(padX + column * cw + cw / 2, padY + row * ch + ch / 2); };
        QCOMPARE(at(0, 0), QColor(255, 0, 0));      // palette 196
        QCOMPARE(at(2, 0), QColor(0, 128, 255));    // true colour
        QCOMPARE(at(4, 0), QColor(200, 210, 220));  // inverse: the default foreground
        QCOMPARE(at(10, 2), QColor(10, 20, 30));    // the default background
        // Unfocused, the cursor (after the text) is a hollow box: its middle stays background.
        QCOMPARE(at(6, 0), QColor(10, 20, 30));
        // Column 6 is where the cursor stands after six spaces. Its left edge is drawn in the
        // foreground colour, which together with the check above shows an outline and not a filled
        // block.
        QCOMPARE(image.pixelColor(padX + 6 * cw, padY + ch / 2), QColor(200, 210, 220));
    }

    void repaintsCoverChangedRowsAndCursorMovesOnly()
    {
        RegionView view;
        view.resize(view.sizeForGrid(40, 10));
        view.show();
        // Painting starts once the window is exposed; before that the recorded regions would say
        // nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QSize one = view.sizeForGrid(1, 1), two = view.sizeForGrid(2, 2);
        const int cw = two.width() - one.width(), ch = two.height() - one.height();
        const int padX = (one.width() - cw) / 2, padY = (one.height() - ch) / 2;
        auto cell = [&](int column, int row) { return QRect(padX + column * cw, padY + row * ch, cw, ch); };
        QSignalSpy frames(&view, &LocalProcessTerminalView::screenUpdated);
        view.feed(QStringLiteral("first"));
        QVERIFY(frames.wait(20000));
        view.repaint(); // whatever the first frame asked for is painted now

        // Text on row 6: that row is repainted, row 3 is not.
        view.painted = QRegion();
        // Positions in escape sequences count from 1 and the cells here from 0, so row 7 is row 6
        // below.
        view.feed(QStringLiteral("\x1b[7;1Hsixth"));
        QVERIFY(pollUntil([&] { return view.painted.contains(cell(2, 6)); }));
        // Row 3 is far from both the old and the new cursor row, so painting it would mean that
        // more than the changed rows was refreshed.
        QVERIFY(!view.painted.intersects(cell(0, 3)));

        // A cursor move that changes no cell still repaints where the cursor was and goes.
        view.painted = QRegion();
        view.feed(QStringLiteral("\x1b[7;30H"));
        QVERIFY(pollUntil([&] { return view.painted.contains(cell(29, 6)); }));
        view.painted = QRegion();
        view.feed(QStringLiteral("\x1b[2;30H"));
        // Both places have to be covered, or the old cursor would stay visible at row 6 after it
        // has moved to row 1.
        QVERIFY(pollUntil([&] { return view.painted.contains(cell(29, 1)) && view.painted.contains(cell(29, 6)); }));
        // Row 4 lies between the two cursor rows. It would be hit if the two places were merged
        // into one rectangle before painting.
        QVERIFY(!view.painted.intersects(cell(0, 4)));
    }

    void sameFontAgainCostsNothing()
    {
        RegionView view;
        Delegate delegate;
        view.setProcessDelegate(&delegate);
        const QFont font = TerminalFont::preferred(13);
        // Set before the resize, as sizeForGrid() measures with the current font.
        view.setTerminalFont(font);
        view.resize(view.sizeForGrid(60, 20));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.columns(), 60);
        // Gets outstanding painting done before the counter is set to 0, so a later count comes
        // from the calls below.
        view.repaint();
        view.paints = 0;
        delegate.sizes.clear();
        // Owners re-apply the font on every state change: nothing may happen then.
        for (int i = 0; i < 5; ++i)
            view.setTerminalFont(font);
        // A repaint is normally queued and not done inside the call, so the event loop has to run
        // for a while before zero paints means anything.
        QTest::qWait(50);
        QCOMPARE(view.paints, 0);
        QCOMPARE(view.terminalFont(), font);
        // A bigger font means bigger cells: fewer of them in the same widget.
        QFont bigger = font;
        bigger.setPointSizeF(26);
        view.setTerminalFont(bigger);
        QCOMPARE(view.terminalFont().pointSizeF(), 26.0);
        // Twice the size passed to preferred() should leave about half of the 60 columns. The
        // bound of 40 leaves room for rounding.
        QVERIFY(view.columns() < 40);
        QCOMPARE(delegate.sizes.size(), 1);
        QVERIFY(pollUntil([&] { return view.paints > 0; }));
        // The delegate was declared after the view and is destroyed first, so the view has to let
        // go of it here.
        view.setProcessDelegate(nullptr);
    }

    void titleAndDirectoryReachDelegate()
    {
        Shown s;
        // The first title ends with BEL and the second with ESC and a backslash. Both endings are
        // accepted, and sequences 2 and 0 both set the title, in the order they came.
        s.view.feed(QStringLiteral("\x1b]2;first\x07\x1b]0;second\x1b\\"));
        s.view.feed(QStringLiteral("\x1b]7;file://host/tmp/a%20b\x07"));
        QCOMPARE(s.delegate.titles, (QStringList{"first", "second"}));
        QCOMPARE(s.delegate.directories.size(), 1);
        // Looks just for the part of the path before the escaped space, so the test holds whether
        // the delegate gets the raw address or a decoded path.
        QVERIFY2(s.delegate.directories.first().contains(QLatin1String("/tmp/a")), qPrintable(s.delegate.directories.first()));
    }

    void synchronizedOutputHoldsRepaints()
    {
        Shown s;
        QSignalSpy updated(&s.view, &LocalProcessTerminalView::screenUpdated);
        // Private mode 2026 begins a synchronized update: the screen takes in what follows, but
        // screenUpdated() stays silent until the mode ends.
        s.view.feed(QStringLiteral("\x1b[?2026h"));
        QVERIFY(s.view.isRepaintHeld());
        s.view.feed(QStringLiteral("partial frame"));
        QCOMPARE(updated.size(), 0);
        // Ending the mode paints at once.
        s.view.feed(QStringLiteral(" done\x1b[?2026l"));
        QVERIFY(!s.view.isRepaintHeld());
        // The two held feeds and the closing one give a single update, and it has been sent by the
        // time feed() returns.
        QCOMPARE(updated.size(), 1);
        // A program that never ends it is painted all the same, soon.
        s.view.feed(QStringLiteral("\x1b[?2026hstuck"));
        QVERIFY(s.view.isRepaintHeld());
        // No end of the mode is ever fed here, so the hold has to run out by itself while the
        // event loop is polled.
        QVERIFY(pollUntil([&] { return !s.view.isRepaintHeld(); }, 10000));
        QCOMPARE(updated.size(), 2);
    }

    void scrollbackStaysPutAndTypingReturns()
    {
        Shown s(40, 10);
        // cat prints nothing unasked, so the line counts below depend on the fed text alone, and
        // there is still a child to take the typed key.
        s.view.startProcess(QStringLiteral("/bin/cat"), {}, shellEnv);
        for (int i = 0; i < 100; ++i)
            s.view.feed(QStringLiteral("line %1\r\n").arg(i));
        // 100 line ends make 101 rows, counting the empty one with the cursor. Ten are on the
        // screen, so 91 are above it.
        QCOMPARE(s.view.scrollbackLines(), 91);
        s.view.setScrollOffset(10);
        QCOMPARE(s.view.scrollOffset(), 10);
        for (int i = 100; i < 105; ++i)
            s.view.feed(QStringLiteral("line %1\r\n").arg(i));
        // The offset counts from the bottom. Five new lines must raise it from 10 to 15 for the
        // same text to stay in view.
        QCOMPARE(s.view.scrollOffset(), 15);
        s.view.setScrollOffset(100000);
        // A value beyond the oldest line is cut back to the number of lines there are.
        QCOMPARE(s.view.scrollOffset(), s.view.scrollbackLines());
        QTest::keyClick(&s.view, Qt::Key_PageDown, Qt::ShiftModifier);
        // A page is one row less than the screen, 9 out of 10, so one row stays in sight from page
        // to page.
        QCOMPARE(s.view.scrollOffset(), s.view.scrollbackLines() - 9);
        QTest::keyClick(&s.view, Qt::Key_PageUp, Qt::ShiftModifier);
        // Paging up from 9 lines below the top lands on the top exactly.
        QCOMPARE(s.view.scrollOffset(), s.view.scrollbackLines());
        QTest::keyClick(&s.view, Qt::Key_X);
        // A typed character brings back the live screen, however far up the view was.
        QCOMPARE(s.view.scrollOffset(), 0);
        // The wheel scrolls three lines a notch on the normal screen.
        QWheelEvent wheel(QPointF(10, 10), s.view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s.view, &wheel);
        // An angle delta of 240 is two notches of 120, and at three lines a notch that makes 6.
        QCOMPARE(s.view.scrollOffset(), 6);
    }

    void selectionByDragDoubleAndTripleClick()
    {
        Shown s(40, 5);
        // "hello" is in columns 0 to 4, "wide" in 6 to 9, the three wide characters in 11 to 16
        // and "world" in 18 to 22. The clicks below rely on these places.
        s.view.feed(QStringLiteral("hello wide 日本語 world\r\nsecond line"));
        const QSize one = s.view.sizeForGrid(1, 1), two = s.view.sizeForGrid(2, 2);
        const int cw = two.width() - one.width(), ch = two.height() - one.height();
        const int padX = (one.width() - cw) / 2, padY = (one.height() - ch) / 2;
        auto cell = [&](int column, int row) { return QPoint(padX + column * cw + cw / 2, padY + row * ch + ch / 2); };
        // Aims at the left border of a column. A drag from the border of 0 to the border of 5
        // takes in columns 0 to 4 and leaves the space out.
        auto edge = [&](int column, int row) { return QPoint(padX + column * cw, padY + row * ch + ch / 2); };

        QTest::mousePress(&s.view, Qt::LeftButton, Qt::NoModifier, edge(0, 0));
        QTest::mouseMove(&s.view, edge(5, 0));
        QTest::mouseRelease(&s.view, Qt::LeftButton, Qt::NoModifier, edge(5, 0));
        QCOMPARE(s.view.selectedText(), QStringLiteral("hello"));
        // Not every platform has a separate selection clipboard, so it is checked only where it
        // exists.
        if (QGuiApplication::clipboard()->supportsSelection())
            QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("hello"));

        QTest::mouseDClick(&s.view, Qt::LeftButton, Qt::NoModifier, cell(20, 0));
        QCOMPARE(s.view.selectedText(), QStringLiteral("world"));
        // Column 12 is the right half of the first wide character. A click there must still find
        // the whole word.
        QTest::mouseDClick(&s.view, Qt::LeftButton, Qt::NoModifier, cell(12, 0));
        QCOMPARE(s.view.selectedText(), QStringLiteral("日本語"));

        QTest::mouseDClick(&s.view, Qt::LeftButton, Qt::NoModifier, cell(2, 1));
        // A further press at the same place right after the double click counts as the third click
        // and widens the selection from the word to the line.
        QTest::mousePress(&s.view, Qt::LeftButton, Qt::NoModifier, cell(2, 1));
        QTest::mouseRelease(&s.view, Qt::LeftButton, Qt::NoModifier, cell(2, 1));
        QCOMPARE(s.view.selectedText(), QStringLiteral("second line"));

        // Across lines, and copied with Ctrl+Shift+C.
        QTest::mousePress(&s.view, Qt::LeftButton, Qt::NoModifier, edge(18, 0));
        QTest::mouseMove(&s.view, edge(6, 1));
        QTest::mouseRelease(&s.view, Qt::LeftButton, Qt::NoModifier, edge(6, 1));
        QTest::keyClick(&s.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        // The first row ends at its last text, not at column 40, and the line end becomes a single
        // newline.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("world\nsecond"));

        // A click without a drag selects nothing.
        QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, cell(3, 0));
        QCOMPARE(s.view.selectedText(), QString());
    }

    void selectionStaysOnItsTextWhileOutputScrolls()
    {
        Shown s(20, 4);
        s.view.feed(QStringLiteral("alpha\r\nbeta\r\ngamma"));
        const QSize one = s.view.sizeForGrid(1, 1), two = s.view.sizeForGrid(2, 2);
        const int cw = two.width() - one.width(), ch = two.height() - one.height();
        const int padX = (one.width() - cw) / 2, padY = (one.height() - ch) / 2;
        QTest::mouseDClick(&s.view, Qt::LeftButton, Qt::NoModifier, QPoint(padX + cw, padY + ch + ch / 2));
        QCOMPARE(s.view.selectedText(), QStringLiteral("beta"));
        // Three rows of four were in use, so these line ends scroll the screen twice. "alpha" and
        // "beta" both move into the scroll-back, and the selection has to go along with its text.
        s.view.feed(QStringLiteral("\r\nmore\r\nand more\r\n"));
        QCOMPARE(s.view.selectedText(), QStringLiteral("beta"));
    }

    void inputMethodQueriesAndEvents()
    {
        RecordingView view;
        view.resize(view.sizeForGrid(40, 10));
        view.show();
        QVERIFY(view.testAttribute(Qt::WA_InputMethodEnabled));
        QCOMPARE(view.inputMethodQuery(Qt::ImEnabled).toBool(), true);
        QVERIFY(Qt::InputMethodHints(view.inputMethodQuery(Qt::ImHints).toInt()) & Qt::ImhNoPredictiveText);
        // The view gives an input method no text around the cursor.
        QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString(), QString());
        QCOMPARE(view.inputMethodQuery(Qt::ImFont).value<QFont>().family(), view.terminalFont().family());

        // The cursor cell, even while the program hides the cursor.
        view.feed(QStringLiteral("\x1b[?25l\x1b[4;6H"));
        const QSize one = view.sizeForGrid(1, 1), two = view.sizeForGrid(2, 2);
        const int cw = two.width() - one.width(), ch = two.height() - one.height();
        const int padX = (one.width() - cw) / 2, padY = (one.height() - ch) / 2;
        QCOMPARE(view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), QRect(padX + 5 * cw, padY + 3 * ch, cw, ch));

        // The cursor attribute starts at 2, behind both characters, and becomes the start of the
        // selection in the recorded call. Events without that attribute give 0.
        QInputMethodEvent preedit(QStringLiteral("にほ"), {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
        QApplication::sendEvent(&view, &preedit);
        QInputMethodEvent commit;
        // The event has an empty preedit besides its commit text, yet it must lead to one
        // insertText() call and no extra mark.
        commit.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(&view, &commit);
        QInputMethodEvent another(QStringLiteral("ご"), {});
        QApplication::sendEvent(&view, &another);
        // Neither preedit nor commit text: the composition was given up, which arrives as marking
        // an empty string.
        QInputMethodEvent cancel(QString(), {});
        QApplication::sendEvent(&view, &cancel);
        // Printable keys go through insertText too, and return to the live screen first.
        for (int i = 0; i < 30; ++i)
            view.feed(QStringLiteral("\r\nscrolled"));
        view.setScrollOffset(5);
        QTest::keyClick(&view, Qt::Key_Q);
        QCOMPARE(view.scrollOffset(), 0);
        // The order counts as well as the content: this list is the complete record from the first
        // preedit to the typed key.
        QCOMPARE(view.calls, (QStringList{"mark:にほ@2", "insert:日本", "mark:ご@0", "mark:@0", "insert:q"}));
    }

    void baseInputMethodShowsPreeditAndSendsCommit()
    {
        Shown s;
        s.view.startProcess(QStringLiteral("/bin/sh"), {}, {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("PS1=$ ")});
        s.view.setMarkedText(QStringLiteral("かな"), {0, 0}, {});
        QVERIFY(s.view.hasMarkedText());
        // Counts the UTF-16 units of the marked text, two for these two characters.
        QCOMPARE(s.view.markedRange(), (TextRange{0, 2}));
        s.view.unmarkText();
        QVERIFY(!s.view.hasMarkedText());
        QCOMPARE(s.view.markedRange().location, TextRange::notFound);
        // Marked text may also come as AttributedText inside the variant. It is left marked here,
        // so that insertText() has something to end.
        s.view.setMarkedText(QVariant::fromValue(AttributedText{QStringLiteral("仮"), {}}), {0, 0}, {});
        s.view.insertText(QStringLiteral("echo 確定\r"), {});
        QVERIFY(!s.view.hasMarkedText());
        // Echoed by the terminal, then printed by the shell.
        QVERIFY2(pollUntil([&] { return screenText(s.view).count(QStringLiteral("確定")) == 2; }), qPrintable(screenText(s.view)));
        QCOMPARE(s.view.validAttributesForMarkedText().size(), 3);
    }

    void destroyedViewLeavesNoChild()
    {
        // Declared outside the block, because the id is needed after the view has been destroyed.
        qint64 pid = 0;
        {
            Shown s;
            s.sh(QStringLiteral("sleep 1000"));
            pid = s.view.processId();
            QVERIFY(pid > 0);
        }
        // The reaper watches the id until it has collected the child, so this wait has to come
        // before the check below.
        QVERIFY(pollUntil([&] { return !PtyReaper::instance().isWatching(pid_t(pid)); }));
        // Signal 0 sends nothing and just asks whether the process exists. A child that had ended
        // but wasn't collected would still be found.
        QVERIFY(::kill(pid_t(pid), 0) != 0);
    }

    void defaultEnvironmentIsExact()
    {
        // Starts out empty, so nothing from the real environment gets into the expected list.
        QProcessEnvironment from;
        from.insert(QStringLiteral("USER"), QStringLiteral("someone"));
        from.insert(QStringLiteral("LC_TYPE"), QStringLiteral("ja_JP"));
        from.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        from.insert(QStringLiteral("EDITOR"), QStringLiteral("vi"));
        const QString lang = QStringLiteral("LANG=") + LocalProcessTerminalView::defaultLanguage();
        // The order is fixed, USER appears twice, LC_TYPE goes through under that very name, and
        // EDITOR is left out since it isn't one of the variables passed on.
        QCOMPARE(LocalProcessTerminalView::defaultEnvironment(from),
                 (QStringList{"TERM=xterm-256color", "COLORTERM=truecolor", lang, "USER=someone",
                              "LC_TYPE=ja_JP", "USER=someone", "HOME=/home/someone"}));
        // Without an argument the function must act as if it had been given the environment of the
        // running process.
        QCOMPARE(LocalProcessTerminalView::defaultEnvironment(),
                 LocalProcessTerminalView::defaultEnvironment(QProcessEnvironment::systemEnvironment()));
    }

    void defaultLanguageIsAnInstalledLocale()
    {
        // en_US.UTF-8 only where the system has it; a LANG naming a missing locale leaves a
        // shell's line editor in the C locale, which splits Japanese into bytes.
        QByteArray list;
        if (ForkedProgram::run(QStringLiteral("locale"), {QStringLiteral("-a")}, &list) != 0)
            QSKIP("locale -a is not available");
        // Lower case makes the comparison independent of spelling, as systems list the locale as
        // en_US.utf8 or en_US.UTF-8.
        const QList<QByteArray> installed = list.toLower().split('\n');
        const bool us = installed.contains("en_us.utf8") || installed.contains("en_us.utf-8");
        QCOMPARE(LocalProcessTerminalView::defaultLanguage(),
                 us ? QStringLiteral("en_US.UTF-8") : QStringLiteral("C.UTF-8"));
    }
};

// Widgets, clipboard and event loop need a QApplication, which this form of main creates.
QTEST_MAIN(TestTerminalView)
#include "tst_terminalview.moc"
