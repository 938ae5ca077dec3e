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

// The shell's terminal size, asked again until it meets the wish: a font command resizes the
// terminal when the window has laid it out again, which may come after the next keys.
template<typename Wish>
QSize ttySizeOnceItIs(const WindowDriver &d, Wish wish, int timeoutMs = 60000)
{
    static int asked = 0;
    QDeadlineTimer deadline(testMs(timeoutMs));
    QSize size;
    do {
        const QString file = QStringLiteral("tty-size-") + QString::number(++asked);
        d.type(QStringLiteral("stty size > ~/") + file + QLatin1Char('\n'));
        size = ttySize(d.waitForFile(file));
        if (size.isValid() && wish(size))
            return size;
    } while (!deadline.hasExpired());
    return size;
}

} // namespace

class TestE2eWindow : public QObject
{
    Q_OBJECT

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

        // Typing reaches the selected session's shell at once.
        d.type(QStringLiteral("echo $$ > ~/alpha-pid\n"));
        const QString alphaPid = d.waitForFile(QStringLiteral("alpha-pid"));
        QVERIFY2(alphaPid.toInt() > 0, "typing did not reach the first session");

        // The single view: alpha's pane alone, most of the window wide.
        QImage shot = d.waitForShot(QStringLiteral("1-single-alpha"), [&](const QImage &s) {
            return WindowDriver::frameOf(s, pink, win).width() > win.width() / 2;
        });
        QVERIFY2(!shot.isNull(), "the single view does not show alpha");
        const QRect alphaPane = WindowDriver::frameOf(shot, pink, win);
        QVERIFY(WindowDriver::frameOf(shot, purple, win).isEmpty());
        // The toolbar ends with the mode button and the appearance button.
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, win, alphaPane.top());
        QVERIFY2(buttons.size() >= 2, "no toolbar buttons found");
        const QPoint tileButton = buttons.at(buttons.size() - 2).center();

        // Tiles by the toolbar: two panes on top, the third across the bottom.
        d.click(tileButton);
        shot = d.waitForShot(QStringLiteral("2-tiles"), [&](const QImage &s) {
            return !WindowDriver::frameOf(s, purple, win).isEmpty()
                   && WindowDriver::frameOf(s, yellow, win).top() > WindowDriver::frameOf(s, pink, win).bottom();
        });
        QVERIFY2(!shot.isNull(), "not every session has a tile");
        const QRect a = WindowDriver::frameOf(shot, pink, win);
        const QRect b = WindowDriver::frameOf(shot, purple, win);
        const QRect c = WindowDriver::frameOf(shot, yellow, win);
        QVERIFY(qAbs(a.top() - b.top()) <= 2 && a.right() < b.left());
        QVERIFY(c.top() > a.bottom() && c.width() > a.width() * 1.8);
        QVERIFY(qAbs(a.height() - c.height()) <= 3);
        QVERIFY(d.waitForName(window, QStringLiteral("alpha"), 2000));

        // Typing into a tile: a click in its terminal gives it the keyboard.
        d.click(WindowDriver::bodyOf(shot, purple, b).center());
        d.type(QStringLiteral("echo typed-in-beta > ~/beta-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("beta-typed")), QStringLiteral("typed-in-beta"));

        // A click on the third tile's header shows that session alone.
        const QPoint gammaHeader = WindowDriver::headerOf(shot, yellow, c);
        QVERIFY2(!gammaHeader.isNull(), "the third tile has no header");
        d.click(gammaHeader);
        QVERIFY2(d.waitForName(window, QStringLiteral("gamma")), "the tile's session was not selected");
        // Alone: where alpha was alone at first, with the other panes gone.
        shot = d.waitForShot(QStringLiteral("3-single-gamma"), [&](const QImage &s) {
            return WindowDriver::frameOf(s, yellow, win) == alphaPane && WindowDriver::frameOf(s, pink, win).isEmpty()
                   && WindowDriver::frameOf(s, purple, win).isEmpty();
        });
        QVERIFY2(!shot.isNull(), "the single view does not show gamma alone");
        const QRect gammaPane = WindowDriver::frameOf(shot, yellow, win);

        d.type(QStringLiteral("echo typed-in-gamma > ~/gamma-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("gamma-typed")), QStringLiteral("typed-in-gamma"));

        // The font shortcuts: larger cells mean fewer rows and columns for the shell.
        const QSize before = ttySizeOnceItIs(d, [](QSize) { return true; });
        QVERIFY(before.isValid() && before.width() > 20);
        d.key(QStringLiteral("ctrl+plus"));
        d.key(QStringLiteral("ctrl+plus"));
        d.key(QStringLiteral("ctrl+equal"));
        const QSize larger = ttySizeOnceItIs(d, [&](QSize s) {
            return s.width() < before.width() && s.height() < before.height();
        });
        QVERIFY2(larger.width() < before.width() && larger.height() < before.height(),
                 qPrintable(QStringLiteral("%1x%2 -> %3x%4").arg(before.width()).arg(before.height())
                                .arg(larger.width()).arg(larger.height())));
        for (int i = 0; i < 3; ++i)
            d.key(QStringLiteral("ctrl+minus"));
        QCOMPARE(ttySizeOnceItIs(d, [&](QSize s) { return s == before; }), before);
        d.type(QStringLiteral("clear; echo gamma-screen > ~/gamma-cleared; echo gamma-screen\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("gamma-cleared")), QStringLiteral("gamma-screen"));

        // Through the tiles and back, the terminal keeps its screen and its shell. The screen
        // before is taken once two pictures in a row agree, so the echo is drawn.
        const QRect gammaBody = WindowDriver::bodyOf(shot, yellow, gammaPane);
        QImage bodyBefore;
        shot = d.waitForShot(QStringLiteral("4-gamma-before-switch"), [&](const QImage &s) {
            const QImage body = s.copy(gammaBody);
            const bool settled = body == bodyBefore && WindowDriver::brightShare(s, gammaBody) > 0.001;
            bodyBefore = body;
            return settled;
        });
        QVERIFY2(!shot.isNull(), "the terminal shows no text");
        d.click(tileButton);
        QVERIFY(!d.waitForShot(QStringLiteral("5-tiles-again"), [&](const QImage &s) {
                      return !WindowDriver::frameOf(s, purple, win).isEmpty();
                  }).isNull());
        d.click(tileButton);
        shot = d.waitForShot(QStringLiteral("6-gamma-after-switch"), [&](const QImage &s) {
            return WindowDriver::frameOf(s, purple, win).isEmpty() && WindowDriver::frameOf(s, yellow, win) == gammaPane
                   && WindowDriver::difference(bodyBefore, s.copy(gammaBody)) < 0.01;
        });
        QVERIFY2(!shot.isNull(), qPrintable(QStringLiteral("gamma's screen changed through the switch (see %1)")
                                               .arg(d.shotPath(QStringLiteral("6-gamma-after-switch")))));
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
        QImage shot = d.waitForShot(QStringLiteral("11-flood-single"), [&](const QImage &s) {
            return !WindowDriver::frameOf(s, pink, win).isEmpty();
        });
        QVERIFY2(!shot.isNull(), "the first session is not shown");
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, win, WindowDriver::frameOf(shot, pink, win).top());
        QVERIFY2(buttons.size() >= 2, "no toolbar buttons found");

        // In the three-by-three grid the calm pane (the ninth) is right of and below the fifth
        // (the only red one). Panes are drawn in the dark shades of the label colours.
        const QColor red = SessionColors::swatch(SessionColor::Red, true);
        d.click(buttons.at(buttons.size() - 2).center());
        shot = d.waitForShot(QStringLiteral("12-flood-tiles"), [&](const QImage &s) {
            return !WindowDriver::frameOf(s, yellow, win).isEmpty() && !WindowDriver::frameOf(s, red, win).isEmpty();
        }, 60000);
        QVERIFY2(!shot.isNull(), "no tiles");
        const QRect calm = WindowDriver::frameOf(shot, yellow, win);
        const QRect fifth = WindowDriver::frameOf(shot, red, win);
        QVERIFY2(calm.left() > fifth.right() && calm.top() > fifth.bottom(), "the ninth tile is not at the bottom right");
        const QRect calmBody = WindowDriver::bodyOf(shot, yellow, calm);

        // Typing reaches the calm pane while the other eight flood.
        d.click(calmBody.center());
        d.type(QStringLiteral("echo calm-typed > ~/calm-typed\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("calm-typed"), 60000), QStringLiteral("calm-typed"));

        // The window still repaints: the typed line shows in the calm pane.
        QVERIFY(!d.waitForShot(QStringLiteral("13-flood-typed"), [&](const QImage &s) {
                      return WindowDriver::brightShare(s, calmBody) > 0.001;
                  }, 60000).isNull());

        // A click on a header is taken at once, too.
        d.click(WindowDriver::headerOf(shot, yellow, calm));
        QVERIFY(d.waitForName(window, QStringLiteral("calm"), 30000));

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

        // The remaining window shows the same shell again, and it takes typing after a click:
        // the process and the session lived through the close.
        d.focus(first.first());
        const QRect win = d.geometry(first.first());
        const QImage shot = d.waitForShot(QStringLiteral("8-after-close"), [&](const QImage &s) {
            const QRect pane = WindowDriver::frameOf(s, pink, win);
            return !pane.isEmpty() && WindowDriver::brightShare(s, WindowDriver::bodyOf(s, pink, pane)) > 0.001;
        });
        QVERIFY2(!shot.isNull(), "the terminal came back empty");
        d.click(WindowDriver::bodyOf(shot, pink, WindowDriver::frameOf(shot, pink, win)).center());
        d.type(QStringLiteral("echo $$ > ~/pid-after\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("pid-after")).toInt(), pid);
        QCOMPARE(app->state(), QProcess::Running);
        QCOMPARE(::kill(pid, 0), 0);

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
        QImage shot = d.waitForShot(QStringLiteral("9-light"), [&](const QImage &s) {
            return !WindowDriver::frameOf(s, yellow, win).isEmpty();
        });
        QVERIFY2(!shot.isNull(), "no pane");
        const QRect pane = WindowDriver::frameOf(shot, yellow, win);
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, win, pane.top());
        QVERIFY2(!buttons.isEmpty(), "no toolbar buttons found");
        // The window background beside the pane, and the toolbar left of its buttons.
        const QPoint beside(pane.right() + 4, pane.center().y());
        const QPoint toolbar(buttons.first().left() - 20, buttons.first().center().y());
        QVERIFY(qGray(shot.pixel(beside)) > 160);
        QVERIFY(qGray(shot.pixel(toolbar)) > 160);

        // The last button of the toolbar switches the appearance.
        d.click(buttons.last().center());
        shot = d.waitForShot(QStringLiteral("10-dark"), [&](const QImage &s) {
            return qGray(s.pixel(beside)) < 90;
        });
        QVERIFY2(!shot.isNull(), "the window did not turn dark");
        QVERIFY(qGray(shot.pixel(toolbar)) < 90);
        // The pane itself stays as it was: dark in both.
        QCOMPARE(WindowDriver::frameOf(shot, yellow, win), pane);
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
        QVERIFY(second->waitForFinished(testMs(60000)));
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
