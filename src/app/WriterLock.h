#pragma once

#include <QString>

// An exclusive lock (flock) on a file beside the stored session list, held for the life of
// this object: the one process that holds it is the one that writes the list. The kernel
// lets it go when the process ends however it ends, so it never goes stale.
class WriterLock
{
public:
    explicit WriterLock(const QString &path);
    ~WriterLock();

    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // Beside the settings file that holds the stored list.
    static QString defaultPath();

    enum class State {
        Held,          // ours now, until this object goes
        HeldElsewhere, // another process writes the list
        Unavailable,   // no lock file can be had here (no path, a directory that cannot be written)
    };
    // Takes the lock without waiting.
    State tryLock();
    bool isHeld() const { return m_fd >= 0; }
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};
