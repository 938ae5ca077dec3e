// The notification client against a real bus daemon with a recording stand-in service:
// what goes out, plain text only, clicks and withdrawals, and a service that is absent,
// late, silent or failing.
#include "NotificationClient.h"

#include "FakeNotificationService.h"
#include "PrivateBus.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

NotificationClient::Notification note(const QString &summary, const QString &body = QString())
{
    NotificationClient::Notification n;
    n.summary = summary;
    n.body = body;
    return n;
}

} // namespace

// Tests that need a service build their own bus, service and client through setUp, so no
// notification or recorded call carries over from one test to the next.
class TestNotificationClient : public QObject
{
    Q_OBJECT

    struct Setup
    {
        // Members are destroyed in reverse order: the client goes first, while the service and the
        // bus it talks to still exist.
        PrivateBus bus;
        FakeNotificationService service;
        std::unique_ptr<NotificationClient> client;
    };

    // A bus, the service on it (unless told not to) and a connected client.
    static std::unique_ptr<Setup> setUp(bool withService = true)
    {
        // Failures here end the run with qFatal, because QVERIFY leaves its function with a bare
        // return and this one has to return a value.
        auto s = std::make_unique<Setup>();
        if (!s->bus.start())
            qFatal("%s", qPrintable(s->bus.error()));
        // Counts across the whole run, so each service registers under a name of its own:
        // service-1, service-2 and so on.
        static int n = 0;
        if (withService && !s->service.registerOn(s->bus.address(), QStringLiteral("service-%1").arg(++n)))
            qFatal("the stand-in service could not register");
        s->client = std::make_unique<NotificationClient>(s->bus.address());
        // The spy can only be attached once the client exists, so this relies on connectionReady
        // coming later, from the event loop, and not from inside the constructor. Its bool tells
        // whether the connection was made.
        QSignalSpy ready(s->client.get(), &NotificationClient::connectionReady);
        if (!ready.wait(10000) || !ready.first().first().toBool())
            qFatal("the client did not connect");
        return s;
    }

    static bool waitForCalls(const FakeNotificationService &service, int count)
    {
        // Runs the event loop while waiting, which the service needs to receive anything, as it
        // lives on this thread. More calls than asked for pass too, so a test that cares about the
        // exact number must check it itself.
        return QTest::qWaitFor([&] { return service.notifies.size() >= count; }, 10000);
    }

private slots:
    void noBusShowsNothingAndFailsNothing()
    {
        // Without a bus address the client still reports, with false, that its attempt is over.
        // Callers need no special case after that: show and replace hand out non-zero handles,
        // withdraw does nothing harmful, and nothing counts as shown.
        NotificationClient client{QString()};
        QSignalSpy ready(&client, &NotificationClient::connectionReady);
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toBool(), false);
        const quint32 handle = client.show(note(QStringLiteral("x")));
        QVERIFY(handle != 0);
        QVERIFY(!client.isShown(handle));
        client.withdraw(handle);
        QCOMPARE(client.replace(handle, note(QStringLiteral("y"))) != 0, true);
    }

    void whatGoesOut()
    {
        auto s = setUp();
        NotificationClient::Notification n = note(QStringLiteral("api-server（ブルー） — 入力待ちです"),
                                                  QStringLiteral("Do you want to <b>proceed</b>? & more"));
        // Has to be set before show; it goes out as the hint "urgency" with the value 2, checked
        // below.
        n.urgency = NotificationClient::Urgency::Critical;
        const quint32 handle = s->client->show(n);
        QVERIFY(waitForCalls(s->service, 1));
        const FakeNotificationService::Call call = s->service.notifies.first();
        QCOMPARE(call.appName, QStringLiteral("Velmora"));
        // Zero asks the service for a new notification; an update carries the id of the one it
        // replaces.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.icon, QStringLiteral("velmora"));
        QCOMPARE(call.summary, n.summary);
        // The service reads markup in the body, so the text's own brackets are escaped.
        QCOMPARE(call.body, QStringLiteral("Do you want to &lt;b&gt;proceed&lt;/b&gt;? &amp; more"));
        // Actions travel as a flat list of key and label pairs. "default" is the key for a click
        // on the notification itself.
        QCOMPARE(call.actions, QStringList({QStringLiteral("default"), QStringLiteral("開く")}));
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("velmora"));
        // In the notification protocol -1 leaves the time on screen to the service.
        QCOMPARE(call.timeout, -1);
        // The recorded call alone is not enough: the client counts a notification as shown after
        // the service's answer, which arrives later, so this has to wait.
        QVERIFY(QTest::qWaitFor([&] { return s->client->isShown(handle); }, 5000));
    }

    void withoutMarkupTheTextGoesAsItIs()
    {
        auto s = setUp();
        // Set before the first show, so that the client finds a service with neither markup nor
        // actions. Escaping the body here would put a literal &lt; in front of the user.
        s->service.capabilities = {QStringLiteral("body")};
        s->client->show(note(QStringLiteral("<i>t</i>"), QStringLiteral("a <b>&amp;</b>")));
        QVERIFY(waitForCalls(s->service, 1));
        QCOMPARE(s->service.notifies.first().summary, QStringLiteral("<i>t</i>"));
        QCOMPARE(s->service.notifies.first().body, QStringLiteral("a <b>&amp;</b>"));
        // No actions to offer where the service shows none.
        QVERIFY(s->service.notifies.first().actions.isEmpty());
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("完了しました") << QStringLiteral("完了しました");
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree") << QStringLiteral("one two three");
        // Each run of control characters becomes one space: the escape gives the first, the bell
        // and tab together the second. What followed the escape is ordinary text and stays.
        QTest::newRow("controls and escapes") << QStringLiteral("a\x1b[31mb\x07\tc") << QStringLiteral("a [31mb c");
        QTest::newRow("outer blanks") << QStringLiteral("  \n x \n ") << QStringLiteral("x");
        QTest::newRow("markup kept as text") << QStringLiteral("<a href=\"x\">&amp;</a>")
                                             << QStringLiteral("<a href=\"x\">&amp;</a>");
        // The override U+202E and its end U+202C vanish without leaving a space, while the isolate
        // pair U+2067 and U+2069 stays around the Hebrew word.
        QTest::newRow("overrides dropped, isolates kept")
            << QStringLiteral("\u202Eabc\u202C \u2067שלום\u2069") << QStringLiteral("abc \u2067שלום\u2069");
        // The limit is 200 UTF-16 units with the ellipsis included, so 199 of the 10000 letters
        // remain. In the next row the first emoji would take units 199 and 200, and the ellipsis
        // needs the last one, so the emoji goes as a whole and the result is 199 units long.
        QTest::newRow("long") << QString(10000, QLatin1Char('x')) << QString(199, QLatin1Char('x')) + QChar(0x2026);
        // An emoji (two UTF-16 units) across the cut is not split.
        QTest::newRow("pair at the cut") << QString(198, QLatin1Char('x')) + QStringLiteral("😀😀😀")
                                         << QString(198, QLatin1Char('x')) + QChar(0x2026);
    }

    void plainText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NotificationClient::plainText(text), expected);
    }

    void aHugeClusterIsStillCut()
    {
        // One letter with 5000 combining accents is a single character to the reader. Cutting only
        // between such clusters would find no place to cut, so the limit has to win: 199 units and
        // the ellipsis.
        const QString text = QStringLiteral("e") + QString(5000, QChar(0x0301));
        const QString out = NotificationClient::plainText(text);
        QCOMPARE(out.size(), 200);
        QVERIFY(out.endsWith(QChar(0x2026)));
    }

    void clickDismissAndWithdraw()
    {
        auto s = setUp();
        QSignalSpy activated(s->client.get(), &NotificationClient::activated);
        QSignalSpy closed(s->client.get(), &NotificationClient::closed);
        const quint32 first = s->client->show(note(QStringLiteral("one")));
        const quint32 second = s->client->show(note(QStringLiteral("two")));
        QVERIFY(waitForCalls(s->service, 2));
        // Both answers must be in before the clicks, since the click signal carries the service's
        // id and the client learns that id from the answer.
        QVERIFY(QTest::qWaitFor([&] { return s->client->isShown(first) && s->client->isShown(second); }, 5000));

        s->service.click(s->service.notifies[1].id);
        QVERIFY(activated.wait(5000));
        // The signal carries the client's own handle, not the service's id that was clicked.
        QCOMPARE(activated.first().first().value<quint32>(), second);
        // An id the client never showed is nobody's.
        s->service.click(4242);
        // Nothing can be waited for when nothing should happen, so the test gives a stray signal a
        // fixed time to show up.
        QTest::qWait(300);
        QCOMPARE(activated.size(), 1);

        s->service.dismiss(s->service.notifies[0].id);
        QVERIFY(closed.wait(5000));
        QCOMPARE(closed.first().first().value<quint32>(), first);
        QVERIFY(!s->client->isShown(first));

        s->client->withdraw(second);
        // Exactly one close request: the notification the user dismissed was already gone and
        // caused none.
        QVERIFY(QTest::qWaitFor([&] { return s->service.closes.size() == 1; }, 5000));
        QCOMPARE(s->service.closes.first(), s->service.notifies[1].id);
        QVERIFY(!s->client->isShown(second));
    }

    void aClickFromAnotherPeerIsIgnored()
    {
        auto s = setUp();
        QSignalSpy activated(s->client.get(), &NotificationClient::activated);
        s->client->show(note(QStringLiteral("one")));
        QVERIFY(waitForCalls(s->service, 1));
        // Time for the answer to reach the client. Without it the false click could be ignored
        // merely because its id was not known yet.
        QTest::qWait(200);
        // Another program on the bus sends the same signal from the same path.
        FakeNotificationService impostor;
        // A second connection has its own unique name on the bus, so the signal differs from a
        // real one in its sender alone.
        QDBusConnection other = QDBusConnection::connectToBus(s->bus.address(), QStringLiteral("impostor"));
        QVERIFY(other.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &impostor,
                                     QDBusConnection::ExportScriptableContents));
        impostor.click(s->service.notifies.first().id);
        QTest::qWait(500);
        QCOMPARE(activated.size(), 0);
        // The same id from the real service does get through, which shows that the sender made the
        // difference above.
        s->service.click(s->service.notifies.first().id);
        QVERIFY(activated.wait(5000));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }

    void withdrawnBeforeTheAnswerIsClosedWhenItComes()
    {
        auto s = setUp();
        // The call is recorded at once but its answer comes 600 ms later. The withdrawal falls in
        // between, when the client has no id to close, so it must remember the wish and send the
        // close when the id arrives.
        s->service.replyDelayMs = 600;
        const quint32 handle = s->client->show(note(QStringLiteral("late")));
        QVERIFY(waitForCalls(s->service, 1));
        s->client->withdraw(handle);
        QVERIFY(!s->client->isShown(handle));
        QVERIFY(QTest::qWaitFor([&] { return s->service.closes.size() == 1; }, 5000));
        QCOMPARE(s->service.closes.first(), s->service.notifies.first().id);
    }

    void atExitWhatIsShownGoesWithinABound()
    {
        auto s = setUp();
        QSignalSpy delivered(s->client.get(), &NotificationClient::delivered);
        s->client->show(note(QStringLiteral("one")));
        s->client->show(note(QStringLiteral("two")));
        // Both ids must be known before the exit path runs, or there would be nothing to close by
        // id.
        QVERIFY(QTest::qWaitFor([&] { return delivered.size() == 2; }, 5000));
        // The service lives on this thread, so it cannot answer while the client waits: the
        // wait is cut at its bound, and what was sent still arrives.
        QElapsedTimer clock;
        clock.start();
        s->client->withdrawAllBeforeExit(400);
        // Well short of D-Bus's own 25 s, with room for a loaded machine to come back to us.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(QTest::qWaitFor([&] { return !s->service.closes.isEmpty(); }, 5000));
        QVERIFY(!s->client->isShown(1) && !s->client->isShown(2));
    }

    void replaceUpdatesInPlace()
    {
        auto s = setUp();
        QSignalSpy delivered(s->client.get(), &NotificationClient::delivered);
        const quint32 handle = s->client->show(note(QStringLiteral("first")));
        // The update needs the id from the first answer; the handle stays the same, and the second
        // call names that id in replacesId.
        QVERIFY(delivered.wait(5000));
        QCOMPARE(s->client->replace(handle, note(QStringLiteral("second"))), handle);
        QVERIFY(waitForCalls(s->service, 2));
        QCOMPARE(s->service.notifies[1].replacesId, s->service.notifies[0].id);
        QCOMPARE(s->service.notifies[1].summary, QStringLiteral("second"));
    }

    void aSilentServiceNeverHoldsTheEventLoop()
    {
        auto s = setUp();
        s->service.neverReply = true;
        // A call that waited for its answer would take the whole timeout; one that returns at
        // once takes far less, however loaded the machine.
        s->client->setCallTimeout(3000);
        QSignalSpy delivered(s->client.get(), &NotificationClient::delivered);
        QElapsedTimer clock;
        clock.start();
        const quint32 handle = s->client->show(note(QStringLiteral("into the void")));
        // The call returns at once, and timers keep firing while the service says nothing.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Over the 3 s timeout a 50 ms timer could fire about 60 times. Five is a low bar that a
        // slow machine still clears, but a blocked event loop does not.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        QVERIFY(delivered.wait(10000));
        QCOMPARE(delivered.first().at(0).value<quint32>(), handle);
        // The second argument is the service's id, and zero means that nothing was shown, whether
        // by timeout here or by an error answer.
        QCOMPARE(delivered.first().at(1).value<quint32>(), 0u);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(!s->client->isShown(handle));
    }

    void aFailingServiceShowsNothing()
    {
        auto s = setUp();
        s->service.failNotify = true;
        QSignalSpy delivered(s->client.get(), &NotificationClient::delivered);
        const quint32 handle = s->client->show(note(QStringLiteral("refused")));
        QVERIFY(delivered.wait(5000));
        QCOMPARE(delivered.first().at(1).value<quint32>(), 0u);
        QVERIFY(!s->client->isShown(handle));
    }

    void aServiceThatComesLaterIsFound()
    {
        // The bus runs without the service, and the client still connects: its connection is to
        // the bus, not to the service.
        auto s = setUp(false);
        const quint32 early = s->client->show(note(QStringLiteral("nobody listens")));
        QVERIFY(QTest::qWaitFor([&] { return !s->client->isShown(early); }, 5000));
        QVERIFY(s->service.registerOn(s->bus.address(), QStringLiteral("late-service")));
        s->client->show(note(QStringLiteral("now someone does")));
        QVERIFY(waitForCalls(s->service, 1));
        // The first recorded call is the second note, so the early one was given up and not queued
        // for later.
        QCOMPARE(s->service.notifies.first().summary, QStringLiteral("now someone does"));
    }
};

// Needs an event loop for D-Bus but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestNotificationClient)
#include "tst_notificationclient.moc"
