/*
 * Follows the status of the sessions that have a controller and turns changes into notifications,
 * window hints and a waiting count. Controller events arrive through the connections made in
 * attach, go to AttentionRules with the session's Track and a Context read at that moment, and the
 * Outcome is carried out by apply. One single-shot timer serves the held alerts of all sessions
 * and is set again after each apply. m_tracks holds the rule state and m_handles the notification
 * on screen, both keyed by session id, while the waiting queue is read afresh from the store and
 * the timelines.
 */
#include "AttentionCenter.h"

#include "ContentView.h"
#include "SessionColor.h"
#include "SessionNavigation.h"
#include "SessionStatusTimeline.h"
#include "SessionStore.h"
#include "StatusClock.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Keeps a title written right to left from reordering the text around it.
QString isolated(const QString &text)
{
    // U+2068 opens a first-strong isolate and U+2069 closes it. Even an empty text comes back two
    // characters long, which notificationFor has to allow for.
    return QChar(0x2068) + text + QChar(0x2069);
}

constexpr int maximumTitleLength = 80;

} // namespace

AttentionCenter::AttentionCenter(SessionStore &store, TerminalSessionRegistry &registry, UserDefaults &defaults,
                                 WindowList windows, std::unique_ptr<NotificationClient> client,
                                 const StatusClock &clock, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_registry(registry),
      m_defaults(defaults),
      m_windows(std::move(windows)),
      m_client(std::move(client)),
      m_clock(clock),
      m_notificationsAction(new QAction(QStringLiteral("デスクトップ通知"), this)),
      m_due(new QTimer(this))
{
    m_notificationsAction->setCheckable(true);
    // Set before the connection below, so showing the stored state does not write it back to the
    // settings.
    m_notificationsAction->setChecked(notificationsEnabled());
    connect(m_notificationsAction, &QAction::toggled, this, &AttentionCenter::setNotificationsEnabled);

    m_due->setSingleShot(true);
    connect(m_due, &QTimer::timeout, this, &AttentionCenter::tick);

    connect(m_client.get(), &NotificationClient::activated, this, &AttentionCenter::notificationClicked);
    connect(m_client.get(), &NotificationClient::closed, this, &AttentionCenter::notificationClosed);
    connect(&m_registry, &TerminalSessionRegistry::controllerCreated, this, &AttentionCenter::attach);
    connect(&m_registry, &TerminalSessionRegistry::controllerRemoved, this, &AttentionCenter::detach);
    // Both signals are needed for the Context: which window has the focus, and whether the
    // application is active at all.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AttentionCenter::refreshFocus);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AttentionCenter::refreshFocus);
    // Controllers that already exist will not announce their creation again, so they are attached
    // by hand.
    for (TerminalSessionController *controller : m_registry.controllers())
        attach(controller->session().id);
}

AttentionCenter::~AttentionCenter()
{
    // What is on screen would lead nowhere once the app is gone.
    m_client->withdrawAllBeforeExit();
}

bool AttentionCenter::notificationsEnabled() const
{
    const QVariant value = m_defaults.value(QLatin1String(notificationsKey));
    // An invalid value means the key was never stored, which counts as on; only a stored value
    // that converts to false turns notifications off.
    return !value.isValid() || value.toBool();
}

void AttentionCenter::setNotificationsEnabled(bool enabled)
{
    m_defaults.setValue(QLatin1String(notificationsKey), enabled);
    // setChecked emits toggled, which calls this method again. The check ends that recursion,
    // since the action already matches in the nested call, and it lets menu and code both use this
    // one entry.
    if (m_notificationsAction->isChecked() != enabled)
        m_notificationsAction->setChecked(enabled);
    if (enabled)
        return;
    // Off means quiet: what is shown goes, what was held is dropped.
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it)
        apply(it.key(), AttentionRules::focused(it.value()));
}

void AttentionCenter::watchWindow(ContentView *window)
{
    connect(&window->windowState(), &WindowState::selectionChanged, this, &AttentionCenter::refreshFocus);
    // The window may be added while sessions are already waiting, so it gets the count now and not
    // at the next change.
    window->setWaitingCount(waitingCount());
}

void AttentionCenter::attach(const QUuid &id)
{
    TerminalSessionController *controller = m_registry.existingController(id);
    if (!controller)
        return;
    SessionStatusTimeline *timeline = SessionStatusTimeline::of(controller, m_clock);
    AttentionRules::Track track;
    // The track starts from the timeline's status and start time, not from now, so a session
    // already at work when attached is timed from when that work began.
    track.status = timeline->status();
    track.statusSinceMs = timeline->sinceMs();
    m_tracks.insert(id, track);
    // The signals do not say which session they come from, so each lambda carries its own copy of
    // the id. Attaching the same controller twice would connect it twice and handle its events
    // twice.
    connect(timeline, &SessionStatusTimeline::transitioned, this,
            [this, id](SessionStatus from, SessionStatus to) { transitioned(id, from, to); });
    connect(controller, &TerminalSessionController::notificationReceived, this,
            [this, id](const QString &title, const QString &body) { programNotified(id, title, body); });
}

void AttentionCenter::programNotified(const QUuid &id, const QString &title, const QString &body)
{
    const auto it = m_tracks.find(id);
    if (it == m_tracks.end())
        return;
    apply(id, AttentionRules::programNotified(*it, title, body, m_clock.nowMs(), contextFor(id)));
}

void AttentionCenter::detach(const QUuid &id)
{
    // take returns 0 when there is no entry, and 0 stands for no notification throughout this
    // class. The entry goes before the client is called, so a closed signal for this handle finds
    // nothing to update.
    if (const quint32 handle = m_handles.take(id))
        m_client->withdraw(handle);
    m_tracks.remove(id);
    updateWindows();
}

const AttentionRules::Track *AttentionCenter::track(const QUuid &id) const
{
    const auto it = m_tracks.constFind(id);
    return it == m_tracks.cend() ? nullptr : &it.value();
}

void AttentionCenter::transitioned(const QUuid &id, SessionStatus, SessionStatus to)
{
    const auto it = m_tracks.find(id);
    if (it == m_tracks.end())
        return;
    TerminalSessionController *controller = m_registry.existingController(id);
    SessionStatusTimeline *timeline = controller ? SessionStatusTimeline::of(controller, m_clock) : nullptr;
    const qint64 now = m_clock.nowMs();
    // Measured before statusChanged, which overwrites statusSinceMs with now. Working since 10000
    // and idle at 45000 gives 35000.
    const qint64 worked = now - it->statusSinceMs;
    const AttentionRules::Outcome outcome =
        AttentionRules::statusChanged(*it, to, now, contextFor(id), timeline ? timeline->reason() : QString());
    apply(id, outcome, worked);
    updateWindows();
}

void AttentionCenter::apply(const QUuid &id, const AttentionRules::Outcome &outcome, qint64 workedMs)
{
    // Withdrawing comes first and removes the handle, so an outcome that also shows something
    // would get a new notification and not replace one that is going away.
    if (outcome.withdraw) {
        if (const quint32 handle = m_handles.take(id))
            m_client->withdraw(handle);
    }
    if (outcome.show) {
        // A session found neither in the store nor in the registry has no title to show, so its
        // alert is dropped.
        if (const auto session = sessionFor(id)) {
            const NotificationClient::Notification n = notificationFor(*session, *outcome.show, workedMs);
            const quint32 shown = m_handles.value(id);
            // A session has at most one notification: if one is on screen it is replaced, and the
            // handle that comes back is stored, as it may differ from the old one.
            m_handles.insert(id, shown ? m_client->replace(shown, n) : m_client->show(n));
        }
    }
    // The rules may have held or dropped an alert even when there is nothing to show or withdraw,
    // so the timer is set again in every case.
    scheduleTick();
}

void AttentionCenter::tick()
{
    const qint64 now = m_clock.nowMs();
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
        const auto due = AttentionRules::dueAt(it.value());
        // Asking dueAt first leaves tracks alone whose quiet period still runs. apply changes
        // values in the two hashes but adds or removes no track, so the iterator stays valid.
        if (due && *due <= now)
            apply(it.key(), AttentionRules::tick(it.value(), now, contextFor(it.key())),
                  now - it->statusSinceMs);
    }
    // Needed when the timer fired slightly early and nothing was due: without it the held alert
    // would wait for some other event.
    scheduleTick();
}

void AttentionCenter::scheduleTick()
{
    std::optional<qint64> earliest;
    for (const AttentionRules::Track &t : std::as_const(m_tracks)) {
        if (const auto due = AttentionRules::dueAt(t))
            earliest = earliest ? std::min(*earliest, *due) : *due;
    }
    if (!earliest) {
        m_due->stop();
        return;
    }
    // An overdue time becomes 0 and fires on the next pass of the event loop: due at 5000 with the
    // clock at 5200 gives -200, so 0. The upper bound keeps the value within one quiet period,
    // even if the clock was set back.
    m_due->start(int(std::clamp<qint64>(*earliest - m_clock.nowMs(), 0, AttentionRules::quietPeriodMs)));
}

void AttentionCenter::refreshFocus()
{
    // Left unchanged while a dialog or another application is in front, so activate can return to
    // the content window used last. The QPointer clears itself when that window is destroyed.
    if (auto *active = qobject_cast<ContentView *>(QApplication::activeWindow()))
        m_lastActive = active;
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
        // Looking at a session counts as having dealt with its alert: the shown one is withdrawn
        // and a held one is dropped.
        if (contextFor(it.key()).focused())
            apply(it.key(), AttentionRules::focused(it.value()));
    }
    updateWindows();
}

AttentionRules::Context AttentionCenter::contextFor(const QUuid &id) const
{
    AttentionRules::Context context;
    context.enabled = notificationsEnabled();
    const bool appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Several windows may show the same session, so the loop does not stop at the first match: one
    // may be in the background and another in front.
    for (ContentView *window : m_windows()) {
        if (window->windowState().selection() != id)
            continue;
        context.selected = true;
        // A sheet of the window in front still leaves its panes in view.
        if (appActive && window->isActiveWindow() && !window->isMinimized())
            context.windowActive = true;
    }
    return context;
}

std::optional<Session> AttentionCenter::sessionFor(const QUuid &id) const
{
    // The stored record carries the label the user sees in the sidebar.
    for (const Session &s : m_store.sessions())
        if (s.id == id)
            return s;
    // A session that runs but is not in the store still gets a name from its controller.
    if (TerminalSessionController *controller = m_registry.existingController(id))
        return controller->session();
    return std::nullopt;
}

QList<QUuid> AttentionCenter::waitingQueue() const
{
    struct Waiting
    {
        QUuid id;
        qint64 since;
        qsizetype order;
    };
    QList<Waiting> waiting;
    // Walks the store's list, not m_tracks, because list order breaks ties. A session missing from
    // the store is therefore not counted as waiting.
    const QList<Session> &sessions = m_store.sessions();
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        TerminalSessionController *controller = m_registry.existingController(sessions[i].id);
        if (!controller)
            continue;
        const SessionStatusTimeline *timeline = SessionStatusTimeline::of(controller, m_clock);
        if (timeline->status() == SessionStatus::AwaitingInput)
            waiting.append({sessions[i].id, timeline->sinceMs(), i});
    }
    // Waits that began at 500, 200 and 500 for list positions 0, 1 and 2 come out as positions 1,
    // 0, 2.
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting &a, const Waiting &b) {
        return a.since != b.since ? a.since < b.since : a.order < b.order;
    });
    QList<QUuid> ids;
    for (const Waiting &w : std::as_const(waiting))
        ids.append(w.id);
    return ids;
}

std::optional<QUuid> AttentionCenter::nextWaiting(const std::optional<QUuid> &current) const
{
    const QList<QUuid> queue = waitingQueue();
    if (queue.isEmpty())
        return std::nullopt;
    // With a queue of A, B, C and current C, the index is 2 and (2 + 1) % 3 = 0 leads back to A. A
    // sole waiting session leads to itself; a current one that is not in the queue gives -1 and so
    // the first.
    const qsizetype at = current ? queue.indexOf(*current) : -1;
    return at < 0 ? queue.first() : queue.at((at + 1) % queue.size());
}

void AttentionCenter::updateWindows()
{
    const int count = waitingCount();
    for (ContentView *window : m_windows()) {
        window->setWaitingCount(count);
        QWindow *handle = window->windowHandle();
        // There is no native window until the widget has been created on the platform; the title
        // count above is set regardless.
        if (!handle)
            continue;
        if (count > 0 && !window->isActiveWindow()) {
            // Until the window is next activated (which clears it), or until nobody waits;
            // asking again while it is asked for changes nothing.
            QApplication::alert(window, 0);
        } else if (count == 0) {
            // The window no longer needs the user: the hint goes, as Qt itself does when the
            // window is activated. Qt offers no public call for it.
            QMetaObject::invokeMethod(handle, "_q_clearAlert");
        }
    }
    // Emitted on every update, also when the count is the same as before.
    emit waitingChanged(count);
}

void AttentionCenter::activate(QUuid id)
{
    if (!sessionFor(id))
        return;
    const QList<ContentView *> windows = m_windows();
    if (windows.isEmpty())
        return;
    // Chosen in this order: a window that already shows the session (the last such in the list),
    // the content window used last, then the first window.
    ContentView *target = nullptr;
    for (ContentView *window : windows) {
        if (window->windowState().selection() == id)
            target = window;
    }
    // A window can outlive its place in the list, so a live pointer alone is not enough.
    if (!target && m_lastActive && windows.contains(m_lastActive.data()))
        target = m_lastActive;
    if (!target)
        target = windows.first();
    SessionNavigation::raise(*target);
    SessionNavigation::selectAndFocus(*target, id);
    emit activated(id);
}

void AttentionCenter::notificationClicked(quint32 handle)
{
    for (auto it = m_handles.cbegin(); it != m_handles.cend(); ++it) {
        if (it.value() == handle) {
            // A copy: activating withdraws the notification, which erases this entry.
            const QUuid id = it.key();
            activate(id);
            return;
        }
    }
}

void AttentionCenter::notificationClosed(quint32 handle)
{
    // A notification that this class withdrew is no longer in m_handles, so its closing matches
    // nothing here. This handles those that went away by themselves or were dismissed by the user.
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
        if (it.value() != handle)
            continue;
        const QUuid id = it.key();
        m_handles.erase(it);
        const auto track = m_tracks.find(id);
        if (track != m_tracks.end()) {
            // The rules must learn that nothing is on screen, or they would treat the next program
            // message as an update of it. The held alert and lastShownMs stay, so the quiet period
            // still runs.
            track->shown = false;
            track->shownKind.reset();
        }
        return;
    }
}

NotificationClient::Notification AttentionCenter::notificationFor(const Session &session,
                                                                  const AttentionRules::Alert &alert,
                                                                  qint64 workedMs)
{
    // The title is cut to length before the isolating marks go round it, so the cut cannot remove
    // the closing mark.
    const QString label = isolated(NotificationClient::plainText(session.title, maximumTitleLength))
        + QStringLiteral("（") + SessionColors::displayName(session.color) + QStringLiteral("）");
    NotificationClient::Notification n;
    switch (alert.kind) {
    case AttentionRules::Kind::AwaitingInput:
        n.summary = label + QStringLiteral(": 入力待ちです");
        // Two less than the maximum leaves room for the two isolating marks.
        n.body = isolated(NotificationClient::plainText(alert.text, NotificationClient::maximumLength - 2));
        n.urgency = NotificationClient::Urgency::Critical;
        break;
    case AttentionRules::Kind::Finished:
        n.summary = label + QStringLiteral(": 完了しました");
        n.body = QStringLiteral("実行時間 ") + SessionStatusTimeline::duration(workedMs);
        break;
    case AttentionRules::Kind::Program:
        // A program may send a text without a title; the session label then stands alone, with no
        // trailing colon.
        n.summary = alert.title.isEmpty()
            ? label
            : label + QStringLiteral(": ") + isolated(NotificationClient::plainText(alert.title, maximumTitleLength));
        n.body = isolated(NotificationClient::plainText(alert.text, NotificationClient::maximumLength - 2));
        break;
    }
    // An empty alert text leaves just the two marks, which would not count as an empty body.
    if (n.body == isolated(QString()))
        n.body.clear();
    return n;
}
