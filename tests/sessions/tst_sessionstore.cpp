// The session store against a real settings file on disk.
#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The whole list lives under this one key, so every write replaces all of it.
const QString key = QString::fromLatin1(SessionStore::storageKey);

// Each call makes a new id, so two sessions made with the same title are still different sessions.
// A test that wants a duplicate has to add the same object twice.
Session make(const QString &title)
{
    return Session::create(title, SessionColor::Green, QStringLiteral("/w/") + title, QStringLiteral("run"));
}

QStringList titles(const QList<Session> &sessions)
{
    QStringList out;
    for (const Session &s : sessions)
        out << s.title;
    return out;
}

// What another process would read from the file right now.
QVariant onDisk(const QString &file, const QString &k = key)
{
    QSettings fresh(file, QSettings::IniFormat);
    return fresh.value(k);
}

QStringList backupKeys(const QString &file)
{
    QSettings fresh(file, QSettings::IniFormat);
    // filter keeps keys that contain the prefix anywhere, so the test that cares about its
    // position checks startsWith itself.
    return fresh.allKeys().filter(QString::fromLatin1(SessionStore::unreadableKeyPrefix));
}

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;

private slots:
    // Qt Test runs init before every test and every data row, so each starts on a file that does
    // not exist yet, within one directory that lasts for the whole class.
    void init() { m_file = m_dir.filePath(QString::number(QRandomGenerator::global()->generate()) + ".conf"); }

    void emptyDefaultsStartEmptyAndWriteNothing()
    {
        UserDefaults defaults(m_file);
        SessionStore store(defaults);
        QVERIFY(store.sessions().isEmpty());
        // Opening the store only reads. Writing an empty list here would already change the user's
        // file.
        QVERIFY(!defaults.contains(key));
    }

    void everyChangeIsOnDiskAndSurvivesARelaunch()
    {
        QList<Session> expected;
        {
            UserDefaults defaults(m_file);
            SessionStore store(defaults);
            QSignalSpy spy(&store, &SessionStore::sessionsChanged);
            for (const char *t : {"a", "b", "c"}) {
                expected << make(t);
                store.add(expected.last());
                // Written through before add returns: another reader sees it at once.
                QCOMPARE(onDisk(m_file).toByteArray(), *SessionJson::encode(expected));
            }
            QCOMPARE(spy.count(), 3);
            // The type matters as much as the content: the same JSON stored as a string is refused
            // on load.
            QCOMPARE(onDisk(m_file).typeId(), QMetaType::QByteArray);
        }
        // The first store and its settings are gone by now, so the list can only come from the
        // file.
        UserDefaults reopened(m_file);
        SessionStore store(reopened);
        QCOMPARE(store.sessions(), expected);
    }

    void updateReplacesFirstMatchOnly()
    {
        UserDefaults defaults(m_file);
        SessionStore store(defaults);
        const Session a = make("a");
        store.add(a);
        store.add(a); // the store does not check for duplicates
        store.add(make("b"));
        QSignalSpy spy(&store, &SessionStore::sessionsChanged);
        // A copy keeps the id, which is what update searches by; the store holds that id twice at
        // this point.
        Session edited = a;
        edited.title = "edited";
        edited.startCommand = "";
        store.update(edited);
        QCOMPARE(spy.count(), 1);
        // The first match is replaced where it stands, and the second copy keeps its old title.
        QCOMPARE(titles(store.sessions()), QStringList({"edited", "a", "b"}));
        QCOMPARE(store.sessions().first(), edited);
        QCOMPARE(onDisk(m_file).toByteArray(), *SessionJson::encode(store.sessions()));

        // An unknown id changes nothing and writes nothing.
        defaults.setData(key, "sentinel");
        store.update(make("unknown"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(onDisk(m_file).toByteArray(), QByteArray("sentinel"));
    }

    void removeTakesEveryMatchAndAlwaysWrites()
    {
        UserDefaults defaults(m_file);
        SessionStore store(defaults);
        const Session a = make("a");
        store.add(a);
        store.add(make("b"));
        store.add(a);
        QSignalSpy spy(&store, &SessionStore::sessionsChanged);
        // The list is a, b, a here. Unlike update, remove takes both matches, and still signals
        // once.
        store.remove(a.id);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(titles(store.sessions()), QStringList({"b"}));

        defaults.setData(key, "sentinel");
        // An id that matches nothing still signals and writes, so the sentinel is overwritten.
        // This differs from update, which does neither.
        store.remove(QUuid::createUuid());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(onDisk(m_file).toByteArray(), *SessionJson::encode(store.sessions()));
    }

    void move_data()
    {
        QTest::addColumn<QList<int>>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        // The destination is a gap in the list as it was before the move: 0 is before the first
        // session, 4 after the last. So 0 to 1 puts "a" back where it was, and 0 to 2 lands it
        // between "b" and "c".
        QTest::newRow("first to end") << QList<int>{0} << 4 << QStringList{"b", "c", "d", "a"};
        QTest::newRow("first to 0 stays") << QList<int>{0} << 0 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("first to 1 stays") << QList<int>{0} << 1 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("first before third") << QList<int>{0} << 2 << QStringList{"b", "a", "c", "d"};
        QTest::newRow("last to top") << QList<int>{3} << 0 << QStringList{"d", "a", "b", "c"};
        // Sessions 0 and 3 go to gap 2: of those that stay, "b" lies before the gap and "c" after
        // it, and "a" and "d" go between them, giving b, a, d, c.
        QTest::newRow("two keep their order") << QList<int>{3, 0} << 2 << QStringList{"b", "a", "d", "c"};
        QTest::newRow("destination moved too") << QList<int>{1, 2} << 2 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("spread to end") << QList<int>{0, 2} << 4 << QStringList{"b", "d", "a", "c"};
    }
    void move()
    {
        QFETCH(QList<int>, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        UserDefaults defaults(m_file);
        SessionStore store(defaults);
        for (const char *t : {"a", "b", "c", "d"})
            store.add(make(t));
        QSignalSpy spy(&store, &SessionStore::sessionsChanged);
        // A set has no order, so the moved sessions can only keep the order they have in the list,
        // however the row names them.
        store.move(QSet<int>(from.begin(), from.end()), to);
        // One signal in every row, also where the order ends up the same.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(titles(store.sessions()), expected);
        UserDefaults reopened(m_file);
        QCOMPARE(titles(SessionStore(reopened).sessions()), expected);
    }

    void loadReplacesEvenWithAnEmptyList()
    {
        UserDefaults defaults(m_file);
        SessionStore store(defaults);
        store.add(make("a"));
        // An empty list is a valid value, unlike an unreadable one, so load must take it and drop
        // "a".
        defaults.setData(key, "[]");
        QSignalSpy spy(&store, &SessionStore::sessionsChanged);
        store.load();
        QCOMPARE(spy.count(), 1);
        QVERIFY(store.sessions().isEmpty());
    }

    void loadKeepsTheListOnBadInput_data()
    {
        QTest::addColumn<QVariant>("stored");
        QByteArray good = *SessionJson::encode({make("good")});
        // The text itself is a valid list; only its type is wrong.
        QTest::newRow("a string instead of bytes") << QVariant(QString::fromUtf8(good));
        QTest::newRow("a number") << QVariant(42);
        QTest::newRow("a list") << QVariant(QStringList{"a", "b"});
        QTest::newRow("malformed JSON") << QVariant(QByteArray("[{\"id\":"));
        QTest::newRow("invalid UTF-8") << QVariant(QByteArray("[\"\xff\xfe\"]"));
        // Size is the point here, but the element also lacks its other fields, so it could not
        // load in any case.
        QTest::newRow("10 MB value")
            << QVariant(QByteArray("[{\"title\":\"") + QByteArray(10 * 1024 * 1024, 'x') + "\"}]");
        // A parser that went one call deeper for each bracket without a limit would run out of
        // stack on this.
        QTest::newRow("deeply nested arrays")
            << QVariant(QByteArray(200000, '[') + QByteArray(200000, ']'));
        // The 11 is the length of createdAt": and leads to the first digit of the number. replace
        // changes good itself, so rows that need the valid list must come before this one.
        QTest::newRow("numbers out of range")
            << QVariant(good.replace(good.indexOf("createdAt\":") + 11, 1, "9e99999"));
        QByteArray mixed = *SessionJson::encode({make("a"), make("b")});
        mixed.replace("\"green\"", "\"Green\"");
        QTest::newRow("a bad element among good ones") << QVariant(mixed);
        QTest::newRow("NUL bytes") << QVariant(QByteArray(64, '\0'));
    }
    void loadKeepsTheListOnBadInput()
    {
        QFETCH(QVariant, stored);
        UserDefaults defaults(m_file);
        // Stored before the store is built, so the constructor's own load meets the bad value.
        defaults.setValue(key, stored);
        {
            SessionStore store(defaults);
            QVERIFY(store.sessions().isEmpty());
            // Loading says nothing and leaves the stored value as it was.
            QCOMPARE(onDisk(m_file), stored);
            // Reading alone makes no backup; that waits until a write is about to replace the
            // value.
            QVERIFY(backupKeys(m_file).isEmpty());

            // A later load of bad input keeps what is in memory.
            store.setSessions({make("kept")});
            // Attached after setSessions, so the count covers load alone. A failed load is silent:
            // no signal, and the list in memory stays.
            QSignalSpy spy(&store, &SessionStore::sessionsChanged);
            store.load();
            QCOMPARE(spy.count(), 0);
            QCOMPARE(titles(store.sessions()), QStringList({"kept"}));
        }
    }

    // The same bad values, seen this time from the first write and not from loading.
    void unreadableValueIsKeptAsideBeforeTheFirstWrite_data() { loadKeepsTheListOnBadInput_data(); }
    void unreadableValueIsKeptAsideBeforeTheFirstWrite()
    {
        QFETCH(QVariant, stored);
        {
            UserDefaults defaults(m_file);
            defaults.setValue(key, stored);
            SessionStore store(defaults);
            const Session sample = make("サンプル");
            // This write would destroy the value that could not be read, so the store first copies
            // it to a key of its own.
            store.add(sample);
            QCOMPARE(onDisk(m_file).toByteArray(), *SessionJson::encode({sample}));
            const QStringList backups = backupKeys(m_file);
            QCOMPARE(backups.size(), 1);
            QVERIFY(backups.first().startsWith(QString::fromLatin1(SessionStore::unreadableKeyPrefix) + "."));
            // The copy is the stored value itself, with its type, and not a converted or repaired
            // form.
            QCOMPARE(onDisk(m_file, backups.first()), stored);
            // Only the first write copies it; later writes leave the backup alone.
            store.add(make("more"));
            QCOMPARE(backupKeys(m_file).size(), 1);
        }
        // Relaunch: the backup is still there, the list loads normally.
        UserDefaults reopened(m_file);
        SessionStore store(reopened);
        // The new list has taken the place of the bad value, so this load succeeds and gives no
        // cause for a second backup.
        QCOMPARE(titles(store.sessions()), QStringList({"サンプル", "more"}));
        QCOMPARE(backupKeys(m_file).size(), 1);
    }

    void aGoodListLeavesNoBackup()
    {
        UserDefaults defaults(m_file);
        // A readable value is in memory after loading, so the next write loses nothing and needs
        // no copy.
        defaults.setData(key, *SessionJson::encode({make("a")}));
        SessionStore store(defaults);
        store.add(make("b"));
        QVERIFY(backupKeys(m_file).isEmpty());
    }

    void encodingFailureKeepsTheStoredValue()
    {
        UserDefaults defaults(m_file);
        SessionStore store(defaults);
        store.add(make("a"));
        const QByteArray before = onDisk(m_file).toByteArray();
        Session broken = make("b");
        // Infinity cannot be written as JSON, which makes the encoder fail for the whole list, "a"
        // included.
        broken.createdAt = std::numeric_limits<double>::infinity();
        store.add(broken);
        // Memory and file part ways here: both sessions stay in the running list, while the file
        // keeps the last list that could be encoded, with "a" alone.
        QCOMPARE(store.sessions().size(), 2);
        QCOMPARE(onDisk(m_file).toByteArray(), before);
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
