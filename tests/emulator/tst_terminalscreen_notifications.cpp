// What a program says about itself: desktop notifications (OSC 9, 777, 99), a bare bell,
// progress reports (OSC 9;4) and titles, read whole however the bytes are cut, bounded, plain,
// and never answered.

#include "TerminalScreen.h"

#include <QTest>

namespace {
// A small screen with a recorder on its callbacks: a test feeds bytes, then compares what the
// lists and the bell count gathered. Use a new one for each run, as nothing here clears the lists.
// The callbacks hold `this`, so an instance must stay where it was built.
struct Heard
{
    TerminalScreen screen{40, 5};
    QByteArray output;
    // A message without a title starts with the bar, as in "|done", and a title without a body
    // ends with it.
    QStringList notes; // "title|body"
    QStringList progress; // "state/percent"
    QStringList titles;
    int bells = 0;

    Heard()
    {
        screen.onOutput = [this](const char *d, size_t n) { output.append(d, qsizetype(n)); };
        screen.onNotification = [this](const QString &t, const QString &b) { notes << t + '|' + b; };
        screen.onProgress = [this](int s, int p) { progress << QString("%1/%2").arg(s).arg(p); };
        screen.onTitleChanged = [this](const QString &t) { titles << t; };
        screen.onBell = [this] { ++bells; };
    }
    // A negative cut feeds one byte at a time; any other splits the bytes into two feeds. At 0 or
    // at the full size one of the two is empty and the other has everything.
    void feedCut(const QByteArray &b, int cut)
    {
        if (cut < 0) {
            for (char c : b)
                screen.feed(&c, 1);
        } else {
            screen.feed(b.left(cut));
            screen.feed(b.mid(cut));
        }
    }
};
} // namespace

class TestTerminalScreenNotifications : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<int>("bells");

        const QStringList none;
        QTest::newRow("OSC 9 text, BEL") << QByteArray("\x1b]9;Claude needs your permission\x07")
                                         << QStringList{"|Claude needs your permission"} << none << 0;
        QTest::newRow("OSC 9 text, ST") << QByteArray("\x1b]9;done; all 3 passed\x1b\\")
                                        << QStringList{"|done; all 3 passed"} << none << 0;
        // The title ends at the first semicolon after it; later ones belong to the body, so
        // "finished; 0 errors" stays whole.
        QTest::newRow("OSC 777 notify") << QByteArray("\x1b]777;notify;Build;finished; 0 errors\x07")
                                        << QStringList{"Build|finished; 0 errors"} << none << 0;
        QTest::newRow("OSC 777 other") << QByteArray("\x1b]777;preexec\x07") << none << none << 0;
        QTest::newRow("OSC 99 simple") << QByteArray("\x1b]99;;Hello world\x1b\\")
                                       << QStringList{"Hello world|"} << none << 0;
        // d=0 holds the message back, and the second sequence with the same i=1 adds the body and
        // completes it: one note, not two.
        QTest::newRow("OSC 99 title and body")
            << QByteArray("\x1b]99;i=1:d=0;Hello world\x1b\\\x1b]99;i=1:d=1:p=body;This is cool\x1b\\")
            << QStringList{"Hello world|This is cool"} << none << 0;
        QTest::newRow("OSC 99 base64") << QByteArray("\x1b]99;e=1;" + QByteArray("日本語").toBase64() + "\x1b\\")
                                       << QStringList{QString::fromUtf8("日本語|")} << none << 0;
        QTest::newRow("OSC 99 query is not answered")
            << QByteArray("\x1b]99;i=q:p=?;\x1b\\\x1b]99;i=x:p=close;\x1b\\") << none << none << 0;
        QTest::newRow("progress busy") << QByteArray("\x1b]9;4;1;42\x07") << none << QStringList{"1/42"} << 0;
        QTest::newRow("progress indeterminate") << QByteArray("\x1b]9;4;3\x1b\\") << none << QStringList{"3/-1"} << 0;
        QTest::newRow("progress done") << QByteArray("\x1b]9;4;0;0\x07") << none << QStringList{"0/0"} << 0;
        // 250 is no percentage, so it is told as -1, like a missing one, while state 2 still
        // counts. An unknown state, as in the next row, drops the whole report.
        QTest::newRow("progress error, bad percent") << QByteArray("\x1b]9;4;2;250\x07") << none << QStringList{"2/-1"} << 0;
        QTest::newRow("progress bad state") << QByteArray("\x1b]9;4;7;5\x07") << none << none << 0;
        QTest::newRow("ConEmu command, not a message") << QByteArray("\x1b]9;9;/home/u\x07") << none << none << 0;
        // The literal is split because a hex escape takes every hex digit after it: "\x07b" would
        // be the single character 0x7b.
        QTest::newRow("bare bell") << QByteArray("a\x07" "b\x07") << none << none << 2;
        QTest::newRow("bell ending an OSC is not a bell")
            << QByteArray("\x1b]2;t\x07\x1b]9;x\x07") << QStringList{"|x"} << none << 0;
        QTest::newRow("bell inside a DCS is not a bell") << QByteArray("\x1bPq\x07\x1b\\") << none << none << 0;
        // \xc2\x9b is U+009B, one C1 control in two bytes. It must go as a character, leaving
        // neither byte behind.
        QTest::newRow("controls removed") << QByteArray("\x1b]9;a\x01" "b\xc2\x9b" "c\x1b\\")
                                          << QStringList{"|abc"} << none << 0;
        // Two bad bytes give two replacement characters, and the text around them stays.
        QTest::newRow("invalid UTF-8") << QByteArray("\x1b]9;bad \xff\xfe end\x07")
                                       << QStringList{QString("|bad \uFFFD\uFFFD end")} << none << 0;
        // The override U+202E is expected to come through unchanged, unlike the C0 and C1 controls
        // above.
        QTest::newRow("right-to-left text") << QByteArray("\x1b]777;notify;\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d;\xe2\x80\xae" "abc\x07")
                                            << QStringList{QString::fromUtf8("שלום|\u202Eabc")} << none << 0;
    }

    // A sequence of 9 bytes runs 11 times, for cuts -1 to 9, each on a fresh screen so that
    // nothing carries over. The checks directly follow the feed, so the callbacks have to come
    // before it returns.
    void sequences()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, notes);
        QFETCH(QStringList, progress);
        QFETCH(int, bells);
        // Whole, one byte at a time, and cut at every place.
        for (int cut = -1; cut <= bytes.size(); ++cut) {
            Heard h;
            h.feedCut(bytes, cut);
            const QByteArray where = "cut at " + QByteArray::number(cut);
            QVERIFY2(h.notes == notes, where + ": " + h.notes.join(", ").toUtf8());
            QVERIFY2(h.progress == progress, where + ": " + h.progress.join(", ").toUtf8());
            QVERIFY2(h.bells == bells, where);
            // Holds for every row, and matters most for the OSC 99 query, where a reply would
            // reach the program as input.
            QVERIFY2(h.output.isEmpty(), where + ": answered " + h.output.toHex());
        }
    }

    void longTextsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("title") << QByteArray("\x1b]2;") << QByteArray("\x07");
        QTest::newRow("OSC 9") << QByteArray("\x1b]9;") << QByteArray("\x1b\\");
        QTest::newRow("OSC 777 body") << QByteArray("\x1b]777;notify;t;") << QByteArray("\x07");
        // The long chunk is held by d=0, and the tail then closes it and sends "end" under the
        // same id, so the two together must make one bounded note.
        QTest::newRow("OSC 99 chunks") << QByteArray("\x1b]99;i=a:d=0;") << QByteArray("\x1b\\\x1b]99;i=a;end\x1b\\");
    }

    void longTextsAreBounded()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        // Just under the scanner's limit, in reads of 4 KiB, in characters of 1 to 4 bytes:
        // at most 1 KiB is kept, never half a character.
        const QByteArray text = QString::fromUtf8("aé日😀").repeated(100000).toUtf8().left(1000000);
        // The repeated group is 1 + 2 + 3 + 4 = 10 bytes, so 100000 of them are exactly 1000000
        // and left() splits no character.
        const QByteArray bytes = head + text + tail;
        Heard h;
        for (qsizetype i = 0; i < bytes.size(); i += 4096)
            h.screen.feed(bytes.mid(i, 4096));
        // A row fills either the notes or the titles; joined, the same checks serve both.
        const QStringList heard = h.notes + h.titles;
        QCOMPARE(heard.size(), 1);
        const QString kept = heard.first();
        // Room for a title and a body at their limits and the bar between them.
        QVERIFY(kept.size() <= 2 * TerminalScreen::maxProgramTextLength + 1);
        for (const QString &part : kept.split('|')) {
            QVERIFY(part.size() <= TerminalScreen::maxProgramTextLength);
            // An emoji takes two UTF-16 units, so a cut between them would leave a high surrogate
            // last. The empty check comes first because back() needs a character, and an OSC 9
            // note has an empty title part.
            QVERIFY(part.isEmpty() || !part.back().isHighSurrogate());
        }
        // Without a lower bound, a text thrown away almost whole would pass too. The slack allows
        // for a last character that did not fit.
        QVERIFY(kept.size() >= TerminalScreen::maxProgramTextLength - 3);
        QVERIFY(h.output.isEmpty());
        // The terminal goes on afterwards.
        h.screen.feed("\r\nafter");
        // Were the scanner still inside the long sequence, "after" would be swallowed instead of
        // printed on the cursor's row.
        QCOMPARE(h.screen.text({h.screen.cursor().line, 0}, {h.screen.cursor().line, 39}), QString("after"));
    }

    void focusReportingChangeIsTold()
    {
        Heard h;
        QList<bool> changes;
        h.screen.onFocusReportingChanged = [&](bool on) { changes << on; };
        // The second 1004h changes nothing and is not told. The final ESC c, a full reset, turns
        // the mode off and is told as false, which makes four changes from five sequences.
        h.screen.feed("\x1b[?1004h\x1b[?1004h\x1b[?1004l\x1b[?1004h\x1b" "c");
        // The outer parentheses keep the macro from taking the commas in the braces as argument
        // separators.
        QCOMPARE(changes, (QList<bool>{true, false, true, false}));
    }
};

QTEST_APPLESS_MAIN(TestTerminalScreenNotifications)
#include "tst_terminalscreen_notifications.moc"
