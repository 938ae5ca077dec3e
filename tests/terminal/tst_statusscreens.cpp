// One table of screens, drawn the way real programs draw them (cursor jumps over the blanks,
// colours, boxes, a selector that moves), each with the status it must read as: the
// questions of agent CLIs and everyday tools, shells at their prompt and an agent's idle box.
#include "TerminalSessionController.h"

#include <QFile>
#include <QTest>

// Feeds hand-drawn and recorded screens into a terminal view with no process behind it, polls the
// controller by hand and checks the status it settles on. A table row gives the lines and the
// expected status, draw() turns the lines into escape sequences, and Pane carries them to the
// controller. Polling is what moves the status, so a write only shows in it after a tick(), and a
// run of ticks stands for quiet time passing. Each round builds a fresh Pane, so no screen content
// or tick count carries over from one case to the next.
Q_DECLARE_METATYPE(SessionStatus)

namespace {

// The three ways over a gap. With the cursor at column 2 and the next text at column 4, both
// counted from 0, Cha sends the absolute column 5, Cuf sends the distance 2, and Cup sends the row
// and column 5. The numeric value, 0 to 2, is what screens() prints when a check fails.
enum class Jump { Cha, Cuf, Cup };

// Draws lines from `top` (1-based) the way an inline renderer does: every run of text is
// reached by a cursor move, never by writing blanks; selectors and frames are coloured.
QString draw(const QStringList &lines, int top, Jump jump)
{
    QString out;
    for (int i = 0; i < lines.size(); ++i) {
        const int row = top + i;
        const QString &line = lines.at(i);
        // The row is erased before it is drawn, so a redraw over an older screen leaves nothing of
        // the old text in the gaps that are jumped over.
        out += QStringLiteral("\x1b[%1;1H\x1b[2K").arg(row);
        // Counted from 0, as the index into the line is, while the escape sequences count from 1;
        // hence the + 1 in the absolute jumps below.
        int column = 0; // where the cursor is
        qsizetype at = 0;
        while (at < line.size()) {
            while (at < line.size() && line.at(at) == QLatin1Char(' '))
                ++at;
            // Blanks at the end of a line produce no output at all, not even a cursor move.
            if (at >= line.size())
                break;
            qsizetype end = at;
            while (end < line.size() && line.at(end) != QLatin1Char(' '))
                ++end;
            // The line's characters are one cell each here.
            if (at != column) {
                switch (jump) {
                case Jump::Cha: out += QStringLiteral("\x1b[%1G").arg(at + 1); break;
                case Jump::Cuf: out += QStringLiteral("\x1b[%1C").arg(at - column); break;
                case Jump::Cup: out += QStringLiteral("\x1b[%1;%2H").arg(row).arg(at + 1); break;
                }
            }
            const QString run = line.mid(at, end - at);
            const QChar first = run.at(0);
            if (first == QChar(0x276F) || first == QLatin1Char('>'))
                out += QStringLiteral("\x1b[38;2;87;105;247m") + run + QStringLiteral("\x1b[39m");
            else if (first.unicode() >= 0x2500 && first.unicode() <= 0x257f)
                out += QStringLiteral("\x1b[2m") + run + QStringLiteral("\x1b[22m");
            else
                out += run;
            // The cursor stands just behind the run it has written. Cuf depends on this being
            // exact, since its distance is measured from here.
            column = int(end);
            at = end;
        }
    }
    return out;
}

// A box around lines, as agent CLIs draw their dialogs.
QStringList boxed(const QStringList &inner, int width = 60)
{
    // The corners take one cell each and the line fills the other width - 2. A content row has two
    // cells of border and blank on either side, which leaves width - 4 for the text: 56 of 60.
    // leftJustified pads but does not cut, so a longer line pushes its right edge outwards.
    QStringList out{QStringLiteral("\u256D") + QString(width - 2, QChar(0x2500)) + QStringLiteral("\u256E")};
    for (const QString &line : inner)
        out << QStringLiteral("\u2502 ") + line.leftJustified(width - 4) + QStringLiteral(" \u2502");
    out << QStringLiteral("\u2570") + QString(width - 2, QChar(0x2500)) + QStringLiteral("\u256F");
    return out;
}

// A controller and its view without a shell. Text goes straight into the view, and the status
// changes when tick() asks for it, so a test decides how many polls lie between two writes.
struct Pane
{
    TerminalSessionController controller{
        Session::create(QStringLiteral("s"), SessionColor::Green, QStringLiteral("/"), QString())};
    explicit Pane(int rows = 50)
    {
        // Marked alive by hand because start() is not called here; the polls are then made as for
        // a running program.
        controller.setIsAlive(true);
        VelmoraTerminalView *view = controller.terminalView();
        view->resize(view->sizeForGrid(100, rows));
        view->show();
        // The rows in the tables are absolute positions, some as low as 45, so the grid must have
        // its full height before anything is written. QTRY_COMPARE runs the event loop until the
        // resize has arrived.
        QTRY_COMPARE(view->rows(), rows);
    }
    void write(const QString &text) { controller.terminalView()->feed(text); }
    SessionStatus status() const { return controller.status(); }
    // One poll and the status it leads to; status() above reads the last result without polling.
    SessionStatus tick()
    {
        controller.pollStatus();
        return controller.status();
    }
};

// The same character that draw() looks for, so a line starting with it comes out coloured as a
// selector.
const QString sel = QStringLiteral("\u276F");

} // namespace

class TestStatusScreens : public QObject
{
    Q_OBJECT
private slots:
    void screens_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("top");
        QTest::addColumn<SessionStatus>("expected");
        // The line the controller must offer as the question. It is left empty in the idle rows,
        // where screens() does not look at it.
        QTest::addColumn<QString>("waitText");
        // The selector moved to another option: a redraw that must still read as a question.
        QTest::addColumn<QStringList>("moved");

        const SessionStatus wait = SessionStatus::AwaitingInput;
        const SessionStatus idle = SessionStatus::Idle;
        // An empty list in the last column means that the redraw step is skipped.
        const QStringList none;

        // The seven patterns, in order.
        QTest::newRow("1 Do you want to") << QStringList{"Do you want to proceed?"} << 30 << wait << "Do you want to proceed?" << none;
        // The question has no wording of its own to go by; the numbered options below it make it
        // one, and the wait text is the line above them.
        QTest::newRow("2 numbered Yes") << QStringList{"Allow this command?", " " + sel + " 1. Yes", "   2. No"} << 30 << wait
                                        << "Allow this command?" << QStringList{"Allow this command?", "   1. Yes", " " + sel + " 2. No"};
        QTest::newRow("3 numbered yes") << QStringList{"Overwrite?", sel + " 1. yes", "  2. no"} << 30 << wait << "Overwrite?" << none;
        // Here both the question and the options stand behind a frame, and the expected wait text
        // is the question without its border and padding.
        QTest::newRow("4 boxed menu") << boxed({"Run it?", sel + " 1. Run", "  2. Skip"}) << 30 << wait << "Run it?" << none;
        QTest::newRow("5 (y/n)") << QStringList{"Continue? (y/n)"} << 30 << wait << "Continue? (y/n)" << none;
        QTest::newRow("6 [y/N]") << QStringList{"Overwrite file? [y/N]"} << 30 << wait << "Overwrite file? [y/N]" << none;
        QTest::newRow("7 [Y/n]") << QStringList{"Install these packages? [Y/n]"} << 30 << wait << "Install these packages? [Y/n]" << none;

        // Agent CLI dialogs.
        QTest::newRow("tool permission, boxed")
            << boxed({"Bash command", "", "  rm -rf build", "  Remove the build output", "",
                      "Do you want to proceed?", sel + " 1. Yes", "  2. Yes, and don't ask again for rm commands",
                      "  3. No, and tell Claude what to do differently (esc)"})
            << 8 << wait << "Do you want to proceed?"
            << boxed({"Bash command", "", "  rm -rf build", "  Remove the build output", "",
                      "Do you want to proceed?", "  1. Yes", sel + " 2. Yes, and don't ask again for rm commands",
                      "  3. No, and tell Claude what to do differently (esc)"});
        // The leading blanks are part of the lines, so inside the frame the text starts one cell
        // further in than in the dialog above.
        QStringList diff{" Edit file", " src/main.py"};
        // With the two heading lines, these twenty, the five of the question and the two borders,
        // the dialog takes 29 rows, 5 to 33. One arg() call fills both places marked %1.
        for (int i = 0; i < 20; ++i)
            diff << QStringLiteral("  %1 +    print(\"line %1\")").arg(i + 1);
        QTest::newRow("edit dialog taller than twelve rows")
            << boxed(diff + QStringList{"", " Do you want to make this edit to main.py?", " " + sel + " 1. Yes",
                                        "   2. Yes, allow all edits during this session (shift+tab)",
                                        "   3. No, and tell Claude what to do differently (esc)"})
            << 5 << wait << "Do you want to make this edit to main.py?" << none;
        // The wait text is the nearest line with text above the options, here the path and not the
        // sentence with the question mark. The options carry no numbers, so the selector and the
        // footer have to give the question away.
        QTest::newRow("folder trust, unnumbered")
            << QStringList{" Do you trust the files in this folder?", "", " /home/user/project", "",
                           " " + sel + " No, exit", "   Yes, I trust this folder", "", " enter to confirm \u00B7 esc to cancel"}
            << 12 << wait << "/home/user/project"
            << QStringList{" Do you trust the files in this folder?", "", " /home/user/project", "",
                           "   No, exit", " " + sel + " Yes, I trust this folder", "", " enter to confirm \u00B7 esc to cancel"};
        QTest::newRow("API key question, footer only")
            << QStringList{" Detected a custom API key in your environment", "", " Use this API key?", "",
                           " " + sel + " No (recommended)", "   Yes", "", " \u2191/\u2193 to navigate \u00B7 enter to select"}
            << 20 << wait << "Use this API key?" << none;
        // The question is on row 3 and the footer on row 20, with 30 blank rows below in a pane of
        // 50. Looking at a fixed few rows above the end would miss the question.
        QStringList models{" Which model?", ""};
        for (int i = 1; i <= 14; ++i)
            models << QStringLiteral(" %1 %2. model-%2").arg(i == 1 ? QStringLiteral(">") : QStringLiteral(" ")).arg(i);
        QTest::newRow("question above a long list in a tall pane")
            << (models + QStringList{"", " tab to amend \u00B7 esc to cancel"}) << 3 << wait << "Which model?" << none;
        // The selector is a plain ">", which also ends a fish prompt; the options under it and the
        // question above it tell the two apart.
        QTest::newRow("> selector list") << QStringList{"? Select a template (Use arrow keys)", "> minimal", "  full", "  custom"}
                                         << 30 << wait << "? Select a template (Use arrow keys)" << none;

        // Everyday tools.
        QTest::newRow("apt") << QStringList{"After this operation, 2,048 kB of additional disk space will be used.",
                                            "Do you want to continue? [Y/n]"} << 40 << wait << "Do you want to continue? [Y/n]" << none;
        // The letters in the brackets are a longer list than y/n, and the line ends in a second
        // question mark.
        QTest::newRow("git add -p") << QStringList{"@@ -1,3 +1,4 @@", " a", "+b", "(1/3) Stage this hunk [y,n,q,a,d,s,e,?]?"}
                                    << 40 << wait << "(1/3) Stage this hunk [y,n,q,a,d,s,e,?]?" << none;
        QTest::newRow("ssh host key") << QStringList{"ED25519 key fingerprint is SHA256:abc.",
                                                     "Are you sure you want to continue connecting (yes/no/[fingerprint])?"}
                                      << 40 << wait << "Are you sure you want to continue connecting (yes/no/[fingerprint])?" << none;
        QTest::newRow("sudo") << QStringList{"$ sudo apt update", "[sudo] password for user:"} << 40 << wait << "[sudo] password for user:" << none;
        QTest::newRow("Password:") << QStringList{"$ su", "Password:"} << 40 << wait << "Password:" << none;
        // No question mark and no y/n: a label, a colon and the default in brackets are the whole
        // question.
        QTest::newRow("npm init") << QStringList{"Press ^C at any time to quit.", "package name: (velmora)"} << 40 << wait
                                  << "package name: (velmora)" << none;
        QTest::newRow("inquirer text") << QStringList{"? Project name: \u203A"} << 40 << wait << "? Project name: \u203A" << none;
        QTest::newRow("press enter") << QStringList{"Installation finished.", "Press Enter to continue"} << 40 << wait
                                     << "Press Enter to continue" << none;
        QTest::newRow("continue y/N") << QStringList{"Continue? [y/N]"} << 40 << wait << "Continue? [y/N]" << none;

        // Shells at their prompt and an agent's idle box: idle, never awaiting input.
        QTest::newRow("bash") << QStringList{"user@host:~/project$ ls", "README.md  src", "user@host:~/project$"} << 40 << idle << QString() << none;
        QTest::newRow("zsh") << QStringList{"host% ls", "README.md  src", "host%"} << 40 << idle << QString() << none;
        QTest::newRow("fish") << QStringList{"user@host ~/project> ls", "README.md  src", "user@host ~/project>"} << 40 << idle << QString() << none;
        QTest::newRow("two-line fancy prompt")
            << QStringList{"\u256D\u2500 ~/project on  main \u2713", "\u2570\u2500" + sel + " git status", "nothing to commit",
                           "\u256D\u2500 ~/project on  main \u2713", "\u2570\u2500" + sel}
            << 40 << idle << QString() << none;
        QTest::newRow("starship history") << QStringList{"~/project on  main", sel + " ls", "README.md  src", "",
                                                         "~/project on  main", sel + " 1. run", "~/project on  main", sel}
                                          << 38 << idle << QString() << none;
        // The box has a frame and a ">" line like a menu, and the hint under it starts with "?"
        // like a question, yet nothing is being asked.
        QTest::newRow("agent idle box") << (QStringList{"\u23FA Done: 3 files changed."} + boxed({"> Try \"refactor main.py\""}, 90)
                                            + QStringList{"  ? for shortcuts"})
                                        << 30 << idle << QString() << none;
        // Two typed lines look just like a selected option with another one below it. Only the
        // surroundings differ from a real list, which is why this row is kept beside the menus.
        QTest::newRow("agent idle box, typed lines")
            << (boxed({sel + " fix the tests", "  and the docs"}, 90) + QStringList{"  ? for shortcuts                 \u25CF high \u00B7 /model"})
            << 30 << idle << QString() << none;
    }

    void screens()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, top);
        QFETCH(SessionStatus, expected);
        QFETCH(QString, waitText);
        QFETCH(QStringList, moved);
        // The three ways of jumping must give the same reading, so the whole course from working
        // to the end is run once for each.
        for (Jump jump : {Jump::Cha, Jump::Cuf, Jump::Cup}) {
            const QByteArray how = "jump " + QByteArray::number(int(jump));
            Pane p;
            p.write(QStringLiteral("\x1b[H$ claude\r\nworking on it\r\n"));
            // New output counts as work at the first poll, which gives both branches below the
            // same known start.
            QCOMPARE(p.tick(), SessionStatus::Working);
            // Drawn with the cursor left somewhere else, as renderers do.
            p.write(draw(lines, top, jump) + QStringLiteral("\x1b[%1;3H").arg(top));
            if (expected == SessionStatus::AwaitingInput) {
                // A question is recognised at the first poll after it appears, with no quiet time
                // needed; the message shows the screen as the controller read it.
                QVERIFY2(p.tick() == SessionStatus::AwaitingInput, how + "\n" + p.controller.screenTail(12).toUtf8());
                QCOMPARE(p.controller.waitText(), waitText);
                // Nothing changes on the screen during these polls. Four quiet ones are enough for
                // idle further down, so six show that a question does not fade into idle.
                for (int i = 0; i < 6; ++i)
                    QCOMPARE(p.tick(), SessionStatus::AwaitingInput);
                if (!moved.isEmpty()) {
                    // The redraw starts at the same row and has as many lines as the first
                    // drawing, so it covers the old dialog completely.
                    p.write(draw(moved, top, jump));
                    QCOMPARE(p.tick(), SessionStatus::AwaitingInput);
                }
                // Answered: the dialog goes, the program works, then goes quiet.
                for (int i = 0; i < lines.size(); ++i)
                    p.write(QStringLiteral("\x1b[%1;1H\x1b[2K").arg(top + i));
                // The dialog has been erased row by row, so this is the only text left in its
                // place. It has to end the waiting at once.
                p.write(QStringLiteral("\x1b[%1;1H\u23FA Running\u2026").arg(top));
                QVERIFY2(p.tick() == SessionStatus::Working, how);
                // Quiet polls after the last output; by the fourth the status must have fallen
                // back to idle.
                for (int i = 0; i < 4; ++i)
                    p.tick();
                QCOMPARE(p.status(), SessionStatus::Idle);
            } else {
                // Drawing the prompt is output like any other, so the first poll still says
                // working; idle is only reached through the quiet polls that follow.
                QVERIFY2(p.tick() == SessionStatus::Working, how + "\n" + p.controller.screenTail(12).toUtf8());
                // The cursor blinking and moving about changes nothing.
                for (int i = 0; i < 4; ++i) {
                    // Round i puts the cursor on row top + i, column i + 1, then hides and shows
                    // it. If this counted as a change, the quiet polls would start over and idle
                    // would not be reached.
                    p.write(QStringLiteral("\x1b[%1;%2H\x1b[?25l\x1b[?25h").arg(top + i).arg(i + 1));
                    p.tick();
                }
                QVERIFY2(p.controller.status() == expected, how);
                QCOMPARE(p.controller.waitReason(), TerminalSessionController::WaitReason::None);
            }
        }
    }

    void recordedPrograms_data()
    {
        QTest::addColumn<QString>("file");
        // Bytes up to the end of this mark are fed first (empty: the whole recording).
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<SessionStatus>("atMark");
        // Then the rest of the recording and these bytes (a shell prompt coming back).
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<SessionStatus>("atEnd");
        const SessionStatus wait = SessionStatus::AwaitingInput;
        const SessionStatus idle = SessionStatus::Idle;
        // With an empty mark the whole recording is fed at once and nothing is left for the second
        // part, which then checks that the status stays idle through five more polls.
        QTest::newRow("bash") << "bash" << QByteArray() << idle << QByteArray() << idle;
        QTest::newRow("zsh") << "zsh" << QByteArray() << idle << QByteArray() << idle;
        QTest::newRow("fish") << "fish" << QByteArray() << idle << QByteArray() << idle;
        QTest::newRow("zsh two-line prompt") << "zsh-two-line" << QByteArray() << idle << QByteArray() << idle;
        // The mark includes the escape sequence after the question, so the cut falls behind it and
        // not inside it.
        QTest::newRow("git add -p") << "git-add-p" << QByteArray("?]? \x1b[m") << wait
                                    << QByteArray("root@vm:/tmp/rec/repo# ") << idle;
        // The prompt text is 24 characters long, so the final jump to column 25 puts the cursor
        // right behind it, where the answer is typed.
        QTest::newRow("npm init") << "npm-init" << QByteArray("package name: (npmproj) \x1b[25G") << wait
                                  << QByteArray() << idle;
    }

    void recordedPrograms()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, mark);
        QFETCH(SessionStatus, atMark);
        QFETCH(QByteArray, after);
        QFETCH(SessionStatus, atEnd);
        QFile f(QStringLiteral(VELMORA_RECORDINGS "/") + file + QStringLiteral(".typescript"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray bytes = f.readAll();
        // A mark that is not found gives -1 + its size, one less than the size, and the check
        // below stops the test. For the 7 bytes of the git mark that is 6.
        const qsizetype cut = mark.isEmpty() ? bytes.size() : bytes.indexOf(mark) + mark.size();
        QVERIFY(cut >= mark.size());

        // A short pane, as the recording was made in, and a tall one.
        for (int rows : {30, 50}) {
            Pane p(rows);
            p.write(QStringLiteral("\x1b[H"));
            p.tick();
            // The bytes go in as recorded, without passing through QString, so nothing is decoded
            // before the terminal sees it.
            p.controller.terminalView()->feed(bytes.left(cut));
            p.tick();
            for (int i = 0; i < 4; ++i)
                p.tick();
            QVERIFY2(p.status() == atMark, qPrintable(QStringLiteral("%1 rows\n").arg(rows) + p.controller.screenTail(12)));
            // Feeding the remainder and the extra bytes in one go means no poll can fall between
            // them.
            p.controller.terminalView()->feed(bytes.mid(cut) + after);
            for (int i = 0; i < 5; ++i)
                p.tick();
            QVERIFY2(p.status() == atEnd, qPrintable(p.controller.screenTail(12)));
        }
    }

    void cursorAloneOnABlankScreenIsNoChange()
    {
        // A tall pane, a few rows at the top, the cursor moving over the blank rows below.
        Pane p;
        p.write(QStringLiteral("\x1b[H$ make\r\nok\r\n"));
        p.tick();
        // Rows 5 to 45 in steps of 5 make nine rounds, and each must add one quiet tick; hence the
        // 9 below. A cursor move taken for output would set the count back.
        for (int row = 5; row < 50; row += 5) {
            p.write(QStringLiteral("\x1b[%1;1H").arg(row));
            p.tick();
        }
        QCOMPARE(p.controller.quietTicks(), 9);
        QCOMPARE(p.status(), SessionStatus::Idle);
    }

    void jumpedCellsReadAsBlanks()
    {
        Pane p;
        // "Do" fills columns 1 and 2 and "you" starts at 5, so two blanks are expected between
        // them. The selector is in column 1 and "1." in column 4, which again leaves two.
        p.write(QStringLiteral("\x1b[H" "Do\x1b[5Gyou\x1b[9Gwant\x1b[14Gto\r\n\u276F\x1b[4G1. Yes\r\n"
                               "a\x1b[3Cb\r\n\x1b[10Ctrail\x1b[20C"));
        const QString tail = p.controller.screenTail(12);
        QVERIFY2(tail.startsWith(QStringLiteral("Do  you want to\n\u276F  1. Yes\n")), qPrintable(tail));
        // Blanks at the end of a row add nothing; the cells jumped over at the start do.
        QVERIFY2(tail.contains(QStringLiteral("\na   b\n          trail\n")), qPrintable(tail));
    }
};

QTEST_MAIN(TestStatusScreens)
#include "tst_statusscreens.moc"
