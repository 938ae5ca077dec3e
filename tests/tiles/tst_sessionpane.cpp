// One pane and the single-session view: what the header shows, the border and the glow,
// the dark look in a light window, and the click rules.
#include "TilesFixture.h"

#include "ElidedLabel.h"
#include "Palette.h"
#include "PaneHeaderView.h"
#include "SessionDetailView.h"
#include "SessionPaneView.h"
#include "StatusBadge.h"
#include "TerminalContainerView.h"
#include "TerminalHostView.h"
#include "TerminalSessionRegistry.h"
#include "TileGridView.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Compares channel by channel, not by overall distance, and leaves alpha out. The limit is
// inclusive: with a tolerance of 6, a channel of 236 accepts 230 to 242. Negated, it asks only
// that at least one channel lies outside the limit.
bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Grabbing renders the widget at the moment of the call, so a state change made just before is in
// the image without waiting for a paint event. The one fixed format drops alpha, leaving plain
// colours to compare.
QImage grabOf(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// rows for the slot of the same name, which then runs once for each row. Each test builds its own
// registry and views, so no session carries over; the environment and the application palette are
// shared by all of them.
class TestSessionPane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must come before the first controller starts a shell, because a process takes its
        // environment when it is launched. It also moves the home directory that QDir::homePath()
        // reports to the temporary one.
        useQuietShell();
        // A light window: the pane must stay dark in it.
        QPalette light;
        light.setColor(QPalette::Window, QColor(236, 236, 236));
        light.setColor(QPalette::WindowText, Qt::black);
        QApplication::setPalette(light);
    }

    void shortenedDirectory_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home itself") << "/Users/ab" << "~";
        QTest::newRow("below home") << "/Users/ab/src" << "~/src";
        // The match is on text, not on path components: the nine characters of /Users/ab are
        // replaced by ~ even in the middle of a name, leaving the c.
        QTest::newRow("text prefix only") << "/Users/abc" << "~c";
        QTest::newRow("elsewhere") << "/tmp/x" << "/tmp/x";
        QTest::newRow("empty") << "" << "";
    }

    void shortenedDirectory()
    {
        QFETCH(QString, dir);
        QFETCH(QString, shown);
        // The home directory is passed in, so the rows do not depend on the HOME set for the
        // shells.
        QCOMPARE(PaneHeaderView::shortenedDirectory(dir, QStringLiteral("/Users/ab")), shown);
    }

    void headerShowsTheControllerLive()
    {
        TerminalSessionRegistry registry;
        // The title holds what Qt widgets can treat specially: rich text tags, the mnemonic
        // ampersand and the [*] placeholder of window titles. It has to come back unaltered.
        Session s = quietSession(QStringLiteral("<b>bold</b> & [*]"), SessionColor::Pink);
        TerminalSessionController *c = registry.controller(s);
        SessionPaneView pane;
        pane.resize(500, 300);
        pane.setController(c);
        pane.show();

        ElidedLabel *title = pane.header()->titleLabel();
        QCOMPARE(title->text(), s.title);
        QCOMPARE(title->font().weight(), QFont::DemiBold);
        QCOMPARE(title->font().pixelSize(), 12);
        // The pane takes the dark variant of the session's colour although the application palette
        // is light; the green check below asks for that variant by passing true.
        QCOMPARE(pane.accentColor(), Palette::labelPink());

        // An edit pushed into the controller shows at once, as does a status change.
        s.title = QStringLiteral("renamed");
        s.color = SessionColor::Green;
        // Built from the same home directory the header should shorten, so the expected ~/proj
        // holds wherever the temporary home lies.
        s.workingDirectory = QDir::homePath() + QStringLiteral("/proj");
        // From here on the checks follow directly, with no event loop in between, so the header
        // has to update inside the setter calls and not through a queued one.
        c->setSession(s);
        QCOMPARE(title->text(), QStringLiteral("renamed"));
        QCOMPARE(pane.accentColor(), SessionColors::swatch(SessionColor::Green, true));
        QCOMPARE(pane.header()->directoryLabel()->text(), QStringLiteral("~/proj"));
        c->setStatus(SessionStatus::AwaitingInput);
        QCOMPARE(pane.header()->badge()->status(), SessionStatus::AwaitingInput);
        QCOMPARE(pane.header()->badge()->toolTip(), QStringLiteral("入力待ち"));
    }

    void headerShares_data()
    {
        QTest::addColumn<QList<int>>("natural"); // title, program, directory
        QTest::addColumn<int>("room");
        QTest::addColumn<QList<int>>("shares");
        QTest::newRow("all fit") << QList<int>{50, 30, 40} << 200 << QList<int>{50, 30, 40};
        // Title and directory take 50 + 40 = 90 of the 120, and the program gets the remaining 30,
        // which is above the minimum of 24 passed in the test.
        QTest::newRow("program gives way first") << QList<int>{50, 80, 40} << 120 << QList<int>{50, 30, 40};
        // Here only 100 - 90 = 10 is left. That is under the minimum of 24, so the program gets
        // nothing instead of a sliver.
        QTest::newRow("too little left for the program") << QList<int>{50, 80, 40} << 100 << QList<int>{50, 0, 40};
        // Both want more than there is: two fifths of 100 is 40 for the directory, and the title
        // gets the other 60.
        QTest::newRow("long title keeps two fifths for the path") << QList<int>{500, 0, 300} << 100 << QList<int>{60, 0, 40};
        QTest::newRow("short path keeps only what it needs") << QList<int>{500, 0, 10} << 100 << QList<int>{90, 0, 10};
        // The two fifths are a floor for the directory, not a ceiling: a title needing only 20
        // leaves it 80.
        QTest::newRow("long path, short title") << QList<int>{20, 0, 500} << 100 << QList<int>{20, 0, 80};
        // Negative room must give zeros, never negative widths.
        QTest::newRow("no room") << QList<int>{20, 10, 30} << -5 << QList<int>{0, 0, 0};
    }

    void headerShares()
    {
        QFETCH(QList<int>, natural);
        QFETCH(int, room);
        QFETCH(QList<int>, shares);
        const PaneHeaderView::Shares s = PaneHeaderView::share(natural[0], natural[1], natural[2], room, 24);
        QCOMPARE((QList<int>{s.title, s.program, s.directory}), shares);
    }

    void headerAtTheNarrowestTile_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("no program title") << QString();
        QTest::newRow("with a program title") << QStringLiteral("✳ Claude Code — a very long program title");
    }

    void headerAtTheNarrowestTile()
    {
        QFETCH(QString, program);
        // The narrowest tile: the smallest window, the widest sidebar, three columns.
        const int detail = 900 - 360 - 1;
        // Nine tiles make the grid use three columns. The cell width is cut down to a whole pixel,
        // so the pane is never wider than its real cell.
        const int width = int(TileGridView::cellRects(QRectF(0, 0, detail, 600), 9).first().width());
        TerminalSessionRegistry registry;
        Session s = quietSession(QStringLiteral("とても長いセッションのタイトルで入りきらない"), SessionColor::Green);
        // Outside the home directory, so the path is not shortened to ~ and its start can be
        // checked below.
        s.workingDirectory = QStringLiteral("/srv/projects/velmora/clients/acme/backend/services/api");
        SessionPaneView pane;
        pane.setController(registry.controller(s));
        // Set on the header directly, without going through the terminal, so the row alone decides
        // whether a program title competes for the width.
        pane.header()->setProgramTitle(program);
        pane.resize(width, 200);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        PaneHeaderView *header = pane.header();
        const QRect title = header->titleLabel()->geometry();
        const QRect badge = header->badge()->geometry();
        const QRect dir = header->directoryLabel()->geometry();
        // Both shown, cut where they should be, side by side within the header.
        QVERIFY(header->titleLabel()->isElided());
        const QString shownTitle = header->titleLabel()->displayedText();
        // Three characters are the ellipsis and at least two of the title, so a title cut down to
        // the ellipsis alone fails.
        QVERIFY2(shownTitle.endsWith(QStringLiteral("…")) && shownTitle.size() >= 3, qPrintable(shownTitle));
        QVERIFY(header->directoryLabel()->isElided());
        const QString shownDir = header->directoryLabel()->displayedText();
        // The directory is cut in its middle: the first two and the last character of the path
        // must survive around the ellipsis.
        QVERIFY2(shownDir.startsWith(QStringLiteral("/s")) && shownDir.endsWith(QStringLiteral("i"))
                     && shownDir.contains(QStringLiteral("…")),
                 qPrintable(shownDir));
        QVERIFY(title.width() > 0 && dir.width() > 0);
        // QRect::right() is the last column inside the rectangle, so a strict comparison means
        // that no column is shared.
        QVERIFY(title.right() < badge.left());
        QVERIFY(badge.right() < dir.left());
        QCOMPARE(dir.right(), header->width() - 1 - PaneHeaderView::paddingX);
        // At this width the program title may have been given no room at all; its place matters
        // only when it is shown.
        if (header->programTitleLabel()->isVisible())
            QVERIFY(header->programTitleLabel()->geometry().right() < badge.left());
    }

    void headerWithRoomPutsTheDirectoryAtTheTrailingEdge()
    {
        TerminalSessionRegistry registry;
        Session s = quietSession(QStringLiteral("api"), SessionColor::Blue);
        s.workingDirectory = QStringLiteral("/srv/api");
        SessionPaneView pane;
        pane.setController(registry.controller(s));
        pane.resize(800, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        PaneHeaderView *header = pane.header();
        QVERIFY(!header->titleLabel()->isElided());
        QVERIFY(!header->directoryLabel()->isElided());
        QCOMPARE(header->directoryLabel()->geometry().right(), header->width() - 1 - PaneHeaderView::paddingX);
        // The gap between the badge and the directory takes the spare room.
        QVERIFY(header->directoryLabel()->geometry().left() - header->badge()->geometry().right() > 400);
        // The 1 steps from the title's last column to the first one after it, where the gap
        // begins.
        QCOMPARE(header->badge()->geometry().left(),
                 header->titleLabel()->geometry().right() + 1 + PaneHeaderView::gap);
    }

    void programTitleShownDimmedAfterTheSessionTitle()
    {
        TerminalSessionRegistry registry;
        Session s = quietSession(QStringLiteral("my session"), SessionColor::Blue);
        TerminalSessionController *c = registry.controller(s);
        SessionPaneView pane;
        pane.resize(420, 300);
        pane.setController(c);
        pane.show();
        ElidedLabel *program = pane.header()->programTitleLabel();
        QVERIFY(!program->isVisible());

        // The program names itself with markup, controls and a very long text: plain text,
        // bounded, cut at its end, the session's title untouched.
        c->terminalView()->feed(QStringLiteral("\x1b]2;<b>\u2733 Claude</b>\x01 ") + QString(5000, QLatin1Char('x'))
                                + QStringLiteral("\x07"));
        QTRY_VERIFY(program->isVisible());
        QVERIFY(program->text().startsWith(QStringLiteral("<b>\u2733 Claude</b> xxx")));
        QCOMPARE(program->text().size(), 1024);
        QCOMPARE(pane.header()->titleLabel()->text(), QStringLiteral("my session"));
        QCOMPARE(c->session().title, QStringLiteral("my session"));
        QVERIFY(program->x() > pane.header()->titleLabel()->geometry().right());
        QVERIFY(program->displayedText().endsWith(QStringLiteral("…")));
        QVERIFY(program->geometry().right() < pane.header()->badge()->x());

        // OSC 0 sets the title as well, and this one ends with ESC and a backslash instead of BEL;
        // both endings have to work.
        c->terminalView()->feed(QStringLiteral("\x1b]0;vim main.cpp\x1b\\"));
        QCOMPARE(program->text(), QStringLiteral("vim main.cpp"));
        // An empty title takes the label away again, rather than leaving an empty one in the row.
        c->terminalView()->feed(QStringLiteral("\x1b]2;\x07"));
        QVERIFY(!program->isVisible());
    }

    void textGivenItsNaturalWidthIsShownWhole()
    {
        // Glyph advances are fractional: a label as wide as its text must show all of it.
        for (const int pixels : {11, 12, 13}) {
            for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
                for (const QString &text : {QStringLiteral("alpha"), QStringLiteral("kept"), QStringLiteral("~/alpha"),
                                            QStringLiteral("~/beta"), QStringLiteral("api"), QStringLiteral("作業中"),
                                            QStringLiteral("my session"), QStringLiteral("/srv/projects/velmora")}) {
                    ElidedLabel label(text, Qt::ElideRight);
                    QFont font = label.font();
                    font.setPixelSize(pixels);
                    font.setWeight(weight);
                    label.setFont(font);
                    // The font has to be set before this, since the natural width is measured with
                    // it.
                    label.resize(label.naturalWidth(), label.sizeHint().height());
                    QVERIFY2(!label.isElided(), qPrintable(QStringLiteral("%1 at %2 px, weight %3: %4")
                                                               .arg(text).arg(pixels).arg(int(weight))
                                                               .arg(label.displayedText())));
                }
            }
        }
    }

    void longDirectoryKeepsBothEnds()
    {
        ElidedLabel label(QString(), Qt::ElideMiddle);
        label.setText(QStringLiteral("/very/long/path/that/does/not/fit/anywhere/at/all/end"));
        label.resize(120, 20);
        const QString shown = label.displayedText();
        QVERIFY(shown.contains(QStringLiteral("…")));
        QVERIFY(shown.startsWith(QStringLiteral("/ve")));
        QVERIFY(shown.endsWith(QStringLiteral("end")));
    }

    void darkInALightWindowWithBorderAndGlow()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *c =
            registry.controller(quietSession(QStringLiteral("look"), SessionColor::Orange));
        SessionDetailView detail(registry);
        detail.resize(600, 400);
        detail.setSession(c->session());
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        QVERIFY(detail.pane()->isFocused());

        const QImage image = grabOf(detail);
        const QColor accent = detail.pane()->accentColor();
        const QRect pane = detail.pane()->geometry();
        // Halfway down the side, the sampled row stays clear of the rounded corners, so the steps
        // outward from the edge cross only border, glow and window.
        const int midY = pane.center().y();
        // Body black, border in the colour, glow fading outward beyond it, window colour
        // beyond the glow.
        QVERIFY(near(image.pixelColor(pane.center().x(), pane.top() + 14), Qt::black));
        QVERIFY(near(image.pixelColor(pane.left() + 2, midY), accent, 60));
        const QColor glow = image.pixelColor(pane.left() - 2, midY);
        const QColor window = image.pixelColor(1, 1);
        // With a window of 236 in each channel, the glow needs some channel below 230 or above 242
        // to count as visible.
        QVERIFY(!near(glow, window, 6));
        QVERIFY(near(image.pixelColor(pane.left() - 7, midY), window, 20));
        // The title is white on the dark header.
        QCOMPARE(detail.pane()->header()->titleLabel()->palette().color(QPalette::WindowText),
                 QColor(Qt::white));

        // Unfocused: the border stays, the glow goes.
        detail.pane()->setFocused(false);
        const QImage plain = grabOf(detail);
        QVERIFY(near(plain.pixelColor(pane.left() + 2, midY), accent, 60));
        QVERIFY(near(plain.pixelColor(pane.left() - 2, midY), window, 6));
    }

    void singleViewClicks()
    {
        TerminalSessionRegistry registry;
        Session s = quietSession(QStringLiteral("before"));
        SessionDetailView detail(registry);
        detail.resize(600, 400);
        detail.setSession(s);
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        QSignalSpy edit(&detail, &SessionDetailView::editRequested);
        PaneHeaderView *header = detail.pane()->header();

        QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
        // Waits past the double-click interval, so that a reaction held back until a second click
        // is ruled out would have shown up by now.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QCOMPARE(edit.count(), 0);

        // The edit asks with the session as the controller holds it at that moment.
        s.title = QStringLiteral("after");
        // The view is not told of the new title; only the registry is. The request below must
        // therefore read the session from the controller and not from what setSession() was given.
        registry.updateSession(s);
        QTest::mouseDClick(header, Qt::LeftButton, {}, header->rect().center());
        QCOMPARE(edit.count(), 1);
        QCOMPARE(edit.first().first().value<Session>().title, QStringLiteral("after"));
    }

    void selectionChangeSwapsTerminalsInPlace()
    {
        // Declared before the view, so it is destroyed after it.
        TerminalSessionRegistry registry;
        const Session a = quietSession(QStringLiteral("a"));
        const Session b = quietSession(QStringLiteral("b"));
        SessionDetailView detail(registry);
        detail.resize(600, 400);
        detail.show();
        detail.setSession(a);
        // setSession() has created the controller by now; this lookup only finds one that exists.
        TerminalSessionController *ca = registry.existingController(a.id);
        const qint64 pid = ca->terminalView()->processId();
        detail.setSession(b);
        QVERIFY(registry.existingController(b.id)->hasStarted());
        // The terminal no longer shown is detached, not destroyed: it has no parent, yet the
        // controller still hands it out and its shell runs on.
        QVERIFY(!ca->terminalView()->parentWidget());
        detail.setSession(a);
        // The same process id proves that the shell was kept and not started anew on the way back.
        QCOMPARE(ca->terminalView()->processId(), pid);
        QCOMPARE(ca->terminalView()->parentWidget(), detail.pane()->hostView()->container());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestSessionPane)
#include "tst_sessionpane.moc"
