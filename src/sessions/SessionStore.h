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

    void update(const Session &session);
    void add(const Session &session);
    void remove(const QUuid &id);
    void move(const QSet<int> &fromOffsets, int toOffset);

signals:
    void sessionsChanged();

private:
    void keepUnreadableValue();

    UserDefaults &m_defaults;
    QList<Session> m_sessions;
    // The stored value that failed to load, until it has been copied aside.
    std::optional<QVariant> m_unreadable;
};
