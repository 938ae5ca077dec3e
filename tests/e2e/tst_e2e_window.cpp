// The real binary under Xvfb: single and tile views by the toolbar, a tile's header, typing
// into panes, the font shortcuts, the screen kept across views, a second window that ends
// nothing when closed, and a second launch that opens a window in the first process.
#include "WindowDriver.h"

#include "Palette.h"

#include <QTest>

#include <csignal>

namespace {

const QColor pink = Palette::labelPink();
const QColor purple(0xBF, 0x5A, 0xF2);
const QColor yellow(0xFF, 0xD6, 0x0A);

// "rows cols" as stty prints them.
QSize ttySize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    return parts.size() == 2 ? QSize(parts[1].toInt(), parts[0].toInt()) : QSize();
}

} // namespace

class TestE2eWindow : public QObject
{
    Q_OBJECT

    // The terminal body of a pane found by its border: inside the border, below the header.
    static QRect bodyOf(const QRect &pane) { return pane.adjusted(14, 40, -14, -12); }

private slots:
    void viewsTilesTypingAndFontSize()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        d.seed({d.session(QStringLiteral("alpha"), SessionColor::Pink),
                d.session(QStringLiteral("beta"), SessionColor::Purple),
                d.session(QStringLiteral("gamma"), SessionColor::Yellow)});
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        QVERIFY2(d.waitForName(window, QStringLiteral("alpha")), qPrintable(d.windowName(window)));
        d.focus(window);
        const QRect win = d.geometry(window);
        const QRect detail(win.left() + 245, win.top(), win.width() - 245, win.height());

        // Typing reaches the selected session's shell at once.
        d.type(QStringLiteral("echo $$ > ~/alpha-pid\n"));
        const QString alphaPid = d.waitForFile(QStringLiteral("alpha-pid"));
        QVERIFY2(alphaPid.toInt() > 0, "typing did not reach the first session");

        QImage shot = d.screenshot(QStringLiteral("1-single-alpha"));
        const QRect alphaPane = WindowDriver::boxOf(shot, pink, detail);
        QVERIFY2(alphaPane.width() > detail.width() * 0.8, "the single view does not show alpha alone");
        const QList<QRect> buttons = WindowDriver::mainToolbarButtons(shot, win, alphaPane.top());
        QCOMPARE(buttons.size(), 3);
        const QPoint tileButton = buttons[1].center();

        // Tiles by the toolbar: two panes on top, the third across the bottom.
        d.click(tileButton);
        QTest::qWait(800);
        shot = d.screenshot(QStringLiteral("2-tiles"));
        const QRect a = WindowDriver::boxOf(shot, pink, detail);
        const QRect b = WindowDriver::boxOf(shot, purple, detail);
        const QRect c = WindowDriver::boxOf(shot, yellow, detail);
        QVERIFY2(!a.isEmpty() && !b.isEmpty() && !c.isEmpty(), "not every session has a tile");
        QVERIFY(qAbs(a.top() - b.top()) <= 2 && a.right() < b.left());
        QVERIFY(c.top() > a.bottom() && c.width() > a.width() * 1.8);
        QVERIFY(qAbs(a.height() - c.height()) <= 3);
        QVERIFY(d.waitForName(window, QStringLiteral("alpha"), 2000));

        // Typing into a tile: a click in its terminal gives it the keyboard.
        d.click(bodyOf(b).center());
        d.type(QStringLiteral("echo typed-in-beta > ~/beta-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("beta-typed")), QStringLiteral("typed-in-beta"));

        // A click on the third tile's header shows that session alone.
        d.click(QPoint(c.center().x(), c.top() + 14));
        QVERIFY2(d.waitForName(window, QStringLiteral("gamma")), "the tile's session was not selected");
        QTest::qWait(600);
        shot = d.screenshot(QStringLiteral("3-single-gamma"));
        const QRect gammaPane = WindowDriver::boxOf(shot, yellow, detail);
        QVERIFY(gammaPane.width() > detail.width() * 0.8);
        QVERIFY(WindowDriver::boxOf(shot, pink, detail).isEmpty());

        d.type(QStringLiteral("echo typed-in-gamma > ~/gamma-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("gamma-typed")), QStringLiteral("typed-in-gamma"));

        // The font shortcuts: larger cells mean fewer rows and columns for the shell.
        d.type(QStringLiteral("stty size > ~/size-1\n"));
        const QSize before = ttySize(d.waitForFile(QStringLiteral("size-1")));
        QVERIFY(before.isValid() && before.width() > 20);
        d.key(QStringLiteral("ctrl+plus"));
        d.key(QStringLiteral("ctrl+plus"));
        d.key(QStringLiteral("ctrl+equal"));
        QTest::qWait(500);
        d.type(QStringLiteral("stty size > ~/size-2\n"));
        const QSize larger = ttySize(d.waitForFile(QStringLiteral("size-2")));
        QVERIFY2(larger.width() < before.width() && larger.height() < before.height(),
                 qPrintable(QStringLiteral("%1x%2 -> %3x%4").arg(before.width()).arg(before.height())
                                .arg(larger.width()).arg(larger.height())));
        for (int i = 0; i < 3; ++i)
            d.key(QStringLiteral("ctrl+minus"));
        QTest::qWait(500);
        d.type(QStringLiteral("clear; echo gamma-screen; stty size > ~/size-3\n"));
        QCOMPARE(ttySize(d.waitForFile(QStringLiteral("size-3"))), before);
        QTest::qWait(500);

        // Through the tiles and back, the terminal keeps its screen and its shell.
        shot = d.screenshot(QStringLiteral("4-gamma-before-switch"));
        const QImage bodyBefore = shot.copy(bodyOf(gammaPane));
        QVERIFY2(WindowDriver::brightShare(shot, bodyOf(gammaPane)) > 0.001, "the terminal shows no text");
        d.click(tileButton);
        QTest::qWait(800);
        d.screenshot(QStringLiteral("5-tiles-again"));
        d.click(tileButton);
        QTest::qWait(800);
        shot = d.screenshot(QStringLiteral("6-gamma-after-switch"));
        QCOMPARE(WindowDriver::boxOf(shot, yellow, detail), gammaPane);
        const double changed = WindowDriver::difference(bodyBefore, shot.copy(bodyOf(gammaPane)));
        QVERIFY2(changed < 0.01, qPrintable(QString::number(changed)));
        QCOMPARE(::kill(alphaPid.toInt(), 0), 0);
        // The keyboard stayed with the terminal through both switches: no click needed.
        d.type(QStringLiteral("echo still-focused > ~/focus-kept\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("focus-kept")), QStringLiteral("still-focused"));

        WindowDriver::stop(*app);
    }

    void floodingTilesLeaveTheWindowAnswering()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        // Eight tiles flood their terminals without end; the ninth waits for typing.
        QList<Session> sessions;
        const SessionColor colours[] = {SessionColor::Pink, SessionColor::Blue, SessionColor::Green,
                                        SessionColor::Orange, SessionColor::Red, SessionColor::Purple};
        for (int i = 0; i < 8; ++i) {
            Session s = d.session(QStringLiteral("flood") + QString::number(i + 1), colours[i % 6]);
            s.startCommand = QStringLiteral("yes");
            sessions.append(s);
        }
        sessions.append(d.session(QStringLiteral("calm"), SessionColor::Yellow));
        d.seed(sessions);
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        QVERIFY(d.waitForName(window, QStringLiteral("flood1")));
        d.focus(window);
        const QRect win = d.geometry(window);
        const QRect detail(win.left() + 245, win.top(), win.width() - 245, win.height());
        QTest::qWait(500);
        QImage shot = d.screenshot(QStringLiteral("11-flood-single"));
        const QRect first = WindowDriver::boxOf(shot, pink, detail);
        QVERIFY(!first.isEmpty());

        const QList<QRect> buttons = WindowDriver::mainToolbarButtons(shot, win, first.top());
        QCOMPARE(buttons.size(), 3);
        d.click(buttons[1].center());
        QTest::qWait(1500);
        shot = d.screenshot(QStringLiteral("12-flood-tiles"));
        const QRect calm = WindowDriver::boxOf(shot, yellow, detail);
        QVERIFY2(!calm.isEmpty() && calm.left() > detail.center().x() && calm.top() > detail.center().y(),
                 "the ninth tile is not at the bottom right");

        // Typing reaches the calm pane while the other eight flood.
        d.click(bodyOf(calm).center());
        d.type(QStringLiteral("echo calm-typed > ~/calm-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("calm-typed"), 30000), QStringLiteral("calm-typed"));

        // The window still repaints: the typed line shows in the calm pane.
        QTest::qWait(500);
        shot = d.screenshot(QStringLiteral("13-flood-typed"));
        QVERIFY(WindowDriver::brightShare(shot, bodyOf(calm)) > 0.001);

        // A click on a header is taken at once, too.
        d.click(QPoint(calm.center().x(), calm.top() + 14));
        QVERIFY(d.waitForName(window, QStringLiteral("calm"), 20000));

        WindowDriver::stop(*app);
    }

    void closingOneOfTwoWindowsEndsNothing()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        d.seed({d.session(QStringLiteral("one"), SessionColor::Pink),
                d.session(QStringLiteral("two"), SessionColor::Purple)});
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList first = d.waitForWindows(app->processId(), 1);
        QCOMPARE(first.size(), 1);
        QVERIFY(d.waitForName(first.first(), QStringLiteral("one")));
        d.focus(first.first());
        d.type(QStringLiteral("echo $$ > ~/pid-before\n"));
        const int pid = d.waitForFile(QStringLiteral("pid-before")).toInt();
        QVERIFY(pid > 0);

        // File › New Window, from the keyboard while a terminal has it.
        d.key(QStringLiteral("ctrl+shift+n"));
        QStringList both = d.waitForWindows(app->processId(), 2);
        QCOMPARE(both.size(), 2);
        both.removeAll(first.first());
        const QString second = both.first();
        QVERIFY(d.waitForName(second, QStringLiteral("one")));
        d.focus(second);
        d.type(QStringLiteral("echo from-second > ~/second-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("second-typed")), QStringLiteral("from-second"));
        d.screenshot(QStringLiteral("7-two-windows"));

        d.key(QStringLiteral("ctrl+shift+w"));
        QCOMPARE(d.waitForWindows(app->processId(), 1), first);
        QTest::qWait(500);
        QCOMPARE(app->state(), QProcess::Running);
        QCOMPARE(::kill(pid, 0), 0);

        // The remaining window shows the same shell again and takes typing.
        d.focus(first.first());
        d.click(d.geometry(first.first()).center());
        d.type(QStringLiteral("echo $$ > ~/pid-after\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("pid-after")).toInt(), pid);
        const QRect win = d.geometry(first.first());
        const QImage shot = d.screenshot(QStringLiteral("8-after-close"));
        const QRect pane = WindowDriver::boxOf(shot, pink, QRect(win.left() + 245, win.top(), win.width() - 245, win.height()));
        QVERIFY(!pane.isEmpty());
        QVERIFY2(WindowDriver::brightShare(shot, bodyOf(pane)) > 0.001, "the terminal came back empty");

        WindowDriver::stop(*app);
    }

    void appearanceToggleRecoloursAtOnce()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        d.seed({d.session(QStringLiteral("look"), SessionColor::Yellow)}, QStringLiteral("light"));
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        QVERIFY(d.waitForName(windows.first(), QStringLiteral("look")));
        const QRect win = d.geometry(windows.first());
        QTest::qWait(500);
        QImage shot = d.screenshot(QStringLiteral("9-light"));
        const QRect pane = WindowDriver::boxOf(shot, QColor(0xFF, 0xD6, 0x0A), win.adjusted(245, 0, 0, 0));
        QVERIFY(!pane.isEmpty());
        // The window background beside the pane, and the toolbar above it.
        const QPoint beside(pane.right() + 4, pane.center().y());
        QVERIFY(qGray(shot.pixel(beside)) > 160);
        QVERIFY(qGray(shot.pixel(win.left() + 300, pane.top() - 26)) > 160);

        const QList<QRect> buttons = WindowDriver::mainToolbarButtons(shot, win, pane.top());
        QCOMPARE(buttons.size(), 3);
        d.click(buttons[2].center());
        QTest::qWait(600);
        shot = d.screenshot(QStringLiteral("10-dark"));
        QVERIFY(qGray(shot.pixel(beside)) < 90);
        QVERIFY(qGray(shot.pixel(win.left() + 300, pane.top() - 26)) < 90);
        // The pane itself stays as it was: dark in both.
        QCOMPARE(WindowDriver::boxOf(shot, QColor(0xFF, 0xD6, 0x0A), win.adjusted(245, 0, 0, 0)), pane);
        UserDefaults stored(x.settingsFile());
        QCOMPARE(stored.string(QStringLiteral("Velmora.appearance")), std::optional<QString>(QStringLiteral("dark")));

        WindowDriver::stop(*app);
    }

    void secondLaunchOpensAWindowInTheFirst()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        d.seed({d.session(QStringLiteral("only"), SessionColor::Yellow)});
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        QCOMPARE(d.waitForWindows(app->processId(), 1).size(), 1);
        QFile settings(x.settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        settings.close();

        auto second = d.launch();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(d.waitForWindows(app->processId(), 2).size(), 2);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), stored);

        WindowDriver::stop(*app);
    }
};

QTEST_GUILESS_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
