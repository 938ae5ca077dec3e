// Saves that cannot reach the disk: a full disk, one with too little room, a read-only
// place. The list stays in memory, the failure is told, the stored file is never left
// half written, and the next change after room is made saves everything.
#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString key = QString::fromLatin1(SessionStore::storageKey);
using Titles = std::optional<QStringList>;

Session make(const QString &title)
{
    return Session::create(title, SessionColor::Orange, QStringLiteral("/w/") + title.left(8), QStringLiteral("run"));
}

QStringList titles(const QList<Session> &sessions)
{
    QStringList out;
    for (const Session &s : sessions)
        out << s.title.left(8);
    return out;
}

// What a new launch would read from the file as it is on disk now. The settings object of
// this process caches files by name, so the bytes are read through a copy of their own.
std::optional<QStringList> storedTitles(const QString &file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString copy = QDir::tempPath() + QStringLiteral("/velmora-store-copy-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".conf");
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly))
        return std::nullopt;
    out.write(source.readAll());
    out.close();
    std::optional<QStringList> result;
    {
        QSettings settings(copy, QSettings::IniFormat);
        const QVariant value = settings.value(key);
        if (value.typeId() == QMetaType::QByteArray) {
            if (const auto decoded = SessionJson::decode(value.toByteArray()))
                result = titles(*decoded);
        }
    }
    QFile::remove(copy);
    return result;
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A small tmpfs of the test's own, so a full disk and a read-only one are real. Mounting
// needs root; without it the tests that need one are skipped.
class SmallDisk
{
public:
    explicit SmallDisk(int kib) : m_kib(kib)
    {
        if (::getuid() != 0 || !m_dir.isValid())
            return;
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options().constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString file(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Writes a filler until the disk is full, leaving `leaveBytes` free.
    bool fill(qint64 leaveBytes = 0)
    {
        const int fd = ::open(QFile::encodeName(file(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) == block.size()) {
        }
        ::close(fd);
        if (leaveBytes > 0)
            ::truncate(QFile::encodeName(file(QStringLiteral("filler"))).constData(),
                       qMax<qint64>(0, QFileInfo(file(QStringLiteral("filler"))).size() - leaveBytes));
        return true;
    }
    void freeSpace() { QFile::remove(file(QStringLiteral("filler"))); }
    bool setReadOnly(bool readOnly)
    {
        return ::mount("tmpfs", m_path.constData(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       options().constData())
               == 0;
    }
    qint64 freeBytes() const
    {
        struct statvfs fs {};
        ::statvfs(m_path.constData(), &fs);
        return qint64(fs.f_bavail) * qint64(fs.f_frsize);
    }

private:
    QByteArray options() const { return "size=" + QByteArray::number(m_kib) + "k,mode=0755"; }

    QTemporaryDir m_dir;
    QByteArray m_path = QFile::encodeName(m_dir.path());
    int m_kib;
    bool m_mounted = false;
};

} // namespace

class TestSessionStoreFailures : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsTheListAndSavesOnceThereIsRoom()
    {
        SmallDisk disk(256);
        if (!disk.isMounted())
            QSKIP("needs root to mount a small tmpfs");
        const QString file = disk.file(QStringLiteral("Velmora.conf"));
        UserDefaults defaults(file);
        SessionStore store(defaults);
        QSignalSpy told(&store, &SessionStore::saveErrorChanged);
        store.add(make(QStringLiteral("a")));
        QCOMPARE(store.saveError(), std::nullopt);
        QCOMPARE(told.count(), 0);

        QVERIFY(disk.fill());
        store.add(make(QStringLiteral("b")));
        QCOMPARE(store.saveError(), std::optional<int>(ENOSPC));
        QCOMPARE(told.count(), 1);
        QCOMPARE(titles(store.sessions()), (QStringList{"a", "b"}));
        // What was stored before is still there, whole.
        QCOMPARE(storedTitles(file), Titles(QStringList{"a"}));
        // Another failure says nothing new.
        store.add(make(QStringLiteral("c")));
        QCOMPARE(told.count(), 1);

        disk.freeSpace();
        store.remove(store.sessions().at(2).id);
        QCOMPARE(store.saveError(), std::nullopt);
        QCOMPARE(told.count(), 2);
        QCOMPARE(storedTitles(file), Titles(QStringList{"a", "b"}));
        UserDefaults relaunched(file);
        QCOMPARE(titles(SessionStore(relaunched).sessions()), (QStringList{"a", "b"}));
    }

    void tooLittleRoomNeverLeavesAHalfWrittenFile()
    {
        // A list that does not fit in what is left: written, it would be cut short and
        // replace the good file.
        SmallDisk disk(512);
        if (!disk.isMounted())
            QSKIP("needs root to mount a small tmpfs");
        const QString file = disk.file(QStringLiteral("Velmora.conf"));
        UserDefaults defaults(file);
        SessionStore store(defaults);
        store.add(make(QStringLiteral("a")));
        QVERIFY(disk.fill(40 * 1024));
        QVERIFY(disk.freeBytes() > 32 * 1024);
        store.add(make(QStringLiteral("big") + QString(80 * 1024, QLatin1Char('x'))));
        QCOMPARE(store.saveError(), std::optional<int>(ENOSPC));
        QCOMPARE(storedTitles(file), Titles(QStringList{"a"}));

        disk.freeSpace();
        store.add(make(QStringLiteral("c")));
        QCOMPARE(store.saveError(), std::nullopt);
        QCOMPARE(storedTitles(file), Titles(QStringList{"a", "big" + QString(5, QLatin1Char('x')), "c"}));
    }

    void readOnlyPlaceKeepsTheListAndSavesOnceWritable()
    {
        SmallDisk disk(256);
        QTemporaryDir plain;
        // Root writes through file modes, so a read-only mount stands in for them there.
        const bool root = ::getuid() == 0;
        if (root && !disk.isMounted())
            QSKIP("needs to mount a small tmpfs as root");
        const QString dir = root ? disk.file(QStringLiteral("config")) : plain.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/Velmora.conf");
        UserDefaults defaults(file);
        SessionStore store(defaults);
        store.add(make(QStringLiteral("a")));

        if (root) {
            QVERIFY(disk.setReadOnly(true));
        } else {
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0400) == 0);
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0500) == 0);
        }
        store.add(make(QStringLiteral("b")));
        QCOMPARE(store.saveError(), std::optional<int>(root ? EROFS : EACCES));
        QCOMPARE(titles(store.sessions()), (QStringList{"a", "b"}));
        QCOMPARE(storedTitles(file), Titles(QStringList{"a"}));

        if (root) {
            QVERIFY(disk.setReadOnly(false));
        } else {
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        }
        store.move({0}, 2);
        QCOMPARE(store.saveError(), std::nullopt);
        QCOMPARE(storedTitles(file), Titles(QStringList{"b", "a"}));
    }

    void unreadableValueIsKeptAsideOnlyWhenThereIsRoom()
    {
        SmallDisk disk(256);
        if (!disk.isMounted())
            QSKIP("needs root to mount a small tmpfs");
        const QString file = disk.file(QStringLiteral("Velmora.conf"));
        {
            UserDefaults seed(file);
            QVERIFY(seed.setData(key, "[{not json"));
        }
        UserDefaults defaults(file);
        SessionStore store(defaults);
        QVERIFY(disk.fill());
        store.add(make(QStringLiteral("a")));
        QCOMPARE(store.saveError(), std::optional<int>(ENOSPC));

        disk.freeSpace();
        store.add(make(QStringLiteral("b")));
        QCOMPARE(store.saveError(), std::nullopt);
        QCOMPARE(storedTitles(file), Titles(QStringList{"a", "b"}));
        QSettings settings(file, QSettings::IniFormat);
        const QStringList backups =
            settings.allKeys().filter(QString::fromLatin1(SessionStore::unreadableKeyPrefix));
        QCOMPARE(backups.size(), 1);
        QCOMPARE(settings.value(backups.first()).toByteArray(), QByteArray("[{not json"));
    }

    void storedFileIsTheUsersAlone()
    {
        // Start commands can hold tokens.
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("new/Velmora.conf"));
        {
            UserDefaults defaults(fresh);
            SessionStore(defaults).add(make(QStringLiteral("a")));
        }
        QCOMPARE(modeOf(fresh), 0600);

        // A file an older version left open to others is narrowed on the next write.
        const QString old = dir.filePath(QStringLiteral("Velmora.conf"));
        {
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\n");
        }
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0644) == 0);
        UserDefaults defaults(old);
        SessionStore store(defaults);
        store.add(make(QStringLiteral("a")));
        QCOMPARE(modeOf(old), 0600);
        store.add(make(QStringLiteral("b")));
        QCOMPARE(modeOf(old), 0600);
        QCOMPARE(storedTitles(old), Titles(QStringList{"a", "b"}));
    }

    void aPlaceThatIsNoDirectoryIsReported()
    {
        // The settings directory's path runs through a plain file: nothing can be made there.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString file = dir.filePath(QStringLiteral("config/Velmora/Velmora.conf"));
        UserDefaults defaults(file);
        SessionStore store(defaults);
        store.add(make(QStringLiteral("a")));
        QCOMPARE(store.saveError(), std::optional<int>(ENOTDIR));

        QVERIFY(QFile::remove(blocker.fileName()));
        store.add(make(QStringLiteral("b")));
        QCOMPARE(store.saveError(), std::nullopt);
        QCOMPARE(storedTitles(file), Titles(QStringList{"a", "b"}));
    }
};

QTEST_GUILESS_MAIN(TestSessionStoreFailures)
#include "tst_sessionstore_failures.moc"
