// Saving a terminal's screen and scroll-back to a real file and showing it again, what a damaged
// or planted file does, and how a start command is turned into its resume form.

#include "ResumeTable.h"
#include "RuntimeTestSupport.h"
#include "ScreenArchive.h"
#include "ScreenArchiveCapture.h"
#include "ScreenArchiveStore.h"
#include "SessionContinuity.h"
#include "SliceTurns.h"
#include "TerminalScreen.h"
#include "TerminalSessionController.h"
#include "UserDefaults.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace RuntimeTest;

namespace {

// A fixed id, because the test of the resume switch compares stored JSON that spells it out.
const QUuid sessionId = QUuid::fromString(QStringLiteral("{6F2C55A8-0B7E-4C58-9A55-2B9C1E1D0A11}"));

// Every line of the screen and scroll-back as text with the look of each cell, so colours and
// attributes are compared, not only characters.
QStringList styledLines(const TerminalScreen &screen, int from, int to)
{
    QStringList lines;
    for (int index = from; index <= to; ++index) {
        const TerminalLine line = screen.line(index);
        QString text;
        for (int c = 0; c < line.columns(); ++c) {
            const TerminalCell &cell = line.cells[size_t(c)];
            // A wide character fills two cells, and its text comes from the first. Without this
            // skip the second would add a space after it.
            if (cell.isWideTail())
                continue;
            const QString ch = line.text(c);
            text += ch.isEmpty() ? QStringLiteral(" ") : ch;
            // A styled cell gets its foreground, background and style bits in hex after its
            // character. A plain cell gets nothing, so a lost or an added style both change the
            // string.
            if (!cell.fg.isDefault() || !cell.bg.isDefault() || (cell.attrs & TerminalAttr::StyleMask))
                text += QStringLiteral("{%1/%2/%3}")
                            .arg(cell.fg.packed(), 0, 16)
                            .arg(cell.bg.packed(), 0, 16)
                            .arg(cell.attrs & TerminalAttr::StyleMask, 0, 16);
        }
        // Only plain blanks at the end go. A coloured blank ends in "}", so the blue bar keeps its
        // trailing spaces and a lost background is noticed.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        // The backslash marks a line that runs on into the next one, so a soft wrap and a real
        // line end differ even when their text is equal.
        lines.append(text + (line.wrapped ? QStringLiteral("\\") : QString()));
    }
    return lines;
}

// The text of the lines with soft wraps joined: what must survive a change of width.
QString joinedText(const TerminalScreen &screen, int from, int to)
{
    // The end position is inclusive, hence the last column and not the column count.
    return screen.text({from, 0}, {to, screen.columns() - 1});
}

// Forty short lines push text into the scroll-back of the small screens used here. The end is a
// prompt without a line break, so the cursor stays on the last line that has text.
QByteArray sampleOutput()
{
    QByteArray bytes;
    for (int i = 1; i <= 40; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    // The last sequence sets two colours at once: the foreground as red 10, green 200, blue 30,
    // and the background as entry 236 of the palette.
    bytes += "\x1b[31mred\x1b[0m \x1b[1;4mbold under\x1b[0m \x1b[38;2;10;200;30;48;5;236mrgb on 236\x1b[0m\r\n";
    bytes += "\x1b[4:3m\x1b[3mcurly italic\x1b[0m \x1b[7minverse\x1b[0m \x1b[9mstrike\x1b[2m dim\x1b[0m\r\n";
    // The two bytes after the "e" are a combining accent, which must stay with that letter and
    // take no column of its own.
    bytes += "日本語のテキストと絵文字 🎉 e\xcc\x81 combining\r\n";
    // Long enough to wrap twice at 30 columns, with a wide character at the edge.
    bytes += "0123456789abcdefghijklmnopqrs漢字の折り返し0123456789abcdefghij末尾\r\n";
    // Blanks that show only by their background, which trimming by text alone would lose.
    bytes += "\x1b[44m   blue bar   \x1b[0m\r\n";
    bytes += "$ ";
    return bytes;
}

// A sandbox for real shells and a continuity keeping its screens in a directory of its own.
struct ContinuityFixture
{
    Sandbox sandbox;
    // The order of the members matters. The directory exists before the settings and the
    // continuity that use paths in it, and as members are destroyed in reverse, it is removed
    // after both are gone.
    QTemporaryDir state;
    UserDefaults defaults{state.path() + QStringLiteral("/Velmora.conf")};
    SessionContinuity continuity{defaults, state.path() + QStringLiteral("/screens"),
                                 state.path() + QStringLiteral("/resume.conf")};
};

} // namespace

// Most tests follow one path or a part of it: ScreenArchive::capture() takes lines from a screen,
// snapshot() packs them with a width and a time, ScreenArchiveStore writes and loads the file, and
// replay() turns it back into bytes for a terminal. The later tests run that path through
// SessionContinuity and TerminalSessionController, two of them with real shells.
class tst_ScreenArchive : public QObject
{
    Q_OBJECT

private slots:
    void roundTripThroughAFileKeepsTextColoursAndWraps()
    {
        // At 30 columns the long sample line has 29 narrow characters before its first wide one.
        // That needs two columns where one is left, so it moves to the next row and leaves a gap,
        // which has to survive the file too.
        TerminalScreen original(30, 10);
        original.feed(sampleOutput());
        const auto captured = ScreenArchive::capture(original);
        // Down to the cursor line, nothing below it.
        QCOMPARE(int(captured.size()), original.scrollbackLines() + original.cursor().line + 1);

        QTemporaryDir dir;
        ScreenArchiveStore store(dir.path() + QStringLiteral("/screens"));
        // A fixed time without seconds, so the separator's text is known: 12/20 14:02.
        const QDateTime savedAt(QDate(2026, 12, 20), QTime(14, 2));
        QVERIFY(store.saveNow(sessionId, ScreenArchive::snapshot(captured, original.columns(), savedAt)));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(store.filePath(sessionId)).constData(), &st), 0);
        // The mask drops the bits for the file type. What is left must be read and write for the
        // owner, and nothing for group or others.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(store.directory()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);

        const auto loaded = store.load(sessionId);
        QVERIFY(loaded);
        QCOMPARE(loaded->savedAt, savedAt);

        // Shown again at the same width: every line and every cell's look as it was, then the
        // separator, then the cursor on a fresh line for the new shell.
        TerminalScreen restored(30, 10);
        // Collects what the terminal would send back to a program. Showing old text must send
        // nothing, or the reply would reach the new shell as typed input.
        QByteArray answered;
        restored.onOutput = [&](const char *data, size_t size) { answered.append(data, qsizetype(size)); };
        restored.feed(ScreenArchive::replay(*loaded));
        const int n = int(captured.size());
        const int top = -restored.scrollbackLines();
        QCOMPARE(styledLines(restored, top, top + n - 1),
                 styledLines(original, -original.scrollbackLines(), original.cursor().line));
        QCOMPARE(restored.line(top + n).text(0), QStringLiteral("─"));
        QCOMPARE(joinedText(restored, top + n, top + n).trimmed(),
                 QStringLiteral("── 前回の表示 (12/20 14:02) ──"));
        QVERIFY(restored.line(top + n).cells[0].dim());
        QCOMPARE(restored.cursor().column, 0);
        QVERIFY(answered.isEmpty());

        // At another width the wrapped lines wrap again, as the same output would have.
        TerminalScreen narrow(17, 10);
        narrow.feed(ScreenArchive::replay(*loaded));
        TerminalScreen direct(17, 10);
        direct.feed(sampleOutput());
        const int shownTop = -narrow.scrollbackLines();
        // The narrow screen also holds the separator below the old text, so the comparison covers
        // just as many lines as the direct output takes.
        const int directLines = direct.scrollbackLines() + direct.cursor().line + 1;
        QCOMPARE(styledLines(narrow, shownTop, shownTop + directLines - 1),
                 styledLines(direct, -direct.scrollbackLines(), direct.cursor().line));
    }

    void scrollbackIsCutToItsLimit()
    {
        // The screen itself can hold 20000 lines, so nothing is lost before the capture and any
        // cut is the capture's own.
        TerminalScreen screen(20, 5, 20000);
        QByteArray bytes;
        for (int i = 0; i < 12000; ++i)
            bytes += QByteArray::number(i) + "\r\n";
        screen.feed(bytes);
        const auto captured = ScreenArchive::capture(screen);
        QCOMPARE(int(captured.size()), ScreenArchive::maxScrollbackLines + screen.cursor().line + 1);
        // With a limit of 10000, the 12000 numbers leave 11996 lines in the scroll-back and four
        // above the cursor on the screen. The last 10000 of the scroll-back start at number 1996,
        // whose first cell holds "1".
        QCOMPARE(captured.front().text(0), QStringLiteral("1"));
    }

    void slicedCaptureFollowsOutputThatArrivesMeanwhile()
    {
        // A walk over several turns while the program goes on writing, erases the scroll-back,
        // and the window changes width: the result is what one walk at the end would give.
        TerminalScreen screen(30, 6, 500);
        QByteArray bytes;
        // Every seventh line is wider than 30 columns and wraps, so the walk also meets lines that
        // continue, and the change of width moves line numbers.
        for (int i = 0; i < 450; ++i)
            bytes += "line " + QByteArray::number(i) + (i % 7 ? "" : " 漢字が折り返す長い行 0123456789") + "\r\n";
        screen.feed(bytes);
        // The expected result, captured afresh from the screen at each call. Width 0 and an empty
        // time will do, because only the lines are compared.
        const auto oneGo = [&] { return ScreenArchive::snapshot(ScreenArchive::capture(screen, 300), 0, {}).lines; };

        // At most 300 lines of scroll-back are wanted, taken up to 40 a step, so the walk needs
        // several steps and output can come in between.
        ScreenArchiveCapture walk(screen, 300);
        int steps = 0;
        while (!walk.step(screen, 40)) {
            ++steps;
            screen.feed("more " + QByteArray::number(steps) + "\r\n");
            // A new width wraps the lines anew, so the rows already taken no longer fit those
            // still to come.
            if (steps == 2)
                screen.resize(24, 6); // another width: the walk starts again
            if (steps == 5)
                screen.feed("\x1b[3J"); // erased: again
        }
        // One restart for the width and one for the erased scroll-back. The line added after each
        // unfinished step must not cause another.
        QCOMPARE(walk.restarts(), 2);
        // This arrives after the last step, so finish() itself has to pick it up.
        screen.feed("last words\r\n");
        const auto shot = walk.finish(screen, QDateTime::currentDateTime());
        QCOMPARE(shot.lines, oneGo());

        // At the scroll-back's limit old lines drop off while the walk goes on.
        TerminalScreen full(20, 4, 100);
        for (int i = 0; i < 200; ++i)
            full.feed("old " + QByteArray::number(i) + "\r\n");
        ScreenArchiveCapture atLimit(full, 100);
        // A step may take 10 lines while two arrive, so the walk gains on the output and ends.
        while (!atLimit.step(full, 10))
            full.feed("new\r\nnew\r\n");
        QCOMPARE(atLimit.finish(full, {}).lines,
                 ScreenArchive::snapshot(ScreenArchive::capture(full, 100), 0, {}).lines);

        // Output that turns the whole scroll-back over between two steps outruns the walk; it
        // catches up once the output pauses, and the last step leaves finish() only the screen.
        ScreenArchiveCapture outrun(full, 100);
        for (int i = 0; i < 20; ++i) {
            QVERIFY(!outrun.step(full, 10));
            // 150 lines are more than the 100 the scroll-back holds, so nothing taken in the step
            // before is still there.
            for (int k = 0; k < 150; ++k)
                full.feed("flood " + QByteArray::number(i * 150 + k) + "\r\n");
        }
        while (!outrun.step(full, 10)) {
        }
        // Twenty steps were outrun. After the pause, 100 lines at 10 a step take ten more, so the
        // count also shows that no step was wasted.
        QCOMPARE(outrun.steps(), 20 + 10);
        QCOMPARE(outrun.finish(full, {}).lines,
                 ScreenArchive::snapshot(ScreenArchive::capture(full, 100), 0, {}).lines);
    }

    void savesOfSeveralSessionsTakeTurns()
    {
        // Three walks that each want several steps share the loop a step a turn, in turn; one
        // whose owner goes is dropped.
        SliceTurns turns;
        QStringList ran;
        auto gone = std::make_unique<QObject>();
        // A std::function, because the function has to call itself by name from inside the posted
        // work.
        std::function<void(QObject *, QString, int)> walk = [&](QObject *owner, QString name, int left) {
            // Owner, name and count are copied, because the work runs after walk() has returned.
            // The references reach locals that live until the test ends.
            turns.post(owner, [&, owner, name, left] {
                ran.append(name);
                // The next step is posted from within the current one, so it goes behind the work
                // already waiting.
                if (left > 1)
                    walk(owner, name, left - 1);
            });
        };
        walk(&turns, QStringLiteral("a"), 3);
        walk(gone.get(), QStringLiteral("x"), 3);
        walk(&turns, QStringLiteral("b"), 2);
        // The owner goes before its first turn, so "x" must not appear even once.
        gone.reset();
        QVERIFY(ran.isEmpty()); // nothing in the turn that asked
        QTRY_VERIFY(turns.isEmpty());
        // "a" wants three turns and "b" two: they alternate until "b" is done, and "a" takes the
        // last turn alone.
        QCOMPARE(ran, (QStringList{"a", "b", "a", "b", "a"}));
    }

    void unreadableFilesAreIgnoredAndKeptAsideOnce_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("empty") << QByteArray("empty");
        QTest::newRow("truncated") << QByteArray("truncate");
        QTest::newRow("other version") << QByteArray("version");
        QTest::newRow("flipped byte") << QByteArray("flip");
        QTest::newRow("not an archive") << QByteArray("garbage");
        QTest::newRow("line of 1 MB") << QByteArray("longline");
        QTest::newRow("1 GB") << QByteArray("huge");
    }

    void unreadableFilesAreIgnoredAndKeptAsideOnce()
    {
        QFETCH(QByteArray, damage);
        QTemporaryDir dir;
        ScreenArchiveStore store(dir.path() + QStringLiteral("/screens"));
        TerminalScreen screen(20, 5);
        screen.feed("hello\r\nworld\r\n");
        ScreenArchive::Snapshot shot = ScreenArchive::snapshot(ScreenArchive::capture(screen), 20,
                                                               QDateTime::currentDateTime());
        // This damage is made before saving, so the store writes the long line itself and the file
        // is whole. The refusal must then come from the length of the line, not from a broken
        // file.
        if (damage == "longline")
            shot.lines.back().runs.push_back({{}, {}, 0, QByteArray(1024 * 1024, 'x')});
        QVERIFY(store.saveNow(sessionId, shot));
        QFile file(store.filePath(sessionId));
        QByteArray bytes = readAll(file.fileName());
        if (damage == "empty")
            bytes.clear();
        else if (damage == "truncate")
            bytes.chop(bytes.size() / 2);
        else if (damage == "version")
            bytes[11] = char(bytes[11] + 1);
        else if (damage == "flip")
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        else if (damage == "garbage")
            bytes = QByteArray("\xff\xfe not a screen \x1b[6n\n", 20).repeated(100);
        // The other kinds replace the saved bytes on disk. The file with the long line is already
        // as the test needs it.
        if (damage != "longline") {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            if (damage == "huge")
                QVERIFY(file.resize(qint64(1) << 30)); // sparse: never read whole
            file.close();
        }

        QVERIFY(!store.load(sessionId));
        // The bad file has left the session's own path, so the next load does not meet it again.
        QVERIFY(!QFile::exists(store.filePath(sessionId)));
        const auto kept = [&] {
            return QDir(store.directory()).entryList({QStringLiteral("*.unreadable.*")}, QDir::Files);
        };
        QCOMPARE(kept().size(), 1);

        // A second bad file is not kept again, and a good one reads.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("junk");
        file.close();
        QVERIFY(!store.load(sessionId));
        QCOMPARE(kept().size(), 1);
        // Takes the run of 1 MB out again in the long-line case, so that what is saved next can be
        // read in all cases.
        shot.lines.back().runs.clear();
        QVERIFY(store.saveNow(sessionId, shot));
        QVERIFY(store.load(sessionId));
    }

    void replayedFileCannotMakeTheTerminalAnswer()
    {
        // Control bytes and invalid UTF-8 in a run's text are dropped, not acted on.
        ScreenArchive::Snapshot shot;
        shot.columns = 20;
        shot.savedAt = QDateTime::currentDateTime();
        // The literals are split because a hex escape takes every hex digit that follows, and "c"
        // and "d" are such digits. Escape and bell vanish, leaving "[6n" as plain text, while each
        // of the three invalid bytes becomes one U+FFFD.
        shot.lines.push_back({false, {{{}, {}, 0, QByteArray("a\x1b[6nb\x9b" "c\x07\xff\xfe" "d")}}});
        // If acted on, these would ask for the clipboard, for the terminal's attributes and for
        // its answerback, and a terminal may reply to each.
        shot.lines.push_back({false, {{{}, {}, 0, QByteArray("\x1b]52;c;?\x07\x1b[c\x05")}}});
        const auto decoded = ScreenArchive::decode(ScreenArchive::encode(shot));
        QVERIFY(decoded);
        TerminalScreen screen(20, 5);
        QByteArray answered;
        screen.onOutput = [&](const char *data, size_t size) { answered.append(data, qsizetype(size)); };
        screen.feed(ScreenArchive::replay(*decoded));
        QVERIFY2(answered.isEmpty(), answered.toHex().constData());
        QCOMPARE(screen.text({0, 0}, {0, 19}), QStringLiteral("a[6nb\uFFFDc\uFFFD\uFFFDd"));
    }

    void plantedLinksAreNeverWrittenThrough()
    {
        QTemporaryDir dir;
        const QString screens = dir.path() + QStringLiteral("/screens");
        ScreenArchiveStore store(screens);
        TerminalScreen screen(20, 5);
        screen.feed("secret output\r\n");
        const auto shot = ScreenArchive::snapshot(ScreenArchive::capture(screen), 20, QDateTime::currentDateTime());
        // The test makes the directory itself, so that the link can be there before the store
        // first uses it.
        QVERIFY(QDir().mkpath(screens));
        const QString target = dir.path() + QStringLiteral("/elsewhere");
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("keep me");
        other.close();
        QVERIFY(QFile::link(target, store.filePath(sessionId)));

        QVERIFY(!store.load(sessionId)); // a link is not read either
        // Making a link fails when the name is taken, so success here also shows that load() moved
        // the first link away.
        QVERIFY(QFile::link(target, store.filePath(sessionId)));
        QVERIFY(store.saveNow(sessionId, shot));
        QCOMPARE(readAll(target), QByteArray("keep me"));
        // The save put a regular file in the link's place, and the file it pointed to still has
        // its own text.
        QVERIFY(!QFileInfo(store.filePath(sessionId)).isSymLink());
        QVERIFY(store.load(sessionId));

        // A directory of the wrong mode is made private again; one that is a link is refused.
        QVERIFY(QFile::setPermissions(screens, QFileDevice::Permissions(0x7755)));
        QVERIFY(store.saveNow(sessionId, shot));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(screens).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        const QString linked = dir.path() + QStringLiteral("/linked");
        // The link leads to a directory that was just used with success, so the refusal can only
        // be about the link.
        QVERIFY(QFile::link(screens, linked));
        ScreenArchiveStore viaLink(linked);
        QSignalSpy said(&viaLink, &ScreenArchiveStore::unavailable);
        QVERIFY(!viaLink.saveNow(sessionId, shot));
        QCOMPARE(said.count(), 1);
    }

    void aDirectoryThatCannotBeUsedIsReportedOnce()
    {
        QTemporaryDir dir;
        // A regular file stands where a parent directory is needed, so creating the folder fails
        // whatever rights the user running the test has.
        QFile blocker(dir.path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScreenArchiveStore store(blocker.fileName() + QStringLiteral("/screens"));
        QSignalSpy said(&store, &ScreenArchiveStore::unavailable);
        TerminalScreen screen(20, 5);
        const auto shot = ScreenArchive::snapshot(ScreenArchive::capture(screen), 20, QDateTime::currentDateTime());
        QVERIFY(!store.saveNow(sessionId, shot));
        store.saveLater(sessionId, shot);
        store.waitForSaves();
        // Lets a report that was queued for this thread arrive, so that a second one would be
        // counted below.
        QCoreApplication::processEvents();
        QVERIFY(!store.saveNow(sessionId, shot));
        QCOMPARE(said.count(), 1);
        QVERIFY(!store.load(sessionId));
    }

    void resumeForms_data()
    {
        QTest::addColumn<QStringList>("userLines");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected"); // empty: starts as it is

        const QStringList none;
        QTest::newRow("claude") << none << "claude" << "claude --continue";
        // The new option goes right after the program's name, before the user's own arguments.
        QTest::newRow("claude with arguments") << none << "claude --model opus" << "claude --continue --model opus";
        QTest::newRow("codex") << none << "codex" << "codex resume --last";
        // The program is known by the last part of its path, and the path stays as it was typed.
        QTest::newRow("by path") << none << "/usr/local/bin/claude -p" << "/usr/local/bin/claude --continue -p";
        // Assignments before the program are stepped over and kept, even one with an empty value.
        QTest::newRow("with variables") << none << "FOO=1 BAR= claude" << "FOO=1 BAR= claude --continue";
        QTest::newRow("unknown program") << none << "vim notes.txt" << "";
        QTest::newRow("name that only starts alike") << none << "claudette" << "";
        QTest::newRow("empty") << none << "" << "";
        // The rest of the command, here "--yes", takes the place of {args}.
        QTest::newRow("user form with args")
            << QStringList{"aider = aider --restore-chat-history {args}"} << "aider --yes"
            << "aider --restore-chat-history --yes";
        // A form without {args} drops the rest of the command, so "--model x" is gone. It also
        // shows that a user's line wins over the built-in one for the same program.
        QTest::newRow("user form replaces a built-in, no args")
            << QStringList{"claude = claude --resume"} << "claude --model x" << "claude --resume";
        // The skipped lines lack an equals sign, have a space in the name, or have nothing on one
        // side. The last line shows that no spaces are needed around the sign.
        QTest::newRow("comments and bad lines are skipped")
            << QStringList{"# comment", "", "no equals sign", "two words = x", "= x", "x =",
                           "ok=ok --again {args}"}
            << "ok 1" << "ok --again 1";
    }

    void resumeForms()
    {
        QFETCH(QStringList, userLines);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile file(dir.path() + QStringLiteral("/resume.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userLines.join(QLatin1Char('\n')).toUtf8());
        file.close();
        const ResumeTable table = ResumeTable::withUserFile(file.fileName());
        const auto resumed = table.resumeCommand(command);
        // A command without a resume form gives no value, which is compared as the empty string of
        // the table above.
        QCOMPARE(resumed.value_or(QString()), expected);
    }

    void resumeFileThatCannotBeReadKeepsTheBuiltIns()
    {
        QTemporaryDir dir;
        QFile binary(dir.path() + QStringLiteral("/binary"));
        QVERIFY(binary.open(QIODevice::WriteOnly));
        // The length is passed because the data starts with a zero byte, where a plain C string
        // would end. With an equals sign and a line end in each piece, it looks like many
        // definitions.
        binary.write(QByteArray("\x00\xff\x01=\x02\n\x7f\x80", 9).repeated(1000));
        binary.close();
        // The second path is never created, so a missing file and an unreadable one must give the
        // same result.
        for (const QString &path : {binary.fileName(), dir.path() + QStringLiteral("/missing")}) {
            const ResumeTable table = ResumeTable::withUserFile(path);
            QCOMPARE(table.programs(), (QStringList{"claude", "codex"}));
            QCOMPARE(table.resumeCommand(QStringLiteral("claude")).value_or(QString()),
                     QStringLiteral("claude --continue"));
        }
    }

    void resumeSwitchIsStoredUnderItsOwnKey()
    {
        QTemporaryDir dir;
        const QString ini = dir.path() + QStringLiteral("/Velmora.conf");
        {
            // The block ends the first settings object before the second opens the same file, so
            // the switch read below has come from disk.
            UserDefaults defaults(ini);
            SessionContinuity continuity(defaults, dir.path() + QStringLiteral("/screens"),
                                         dir.path() + QStringLiteral("/resume.conf"));
            // Without a switch for the session, the command starts as it is.
            QCOMPARE(continuity.startCommand(sessionId, QStringLiteral("claude")), QStringLiteral("claude"));
            QVERIFY(continuity.setResumes(sessionId, true));
        }
        UserDefaults defaults(ini);
        const auto stored = defaults.data(QLatin1String(SessionContinuity::resumeKey));
        QVERIFY(stored);
        // The key is the session's id without its braces.
        QCOMPARE(*stored, QByteArray("{\"6F2C55A8-0B7E-4C58-9A55-2B9C1E1D0A11\":true}"));
        // The list of sessions has a key of its own, which setting the switch must not create.
        QVERIFY(!defaults.contains(QStringLiteral("Velmora.sessions.v1")));
        SessionContinuity continuity(defaults, dir.path() + QStringLiteral("/screens"),
                                     dir.path() + QStringLiteral("/resume.conf"));
        QCOMPARE(continuity.startCommand(sessionId, QStringLiteral("claude")),
                 QStringLiteral("claude --continue"));
        // The switch is on, but this program has no resume form, so its command stays unchanged.
        QCOMPARE(continuity.startCommand(sessionId, QStringLiteral("htop")), QStringLiteral("htop"));

        // Turning screens off deletes them; deleting the session forgets its switch too.
        TerminalScreen screen(20, 5);
        const auto shot = ScreenArchive::snapshot(ScreenArchive::capture(screen), 20, QDateTime::currentDateTime());
        QVERIFY(continuity.screens().saveNow(sessionId, shot));
        continuity.setKeepsScreens(false);
        QVERIFY(!QFile::exists(continuity.screens().filePath(sessionId)));
        QCOMPARE(defaults.value(QLatin1String(SessionContinuity::keepScreensKey)).toBool(), false);
        continuity.forget(sessionId);
        QVERIFY(!continuity.resumes(sessionId));
    }

    void anOldQuestionAboveTheSeparatorAsksNothing()
    {
        // The last run ended at a question; the new shell's prompt below the separator is idle.
        TerminalSessionController controller(
            Session::create(QStringLiteral("t"), SessionColor::Blue, QStringLiteral("/"), QString()));
        VelmoraTerminalView *view = controller.terminalView();
        // Sized before any text comes in, so old text and prompt are laid out on the same 60 by 20
        // grid.
        view->resize(view->sizeForGrid(60, 20));
        TerminalScreen old(60, 20);
        old.feed("\xe2\x95\xad\xe2\x94\x80\xe2\x95\xae\r\n\xe2\x94\x82 Do you want to proceed?\r\n"
                 "\xe2\x94\x82 \xe2\x9d\xaf 1. Yes\r\n\xe2\x94\x82   2. No\r\n");
        // After this the view holds the question with its choices and the separator, and the new
        // prompt goes below them.
        view->feed(ScreenArchive::replay(ScreenArchive::snapshot(ScreenArchive::capture(old), 60,
                                                                 QDateTime::currentDateTime())));
        view->feed(QByteArray("$ "));
        // No shell is started. The session is just marked as alive so that polling judges what the
        // screen shows.
        controller.setIsAlive(true);
        // Several polls, so that a status that takes more than one to settle would show.
        for (int tick = 0; tick < 6; ++tick)
            controller.pollStatus();
        // The whole text is shorter than 12 rows, so the question would be in this tail if it were
        // not cut at the separator.
        QVERIFY2(!controller.screenTail(12).contains(QStringLiteral("Do you want")),
                 qPrintable(controller.screenTail(12)));
        QCOMPARE(controller.status(), SessionStatus::Idle);

        // A question of the new run still counts.
        view->feed(QByteArray("\r\nContinue? [y/N] "));
        // One poll is enough for a question below the separator.
        controller.pollStatus();
        QCOMPARE(controller.status(), SessionStatus::AwaitingInput);
    }

    void restoredTextIsReflowedLikeAnyOther()
    {
        // A screen kept at 100 columns comes back on a terminal of 60, which then goes to a tile
        // of 23 columns, back to 60, and to a wide window: at every width it shows what the
        // same output written straight to a terminal of 60 shows, and the text is the same.
        TerminalScreen old(100, 12);
        old.feed(sampleOutput());
        old.feed("\x1b[32mA long green line that wraps more than once when the window gets narrow, "
                 "with 日本語の文字 near its end\x1b[0m\r\n$ ");
        const auto shot = ScreenArchive::snapshot(ScreenArchive::capture(old), old.columns(),
                                                  QDateTime::currentDateTime());
        // Just the kept lines, without the separator, so the result can be compared with direct
        // output from top to bottom.
        const QByteArray replay = ScreenArchive::replayLines(shot, 0, shot.lines.size());

        VelmoraTerminalView restored;
        VelmoraTerminalView direct;
        const auto everything = [](const VelmoraTerminalView &view) {
            // The lock is held until the lines have been built, so they all come from one state of
            // the screen.
            const TerminalScreenLock screen = view.lockedScreen();
            return styledLines(*screen, -screen->scrollbackLines(), screen->cursor().line);
        };
        const auto joined = [](const VelmoraTerminalView &view) {
            const TerminalScreenLock screen = view.lockedScreen();
            return joinedText(*screen, -screen->scrollbackLines(), screen->cursor().line);
        };
        for (VelmoraTerminalView *view : {&restored, &direct}) {
            view->resize(view->sizeForGrid(60, 12));
            view->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&restored));
        QCOMPARE(restored.columns(), 60);
        restored.feed(replay);
        direct.feed(sampleOutput());
        // A restore ends every line, the last one too.
        direct.feed(QByteArray("\x1b[32mA long green line that wraps more than once when the window "
                               "gets narrow, with 日本語の文字 near its end\x1b[0m\r\n$ \r\n"));
        // Taken at 60 columns before any change of width, as the reference for all three widths.
        const QString text = joined(restored);
        QCOMPARE(everything(restored), everything(direct));
        // Narrower, back to the start, then wider, so a line split at 23 columns has to be joined
        // again correctly.
        for (int columns : {23, 60, 97}) {
            for (VelmoraTerminalView *view : {&restored, &direct})
                view->resize(view->sizeForGrid(columns, 12));
            QCOMPARE(restored.columns(), columns);
            QCOMPARE(everything(restored), everything(direct));
            QCOMPARE(joined(restored), text);
        }
    }

    void aLargeScreenIsShownInSlicesBeforeTheShellStarts()
    {
        // A full scroll-back of wide, coloured lines comes back over many turns of the event
        // loop. The shell (which prints a line of its own first) starts only once the old text
        // and the separator are in; a second session started meanwhile waits its turn; a
        // session ended while it waits never starts its shell and keeps its file.
        ContinuityFixture f;
        const Sandbox &sandbox = f.sandbox;
        SessionContinuity &continuity = f.continuity;
        const QString shell = sandbox.path() + QStringLiteral("/bannershell");
        // The banner is printed before any input is read. In raw mode without echo, typed text
        // goes only to the file and not to the screen. As exec keeps the process number, the test
        // can find the file by the view's process id.
        QVERIFY(writeExecutable(shell, "#!/bin/sh\n"
                                       "printf 'banner-of-the-shell\\r\\n'\n"
                                       "stty raw -echo\n"
                                       "exec cat > \"$TMPDIR/input-$$.bin\"\n"));
        constexpr int columns = 200;
        TerminalScreen old(columns, 50, ScreenArchive::maxScrollbackLines);
        QByteArray bytes;
        // A line takes at most 189 of the 200 columns: 14 for label and number, 170 letters, a
        // space and two wide characters. So none wraps, and each number stands for one line.
        for (int i = 0; i < ScreenArchive::maxScrollbackLines; ++i)
            bytes += "\x1b[3" + QByteArray::number(i % 8) + "mold-line " + QByteArray::number(i)
                     + "\x1b[0m " + QByteArray(170, char('a' + i % 26)) + " 漢字\r\n";
        old.feed(bytes);
        const auto shot = ScreenArchive::snapshot(ScreenArchive::capture(old), columns,
                                                  QDateTime::currentDateTime());
        auto makeSession = [&](const QString &title) {
            return Session::create(title, SessionColor::Blue, sandbox.home(), QStringLiteral("echo typed"));
        };
        const Session big = makeSession(QStringLiteral("big"));
        const Session fresh = makeSession(QStringLiteral("fresh"));
        const Session ended = makeSession(QStringLiteral("ended"));
        QVERIFY(continuity.screens().saveNow(big.id, shot));
        QVERIFY(continuity.screens().saveNow(ended.id, shot));
        // Kept for the end, to show that the waiting session never wrote its file again.
        const QByteArray endedFile = readAll(continuity.screens().filePath(ended.id));

        QStringList launched;
        auto makeController = [&](const Session &session) {
            auto controller = std::make_unique<TerminalSessionController>(session);
            // Continuity, environment and size are all set before start(), as the restore and the
            // shell use them from there on.
            controller->setContinuity(&continuity);
            controller->setApplicationEnvironment(sandbox.environment(shell));
            VelmoraTerminalView *view = controller->terminalView();
            view->resize(view->sizeForGrid(columns, 50));
            // Notes the title when a session comes alive, so the list gives the order in which the
            // shells started.
            QObject::connect(controller.get(), &TerminalSessionController::isAliveChanged,
                             [&launched, session](bool alive) {
                                 if (alive)
                                     launched.append(session.title);
                             });
            controller->setHasStarted(true);
            controller->start();
            return controller;
        };
        auto first = makeController(big);
        auto second = makeController(fresh);
        auto third = makeController(ended);
        // The event loop has not turned since the starts, so all three are still waiting. That
        // includes the new session, which has no old screen but must not overtake.
        for (const auto *c : {first.get(), second.get(), third.get()}) {
            QVERIFY(c->isRestoring());
            QVERIFY(!c->isAlive());
            QCOMPARE(c->status(), SessionStatus::Starting);
        }
        // Ended while its turn is still to come, so this has to cancel the waiting start as well
        // as set the status.
        third->terminate();
        QVERIFY(!third->isRestoring());
        QCOMPARE(third->status(), SessionStatus::Terminated);

        QTRY_VERIFY_WITH_TIMEOUT(first->isAlive() && second->isAlive(), 60000);
        QCOMPARE(launched, (QStringList{QStringLiteral("big"), QStringLiteral("fresh")}));
        QVERIFY2(continuity.restores().slices() > 1, "the screen came back in one go");
        // Being alive means that the shell was started; its first output may take a little longer.
        QTRY_VERIFY_WITH_TIMEOUT(screenShows(*first->terminalView(), QStringLiteral("banner-of-the-shell")), 30000);
        // The function is called at once, so the lock is released as soon as the text has been
        // copied and does not block the view during the checks.
        const QString shown = [&] {
            const TerminalScreenLock screen = first->terminalView()->lockedScreen();
            return screen->text({-screen->scrollbackLines(), 0}, {screen->rows() - 1, screen->columns() - 1});
        }();
        const qsizetype last = shown.indexOf(QStringLiteral("old-line 9999 "));
        const qsizetype separator = shown.indexOf(QStringLiteral("── 前回の表示 ("));
        const qsizetype banner = shown.indexOf(QStringLiteral("banner-of-the-shell"));
        // Last old line, separator, banner: had the shell started too early, its banner would
        // stand above or among the old lines.
        QVERIFY2(last >= 0 && separator > last && banner > separator, qPrintable(shown.right(2000)));
        // As many old lines as the scroll-back holds, in order, none lost in between.
        const qsizetype oldest = shown.indexOf(QStringLiteral("old-line "));
        // "old-line " is 9 characters long, and the number follows it up to the next space. If the
        // oldest line left were number 57, the count would have to be 10000 - 57 = 9943.
        const int firstKept = shown.mid(oldest + 9, 5).section(QLatin1Char(' '), 0, 0).toInt();
        QCOMPARE(shown.count(QStringLiteral("old-line ")), ScreenArchive::maxScrollbackLines - firstKept);

        // The shells got their directory and command, nothing of the old text.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(sandbox.file(QStringLiteral("input-%1.bin")
                                                          .arg(first->terminalView()->processId())))
                                     .contains("echo typed"), 30000);
        const QByteArray input = readAll(sandbox.file(QStringLiteral("input-%1.bin")
                                                          .arg(first->terminalView()->processId())));
        // Checked after the command has arrived, so the file is known to hold what was typed by
        // then.
        QVERIFY(!input.contains("old-line"));
        QVERIFY(!input.contains("前回"));

        // The ended session: no shell, its file as the last run left it.
        QVERIFY(!third->isAlive());
        QVERIFY(!third->terminalView()->isProcessRunning());
        first->terminate();
        second->terminate();
        // Compared after the other two have ended as well, so their saves are also shown to leave
        // this file alone.
        QCOMPARE(readAll(continuity.screens().filePath(ended.id)), endedFile);
    }

    void sessionShowsItsLastRunAboveTheNewShell()
    {
        // A real shell prints, the session ends at quit, and a new controller for the same
        // session shows that text, the separator, then the new shell; nothing of the old text
        // is typed into the shell.
        ContinuityFixture f;
        const Sandbox &sandbox = f.sandbox;
        SessionContinuity &continuity = f.continuity;
        Session session = Session::create(QStringLiteral("t"), SessionColor::Blue, sandbox.home(),
                                          QStringLiteral("echo first-run-output"));
        {
            // The block destroys the first controller before the second is made, so the old text
            // can only come from the saved file.
            TerminalSessionController first(session);
            first.setContinuity(&continuity);
            first.setApplicationEnvironment(sandbox.environment(QStringLiteral("/bin/sh")));
            first.setHasStarted(true);
            first.start();
            // The command line and its output.
            QTRY_VERIFY_WITH_TIMEOUT(screenText(*first.terminalView()).count(QStringLiteral("first-run-output")) >= 2, 30000);
            first.terminate();
            // The file must be there as soon as terminate() returns, because at quit no event loop
            // may follow to finish a save.
            QVERIFY(QFile::exists(continuity.screens().filePath(session.id)));
        }
        // A different command, so the text of the old run in the input could only come from the
        // restored screen.
        session.startCommand = QStringLiteral("echo second-run-output");
        TerminalSessionController second(session);
        second.setContinuity(&continuity);
        second.setApplicationEnvironment(sandbox.environment(sandbox.rawProbe()));
        second.setHasStarted(true);
        second.start();
        QTRY_VERIFY_WITH_TIMEOUT(second.isAlive(), 30000);
        // The separator is looked up without its spaces, because this form of the screen's text
        // has none.
        const QString shown = compactScreenText(*second.terminalView());
        const qsizetype old = shown.indexOf(QStringLiteral("first-run-output"));
        const qsizetype separator = shown.indexOf(QStringLiteral("──前回の表示"));
        QVERIFY2(old >= 0 && separator > old, qPrintable(shown));
        const QString input = sandbox.file(QStringLiteral("input.bin"));
        // The wait for the new command comes first; the checks for absent text would also pass on
        // an input file that is still empty.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(input).contains("second-run-output"), 30000);
        QVERIFY(!readAll(input).contains("first-run-output"));
        QVERIFY(!readAll(input).contains("前回"));
        second.terminate();
    }
};

// Some tests create and show terminal views, so this program needs the full application object and
// a display platform.
QTEST_MAIN(tst_ScreenArchive)
#include "tst_screenarchive.moc"
