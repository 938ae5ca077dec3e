#include "SessionStore.h"

#include "SessionJson.h"
#include "UserDefaults.h"

#include <QDateTime>

#include <algorithm>

SessionStore::SessionStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    load();
}

void SessionStore::setSessions(const QList<Session> &sessions)
{
    m_sessions = sessions;
    emit sessionsChanged();
}

void SessionStore::load()
{
    const QString key = QLatin1String(storageKey);
    const auto bytes = m_defaults.data(key);
    if (!bytes) {
        m_unreadableBackupKey.reset();
        // A value of another type is not ours to read, but it is the user's: keep it
        // aside before anything overwrites it.
        if (m_defaults.contains(key))
            m_unreadable = m_defaults.value(key);
        return;
    }
    m_unreadableBackupKey.reset();
    if (auto decoded = SessionJson::decode(*bytes)) {
        m_unreadable.reset();
        setSessions(*decoded);
    } else {
        m_unreadable = QVariant(*bytes);
    }
}

bool SessionStore::keepUnreadableValue()
{
    if (!m_unreadable)
        return true;
    const QString key = QLatin1String(storageKey);
    // Only what is still under the key needs keeping; another writer may have mended it.
    if (m_defaults.value(key) != *m_unreadable) {
        m_unreadable.reset();
        m_unreadableBackupKey.reset();
        return true;
    }
    // A copy whose write failed is pending under its key already; it is written again there.
    if (!m_unreadableBackupKey) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzzZ"));
        QString backupKey = QLatin1String(unreadableKeyPrefix) + QLatin1Char('.') + stamp;
        for (int n = 2; m_defaults.contains(backupKey); ++n)
            backupKey = QLatin1String(unreadableKeyPrefix) + QLatin1Char('.') + stamp + QLatin1Char('-')
                        + QString::number(n);
        m_unreadableBackupKey = backupKey;
    }
    if (!m_defaults.setValue(*m_unreadableBackupKey, *m_unreadable))
        return false;
    m_unreadable.reset();
    m_unreadableBackupKey.reset();
    return true;
}

QString SessionStore::storageLocation() const
{
    return m_defaults.fileName();
}

void SessionStore::setSaveError(std::optional<int> error)
{
    if (error == m_saveError)
        return;
    m_saveError = error;
    emit saveErrorChanged();
}

void SessionStore::save()
{
    const auto bytes = SessionJson::encode(m_sessions);
    if (!bytes)
        return;
    // Never replace a value that could not be kept aside.
    if (!keepUnreadableValue()) {
        setSaveError(m_defaults.lastWriteError());
        return;
    }
    if (m_defaults.setData(QLatin1String(storageKey), *bytes))
        setSaveError(std::nullopt);
    else
        setSaveError(m_defaults.lastWriteError());
}

void SessionStore::update(const Session &session)
{
    const auto it = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                 [&](const Session &s) { return s.id == session.id; });
    if (it == m_sessions.cend())
        return;
    QList<Session> next = m_sessions;
    next[it - m_sessions.cbegin()] = session;
    setSessions(next);
    save();
}

void SessionStore::add(const Session &session)
{
    QList<Session> next = m_sessions;
    next.append(session);
    setSessions(next);
    save();
}

void SessionStore::remove(const QUuid &id)
{
    QList<Session> next = m_sessions;
    next.removeIf([&](const Session &s) { return s.id == id; });
    setSessions(next);
    save();
}

void SessionStore::move(const QSet<int> &fromOffsets, int toOffset)
{
    QList<Session> moved;
    QList<Session> rest;
    int insertAt = 0;
    for (int i = 0; i < m_sessions.size(); ++i) {
        if (i == toOffset)
            insertAt = rest.size();
        if (fromOffsets.contains(i))
            moved.append(m_sessions.at(i));
        else
            rest.append(m_sessions.at(i));
    }
    if (toOffset >= m_sessions.size())
        insertAt = rest.size();
    // A destination that is itself moved lands where the next unmoved element was.
    QList<Session> next = rest.mid(0, insertAt) + moved + rest.mid(insertAt);
    setSessions(next);
    save();
}
