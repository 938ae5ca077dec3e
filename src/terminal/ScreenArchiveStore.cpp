/*
 * Keeps one screen archive per id as a file in a directory only its owner can enter. Background
 * saves and loads queue on one worker thread and post their outcome back to the store's thread,
 * while the blocking calls first wait for that queue and then touch the files themselves. Ids
 * given to remove() are remembered, so a later save cannot bring their file back.
 */
#include "ScreenArchiveStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString systemError()
{
    // Reads errno, so it has to be called before another system call changes it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ScreenArchiveStore::ScreenArchiveStore(const QString &directory, QObject *parent)
    : QObject(parent), m_directory(directory.isEmpty() ? defaultDirectory() : directory)
{
    // With one thread, tasks run in the order they were queued: the newest save of an id lands
    // last, and a queued load sees the saves before it.
    m_worker.setMaxThreadCount(1);
    // Saves are short; the thread stays so they do not pay for a new one each time.
    m_worker.setExpiryTimeout(-1);
}

ScreenArchiveStore::~ScreenArchiveStore()
{
    // Queued tasks use this object's members, so they have to finish before those are destroyed.
    m_worker.waitForDone();
}

QString ScreenArchiveStore::defaultDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Relative values are invalid by the base directory rules and are ignored.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Velmora/screens");
}

QString ScreenArchiveStore::filePath(const QUuid &id) const
{
    return m_directory + QLatin1Char('/') + idText(id);
}

bool ScreenArchiveStore::prepareDirectory(QString *error) const
{
    const QByteArray path = QFile::encodeName(m_directory);
    struct stat st;
    // lstat() does not follow a link, so a link at this path fails the directory test below even
    // when it points to a directory.
    if (::lstat(path.constData(), &st) != 0) {
        // The parents are made with default permissions, the last level with 0700. EEXIST is
        // accepted because another process may have created it in between; the second lstat() then
        // fetches what is really there for the checks below.
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(m_directory).path())
            || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            || ::lstat(path.constData(), &st) != 0) {
            *error = m_directory + QStringLiteral(": ") + systemError();
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *error = m_directory + QStringLiteral(": 自分のディレクトリではありません");
        return false;
    }
    // An existing directory with wider permissions, such as 0755, is narrowed to 0700 instead of
    // being refused.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        *error = m_directory + QStringLiteral(": ") + systemError();
        return false;
    }
    return true;
}

bool ScreenArchiveStore::write(const QString &path, const QByteArray &bytes, QString *error) const
{
    if (!prepareDirectory(error))
        return false;
    // Whatever sits at the name and is not a plain file of ours goes: a link is never written
    // through.
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        && ::unlink(name.constData()) != 0) {
        *error = path + QStringLiteral(": ") + systemError();
        return false;
    }
    QSaveFile file(path);
    // Bytes go to a temporary file that commit() renames into place. Without the fallback a
    // failure is reported and the previous archive stays whole, where a direct write could leave
    // half a file.
    file.setDirectWriteFallback(false);
    // The permissions are set before the first byte is written, and commit() runs only when the
    // full length was accepted.
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0
        || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void ScreenArchiveStore::reportFailure(const QString &reason)
{
    // Only the first failure is announced, so repeated saves to a full disk do not repeat the
    // signal.
    if (m_failed)
        return;
    m_failed = true;
    emit unavailable(reason);
}

std::optional<ScreenArchive::Snapshot> ScreenArchiveStore::load(const QUuid &id)
{
    // A save still in the queue is finished first, so the caller gets the newest archive.
    waitForSaves();
    return read(id);
}

void ScreenArchiveStore::loadLater(const QUuid &id, Loaded done)
{
    m_worker.start([this, id, done = std::move(done)] {
        auto shot = std::make_shared<std::optional<ScreenArchive::Snapshot>>(read(id));
        // Posted to the store: the destructor waits for this task, and a store that is gone
        // takes its posted calls with it.
        QMetaObject::invokeMethod(this, [done, shot] { done(std::move(*shot)); }, Qt::QueuedConnection);
    });
}

// Any kind of entry counts, even a broken link, and saves still in the queue are not waited for.
bool ScreenArchiveStore::hasFile(const QUuid &id) const
{
    struct stat st;
    return ::lstat(QFile::encodeName(filePath(id)).constData(), &st) == 0;
}

// Besides reading, this clears the name when the file cannot be used, so the next call finds
// nothing there.
std::optional<ScreenArchive::Snapshot> ScreenArchiveStore::read(const QUuid &id) const
{
    const QString path = filePath(id);
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return std::nullopt;
    std::optional<ScreenArchive::Snapshot> snapshot;
    // The size is tested before readAll(), which bounds the memory used. A file that is too large
    // is then treated like a damaged one.
    if (S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size <= ScreenArchive::maxFileSize) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            snapshot = ScreenArchive::decode(file.readAll());
    }
    if (snapshot)
        return snapshot;
    // unlink() removes a link itself and leaves its target alone.
    if (!S_ISREG(st.st_mode)) {
        ::unlink(name.constData());
        return std::nullopt;
    }
    // Kept aside once, so a bad file can be looked at but never piles up.
    const QStringList kept = QDir(m_directory).entryList({idText(id) + QStringLiteral(".unreadable.*")},
                                                         QDir::Files | QDir::System | QDir::Hidden);
    // The first unusable file of an id is renamed with a UTC time stamp; while that copy exists,
    // later ones are deleted.
    if (kept.isEmpty()) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
        QFile::rename(path, path + QStringLiteral(".unreadable.") + stamp);
    } else {
        QFile::remove(path);
    }
    return std::nullopt;
}

void ScreenArchiveStore::saveLater(const QUuid &id, ScreenArchive::Snapshot snapshot)
{
    if (m_removed.contains(id))
        return;
    const QString path = filePath(id);
    QPointer<ScreenArchiveStore> self(this);
    m_worker.start([this, self, path, snapshot = std::move(snapshot)] {
        QString error;
        // Encoding and hashing happen on the worker, so the calling thread only hands over the
        // snapshot.
        if (write(path, ScreenArchive::encode(snapshot), &error))
            return;
        QMetaObject::invokeMethod(this, [self, error] {
            if (self)
                self->reportFailure(error);
        }, Qt::QueuedConnection);
    });
}

bool ScreenArchiveStore::saveNow(const QUuid &id, const ScreenArchive::Snapshot &snapshot)
{
    if (m_removed.contains(id))
        return false;
    // An older save still in the queue would otherwise run after this one and replace it.
    waitForSaves();
    QString error;
    if (write(filePath(id), ScreenArchive::encode(snapshot), &error))
        return true;
    reportFailure(error);
    return false;
}

void ScreenArchiveStore::remove(const QUuid &id)
{
    // Marking the id stops new saves, and waiting lets the queued ones finish. Deleting before the
    // wait would let a queued save create the file again.
    m_removed.insert(id);
    waitForSaves();
    QFile::remove(filePath(id));
}

void ScreenArchiveStore::removeAll()
{
    // The ids are not marked as removed, so open terminals can save again afterwards. Files set
    // aside as unreadable go too.
    waitForSaves();
    QDir dir(m_directory);
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden))
        dir.remove(name);
}

void ScreenArchiveStore::waitForSaves()
{
    m_worker.waitForDone();
}
