// The real binary under Xvfb: a session's long lines (numbers, a path, Japanese, emoji,
// colours) survive the switch to the tile grid and back, and a bigger and smaller font, with
// exactly the same text, read the way a person copies it (the terminal's "select all").
#include "WindowDriver.h"

#include "Palette.h"
#include "ProcessHelpers.h"

#include <QTest>

namespace {

const QColor pink = Palette::labelPink();

// "rows cols" as stty prints them.
QSize ttySize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    return parts.size() == 2 ? QSize(parts[1].toInt(), parts[0].toInt()) : QSize();
}

QString trimmedEnd(QString text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    text.truncate(n);
    return text;
}

} // namespace

class TestE2eReflow : public QObject
{
    Q_OBJECT

private slots:
    void longLinesKeepTheirTextThroughViewsAndFonts()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        const Session alpha = d.session(QStringLiteral("alpha"), SessionColor::Pink);
        d.seed({alpha, d.session(QStringLiteral("beta"), SessionColor::Purple)});
        {
            QFile script(alpha.workingDirectory + QStringLiteral("/long.sh"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("seq 1 70 | tr '\\n' ' '; echo\n"
                         "echo /home/user/projects/velmora/src/emulator/a/long/path/that/wraps/TerminalScreenResize.cpp\n"
                         "printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
                         "\xe3\x83\x88\xe3\x82\x92\xe6\x8a\x98\xe3\x82\x8a\xe8\xbf\x94\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99"
                         "\xe3\x80\x82%.0s' 1 2 3 4 5; echo\n"
                         "printf '\xf0\x9f\x98\x80 ok \xf0\x9f\x8e\x89\xf0\x9f\x91\x8d caf\xc3\xa9 %.0s' 1 2 3 4 5 6 7 8; echo\n"
                         "printf '\\033[31mred \\033[1;42mbold on green\\033[0m plain %.0s' 1 2 3 4 5 6; echo\n"
                         "echo END-OF-OUTPUT\n");
        }
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        QVERIFY2(d.waitForName(window, QStringLiteral("alpha")), qPrintable(d.windowName(window)));
        d.focus(window);
        const QRect win = d.geometry(window);

        // What the terminal holds, copied with its context menu's "select all" (its last item)
        // and read back from the primary selection. `body`: the terminal inside alpha's pane.
        auto copyAll = [&](const QRect &body) {
            if (!d.chooseFromMenu(app->processId(), body.center(), true, QStringLiteral("reflow-menu")))
                return QStringLiteral("(the terminal's menu did not open)");
            return trimmedEnd(x.run(XServer::binary(QStringLiteral("selection_text")), {}));
        };
        // Alpha's terminal once the screen shows alpha's pane as `wanted` says.
        auto bodyOnceShown = [&](const QString &name, auto wanted) {
            const QImage shot = d.waitForShot(name, [&](const QImage &s) {
                return wanted(WindowDriver::frameOf(s, pink, win));
            });
            return shot.isNull() ? QRect() : WindowDriver::bodyOf(shot, pink, WindowDriver::frameOf(shot, pink, win));
        };
        // Copies until the terminal holds `expected` (the view may still be settling).
        auto waitForText = [&](const QRect &body, const QString &expected) {
            QString now;
            WindowDriver::poll([&] { return (now = copyAll(body)) == expected; }, 60000);
            return now;
        };
        // Once the prompt is back after the line that ends with `last`.
        auto promptAfter = [](const QString &text, const QString &last) {
            const qsizetype at = text.lastIndexOf(last + QLatin1Char('\n'));
            return at >= 0 && text.size() > at + last.size() + 1;
        };
        auto copyOncePromptAfter = [&](const QRect &body, const QString &last) {
            QString now;
            WindowDriver::poll([&] { return promptAfter(now = copyAll(body), last); }, 60000);
            return now;
        };
        const QImage start = d.waitForShot(QStringLiteral("reflow-0-start"), [&](const QImage &s) {
            return WindowDriver::frameOf(s, pink, win).width() > win.width() / 2;
        });
        QVERIFY2(!start.isNull(), "the single view does not show alpha");
        const QRect single = WindowDriver::frameOf(start, pink, win);
        QRect body = WindowDriver::bodyOf(start, pink, single);
        const QList<QRect> buttons = WindowDriver::toolbarButtons(start, win, single.top());
        QVERIFY2(buttons.size() >= 2, "no toolbar buttons found");
        const QPoint tileButton = buttons.at(buttons.size() - 2).center();

        d.type(QStringLiteral("echo $$ > ~/alpha-pid\n"));
        const qint64 shell = d.waitForFile(QStringLiteral("alpha-pid")).toLongLong();
        QVERIFY2(shell > 0, "typing did not reach alpha's shell");
        d.type(QStringLiteral("sh long.sh\n"));
        QString written = copyOncePromptAfter(body, QStringLiteral("END-OF-OUTPUT"));
        QVERIFY2(promptAfter(written, QStringLiteral("END-OF-OUTPUT")), qPrintable(written));
        QVERIFY(written.contains(QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20")));
        QVERIFY(written.contains(QStringLiteral(" 68 69 70")));
        d.screenshot(QStringLiteral("reflow-1-single"));

        // Into the tile grid: the pane is narrower and the lines are wrapped again.
        d.click(tileButton);
        body = bodyOnceShown(QStringLiteral("reflow-2-tiles"),
                             [&](const QRect &f) { return !f.isEmpty() && f.width() < single.width() * 0.6; });
        QVERIFY2(!body.isEmpty(), "alpha has no tile of its own");
        QCOMPARE(waitForText(body, written), written);
        d.click(body.center());
        d.type(QStringLiteral("stty size > ~/tile-size\n"));
        const QSize tile = ttySize(d.waitForFile(QStringLiteral("tile-size")));
        QVERIFY2(tile.isValid() && tile.width() < 70, qPrintable(QString::number(tile.width())));
        written = copyOncePromptAfter(body, QStringLiteral("stty size > ~/tile-size"));
        QVERIFY2(promptAfter(written, QStringLiteral("stty size > ~/tile-size")), qPrintable(written));
        d.screenshot(QStringLiteral("reflow-3-tiles-text"));

        // Back to the session alone: the same text.
        d.click(tileButton);
        body = bodyOnceShown(QStringLiteral("reflow-4-single-again"), [&](const QRect &f) { return f == single; });
        QVERIFY2(!body.isEmpty(), "alpha is not shown alone again");
        QCOMPARE(waitForText(body, written), written);

        // A bigger font and back: the same text again, read once the shell's terminal has the
        // new size.
        d.click(body.center());
        const QSize alone = terminalSize(shell);
        QVERIFY(alone.isValid());
        d.key(QStringLiteral("ctrl+plus"));
        d.key(QStringLiteral("ctrl+plus"));
        QVERIFY2(WindowDriver::poll([&] { return terminalSize(shell).width() < alone.width(); }, 60000),
                 "the font did not grow");
        QCOMPARE(waitForText(body, written), written);
        d.screenshot(QStringLiteral("reflow-5-bigger-font"));
        d.key(QStringLiteral("ctrl+minus"));
        d.key(QStringLiteral("ctrl+minus"));
        QVERIFY2(WindowDriver::poll([&] { return terminalSize(shell) == alone; }, 60000), "the font did not shrink back");
        QCOMPARE(waitForText(body, written), written);
        d.screenshot(QStringLiteral("reflow-6-font-back"));

        WindowDriver::stop(*app);
    }
};

QTEST_MAIN(TestE2eReflow)
#include "tst_e2e_reflow.moc"
