#pragma once

#include "Session.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

class SessionContinuity;
class TerminalSessionController;

// The running terminals of the application: at most one controller per session id, so a
// session's shell outlives the views that show it. The registry owns its controllers.
class TerminalSessionRegistry : public QObject
{
    Q_OBJECT
public:
    explicit TerminalSessionRegistry(QObject *parent = nullptr);
    // Deletes every controller, and with them their terminals.
    ~TerminalSessionRegistry() override;

    // The controller stored for the session's id, unchanged; else a new one (not started)
    // made from a copy of the session.
    TerminalSessionController *controller(const Session &session);
    // The controller stored for the id, or null; never creates one.
    TerminalSessionController *existingController(const QUuid &id) const;
    // Gives a stored controller the edited session; nothing when there is none.
    void updateSession(const Session &session);
    // Removes the controller and ends its shell; the controller is deleted on a later turn
    // of the event loop, so views holding it as a QPointer see null from then on.
    void remove(const QUuid &id);
    // Ends every shell and keeps every entry (used at quit).
    void terminateAll();

    // Handed to every controller made from now on; the session's saved screen and resume
    // switch go when the session is removed. Not owned.
    void setContinuity(SessionContinuity *continuity);
    SessionContinuity *continuity() const;

    // In the order they were created.
    QList<TerminalSessionController *> controllers() const;
    bool isEmpty() const { return m_order.isEmpty(); }

signals:
    // Not part of the observed state; lets list views refresh rows that look controllers up.
    void controllerCreated(const QUuid &id);
    void controllerRemoved(const QUuid &id);

private:
    QHash<QUuid, TerminalSessionController *> m_controllers;
    QList<QUuid> m_order;
    QPointer<SessionContinuity> m_continuity;
};
