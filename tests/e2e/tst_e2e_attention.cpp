// The real binary under Xvfb: the keys between sessions with a US and a Japanese keyboard
// layout (checked by which shell got what, and that no key of theirs reached a program),
// and a desktop notification from a waiting session, sent to a recording service on a
// private bus, that takes the user back to the session when clicked.
#include "WindowDriver.h"

#include "FakeNotificationService.h"
#include "Palette.h"
#include "PrivateBus.h"
#include "ProcessHelpers.h"

#include <QFileInfo>
#include <QTest>

namespace {

const QColor pink = Palette::labelPink();
const QColor purple(0xBF, 0x5A, 0xF2);
const QColor yellow(0xFF, 0xD6, 0x0A);

} // namespace

class TestE2eAttention : public QObject
{
    Q_OBJECT

    // The session whose shell wrote the file: each one runs in a folder named after it.
    static QString whereTyped(WindowDriver &d, const QString &file)
    {
        d.type(QStringLiteral("pwd > ~/") + file + QStringLiteral("\n"));
        return QFileInfo(d.waitForFile(file)).fileName();
    }

private slots:
    void sessionKeys_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("us") << QStringLiteral("us");
        QTest::newRow("jp") << QStringLiteral("jp");
    }

    void sessionKeys()
    {
        QFETCH(QString, layout);
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        int rc = -1;
        x.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}, &rc);
        QVERIFY2(rc == 0, "setxkbmap failed (packages x11-xkb-utils, xkb-data)");
        QVERIFY(x.run(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}).contains(layout));

        WindowDriver d(x);
        d.seed({d.session(QStringLiteral("alpha"), SessionColor::Pink),
                d.session(QStringLiteral("beta"), SessionColor::Purple),
                d.session(QStringLiteral("gamma"), SessionColor::Yellow)});
        auto app = d.launch();
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        QVERIFY(d.waitForName(window, QStringLiteral("alpha")));
        d.focus(window);
        QCOMPARE(whereTyped(d, QStringLiteral("w0")), QStringLiteral("alpha"));

        // Sessions by number, in sidebar order; each one's terminal has the keyboard at once.
        d.key(QStringLiteral("ctrl+shift+2"));
        QVERIFY(d.waitForName(window, QStringLiteral("beta")));
        QCOMPARE(whereTyped(d, QStringLiteral("w1")), QStringLiteral("beta"));
        d.key(QStringLiteral("ctrl+shift+3"));
        QVERIFY(d.waitForName(window, QStringLiteral("gamma")));
        QCOMPARE(whereTyped(d, QStringLiteral("w2")), QStringLiteral("gamma"));
        d.key(QStringLiteral("ctrl+shift+1"));
        QVERIFY(d.waitForName(window, QStringLiteral("alpha")));
        QCOMPARE(whereTyped(d, QStringLiteral("w3")), QStringLiteral("alpha"));

        // Next and previous, wrapping at the ends.
        d.key(QStringLiteral("ctrl+shift+Next"));
        QVERIFY(d.waitForName(window, QStringLiteral("beta")));
        d.key(QStringLiteral("ctrl+shift+Prior"));
        QVERIFY(d.waitForName(window, QStringLiteral("alpha")));
        d.key(QStringLiteral("ctrl+shift+Prior"));
        QVERIFY(d.waitForName(window, QStringLiteral("gamma")));
        QCOMPARE(whereTyped(d, QStringLiteral("w4")), QStringLiteral("gamma"));

        // Keys with nothing to do (no ninth session, nobody waiting) still reach no program;
        // every other key does.
        // Once the shell has opened the file, cat has the terminal: nothing else reads it.
        d.type(QStringLiteral("cat -v > ~/raw\n"));
        QVERIFY(waitForFile(x.home() + QStringLiteral("/raw")));
        d.key(QStringLiteral("ctrl+shift+9"));
        d.key(QStringLiteral("ctrl+shift+j"));
        d.type(QStringLiteral("typed\n"));
        d.key(QStringLiteral("ctrl+d"));
        QCOMPARE(d.waitForFile(QStringLiteral("raw")), QStringLiteral("typed"));
        QVERIFY(d.waitForName(window, QStringLiteral("gamma")));

        // Single and tiles, and back, with the keyboard kept on the session.
        const QRect win = d.geometry(window);
        d.key(QStringLiteral("ctrl+shift+t"));
        QVERIFY2(!d.waitForShot(QStringLiteral("attention-keys-tiles-") + layout, [&](const QImage &s) {
                      return !WindowDriver::frameOf(s, pink, win).isEmpty() && !WindowDriver::frameOf(s, purple, win).isEmpty();
                  }).isNull(),
                 "Ctrl+Shift+T did not show the tiles");
        d.key(QStringLiteral("ctrl+shift+t"));
        QVERIFY2(!d.waitForShot(QStringLiteral("attention-keys-single-") + layout, [&](const QImage &s) {
                      return WindowDriver::frameOf(s, pink, win).isEmpty()
                             && WindowDriver::frameOf(s, yellow, win).width() > win.width() / 2;
                  }).isNull(),
                 "Ctrl+Shift+T did not leave the tiles");
        QCOMPARE(whereTyped(d, QStringLiteral("w5")), QStringLiteral("gamma"));

        WindowDriver::stop(*app);
    }

    void aWaitingSessionIsNotifiedAndTheClickLeadsThere()
    {
        PrivateBus bus;
        if (!bus.start())
            QFAIL(qPrintable(bus.error()));
        FakeNotificationService service;
        QVERIFY(service.registerOn(bus.address(), QStringLiteral("e2e-notifications")));

        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        // A window manager keeps the urgency state where it can be read.
        auto wm = x.launch(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(wm->waitForStarted(), "openbox did not start");
        WindowDriver d(x);
        QVERIFY2(d.waitForWindowManager(), "openbox did not take the screen");

        d.seed({d.session(QStringLiteral("alpha"), SessionColor::Pink),
                d.session(QStringLiteral("beta"), SessionColor::Purple)});
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HISTFILE"), QStringLiteral("/dev/null"));
        env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        auto app = x.launch(XServer::binary(QStringLiteral("velmora")), {}, env);
        QVERIFY(app->waitForStarted());
        const QStringList windows = d.waitForWindows(app->processId(), 1);
        QCOMPARE(windows.size(), 1);
        const QString window = windows.first();
        QVERIFY(d.waitForName(window, QStringLiteral("alpha")));
        d.focus(window);
        QCOMPARE(whereTyped(d, QStringLiteral("a0")), QStringLiteral("alpha"));

        // beta asks a question a little later, while the user is in alpha and then away.
        d.key(QStringLiteral("ctrl+shift+2"));
        QVERIFY(d.waitForName(window, QStringLiteral("beta")));
        d.type(QStringLiteral("clear; sleep 4; printf 'Continue? (y/n) '\n"));
        d.key(QStringLiteral("ctrl+shift+1"));
        QVERIFY(d.waitForName(window, QStringLiteral("alpha")));
        auto other = x.launch(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("elsewhere")});
        QVERIFY(other->waitForStarted());
        const QString elsewhere = x.waitForWindow(QStringLiteral("elsewhere"));
        QVERIFY(!elsewhere.isEmpty());
        d.focus(elsewhere);

        QVERIFY2(QTest::qWaitFor([&] { return !service.notifies.isEmpty(); }, testMs(60000)), "no notification was sent");
        const FakeNotificationService::Call call = service.notifies.first();
        QCOMPARE(call.summary, QStringLiteral("\u2068beta\u2069（パープル）: 入力待ちです"));
        QVERIFY2(call.body.contains(QStringLiteral("Continue? (y/n)")), qPrintable(call.body));
        QVERIFY(d.waitForName(window, QStringLiteral("(1) alpha")));
        const auto demandsAttention = [&] {
            return x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
                .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION"));
        };
        QVERIFY2(QTest::qWaitFor(demandsAttention, testMs(30000)), "the window did not ask for attention");

        // The row tells how long beta has waited, the badge since when and why.
        d.focus(window);
        QTest::qWait(3500);
        d.screenshot(QStringLiteral("attention-waiting"));
        d.focus(elsewhere);

        // The click brings the window forward with beta selected and typing into it.
        service.click(call.id);
        QVERIFY(d.waitForName(window, QStringLiteral("(1) beta")));
        QVERIFY2(d.waitForActive(window), "the window was not brought forward");
        // The answer clears the question off the screen (text left standing would still read
        // as a question).
        d.type(QStringLiteral("clear\n"));
        QCOMPARE(whereTyped(d, QStringLiteral("answered")), QStringLiteral("beta"));
        // Answered: the notification is taken down and the count goes.
        QVERIFY2(QTest::qWaitFor([&] { return service.closes.contains(call.id); }, testMs(30000)),
                 "the notification was not withdrawn");
        // The count goes once the status monitor has read the answered screen: on a loaded
        // machine that can take a few of its ticks.
        QVERIFY2(d.waitForName(window, QStringLiteral("beta"), 60000), qPrintable(d.windowName(window)));
        QVERIFY(!demandsAttention());
        d.screenshot(QStringLiteral("attention-answered"));

        WindowDriver::stop(*other);
        WindowDriver::stop(*app);
        WindowDriver::stop(*wm);
    }
};

QTEST_GUILESS_MAIN(TestE2eAttention)
#include "tst_e2e_attention.moc"
