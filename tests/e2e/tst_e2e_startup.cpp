// First and second launch of the real binary in a private X server.
#include "XServer.h"

#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <signal.h>

class TestE2eStartup : public QObject
{
    Q_OBJECT

    static std::optional<QList<Session>> storedSessions(const XServer &x)
    {
        if (!QFile::exists(x.settingsFile()))
            return std::nullopt;
        UserDefaults defaults(x.settingsFile());
        const auto bytes = defaults.data(QLatin1String(SessionStore::storageKey));
        if (!bytes)
            return std::nullopt;
        return SessionJson::decode(*bytes);
    }

    static void stop(QProcess &p)
    {
        p.terminate();
        if (!p.waitForFinished(testMs(10000))) {
            p.kill();
            p.waitForFinished(testMs(10000));
        }
    }

private slots:
    void firstLaunchStoresOneSampleAndSecondAddsNothing()
    {
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));

        auto app = x.launch(XServer::binary(QStringLiteral("velmora")));
        QVERIFY(app->waitForStarted());
        // The title turns to the sample's as soon as it is selected.
        QVERIFY2(!x.waitForWindow(QStringLiteral("Velmora|サンプル")).isEmpty(), "no window appeared");

        std::optional<QList<Session>> stored;
        QDeadlineTimer deadline(testMs(60000));
        while (!deadline.hasExpired() && !(stored = storedSessions(x)))
            QThread::msleep(50);
        QVERIFY2(stored.has_value(), "the sample session was not stored");
        QCOMPARE(stored->size(), 1);
        const Session sample = stored->first();
        QCOMPARE(sample.title, QStringLiteral("サンプル"));
        QCOMPARE(sample.color, SessionColor::Blue);
        QCOMPARE(sample.workingDirectory, x.home());
        QCOMPARE(sample.startCommand, QStringLiteral("claude"));
        QVERIFY(!sample.id.isNull());
        stop(*app);

        QFile file(x.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        // The second launch has shown its window and selected the stored sample (the window is
        // named after it), so whatever start-up would add has been added.
        auto second = x.launch(XServer::binary(QStringLiteral("velmora")));
        QVERIFY(second->waitForStarted());
        QVERIFY2(!x.waitForWindow(QStringLiteral("サンプル")).isEmpty(), "the sample was not selected");
        stop(*second);

        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        const auto reloaded = storedSessions(x);
        QVERIFY(reloaded.has_value());
        QCOMPARE(reloaded->size(), 1);
        QCOMPARE(reloaded->first(), sample);
        // The stored list itself is byte for byte what the first launch wrote.
        UserDefaults defaults(x.settingsFile());
        QVERIFY(after.contains(QByteArrayLiteral("Velmora.sessions.v1=")));
        QCOMPARE(after.mid(after.indexOf("Velmora.sessions.v1=")).split('\n').first(),
                 before.mid(before.indexOf("Velmora.sessions.v1=")).split('\n').first());
    }

    void stoppedInstanceKeepsTheListItsOwn()
    {
        // The running instance cannot answer (stopped): a second launch says so and leaves
        // the list and the socket alone; once the first runs again, launches reach it.
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        auto first = x.launch(XServer::binary(QStringLiteral("velmora")));
        QVERIFY(first->waitForStarted());
        QVERIFY(!x.waitForWindow(QStringLiteral("Velmora|サンプル")).isEmpty());
        QDeadlineTimer stored(testMs(60000));
        while (!stored.hasExpired() && !storedSessions(x))
            QThread::msleep(50);
        QVERIFY(storedSessions(x).has_value());
        QFile file(x.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);
        auto second = x.launch(XServer::binary(QStringLiteral("velmora")));
        QVERIFY(second->waitForStarted());
        // The message is a window of its own, titled with the app's name, shown once the
        // running instance has had its time to answer.
        const QString pid = QString::number(second->processId());
        const auto message = [&] {
            return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                              QStringLiteral("--name"), QStringLiteral("^Velmora$")})
                .trimmed()
                .section(QLatin1Char('\n'), 0, 0);
        };
        QString box;
        QDeadlineTimer shown(testMs(60000));
        while ((box = message()).isEmpty() && !shown.hasExpired() && second->state() != QProcess::NotRunning)
            QThread::msleep(100);
        QVERIFY2(!box.isEmpty(), "the second launch showed no message");
        QThread::msleep(500);
        // Left for a person to look at; Return then closes the message.
        x.screenshot(XServer::keptShotPath(QStringLiteral("already-running")));
        QDeadlineTimer closed(testMs(60000));
        while (second->state() != QProcess::NotRunning && !closed.hasExpired()) {
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
            x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            second->waitForFinished(1000);
        }
        QVERIFY(second->state() == QProcess::NotRunning);
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        QCOMPARE(::kill(pid_t(first->processId()), SIGCONT), 0);
        auto third = x.launch(XServer::binary(QStringLiteral("velmora")));
        QVERIFY(third->waitForFinished(testMs(60000)));
        QCOMPARE(third->exitCode(), 0);
        const auto windowsOfFirst = [&] {
            const QString out = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                           QString::number(first->processId()), QStringLiteral("--name"),
                                           QStringLiteral("Velmora|サンプル")})
                                    .trimmed();
            return out.isEmpty() ? 0 : int(out.split(QLatin1Char('\n')).size());
        };
        QDeadlineTimer windows(testMs(60000));
        int count = 0;
        while ((count = windowsOfFirst()) < 2 && !windows.hasExpired())
            QThread::msleep(100);
        QCOMPARE(count, 2);
        // The first window and the third launch's, and no more: the request the second
        // launch left behind when it gave up was taken first and opened nothing, as that
        // launch had said. (The third's window was shown before it was answered; a window
        // for the older request would have come before it.)
        QDeadlineTimer more(3000);
        while (!more.hasExpired() && (count = windowsOfFirst()) == 2)
            QThread::msleep(200);
        QCOMPARE(count, 2);
        stop(*first);
        QCOMPARE(storedSessions(x)->size(), 1);
    }

    void hugeListStaysResponsiveAndEndsOnSigterm()
    {
        // 100,000 stored sessions, the first with a 50 MB title: the window comes up, and a
        // SIGTERM ends the app through its quit path at once (the benchmark prints the time).
        XServer x;
        if (!x.start())
            QFAIL(qPrintable(x.error()));
        {
            QList<Session> sessions;
            for (int i = 0; i < 100000; ++i)
                sessions.append(Session::create(QStringLiteral("s") + QString::number(i), SessionColor::Red, x.home(),
                                                QString()));
            sessions.first().title = QString(50 * 1000 * 1000, QLatin1Char('t'));
            QDir().mkpath(QFileInfo(x.settingsFile()).path());
            UserDefaults seed(x.settingsFile());
            QVERIFY(seed.setData(QLatin1String(SessionStore::storageKey), *SessionJson::encode(sessions)));
        }
        auto app = x.launch(XServer::binary(QStringLiteral("velmora")));
        QVERIFY(app->waitForStarted());
        QVERIFY2(!x.waitForWindow(QStringLiteral("tttt"), 60000).isEmpty(), "no window appeared");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(app->processId()), SIGTERM), 0);
        QVERIFY(app->waitForFinished(testMs(60000)));
        qInfo("ended %lld ms after SIGTERM", clock.elapsed());
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 128 + SIGTERM);
        // Nothing was lost on the way out.
        QCOMPARE(storedSessions(x)->size(), 100000);
    }
};

QTEST_GUILESS_MAIN(TestE2eStartup)
#include "tst_e2e_startup.moc"
