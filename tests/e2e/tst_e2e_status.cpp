// The real binary under Xvfb: a session's program draws a question the way inline renderers
// do (cursor jumps instead of blanks, a selector), and the badge, read off a screenshot,
// turns to awaiting input; typing the answer turns it back to working and then idle.
#include "WindowDriver.h"

#include "Palette.h"

#include <QTest>

namespace {

// Pixels of a colour in an area (the badge's symbol is drawn in its status colour).
int countNear(const QImage &shot, const QColor &colour, const QRect &area)
{
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += WindowDriver::near(shot.pixel(x, y), colour, 10) ? 1 : 0;
    return n;
}

} // namespace

class TestE2eStatus : public QObject
{
    Q_OBJECT
private slots:
    void questionDrawnWithCursorJumpsAwaitsInput()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        Session s = d.session(QStringLiteral("agent"), SessionColor::Purple);
        // Drawn a few rows down a tall pane, every blank jumped over, the cursor left aside.
        const QString script = x.home() + QStringLiteral("/ask.sh");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/bash\n"
                "clear; printf '\\033]2;\\342\\234\\263 Claude Code\\007'; echo 'thinking...'; sleep 3\n"
                "printf '\\033[6;2HDo\\033[5Gyou\\033[9Gwant\\033[14Gto\\033[17Gproceed?'\n"
                "printf '\\033[7;2H\\342\\235\\257\\033[7;4H1.\\033[3CYes\\033[8;4H2.\\033[8;7HNo\\033[10;2Henter\\033[C"
                "to\\033[Cconfirm\\033[2;1H'\n"
                "read -r answer; printf '\\033[2J\\033[Hanswered %s\\n' \"$answer\"; echo done > ~/answered; exec cat\n");
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        s.startCommand = script;
        d.seed({s});
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        d.focus(window);
        const QRect win = d.geometry(window);

        const QColor waiting = Palette::color(Palette::Named::Orange, true);
        const QColor working = Palette::color(Palette::Named::Blue, true);
        const QColor idle = Palette::color(Palette::Named::Green, true);
        // The pane's header, found by the pane's frame and the terminal below it: its badge is
        // the only thing there in these colours (the session's label is purple).
        const QColor label = SessionColors::swatch(SessionColor::Purple, true);
        const QImage shown = d.waitForShot(QStringLiteral("status-0-pane"), [&](const QImage &shot) {
            return !WindowDriver::bodyOf(shot, label, WindowDriver::frameOf(shot, label, win)).isEmpty();
        }, 60000);
        QVERIFY2(!shown.isNull(), "the session's pane is not on the screen");
        const QRect frame = WindowDriver::frameOf(shown, label, win);
        const QRect header(frame.topLeft(), QPoint(frame.right(), WindowDriver::bodyOf(shown, label, frame).top()));
        const QImage asked = d.waitForShot(QStringLiteral("status-1-asked"), [&](const QImage &shot) {
            return countNear(shot, waiting, header) > 4;
        }, 60000);
        QVERIFY2(!asked.isNull(), "the badge never showed awaiting input");

        d.type(QStringLiteral("1\n"));
        QCOMPARE(d.waitForFile(QStringLiteral("answered")), QStringLiteral("done"));
        const QImage answered = d.waitForShot(QStringLiteral("status-2-answered"), [&](const QImage &shot) {
            return countNear(shot, waiting, header) == 0
                   && (countNear(shot, working, header) > 4 || countNear(shot, idle, header) > 4);
        }, 60000);
        QVERIFY2(!answered.isNull(), "the badge did not leave awaiting input after the answer");
        const QImage quiet = d.waitForShot(QStringLiteral("status-3-idle"), [&](const QImage &shot) {
            return countNear(shot, idle, header) > 4 && countNear(shot, waiting, header) == 0;
        }, 60000);
        QVERIFY2(!quiet.isNull(), "the badge did not turn idle");
        WindowDriver::stop(*app);
    }
};

QTEST_GUILESS_MAIN(TestE2eStatus)
#include "tst_e2e_status.moc"
