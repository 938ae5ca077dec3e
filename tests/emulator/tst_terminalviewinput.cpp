// What a terminal view sends to its child for keys, pastes, mouse and focus: the exact
// bytes, as a real program reads them from the pseudo-terminal.
#include "LocalProcessTerminalView.h"
#include "TerminalScreen.h"
#include "view_test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QTest>

namespace {

// A shown view running the hex dump helper, ready to read.
struct Probe
{
    // Owned by value, so it lives and dies with the Probe; a test that gives it a parent must take
    // it back before that parent is destroyed.
    LocalProcessTerminalView view;
    Probe()
    {
        view.resize(view.sizeForGrid(100, 40));
        view.show();
        view.activateWindow();
        view.setFocus();
        view.startProcess(QStringLiteral(VELMORA_HEXDUMP), {}, {QStringLiteral("LC_ALL=C")});
    }
    // Finds the word in the screen text, which needs a running child. Each test waits for this
    // before it counts reads or sends input, so start-up output is not taken for an answer.
    bool ready() { return pollUntil([this] { return screenText(view).contains(QLatin1String("ready")); }); }
    // Waits for the next read after `before` reads and returns it.
    QString next(int before)
    {
        // On timeout a readable text is returned instead of indexing past the end, so the caller's
        // QCOMPARE fails and shows that nothing came.
        if (!pollUntil([&] { return reads(view).size() > before; }, 20000))
            return QStringLiteral("(nothing read)");
        // Reads count from 0, so the old count is the index of the first new one: with 3 reads
        // before, the new read is at(3).
        return reads(view).at(before);
    }
    // Finds a cell without asking the view for its metrics. Two grid sizes differ by exactly one
    // cell, and what is left of the smaller is padding, taken as equal on both sides. With sizes
    // 14x24 and 22x40 a cell is 8x16 and the padding 3 and 4, so cell (4, 2) has its center at
    // (39, 44). Columns and rows count from 0.
    QPoint cellCenter(int column, int row) const
    {
        const QSize one = view.sizeForGrid(1, 1), two = view.sizeForGrid(2, 2);
        const int cw = two.width() - one.width(), ch = two.height() - one.height();
        const int padX = (one.width() - cw) / 2, padY = (one.height() - ch) / 2;
        return QPoint(padX + column * cw + cw / 2, padY + row * ch + ch / 2);
    }
};

} // namespace

// Every test follows one pattern: start a Probe, wait until it is ready, note how many reads are
// already there, act, then compare the read at that index. The count has to be taken before the
// input, or a quick answer would be counted as old.
class TestTerminalViewInput : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<QString>("setup"); // fed to the screen first (modes)
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        // Lower-case hex with a space between bytes, the form in which the reads come back; a row
        // passes only if one read holds exactly these bytes.
        QTest::addColumn<QString>("bytes");
        const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                  alt = Qt::AltModifier, keypad = Qt::KeypadModifier;
        QTest::newRow("letter") << "" << int(Qt::Key_A) << none << "a" << "61";
        QTest::newRow("shifted letter") << "" << int(Qt::Key_A) << shift << "A" << "41";
        QTest::newRow("non-ascii text") << "" << int(Qt::Key_Eacute) << none << "é" << "c3 a9";
        // Key code 0 stands for input that brings only text: the view has to send the text as
        // UTF-8 without knowing the key.
        QTest::newRow("kana text") << "" << 0 << none << "あ" << "e3 81 82";
        QTest::newRow("return") << "" << int(Qt::Key_Return) << none << "\r" << "0d";
        QTest::newRow("shift return") << "" << int(Qt::Key_Return) << shift << "\r" << "0d";
        QTest::newRow("alt return") << "" << int(Qt::Key_Return) << alt << "\r" << "1b 0d";
        // The event's text is 08 but 7f is expected, so the key decides here and not the text. The
        // next two rows carry no text at all.
        QTest::newRow("backspace is DEL") << "" << int(Qt::Key_Backspace) << none << "\b" << "7f";
        QTest::newRow("ctrl backspace") << "" << int(Qt::Key_Backspace) << ctrl << "" << "08";
        QTest::newRow("alt backspace") << "" << int(Qt::Key_Backspace) << alt << "" << "1b 7f";
        QTest::newRow("tab") << "" << int(Qt::Key_Tab) << none << "\t" << "09";
        QTest::newRow("backtab") << "" << int(Qt::Key_Backtab) << shift << "" << "1b 5b 5a";
        QTest::newRow("escape") << "" << int(Qt::Key_Escape) << none << "\x1b" << "1b";
        QTest::newRow("ctrl a") << "" << int(Qt::Key_A) << ctrl << "\x01" << "01";
        QTest::newRow("ctrl c") << "" << int(Qt::Key_C) << ctrl << "\x03" << "03";
        QTest::newRow("ctrl z") << "" << int(Qt::Key_Z) << ctrl << "\x1a" << "1a";
        QTest::newRow("ctrl shift a") << "" << int(Qt::Key_A) << (ctrl | shift) << "\x01" << "01";
        QTest::newRow("ctrl [") << "" << int(Qt::Key_BracketLeft) << ctrl << "\x1b" << "1b";
        // The text is a plain space, yet NUL must go out: with Ctrl the byte comes from the key.
        // Ctrl+/ likewise gives 1f, while Ctrl+1 has no control byte and falls back to its text.
        QTest::newRow("ctrl space") << "" << int(Qt::Key_Space) << ctrl << " " << "00";
        QTest::newRow("ctrl /") << "" << int(Qt::Key_Slash) << ctrl << "/" << "1f";
        QTest::newRow("ctrl 1 types 1") << "" << int(Qt::Key_1) << ctrl << "1" << "31";
        QTest::newRow("alt x") << "" << int(Qt::Key_X) << alt << "x" << "1b 78";
        QTest::newRow("alt shift x") << "" << int(Qt::Key_X) << (alt | shift) << "X" << "1b 58";
        // Alt puts an ESC before whatever the key sends without it, here the control byte 01.
        QTest::newRow("ctrl alt a") << "" << int(Qt::Key_A) << (ctrl | alt) << "\x01" << "1b 01";
        QTest::newRow("up") << "" << int(Qt::Key_Up) << none << "" << "1b 5b 41";
        QTest::newRow("down") << "" << int(Qt::Key_Down) << none << "" << "1b 5b 42";
        // A modified cursor key gets a parameter of 1 plus Shift 1, Alt 2, Ctrl 4. Ctrl gives 5,
        // so the bytes spell ESC [ 1 ; 5 A; Shift gives 2 and Alt 3 in the rows below.
        QTest::newRow("ctrl up") << "" << int(Qt::Key_Up) << ctrl << "" << "1b 5b 31 3b 35 41";
        QTest::newRow("shift right") << "" << int(Qt::Key_Right) << shift << "" << "1b 5b 31 3b 32 43";
        QTest::newRow("alt left") << "" << int(Qt::Key_Left) << alt << "" << "1b 5b 31 3b 33 44";
        // Cursor-key mode changes the introducer from ESC [ to ESC O, the final letter stays.
        QTest::newRow("up in cursor-key mode") << "\x1b[?1h" << int(Qt::Key_Up) << none << "" << "1b 4f 41";
        QTest::newRow("home") << "" << int(Qt::Key_Home) << none << "" << "1b 5b 48";
        QTest::newRow("end") << "" << int(Qt::Key_End) << none << "" << "1b 5b 46";
        QTest::newRow("ctrl end") << "" << int(Qt::Key_End) << ctrl << "" << "1b 5b 31 3b 35 46";
        QTest::newRow("page up") << "" << int(Qt::Key_PageUp) << none << "" << "1b 5b 35 7e";
        QTest::newRow("page down") << "" << int(Qt::Key_PageDown) << none << "" << "1b 5b 36 7e";
        QTest::newRow("insert") << "" << int(Qt::Key_Insert) << none << "" << "1b 5b 32 7e";
        QTest::newRow("delete") << "" << int(Qt::Key_Delete) << none << "" << "1b 5b 33 7e";
        // Keys that end in ~ keep their own number, and the modifier follows it: ESC [ 3 ; 5 ~.
        QTest::newRow("ctrl delete") << "" << int(Qt::Key_Delete) << ctrl << "" << "1b 5b 33 3b 35 7e";
        QTest::newRow("f1") << "" << int(Qt::Key_F1) << none << "" << "1b 4f 50";
        QTest::newRow("f4") << "" << int(Qt::Key_F4) << none << "" << "1b 4f 53";
        QTest::newRow("f5") << "" << int(Qt::Key_F5) << none << "" << "1b 5b 31 35 7e";
        QTest::newRow("f12") << "" << int(Qt::Key_F12) << none << "" << "1b 5b 32 34 7e";
        QTest::newRow("shift f5") << "" << int(Qt::Key_F5) << shift << "" << "1b 5b 31 35 3b 32 7e";
        // Plain F1 is ESC O P, which has no room for a parameter, so with a modifier it takes the
        // ESC [ 1 ; 5 P form.
        QTest::newRow("ctrl f1") << "" << int(Qt::Key_F1) << ctrl << "" << "1b 5b 31 3b 35 50";
        QTest::newRow("keypad digit") << "" << int(Qt::Key_5) << keypad << "5" << "35";
        QTest::newRow("keypad enter") << "" << int(Qt::Key_Enter) << keypad << "\r" << "0d";
        QTest::newRow("keypad enter, application keypad")
            << "\x1b=" << int(Qt::Key_Enter) << keypad << "\r" << "1b 4f 4d";
        // In application mode a digit becomes ESC O and a letter counted from p for 0, so 5 gives
        // u (75).
        QTest::newRow("keypad digit, application keypad")
            << "\x1b=" << int(Qt::Key_5) << keypad << "5" << "1b 4f 75";
        QTest::newRow("keypad digit after leaving application keypad")
            << "\x1b=\x1b>" << int(Qt::Key_5) << keypad << "5" << "35";
    }
    void keys()
    {
        QFETCH(QString, setup);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, bytes);
        // A new view and child for each row, so a mode set by one row's setup cannot reach the
        // next.
        Probe p;
        QVERIFY(p.ready());
        if (!setup.isEmpty())
            p.view.feed(setup);
        const int before = int(reads(p.view).size());
        // Built by hand and sent straight to the view, so that the text is exactly the row's, even
        // where it does not fit the key or is empty.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(&p.view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(&p.view, &release);
        QCOMPARE(p.next(before), bytes);
    }

    void bracketedPasteCannotBeEnded_data()
    {
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Holds an end-of-paste marker, LF, CR LF, a tab and the control characters 03, 9b and 7f.
        // Expected: ESC and those three are dropped, leaving the marker as harmless text "[201~";
        // LF and CR LF each become one CR; the tab stays.
        const QString evil = QStringLiteral("a\x1b[201~b\nc\r\nd\x03\te\u009b1mf\x7fg");
        QTest::newRow("bracketed") << true << evil << QByteArray("\x1b[200~a[201~b\rc\rd\te1mfg\x1b[201~");
        // The same filtering applies without the mode; only the surrounding markers are missing.
        QTest::newRow("plain") << false << evil << QByteArray("a[201~b\rc\rd\te1mfg");
        QTest::newRow("japanese") << true << QStringLiteral("日本語\n") << QByteArray("\x1b[200~\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\x1b[201~");
    }
    void bracketedPasteCannotBeEnded()
    {
        QFETCH(bool, bracketed);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        Probe p;
        QVERIFY(p.ready());
        if (bracketed)
            p.view.feed(QStringLiteral("\x1b[?2004h"));
        QGuiApplication::clipboard()->setText(text);
        const int before = int(reads(p.view).size());
        QTest::keyClick(&p.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        // A paste may arrive in more than one read; gather until the expected length.
        QString got;
        int seen = before;
        QDeadlineTimer deadline(20000);
        // Both sides are hex text, so their lengths compare directly: three bytes take 8
        // characters. Chunks are joined by one space to match. If nothing more comes, the text
        // next() returns on timeout ends up in the result and the comparison fails.
        while (got.size() < hex(bytes).size() && !deadline.hasExpired()) {
            const QString chunk = p.next(seen++);
            got += (got.isEmpty() ? QString() : QStringLiteral(" ")) + chunk;
        }
        QCOMPARE(got, hex(bytes));
    }

    void mouseReportsOnlyWhenAsked()
    {
        Probe p;
        QVERIFY(p.ready());
        // Without reporting a click selects and sends nothing; then SGR reporting is on.
        QTest::mouseClick(&p.view, Qt::LeftButton, Qt::NoModifier, p.cellCenter(4, 2));
        p.view.feed(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
        // Counted after the unreported click: had that sent bytes late, they would turn up at this
        // index in place of the press.
        int before = int(reads(p.view).size());
        QTest::mousePress(&p.view, Qt::LeftButton, Qt::NoModifier, p.cellCenter(4, 2));
        // Reports count cells from 1, so cell (4, 2) is 5;3. Button 0 is the left one; a final M
        // means press, m release.
        QCOMPARE(p.next(before), hex("\x1b[<0;5;3M"));
        QTest::mouseRelease(&p.view, Qt::LeftButton, Qt::NoModifier, p.cellCenter(4, 2));
        QCOMPARE(p.next(before + 1), hex("\x1b[<0;5;3m"));
        // Shift bypasses reporting, so the user can still select.
        QTest::mouseClick(&p.view, Qt::LeftButton, Qt::ShiftModifier, p.cellCenter(7, 3));
        // Also proves the Shift click sent nothing, since this press has to be the very next read.
        // Button 2 is the right one.
        QTest::mousePress(&p.view, Qt::RightButton, Qt::NoModifier, p.cellCenter(0, 0));
        QCOMPARE(p.next(before + 2), hex("\x1b[<2;1;1M"));
        // An angle of 120 is one notch of a usual wheel, upwards; it is reported as button 64.
        QWheelEvent wheel(p.cellCenter(9, 1), p.view.mapToGlobal(p.cellCenter(9, 1)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&p.view, &wheel);
        // Only the start is compared, as one notch may bring several reports in the same read.
        QCOMPARE(p.next(before + 3).left(hex("\x1b[<64;10;2M").size()), hex("\x1b[<64;10;2M"));
    }

    void focusReportsOnlyWhenAsked()
    {
        Probe p;
        QVERIFY(p.ready());
        // The window system's own focus change must not land between the ones sent here.
        QVERIFY(QTest::qWaitForWindowActive(&p.view));
        QVERIFY(pollUntil([&] { return p.view.hasFocus(); }));
        QFocusEvent out(QEvent::FocusOut), in(QEvent::FocusIn);
        // Sent while reporting is still off; the count check at the end of the test would catch
        // bytes from these arriving late.
        QApplication::sendEvent(&p.view, &out);
        QApplication::sendEvent(&p.view, &in);
        p.view.feed(QStringLiteral("\x1b[?1004h"));
        const int before = int(reads(p.view).size());
        QApplication::sendEvent(&p.view, &out);
        QCOMPARE(p.next(before), hex("\x1b[O"));
        QApplication::sendEvent(&p.view, &in);
        QCOMPARE(p.next(before + 1), hex("\x1b[I"));
        // Two changes, two reads: nothing was sent twice.
        QCOMPARE(reads(p.view).size(), before + 2);
    }

    void terminalKeysWinOverApplicationShortcuts()
    {
        // A window with shortcuts on keys a terminal user types, and on keys left to it.
        QWidget window;
        auto *probe = new Probe;
        probe->view.setParent(&window);
        int newWindow = 0, zoom = 0, other = 0;
        QAction ctrlN(&window), ctrlPlus(&window), ctrlShiftN(&window);
        ctrlN.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        ctrlPlus.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
        ctrlShiftN.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
        QObject::connect(&ctrlN, &QAction::triggered, [&] { ++newWindow; });
        QObject::connect(&ctrlPlus, &QAction::triggered, [&] { ++zoom; });
        QObject::connect(&ctrlShiftN, &QAction::triggered, [&] { ++other; });
        // An action's shortcut works only once the action belongs to a widget, and by default only
        // while that widget's window is active, hence the activation below.
        window.addAction(&ctrlN);
        window.addAction(&ctrlPlus);
        window.addAction(&ctrlShiftN);
        window.resize(probe->view.sizeForGrid(100, 40));
        window.show();
        QApplication::setActiveWindow(&window);
        probe->view.setFocus();
        QVERIFY(probe->ready());
        const int before = int(reads(probe->view).size());
        // QTest::keyClick offers the key to the shortcuts first, which sendEvent would skip, so
        // the view has to claim it. Ctrl+N is 0e, N being the 14th letter.
        QTest::keyClick(&probe->view, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(probe->next(before), QStringLiteral("0e"));
        QCOMPARE(newWindow, 0);
        // These two are left to the window: their actions fire during the click, so the counters
        // can be checked at once.
        QTest::keyClick(&probe->view, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&probe->view, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(zoom, 1);
        QCOMPARE(other, 1);
        // The view is a member of the Probe, not an allocation of its own, so the window must not
        // be left to delete it as a child.
        probe->view.setParent(nullptr);
        delete probe;
    }

    void fedQueriesAreNotAnswered()
    {
        Probe p;
        QVERIFY(p.ready());
        const int before = int(reads(p.view).size());
        // Display-only text: the cursor report and device attributes it asks for stay unsent.
        p.view.feed(QStringLiteral("\x1b[6n\x1b[c\x1b]11;?\x07"));
        // A marker that saves waiting for silence: an answer to the queries would have been sent
        // before it, so the next read would not be 78 alone.
        p.view.send(QStringLiteral("x"));
        QCOMPARE(p.next(before), QStringLiteral("78"));
    }
};

QTEST_MAIN(TestTerminalViewInput)
#include "tst_terminalviewinput.moc"
