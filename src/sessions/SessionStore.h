#pragma once

#include "Session.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>

#include <optional>

class UserDefaults;

// The ordered session list of the whole application, kept in the user's defaults. Every
// change is one notification and one synchronous rewrite of the whole stored list.
class SessionStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *storageKey = "Velmora.sessions.v1";
    // Prefix of the keys under which a stored list that could not be read is kept.
    static constexpr const char *unreadableKeyPrefix = "Velmora.sessions.v1.unreadable";

    // Loads the stored list once. The defaults must outlive the store.
    explicit SessionStore(UserDefaults &defaults, QObject *parent = nullptr);

    const QList<Session> &sessions() const { return m_sessions; }
    void setSessions(const QList<Session> &sessions);

    void load();
    void save();

    // Why the last save did not reach the disk (an errno value: ENOSPC, EROFS, EACCES, EIO),
    // or none once a save has. The list stays in memory and the next change saves it again.
    std::optional<int> saveError() const { return m_saveError; }

    // Where the list is stored (the settings file), for messages about it.
    QString storageLocation() const;

    void update(const Session &session);
    void add(const Session &session);
    void remove(const QUuid &id);
    void move(const QSet<int> &fromOffsets, int toOffset);

signals:
    void sessionsChanged();
    // saveError() became another value.
    void saveErrorChanged();

private:
    // False when the value could not be kept aside, so the list must not replace it.
    bool keepUnreadableValue();
    void setSaveError(std::optional<int> error);

    UserDefaults &m_defaults;
    QList<Session> m_sessions;
    // The stored value that failed to load, until it has been copied aside.
    std::optional<QVariant> m_unreadable;
    // Where that value is being copied, once a copy has been tried.
    std::optional<QString> m_unreadableBackupKey;
    std::optional<int> m_saveError;
};
