#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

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

    // Each returns whether the value reached the disk.
    bool setData(const QString &key, const QByteArray &bytes);
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);

    QString fileName() const;

private:
    bool flush();

    std::unique_ptr<QSettings> m_settings;
};
