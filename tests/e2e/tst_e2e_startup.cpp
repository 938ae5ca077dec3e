// First and second launch of the real binary in a private X server.
#include "XServer.h"

#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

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
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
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
        QDeadlineTimer deadline(10000);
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
};

QTEST_GUILESS_MAIN(TestE2eStartup)
#include "tst_e2e_startup.moc"
