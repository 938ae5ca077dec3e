#include "UserDefaults.h"

#include <QSettings>

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Velmora"), QStringLiteral("Velmora")))
{
}

UserDefaults::UserDefaults(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool UserDefaults::setData(const QString &key, const QByteArray &bytes)
{
    m_settings->setValue(key, bytes);
    return flush();
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    return flush();
}

bool UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    return flush();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

bool UserDefaults::flush()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
