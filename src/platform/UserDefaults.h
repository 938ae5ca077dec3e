#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// The user's defaults database: a per-user key-value store on disk. Every write is
// flushed before the call returns, so a crash right after it loses nothing.
class UserDefaults
{
public:
    // The standard defaults of the process: organisation "Velmora", application "Velmora"
    // in the platform's native format ($XDG_CONFIG_HOME/Velmora/Velmora.conf on Linux).
    UserDefaults();
    // Defaults kept in the given INI file; tests use a temporary one.
    explicit UserDefaults(const QString &iniFile);
    ~UserDefaults();

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    // The bytes under key, or none when nothing is stored there or the value is not a
    // byte array (a string, a number, a list).
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QString> string(const QString &key) const;

    // Each returns whether the value reached the disk. A value that did not stays pending
    // in memory and goes out with the next write that succeeds.
    bool setData(const QString &key, const QByteArray &bytes);
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);

    // Why the last write did not reach the disk, as an errno value (ENOSPC, EROFS, EACCES,
    // or EIO when nothing more is known); 0 when it did.
    int lastWriteError() const { return m_lastWriteError; }

    QString fileName() const;
    // Where the standard defaults of the process are kept, without reading them.
    static QString standardFileName();

private:
    // Writes everything pending; `size` is about how much the written value takes, so a
    // disk without room for the whole file is refused before the file is touched.
    bool flush(const QString &key, qsizetype size);
    void makeFilePrivate();

    std::unique_ptr<QSettings> m_settings;
    std::function<std::unique_ptr<QSettings>()> m_open;
    int m_lastWriteError = 0;
    // The settings object has seen a failed write (its status stays an error after one).
    bool m_stale = false;
};
