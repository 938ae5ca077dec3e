// What the terminal writes back to the child: query replies (and the ones it refuses),
// keys, mouse, focus and paste encodings, and the modes it reads from the stream even when a
// sequence arrives cut into pieces.

#include "TerminalScreen.h"

#include <QTest>

namespace {
// Pairs a screen with recorders for its callbacks, so a test feeds bytes in and reads back what
// came out. The callbacks capture this, so a copied or moved Term would still record into the
// original object; keep it as a local and pass it by reference.
struct Term
{
    TerminalScreen screen;
    QByteArray output;
    QStringList titles;
    QStringList directories;
    QStringList clipboard;
    QList<bool> syncChanges;
    int bells = 0;

    // The default of 20 columns by 5 rows is what the tests rely on: text({0, 0}, {0, 19}) covers
    // exactly the first row, and margins 2 to 4 or a cursor at row 3 fit inside.
    explicit Term(int cols = 20, int rows = 5)
        : screen(cols, rows)
    {
        screen.onOutput = [this](const char *d, size_t n) { output.append(d, qsizetype(n)); };
        screen.onTitleChanged = [this](const QString &t) { titles << t; };
        screen.onCurrentDirectoryChanged = [this](const QString &d) { directories << d; };
        screen.onClipboardWrite = [this](const QString &t) { clipboard << t; };
        screen.onSynchronizedOutputChanged = [this](bool on) { syncChanges << on; };
        screen.onBell = [this] { ++bells; };
    }
    // Returns the bytes written since the last call and empties the buffer, so each comparison
    // covers only the step just before it. Two calls in a row give an empty array the second time.
    QByteArray take()
    {
        QByteArray o = output;
        output.clear();
        return o;
    }
    void feed(const QByteArray &b) { screen.feed(b); }
    // Feeds the bytes cut at `cut`, or one byte at a time when cut is -1.
    void feedCut(const QByteArray &b, int cut)
    {
        if (cut < 0) {
            for (char c : b)
                screen.feed(&c, 1);
        } else {
            // A cut of 0 gives an empty first piece and then the whole sequence, so the loops also
            // check that feeding nothing changes nothing.
            screen.feed(b.left(cut));
            screen.feed(b.mid(cut));
        }
    }
};
} // namespace

// Qt Test runs each private slot as a test and uses a slot named with the suffix _data to fill its
// table. Every run builds its own Term, so no modes or recorded output pass from one row or cut to
// the next.
class TestTerminalScreenReplies : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void synchronizedOutputModeQuery();
    void statusStringSurvivesAnyCut();
    void keys_data();
    void keys();
    void pasteIsSanitizedAndBracketed();
    void mouseReports();
    void focusReportsOnlyWhenAsked();
    void modesSurviveAnyCut_data();
    void modesSurviveAnyCut();
    void oscSurvivesAnyCut_data();
    void oscSurvivesAnyCut();
    void titleIsCleanedAndNeverReported();
    void clipboardWriteDecodedReadIgnored();
    void fullResetEndsModes();
    void bell();
};

void TestTerminalScreenReplies::replies_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reply");
    // Positions are one-based in both directions: the cursor is moved to row 3, column 7, and the
    // report gives the same pair back.
    QTest::newRow("cursor position") << QByteArray("\x1b[3;7H\x1b[6n") << QByteArray("\x1b[3;7R");
    QTest::newRow("cursor position at home") << QByteArray("\x1b[6n") << QByteArray("\x1b[1;1R");
    QTest::newRow("status") << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
    QTest::newRow("primary DA") << QByteArray("\x1b[c") << QByteArray("\x1b[?1;2c");
    QTest::newRow("secondary DA") << QByteArray("\x1b[>c") << QByteArray("\x1b[>0;100;0c");
    // The reply is built from the current state, not from the request: bold and red were set, so
    // 1;31 comes back before the final m. A leading 1 marks a known request, while a refused one
    // gets 0 and none of its text.
    QTest::newRow("DECRQSS SGR") << QByteArray("\x1b[1;31m\x1bP$qm\x1b\\") << QByteArray("\x1bP1$r1;31m\x1b\\");
    QTest::newRow("DECRQSS margins") << QByteArray("\x1b[2;4r\x1bP$qr\x1b\\") << QByteArray("\x1bP1$r2;4r\x1b\\");
    QTest::newRow("DECRQSS cursor style") << QByteArray("\x1b[4 q\x1bP$q q\x1b\\") << QByteArray("\x1bP1$r4 q\x1b\\");
    QTest::newRow("DECRQSS unknown") << QByteArray("\x1bP$qzzz\x1b\\") << QByteArray("\x1bP0$r\x1b\\");
    // The classic attack: a request whose text would come back and run as typed input.
    QTest::newRow("DECRQSS echo attempt") << QByteArray("\x1bP$q;rm -rf ~\r\x1b\\") << QByteArray("\x1bP0$r\x1b\\");
    // The title is set first, so there is something to report; the empty reply then shows that
    // both report requests are ignored rather than answered with an empty title.
    QTest::newRow("title report") << QByteArray("\x1b]2;rm -rf ~\x07\x1b[21t\x1b[20t") << QByteArray();
    QTest::newRow("window ops") << QByteArray("\x1b[18t\x1b[14t\x1b[13t") << QByteArray();
    QTest::newRow("clipboard read") << QByteArray("\x1b]52;c;?\x07\x1b]52;p;?\x1b\\") << QByteArray();
    // Eight-bit channels are reported as sixteen bits by doubling each byte, so 0x102030 becomes
    // 1010/2020/3030. The reply ends with the terminator the query used: BEL here, ST in the next
    // row.
    QTest::newRow("foreground query") << QByteArray("\x1b]10;?\x07") << QByteArray("\x1b]10;rgb:1010/2020/3030\x07");
    QTest::newRow("background query ST") << QByteArray("\x1b]11;?\x1b\\") << QByteArray("\x1b]11;rgb:fafa/fbfb/fcfc\x1b\\");
    QTest::newRow("palette query") << QByteArray("\x1b]4;1;?\x07") << QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07");
    QTest::newRow("palette set then query") << QByteArray("\x1b]4;200;rgb:12/34/56\x07\x1b]4;200;?\x07")
                                            << QByteArray("\x1b]4;200;rgb:1212/3434/5656\x07");
    QTest::newRow("text is not a reply") << QByteArray("hello\r\n") << QByteArray();
}

void TestTerminalScreenReplies::replies()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reply);
    Term t;
    // Must come before the input, because the colour query rows expect these values: the first
    // argument answers OSC 10 and the second OSC 11.
    t.screen.setDefaultColors(0x102030, 0xfafbfc);
    t.feed(input);
    QCOMPARE(t.take(), reply);
}

void TestTerminalScreenReplies::synchronizedOutputModeQuery()
{
    Term t;
    t.feed("\x1b[?2026$p");
    // In the mode report, 2 after the semicolon means reset and 1 means set.
    QCOMPARE(t.take(), QByteArray("\x1b[?2026;2$y"));
    t.feed("\x1b[?2026h\x1b[?2026$p");
    QCOMPARE(t.take(), QByteArray("\x1b[?2026;1$y"));
    QVERIFY(t.screen.synchronizedOutput());
    // Set and queried in one piece: the reply follows the stream order.
    t.feed("\x1b[?2026l\x1b[?2026$p\x1b[?2026h");
    // The query sits between the reset and the set, so it answers 2 although the mode is on again
    // when feed returns.
    QCOMPARE(t.take(), QByteArray("\x1b[?2026;2$y"));
    // One entry for each change of state, in stream order; the queries in between add none.
    QCOMPARE(t.syncChanges, (QList<bool>{true, false, true}));
}

void TestTerminalScreenReplies::statusStringSurvivesAnyCut()
{
    // The trailing x shows that the parser is back to plain text after the terminator. It must be
    // the only character on the row, even when the cut falls between ESC and the backslash.
    const QByteArray request("\x1b[4m\x1bP$qm\x1b\\x");
    for (int cut = -1; cut < request.size(); ++cut) {
        Term t;
        t.feedCut(request, cut);
        QVERIFY2(t.take() == "\x1bP1$r4m\x1b\\", qPrintable(QString("cut at %1").arg(cut)));
        QCOMPARE(t.screen.text({0, 0}, {0, 19}), QString("x"));
    }
    // Other device control strings are neither shown nor answered.
    Term t;
    // Both strings must be swallowed up to their ST, which leaves a and b side by side on the row.
    t.feed("a\x1bP+q544e\x1b\\\x1bPq#0;2;0;0;0#0~~@@\x1b\\b");
    QCOMPARE(t.take(), QByteArray());
    QCOMPARE(t.screen.text({0, 0}, {0, 19}), QString("ab"));
}

void TestTerminalScreenReplies::keys_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("key");  // -1: character
    QTest::addColumn<uint>("character");
    QTest::addColumn<uint>("mods");
    QTest::addColumn<QByteArray>("bytes");
    using K = TerminalScreen::Key;
    const uint none = TerminalScreen::NoModifier, shift = TerminalScreen::Shift, alt = TerminalScreen::Alt,
               ctrl = TerminalScreen::Control;
    QTest::newRow("letter") << QByteArray() << -1 << uint('a') << none << QByteArray("a");
    QTest::newRow("kanji") << QByteArray() << -1 << uint(0x65e5) << none << QByteArray("\xe6\x97\xa5");
    // Control keeps the low five bits of the letter: 0x63 for c becomes 0x03.
    QTest::newRow("ctrl-c") << QByteArray() << -1 << uint('c') << ctrl << QByteArray("\x03");
    QTest::newRow("alt-x as meta") << QByteArray() << -1 << uint('x') << alt << QByteArray("\x1bx");
    QTest::newRow("enter") << QByteArray() << int(K::Enter) << 0u << none << QByteArray("\r");
    QTest::newRow("backspace") << QByteArray() << int(K::Backspace) << 0u << none << QByteArray("\x7f");
    QTest::newRow("tab") << QByteArray() << int(K::Tab) << 0u << none << QByteArray("\t");
    QTest::newRow("shift-tab") << QByteArray() << int(K::Tab) << 0u << shift << QByteArray("\x1b[Z");
    QTest::newRow("up") << QByteArray() << int(K::Up) << 0u << none << QByteArray("\x1b[A");
    // The setup turns on cursor key mode, which changes the prefix of the arrow from ESC [ to ESC
    // O.
    QTest::newRow("up in cursor key mode") << QByteArray("\x1b[?1h") << int(K::Up) << 0u << none << QByteArray("\x1bOA");
    // The modifier parameter is one plus the modifier's value in the xterm encoding: Control is 4,
    // giving 5, and Shift is 1, giving 2 in the next row.
    QTest::newRow("ctrl-left") << QByteArray() << int(K::Left) << 0u << ctrl << QByteArray("\x1b[1;5D");
    QTest::newRow("shift-home") << QByteArray() << int(K::Home) << 0u << shift << QByteArray("\x1b[1;2H");
    QTest::newRow("page down") << QByteArray() << int(K::PageDown) << 0u << none << QByteArray("\x1b[6~");
    QTest::newRow("delete") << QByteArray() << int(K::Delete) << 0u << none << QByteArray("\x1b[3~");
    QTest::newRow("F1") << QByteArray() << int(K::F1) << 0u << none << QByteArray("\x1bOP");
    QTest::newRow("F5") << QByteArray() << int(K::F5) << 0u << none << QByteArray("\x1b[15~");
    QTest::newRow("F12") << QByteArray() << int(K::F12) << 0u << none << QByteArray("\x1b[24~");
    QTest::newRow("ctrl-F5") << QByteArray() << int(K::F5) << 0u << ctrl << QByteArray("\x1b[15;5~");
    // 0xd800 is a lone surrogate with no valid UTF-8 form, so nothing at all may be sent.
    QTest::newRow("invalid character") << QByteArray() << -1 << 0xd800u << none << QByteArray();
}

void TestTerminalScreenReplies::keys()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, key);
    QFETCH(uint, character);
    QFETCH(uint, mods);
    QFETCH(QByteArray, bytes);
    Term t;
    t.feed(setup);
    // Drops anything the setup might have produced, so that only the key's own bytes are compared.
    t.take();
    if (key < 0)
        t.screen.keyCharacter(char32_t(character), mods);
    else
        t.screen.key(TerminalScreen::Key(key), mods);
    QCOMPARE(t.take(), bytes);
}

void TestTerminalScreenReplies::pasteIsSanitizedAndBracketed()
{
    // The literal is split before f because a hex escape takes in every hex digit that follows,
    // and f would become part of \x9b.
    const QString text = QString::fromUtf8("a\x1b[201~b\r\nc\nd\te\x03\x7f\xc2\x9b" "f日本");
    // CR LF and a lone LF each become one CR, and the tab stays. ESC, 0x03, DEL and U+009B are
    // dropped, so the end marker inside the text arrives as plain [201~ and cannot close the
    // bracketed paste early.
    const QByteArray clean = QByteArray("a[201~b\rc\rd\tef") + QByteArray("\xe6\x97\xa5\xe6\x9c\xac");
    Term t;
    t.screen.paste(text);
    QCOMPARE(t.take(), clean);
    QVERIFY(!t.screen.bracketedPaste());
    t.feed("\x1b[?2004h");
    QVERIFY(t.screen.bracketedPaste());
    t.screen.paste(text);
    QCOMPARE(t.take(), QByteArray("\x1b[200~") + clean + QByteArray("\x1b[201~"));
    t.feed("\x1b[?2004l");
    QVERIFY(!t.screen.bracketedPaste());
    t.screen.paste("x");
    QCOMPARE(t.take(), QByteArray("x"));
}

void TestTerminalScreenReplies::mouseReports()
{
    Term t;
    t.screen.mouseButton(TerminalScreen::LeftButton, true);
    QCOMPARE(t.take(), QByteArray()); // nothing until the program asks
    QVERIFY(!t.screen.mouseReporting());
    t.feed("\x1b[?1000h\x1b[?1006h");
    QCOMPARE(t.screen.mouseMode(), TerminalScreen::MouseMode::Click);
    // Sets the position that later button events report. In click mode the move itself sends
    // nothing, which the next comparison proves by holding only the press and the release.
    t.screen.mouseMove(2, 3);
    t.screen.mouseButton(TerminalScreen::LeftButton, true);
    t.screen.mouseButton(TerminalScreen::LeftButton, false);
    // The zero-based row 2, column 3 is reported one-based with the column first, as 4;3. A final
    // M is a press and a final m is a release.
    QCOMPARE(t.take(), QByteArray("\x1b[<0;4;3M\x1b[<0;4;3m"));
    // The wheel is reported as a button: 64 for wheel up plus 16 for Control gives 80, at the
    // position kept from the earlier move.
    t.screen.mouseButton(TerminalScreen::WheelUp, true, TerminalScreen::Control);
    QCOMPARE(t.take(), QByteArray("\x1b[<80;4;3M"));
    t.feed("\x1b[?1002h");
    QCOMPARE(t.screen.mouseMode(), TerminalScreen::MouseMode::Drag);
    t.feed("\x1b[?1003h");
    QCOMPARE(t.screen.mouseMode(), TerminalScreen::MouseMode::Move);
    t.feed("\x1b[?1003l\x1b[?1002l\x1b[?1000l");
    QVERIFY(!t.screen.mouseReporting());
}

void TestTerminalScreenReplies::focusReportsOnlyWhenAsked()
{
    Term t;
    t.screen.focusIn();
    t.screen.focusOut();
    QCOMPARE(t.take(), QByteArray());
    t.feed("\x1b[?1004h");
    QVERIFY(t.screen.focusReporting());
    t.screen.focusIn();
    t.screen.focusOut();
    QCOMPARE(t.take(), QByteArray("\x1b[I\x1b[O"));
    t.feed("\x1b[?1004l");
    t.screen.focusIn();
    QCOMPARE(t.take(), QByteArray());
}

void TestTerminalScreenReplies::modesSurviveAnyCut_data()
{
    QTest::addColumn<QByteArray>("on");
    QTest::addColumn<QByteArray>("off");
    QTest::addColumn<int>("mode");
    QTest::newRow("2026") << QByteArray("\x1b[?2026h") << QByteArray("\x1b[?2026l") << 2026;
    QTest::newRow("1004") << QByteArray("\x1b[?1004h") << QByteArray("\x1b[?1004l") << 1004;
    QTest::newRow("2004") << QByteArray("\x1b[?2004h") << QByteArray("\x1b[?2004l") << 2004;
    // The mode stands in the middle of one list and at the end of the other, so each parameter has
    // to be applied, not just the first.
    QTest::newRow("2026 among others") << QByteArray("\x1b[?25;2026;1049h") << QByteArray("\x1b[?1049;2026l") << 2026;
    // A control character inside a sequence is carried out without ending it, so the digits on
    // both sides of the CR still join to 1004.
    QTest::newRow("1004 with controls inside") << QByteArray("\x1b[?10\r04h") << QByteArray("\x1b[?1004\nl") << 1004;
}

void TestTerminalScreenReplies::modesSurviveAnyCut()
{
    QFETCH(QByteArray, on);
    QFETCH(QByteArray, off);
    QFETCH(int, mode);
    // Any mode other than 2026 and 1004 falls through to bracketed paste, so a row for a new mode
    // needs its own branch here.
    auto state = [mode](const TerminalScreen &s) {
        return mode == 2026 ? s.synchronizedOutput() : mode == 1004 ? s.focusReporting() : s.bracketedPaste();
    };
    for (int cut = -1; cut < on.size(); ++cut) {
        Term t;
        // The offset of 2 skips the leading ab, so cut counts bytes within the sequence itself: a
        // cut of 3 splits the input after its fifth byte.
        t.feedCut("ab" + on + "cd", cut < 0 ? -1 : cut + 2);
        QVERIFY2(state(t.screen), qPrintable(QString("cut at %1").arg(cut)));
        // Only the last two characters are compared, because what precedes them depends on the
        // row: a CR inside the sequence sends cd back over ab, and mode 1049 switches to another
        // screen.
        QCOMPARE(t.screen.text({0, 0}, {0, 19}).right(2), QString("cd"));
        // The loop runs over the length of the on sequence, which can be longer than off. With 16
        // and 13 bytes, cuts 14 and 15 are limited to 13, which feeds the whole sequence and then
        // an empty piece.
        t.feedCut(off, cut < 0 ? -1 : std::min<int>(cut, int(off.size())));
        QVERIFY2(!state(t.screen), qPrintable(QString("cut at %1").arg(cut)));
    }
    // Look-alikes inside other sequences are not the mode.
    Term t;
    t.feed("\x1b]2;[?2026h\x07");
    t.feed("\x1bP[?1004h\x1b\\");
    // Near misses in turn: no question mark, a different prefix, a query instead of a set, and a
    // space before the final letter.
    t.feed("\x1b[2026h\x1b[>2004h\x1b[?2026$p\x1b[?1004 h");
    QVERIFY(!t.screen.synchronizedOutput());
    QVERIFY(!t.screen.focusReporting());
    QVERIFY(!t.screen.bracketedPaste());
}

void TestTerminalScreenReplies::oscSurvivesAnyCut_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("directory");
    const QString dir = "file://host/home/user/a very long project directory name/that goes on/src";
    QTest::newRow("OSC 7 BEL") << ("\x1b]7;" + dir.toUtf8() + "\x07") << QString() << dir;
    QTest::newRow("OSC 7 ST") << ("\x1b]7;" + dir.toUtf8() + "\x1b\\") << QString() << dir;
    // The title holds three-byte characters, so some cuts fall inside one; the bytes have to be
    // joined before they are decoded.
    QTest::newRow("OSC 2") << QByteArray("\x1b]2;\xe3\x83\x93\xe3\x83\xab\xe3\x83\x89 build\x07")
                           << QString::fromUtf8("\xe3\x83\x93\xe3\x83\xab\xe3\x83\x89 build") << QString();
    QTest::newRow("OSC 0") << QByteArray("\x1b]0;vim main.cpp\x1b\\") << QString("vim main.cpp") << QString();
}

void TestTerminalScreenReplies::oscSurvivesAnyCut()
{
    QFETCH(QByteArray, sequence);
    QFETCH(QString, title);
    QFETCH(QString, directory);
    for (int cut = -1; cut < sequence.size(); ++cut) {
        Term t;
        t.feedCut("x" + sequence + "y", cut < 0 ? -1 : cut + 1);
        const QString where = QString("cut at %1").arg(cut);
        // Comparing the whole list also checks the count: the callback must fire once with the
        // full title, not once for each piece.
        QCOMPARE(t.titles, title.isEmpty() ? QStringList() : QStringList{title});
        QCOMPARE(t.directories, directory.isEmpty() ? QStringList() : QStringList{directory});
        QVERIFY2(t.screen.text({0, 0}, {0, 19}) == "xy", qPrintable(where));
        if (!title.isEmpty())
            QCOMPARE(t.screen.title(), title);
        if (!directory.isEmpty())
            QCOMPARE(t.screen.currentDirectory(), directory);
    }
}

void TestTerminalScreenReplies::titleIsCleanedAndNeverReported()
{
    Term t;
    // U+009B, sent as the bytes c2 9b, and DEL are removed from the title. The literals are split
    // because b and c are hex digits and would extend the escapes before them.
    t.feed("\x1b]2;a\xc2\x9b" "b\x7f" "c\x07");
    QCOMPARE(t.screen.title(), QString("abc"));
    t.feed("\x1b[21t");
    QCOMPARE(t.take(), QByteArray());
    // A cancelled sequence sets nothing.
    t.feed("\x1b]2;half\x18" "after");
    QCOMPARE(t.screen.title(), QString("abc"));
    // The size shows that the callback was not called for the cancelled title, which comparing
    // title() alone would not.
    QCOMPARE(t.titles.size(), 1);
}

void TestTerminalScreenReplies::clipboardWriteDecodedReadIgnored()
{
    Term t;
    t.feed("\x1b]52;c;" + QByteArray("\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc copy").toBase64() + "\x07");
    QCOMPARE(t.clipboard, QStringList{QString::fromUtf8("\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc copy")});
    t.feed("\x1b]52;c;?\x07\x1b]52;c;!!notbase64!!\x07");
    // Still one entry: neither the read request nor the payload that is not base64 reaches the
    // callback, not even as an empty string.
    QCOMPARE(t.clipboard.size(), 1);
    QCOMPARE(t.take(), QByteArray());
}

void TestTerminalScreenReplies::fullResetEndsModes()
{
    Term t;
    t.feed("\x1b[?2026h\x1b[?2004h\x1b[?1004h\x1b[2mx");
    t.feed("\x1b" "c");
    QVERIFY(!t.screen.synchronizedOutput());
    QVERIFY(!t.screen.bracketedPaste());
    QVERIFY(!t.screen.focusReporting());
    // The reset has to report the end of synchronized output through the callback as well, so that
    // a listener does not go on believing it is active.
    QCOMPARE(t.syncChanges, (QList<bool>{true, false}));
    t.feed("y");
    // The full reset also homes the cursor, so y lands in the first cell, and its style bits show
    // that the faint attribute set earlier is gone.
    QCOMPARE(t.screen.cell(0, 0).attrs & TerminalAttr::StyleMask, 0);
    // A soft reset ends faint text as well.
    t.feed("\x1b[2m\x1b[!pz");
    QVERIFY(!t.screen.cell(1, 0).dim());
}

void TestTerminalScreenReplies::bell()
{
    Term t;
    t.feed("a\x07" "b\x1b]2;t\x07");
    // Only the BEL between a and b rings; the one that ends the title sequence is a terminator and
    // must not be counted.
    QCOMPARE(t.bells, 1);
}

// Runs the tests without a GUI application, so no display is needed. The moc include is required
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestTerminalScreenReplies)
#include "tst_terminalscreen_replies.moc"
