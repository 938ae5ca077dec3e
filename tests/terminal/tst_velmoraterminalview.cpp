// Input-method composition typed straight into the program: the exact bytes a child in raw
// mode receives for each sequence of input-method operations, and the view's own state.
#include "RuntimeTestSupport.h"
#include "VelmoraTerminalView.h"

#include <QInputMethodEvent>
#include <QTest>

using namespace RuntimeTest;

namespace {

// One DEL is expected per visible character erased, not per byte: か is three bytes in UTF-8 but
// takes one. Joining it as a separate value also avoids a trap of hex escapes, which would swallow
// a following letter such as "a" as another digit.
const QByteArray del("\x7f");

// One operation, written "mark:TEXT", "insert:TEXT", "unmark", "markAttributed:TEXT",
// "markOther" or "insertOther" (an argument that is not text).
void apply(VelmoraTerminalView &view, const QString &op)
{
    // An operation without a colon, such as "unmark", is all name. An unknown name fails the row,
    // but QFAIL returns only from this function, so the caller's loop continues.
    const QString name = op.section(QLatin1Char(':'), 0, 0);
    // Takes everything after the first colon, so the text may hold colons itself. "mark:" gives
    // empty text.
    const QString text = op.section(QLatin1Char(':'), 1);
    // Stands for no replacement range. "insert" passes 3, 7 instead, and the rows expect that
    // range to leave no trace in the bytes.
    const TextRange none{TextRange::notFound, 0};
    if (name == QLatin1String("mark"))
        view.setMarkedText(text, TextRange{text.size(), 0}, none);
    else if (name == QLatin1String("markAttributed"))
        view.setMarkedText(QVariant::fromValue(AttributedText{text, {}}), TextRange{0, 0}, none);
    else if (name == QLatin1String("markOther"))
        view.setMarkedText(QVariant(42), TextRange{0, 0}, none);
    else if (name == QLatin1String("insert"))
        view.insertText(text, TextRange{3, 7});
    else if (name == QLatin1String("insertOther"))
        view.insertText(QVariant::fromValue(QList<int>{1, 2}), none);
    else if (name == QLatin1String("unmark"))
        view.unmarkText();
    else
        QFAIL(qPrintable(QStringLiteral("unknown operation ") + op));
}

} // namespace

// Checks how composition becomes terminal input: each new marked text erases the previous one with
// DELs and is typed in its place, and a commit does the same with the final text. The byte tests
// run a raw-mode child and compare all it received, first by calling the view's operations
// directly and then by sending Qt input-method events. The other tests need no child and check the
// reported composition state and the character counting on which the number of DELs rests.
class TestVelmoraTerminalView : public QObject
{
    Q_OBJECT

private slots:
    void bytesTheChildReceives_data()
    {
        // The operations run in order on one view. The bytes are everything the child gets from
        // them, and the last column is the marked text the view still holds afterwards.
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lastMarked");

        // The second mark erases か with one DEL and types かん; the third erases two and types 漢字.
        // The commit erases and retypes 漢字 although the text is the same.
        QTest::newRow("two kana committed as one word")
            << QStringList{"mark:か", "mark:かん", "mark:漢字", "insert:漢字"}
            << "か" + del + "かん" + del + del + "漢字" + del + del + "漢字" << "";
        // No difference is worked out between old and new text: three bytes, one DEL and the same
        // three bytes again.
        QTest::newRow("identical marked text is erased and typed again")
            << QStringList{"mark:あ", "mark:あ"} << "あ" + del + "あ" << "あ";
        QTest::newRow("cancel with empty marked text sends only the erasure")
            << QStringList{"mark:にほ", "mark:"} << "にほ" + del + del << "";
        QTest::newRow("commit without composition")
            << QStringList{"insert:ls -l"} << QByteArray("ls -l") << "";
        QTest::newRow("empty commit ends the composition")
            << QStringList{"mark:a", "insert:"} << "a" + del << "";
        // The first call erases two characters and clears the marked text, so the second has
        // nothing to erase.
        QTest::newRow("unmark removes, commits nothing")
            << QStringList{"mark:かな", "unmark", "unmark"} << "かな" + del + del << "";
        QTest::newRow("unmark without composition")
            << QStringList{"unmark", "insert:x"} << QByteArray("x") << "";
        // Three emoji joined by two zero-width joiners are five code points and 18 bytes, yet one
        // DEL erases them.
        QTest::newRow("emoji sequence is one character")
            << QStringList{"mark:👨‍👩‍👧", "unmark"} << "👨‍👩‍👧" + del << "";
        // The letter and its accent count as one and the "a" as another, so three code points take
        // two DELs.
        QTest::newRow("combining mark belongs to its letter")
            << QStringList{"mark:e\u0301a", "insert:é"} << "e\u0301a" + del + del + "é" << "";
        // A flag is a pair of regional indicators and the thumb carries a skin tone: four code
        // points, two DELs.
        QTest::newRow("flag and skin tone")
            << QStringList{"mark:🇯🇵👍🏽", "mark:x"} << "🇯🇵👍🏽" + del + del + "x" << "x";
        QTest::newRow("attributed marked text gives its characters")
            << QStringList{"markAttributed:にほん", "insert:日本"} << "にほん" + del + del + del + "日本"
            << "";
        // An argument that is not text acts like an empty one: the mark erases "ab", and the
        // insert then finds nothing to erase or type.
        QTest::newRow("other arguments are empty text")
            << QStringList{"mark:ab", "markOther", "insertOther"} << "ab" + del + del << "";
        QTest::newRow("no DEL when nothing was marked")
            << QStringList{"markOther", "mark:", "insert:z"} << QByteArray("z") << "";
    }

    void bytesTheChildReceives()
    {
        QFETCH(QStringList, ops);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lastMarked);

        Sandbox sandbox;
        VelmoraTerminalView view;
        view.startProcess(sandbox.rawProbe(), {},
                          {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TMPDIR=") + sandbox.tmp()});
        // Typing has to wait for raw mode. Before it, the terminal's own line editing could act on
        // a DEL instead of passing it to the child.
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(sandbox.file(QStringLiteral("ready"))).isEmpty(), 30000);
        for (const QString &op : ops)
            apply(view, op);
        QCOMPARE(view.lastMarked(), lastMarked);
        // Bytes arrive in order, so once this marker is at the end of the file, all that the
        // operations sent is there too. Without it, surplus bytes that came late would be missed.
        view.send(QByteArray("#END"));
        const QString input = sandbox.file(QStringLiteral("input.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(input).endsWith("#END"), 30000);
        QCOMPARE(readAll(input), bytes + "#END");
    }

    void compositionState()
    {
        VelmoraTerminalView view;
        QVERIFY(!view.hasMarkedText());
        QCOMPARE(view.markedRange(), (TextRange{TextRange::notFound, 0}));

        view.setMarkedText(QStringLiteral("👨‍👩‍👧"), TextRange{0, 0}, TextRange{});
        QVERIFY(view.hasMarkedText());
        // Reported in UTF-16 code units, erased as one character.
        QCOMPARE(view.markedRange(), (TextRange{0, 8}));
        // The 8 units are three surrogate pairs plus two joiners. Using that length for erasing
        // would send seven DELs too many.
        QCOMPARE(VelmoraTerminalView::graphemeCount(view.lastMarked()), 1);

        // Neither the selection nor the replacement range shifts the marked range, which starts at
        // 0 and spans the whole new text.
        view.setMarkedText(QStringLiteral("漢字"), TextRange{1, 0}, TextRange{0, 1});
        QCOMPARE(view.markedRange(), (TextRange{0, 2}));
        view.insertText(QStringLiteral("漢字"), TextRange{});
        QVERIFY(!view.hasMarkedText());
        // No composition is reported as notFound, which differs from an empty range at 0.
        QCOMPARE(view.markedRange(), (TextRange{TextRange::notFound, 0}));

        QCOMPARE(view.validAttributesForMarkedText(),
                 (QStringList{"underline", "foregroundColor", "backgroundColor"}));
    }

    void graphemeCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("ascii") << "abc" << 3;
        QTest::newRow("kana") << "にほんご" << 4;
        // The first character is a surrogate pair, so the string has four UTF-16 units but three
        // characters.
        QTest::newRow("surrogate pair") << "𠮷野家" << 3;
        QTest::newRow("dakuten as combining mark") << "か\u3099" << 1;
        QTest::newRow("keycap") << "1\uFE0F\u20E3" << 1;
        QTest::newRow("zwj family and flag") << "👨‍👩‍👧🇯🇵" << 2;
        // The emoji is no regional indicator, so pairing starts after it and the flag stays whole.
        QTest::newRow("flag after an emoji") << "👧🇯🇵" << 2;
        // Indicators pair up from the start of their run: six make three flags, and the letter
        // makes four.
        QTest::newRow("three flags after a letter") << "a🇯🇵🇫🇷🇩🇪" << 4;
        // The third indicator has no partner and counts alone, after the thumb and the flag.
        QTest::newRow("lone indicator after a flag") << "👍🇯🇵🇫" << 3;
    }

    void graphemeCounts()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        // The cast is needed because QCOMPARE wants the same type on both sides.
        QCOMPARE(VelmoraTerminalView::graphemeCount(text), qsizetype(count));
    }

    void inputMethodEventsReachTheChildThroughTheOperations()
    {
        // What Qt's input-method machinery delivers: preedit updates, then a commit.
        Sandbox sandbox;
        VelmoraTerminalView view;
        view.startProcess(sandbox.rawProbe(), {},
                          {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TMPDIR=") + sandbox.tmp()});
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(sandbox.file(QStringLiteral("ready"))).isEmpty(), 30000);

        const auto preedit = [&](const QString &text) {
            QList<QInputMethodEvent::Attribute> attributes{
                {QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()}};
            QInputMethodEvent event(text, attributes);
            // sendEvent() delivers before it returns and does not take ownership, so the event can
            // live on the stack and the view can be checked right after.
            QCoreApplication::sendEvent(&view, &event);
        };
        preedit(QStringLiteral("に"));
        preedit(QStringLiteral("にほ"));
        QCOMPARE(view.lastMarked(), QStringLiteral("にほ"));
        // This event has an empty preedit and only a commit string, so it ends the composition.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本"));
        QCoreApplication::sendEvent(&view, &commit);
        QVERIFY(!view.hasMarkedText());

        view.send(QByteArray("#END"));
        const QString input = sandbox.file(QStringLiteral("input.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(input).endsWith("#END"), 30000);
        // に is erased by one DEL, にほ by two, and then the committed text follows, just as with
        // direct calls.
        QCOMPARE(readAll(input), "に" + del + "にほ" + del + del + "日本#END");
    }
};

QTEST_MAIN(TestVelmoraTerminalView)
#include "tst_velmoraterminalview.moc"
