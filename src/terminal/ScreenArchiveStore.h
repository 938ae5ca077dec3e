#pragma once

#include "ScreenArchive.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <optional>

// The saved screens, one file per session in $XDG_STATE_HOME/Velmora/screens (mode 0600 in a
// 0700 directory). Files are written whole (QSaveFile) on a worker thread of their own, one
// after the other, so a later save never loses to an earlier one. A symlink or a file of
// another user is never written through. When the directory cannot be used, the store says so
// once (unavailable) and the app goes on without it.
class ScreenArchiveStore : public QObject
{
    Q_OBJECT
public:
    // `directory` empty: the standard place.
    explicit ScreenArchiveStore(const QString &directory = {}, QObject *parent = nullptr);
    // Waits for the saves still queued.
    ~ScreenArchiveStore() override;

    static QString defaultDirectory();
    QString directory() const { return m_directory; }
    QString filePath(const QUuid &id) const;

    // The saved screen of a session; none when there is none or it cannot be read. A file that
    // is there but unreadable is kept aside once (as "<id>.unreadable.<time>"), then replaced.
    std::optional<ScreenArchive::Snapshot> load(const QUuid &id);
    // The same read on the worker thread, after the saves queued before it; `done` runs on
    // this store's thread (never once the store is gone).
    using Loaded = std::function<void(std::optional<ScreenArchive::Snapshot>)>;
    void loadLater(const QUuid &id, Loaded done);
    // Whether the session has a file to read at all (a cheap look, nothing is read).
    bool hasFile(const QUuid &id) const;
    // Encodes and writes on the worker thread.
    void saveLater(const QUuid &id, ScreenArchive::Snapshot snapshot);
    // Encodes and writes now, after the saves already queued (used at quit).
    bool saveNow(const QUuid &id, const ScreenArchive::Snapshot &snapshot);
    // Deletes the session's file, after the saves already queued; later saves of it are dropped.
    void remove(const QUuid &id);
    // Deletes every saved screen.
    void removeAll();
    // Blocks until every queued save is on disk.
    void waitForSaves();

    bool hasFailed() const { return m_failed; }

signals:
    // Once per run, the first time the screens cannot be kept; `reason` is plain text.
    void unavailable(const QString &reason);

private:
    // Runs on the worker thread or on the caller's.
    std::optional<ScreenArchive::Snapshot> read(const QUuid &id) const;
    bool write(const QString &path, const QByteArray &bytes, QString *error) const;
    bool prepareDirectory(QString *error) const;
    void reportFailure(const QString &reason);

    QString m_directory;
    QThreadPool m_worker;
    QSet<QUuid> m_removed;
    bool m_failed = false;
};
