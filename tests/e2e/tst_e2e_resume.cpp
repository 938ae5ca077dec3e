// The real binary under Xvfb keeps what two sessions showed across a quit: at the next launch
// the old text is there above the separator line, the new shell's output below it.
#include "WindowDriver.h"

#include "SessionColor.h"
#include "ScreenArchive.h"

#include <QTest>

#include <csignal>

class TestE2eResume : public QObject
{
    Q_OBJECT

    static QString screensDir(const XServer &x)
    {
        return x.home() + QStringLiteral("/.local/state/Velmora/screens");
    }

    static QString savedText(const XServer &x, const Session &session)
    {
        QFile file(screensDir(x) + QLatin1Char('/')
                   + session.id.toString(QUuid::WithoutBraces).toUpper());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto shot = ScreenArchive::decode(file.readAll());
        if (!shot)
            return QStringLiteral("(unreadable)");
        QString text;
        for (const ScreenArchive::Line &line : shot->lines) {
            for (const ScreenArchive::Run &run : line.runs)
                text += QString::fromUtf8(run.text);
            if (!line.wrapped)
                text += QLatin1Char('\n');
        }
        return text;
    }

    // Prints `output`, then writes the marker file once the terminal has read all of it: the
    // terminal answers a status request (CSI 5 n) only after everything written before it.
    static QString printThenMark(const QString &output, const QString &marker)
    {
        return QStringLiteral("echo %1; stty raw -echo; printf '\\033[5n'; "
                              "dd bs=4 count=1 of=/dev/null 2>/dev/null; stty sane; echo > ~/%2")
            .arg(output, marker);
    }

    static bool quit(WindowDriver &d, QProcess &app)
    {
        d.key(QStringLiteral("ctrl+shift+q"));
        return app.waitForFinished(testMs(60000));
    }

private slots:
    void screensComeBackAfterAQuit()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        Session alpha = d.session(QStringLiteral("alpha"), SessionColor::Blue);
        Session beta = d.session(QStringLiteral("beta"), SessionColor::Green);
        // The output differs from the command line that makes it; the marker file says when
        // it is on the screen.
        alpha.startCommand = printThenMark(QStringLiteral("alpha-$((6*7))"), QStringLiteral("alpha.done"));
        beta.startCommand = printThenMark(QStringLiteral("beta-$((6*7))"), QStringLiteral("beta.done"));
        d.seed({alpha, beta});

        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        QVERIFY2(d.waitForName(windows.first(), QStringLiteral("alpha")), "alpha was not shown");
        QVERIFY2(!d.waitForFile(QStringLiteral("alpha.done"), 60000).isNull(), "alpha's command did not run");

        // beta is shown by a click on its row, found by its green dot in the sidebar.
        const QRect win = d.geometry(windows.first());
        const QColor green = SessionColors::swatch(SessionColor::Green, true);
        QRect dot;
        d.waitForShot(QStringLiteral("resume-1"), [&](const QImage &shot) {
            dot = WindowDriver::boxOf(shot, green, QRect(win.left(), win.top(), 320, win.height()));
            return !dot.isEmpty();
        });
        QVERIFY2(!dot.isEmpty(), "beta's row was not found");
        d.click(dot.center() + QPoint(60, 0));
        QVERIFY2(d.waitForName(windows.first(), QStringLiteral("beta")), "beta was not selected");
        QVERIFY2(!d.waitForFile(QStringLiteral("beta.done"), 60000).isNull(), "beta's command did not run");
        QVERIFY2(quit(d, *app), "the app did not quit");

        const QString alphaBefore = savedText(x, alpha);
        const QString betaBefore = savedText(x, beta);
        QVERIFY2(alphaBefore.contains(QStringLiteral("\nalpha-42\n")), qPrintable(alphaBefore));
        QVERIFY2(betaBefore.contains(QStringLiteral("\nbeta-42\n")), qPrintable(betaBefore));

        // The next run prints something else.
        alpha.startCommand = printThenMark(QStringLiteral("again-$((6*7))"), QStringLiteral("again.done"));
        d.seed({alpha, beta});
        auto second = d.launch();
        QVERIFY(second->waitForStarted());
        windows = d.waitForWindows(second->processId(), 1);
        QCOMPARE(windows.size(), 1);
        QVERIFY(d.waitForName(windows.first(), QStringLiteral("alpha")));
        QVERIFY2(!d.waitForFile(QStringLiteral("again.done"), 60000).isNull(), "the second run did not start");
        d.screenshot(QStringLiteral("resume-2-restored"));
        QVERIFY2(quit(d, *second), "the second run did not quit");

        // What alpha showed in the second run: the first run's text, the separator, then the
        // new shell's output; beta was not shown, so its file is as the first run left it.
        const QString alphaAfter = savedText(x, alpha);
        const qsizetype old = alphaAfter.indexOf(QStringLiteral("\nalpha-42\n"));
        const qsizetype separator = alphaAfter.indexOf(QStringLiteral("── 前回の表示 ("));
        const qsizetype fresh = alphaAfter.indexOf(QStringLiteral("\nagain-42\n"));
        QVERIFY2(old >= 0 && separator > old && fresh > separator, qPrintable(alphaAfter));
        QCOMPARE(savedText(x, beta), betaBefore);
    }

    void aTerminatedAppKeepsWhatItShowed()
    {
        // A desktop logging out sends SIGTERM: the app quits through the same path as Quit,
        // so the screens are saved, the resume switch stays on and no shell is left behind.
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        WindowDriver d(x);
        Session alpha = d.session(QStringLiteral("alpha"), SessionColor::Blue);
        // The pid is written only once the terminal has read the output (the marker's round
        // trip), so the signal never comes between the shell's echo and the screen.
        alpha.startCommand = printThenMark(QStringLiteral("alpha-$((6*7))"), QStringLiteral("alpha.done"))
                             + QStringLiteral("; echo $$ > ~/alpha.pid");
        d.seed({alpha});
        const QByteArray resume = "{\"" + alpha.id.toString(QUuid::WithoutBraces).toUpper().toLatin1() + "\":true}";
        UserDefaults(x.settingsFile()).setData(QStringLiteral("Velmora.resume.v1"), resume);

        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        QVERIFY(!d.waitForWindows(app->processId(), 1).isEmpty());
        const qint64 shell = d.waitForFile(QStringLiteral("alpha.pid"), 60000).toLongLong();
        QVERIFY2(shell > 0, "alpha's command did not run");

        QCOMPARE(::kill(pid_t(app->processId()), SIGTERM), 0);
        QVERIFY(app->waitForFinished(testMs(60000)));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 128 + SIGTERM);

        const QString saved = savedText(x, alpha);
        QVERIFY2(saved.contains(QStringLiteral("\nalpha-42\n")), qPrintable(saved));
        QCOMPARE(UserDefaults(x.settingsFile()).data(QStringLiteral("Velmora.resume.v1")), std::optional(resume));
        QVERIFY2(WindowDriver::poll([&] { return ::kill(pid_t(shell), 0) != 0; }, 30000), "the shell outlived the app");
    }
};

QTEST_MAIN(TestE2eResume)
#include "tst_e2e_resume.moc"
