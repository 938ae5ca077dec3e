/*
 * Keeps controllers in a hash for lookup by session id, and their ids in a list for the order of
 * creation; controller() and remove() change both together. A controller is made by the first
 * controller() call for its id and stays until remove() or the destructor. The continuity object
 * is handed over at creation and told to forget a session on removal.
 */
#include "TerminalSessionRegistry.h"

#include "SessionContinuity.h"
#include "TerminalSessionController.h"

TerminalSessionRegistry::TerminalSessionRegistry(QObject *parent)
    : QObject(parent)
{
}

TerminalSessionRegistry::~TerminalSessionRegistry()
{
    // Destroying a controller destroys its view, which hangs up and reaps the shell.
    const QList<QUuid> order = m_order;
    // Emptied before the deletions, so isEmpty() or controllers() called while they run finds no
    // ids.
    m_order.clear();
    for (const QUuid &id : order)
        delete m_controllers.take(id);
}

TerminalSessionController *TerminalSessionRegistry::controller(const Session &session)
{
    if (TerminalSessionController *existing = m_controllers.value(session.id))
        return existing;
    // Parented, so a controller removed but not yet deleted still goes with the registry.
    auto *created = new TerminalSessionController(session, this);
    // Set before the insert and the signal, so a slot of controllerCreated that looks the id up
    // gets a controller that already has it.
    created->setContinuity(m_continuity);
    m_controllers.insert(session.id, created);
    m_order.append(session.id);
    emit controllerCreated(session.id);
    return created;
}

TerminalSessionController *TerminalSessionRegistry::existingController(const QUuid &id) const
{
    return m_controllers.value(id);
}

void TerminalSessionRegistry::updateSession(const Session &session)
{
    if (TerminalSessionController *existing = m_controllers.value(session.id))
        existing->setSession(session);
}

void TerminalSessionRegistry::setContinuity(SessionContinuity *continuity)
{
    m_continuity = continuity;
}

SessionContinuity *TerminalSessionRegistry::continuity() const
{
    return m_continuity.data();
}

void TerminalSessionRegistry::remove(const QUuid &id)
{
    // First, so nothing of the session is saved again while its shell ends.
    if (m_continuity)
        m_continuity->forget(id);
    // Taken out before terminate(), so a lookup while the shell ends finds nothing. An id without
    // a controller has still been forgotten above, but emits no controllerRemoved.
    TerminalSessionController *removed = m_controllers.take(id);
    if (!removed)
        return;
    m_order.removeOne(id);
    removed->forgetScreen();
    removed->terminate();
    removed->deleteLater();
    emit controllerRemoved(id);
}

void TerminalSessionRegistry::terminateAll()
{
    for (const QUuid &id : std::as_const(m_order)) {
        if (TerminalSessionController *each = m_controllers.value(id))
            each->terminate();
    }
}

QList<TerminalSessionController *> TerminalSessionRegistry::controllers() const
{
    QList<TerminalSessionController *> list;
    list.reserve(m_order.size());
    for (const QUuid &id : m_order)
        list.append(m_controllers.value(id));
    return list;
}
