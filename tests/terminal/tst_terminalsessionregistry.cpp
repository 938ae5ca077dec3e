// The registry of running terminals and the application delegate that ends them at quit.
#include "RuntimeTestSupport.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace RuntimeTest;

namespace {

// The registry finds controllers by the session's id. The title only serves to tell an edited copy
// from the session a controller already holds.
Session makeSession(const QString &title)
{
    return Session::create(title, SessionColor::Purple, QStringLiteral("/"), QString());
}

// Starts a controller's terminal with the raw-mode probe as its shell and waits until the
// probe records its input.
qint64 startProbe(TerminalSessionController *controller, const Sandbox &sandbox)
{
    // The environment names the probe as the shell, so it has to be set before start() launches
    // anything.
    controller->setApplicationEnvironment(sandbox.environment(sandbox.rawProbe()));
    controller->setHasStarted(true);
    controller->start();
    const QString ready = sandbox.file(QStringLiteral("ready"));
    // Waits for content, not just for the file, because the probe may have created it before
    // writing its pid. A timeout gives 0, as does text that is not a number, so callers check for
    // a pid above 0.
    if (!QTest::qWaitFor([&] { return !readAll(ready).isEmpty(); }, 30000))
        return 0;
    return readAll(ready).trimmed().toLongLong();
}

} // namespace

// Checks that the registry keeps one controller per session id, from the first request until
// removal or the registry's own end. Each test builds its own registry. Those about bookkeeping
// never start a shell, while those about ending terminals run real probe processes through
// startProbe() and then look at the pid or at the input the probe recorded. Signal spies count
// what observers are told, so a repeated or needless notification fails as surely as a missing
// one.
class TestTerminalSessionRegistry : public QObject
{
    Q_OBJECT

private slots:
    void getOrCreateKeepsOneControllerPerSession()
    {
        TerminalSessionRegistry registry;
        const Session session = makeSession(QStringLiteral("a"));
        // A plain lookup gives null for an id not yet shown. Only controller() adds an entry.
        QVERIFY(!registry.existingController(session.id));
        QVERIFY(registry.controllers().isEmpty());

        TerminalSessionController *first = registry.controller(session);
        QVERIFY(first);
        QCOMPARE(first->session(), session);
        // Creating a controller must not launch a shell; that waits for start().
        QVERIFY(!first->hasStarted());
        QVERIFY(!first->isAlive());
        QVERIFY(!first->terminalView()->isProcessRunning());

        // An edited copy finds the same controller, which keeps its old session.
        Session edited = session;
        edited.title = QStringLiteral("edited");
        QCOMPARE(registry.controller(edited), first);
        QCOMPARE(first->session().title, QStringLiteral("a"));
        QCOMPARE(registry.existingController(session.id), first);
        // Looking up the edited copy added no second entry.
        QCOMPARE(registry.controllers(), QList<TerminalSessionController *>{first});
        QVERIFY(!first->terminalView()->isProcessRunning());

        TerminalSessionController *second = registry.controller(makeSession(QStringLiteral("b")));
        QVERIFY(second != first);
        // The list is compared in order, so controllers have to come back in the order they were
        // created. The extra parentheses keep the comma inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(registry.controllers(), (QList<TerminalSessionController *>{first, second}));
    }

    void lookupNeverCreates()
    {
        TerminalSessionRegistry registry;
        QSignalSpy created(&registry, &TerminalSessionRegistry::controllerCreated);
        QVERIFY(!registry.existingController(QUuid::createUuid()));
        // A null id is looked up like an unknown one and must not create an entry either.
        QVERIFY(!registry.existingController(QUuid()));
        QVERIFY(registry.isEmpty());
        QCOMPARE(created.count(), 0);
    }

    void updateSessionReachesOnlyExistingControllers()
    {
        TerminalSessionRegistry registry;
        const Session shown = makeSession(QStringLiteral("shown"));
        TerminalSessionController *controller = registry.controller(shown);
        QSignalSpy sessionSpy(controller, &TerminalSessionController::sessionChanged);

        Session other = makeSession(QStringLiteral("never shown"));
        // An update for a session without a controller is dropped: no entry appears, and the
        // controller of the other session stays silent.
        registry.updateSession(other);
        QVERIFY(!registry.existingController(other.id));
        QCOMPARE(registry.controllers().size(), 1);
        QCOMPARE(sessionSpy.count(), 0);

        Session edited = shown;
        edited.title = QStringLiteral("新しい名前");
        edited.color = SessionColor::Yellow;
        registry.updateSession(edited);
        QCOMPARE(sessionSpy.count(), 1);
        QCOMPARE(controller->session(), edited);
        // Equal value: observers are still told.
        registry.updateSession(edited);
        QCOMPARE(sessionSpy.count(), 2);
    }

    void removeEndsTheShellOnceAndDropsTheController()
    {
        Sandbox sandbox;
        TerminalSessionRegistry registry;
        const Session session = makeSession(QStringLiteral("doomed"));
        // QPointer turns null when the controller is destroyed, which lets the test watch for the
        // deletion after remove() without holding a dangling pointer.
        QPointer<TerminalSessionController> controller = registry.controller(session);
        const qint64 pid = startProbe(controller, sandbox);
        QVERIFY(pid > 0);
        // Attached once the probe is running, so that only changes from here on are counted.
        QSignalSpy aliveSpy(controller.data(), &TerminalSessionController::isAliveChanged);
        QSignalSpy removed(&registry, &TerminalSessionRegistry::controllerRemoved);

        registry.remove(QUuid::createUuid()); // unknown id: nothing happens
        QCOMPARE(registry.controllers().size(), 1);
        QCOMPARE(aliveSpy.count(), 0);
        QCOMPARE(removed.count(), 0);

        registry.remove(session.id);
        // The entry is gone as soon as remove() returns, even if the object itself lives a little
        // longer.
        QVERIFY(!registry.existingController(session.id));
        QVERIFY(registry.isEmpty());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(aliveSpy.count(), 1); // one terminate() of a running shell
        registry.remove(session.id);   // a second remove finds nothing
        // Deletion may wait for the event loop, so this polls and lets events run instead of
        // checking once.
        QTRY_VERIFY(controller.isNull());
        // The view went with the controller; the probe is hung up and reaped.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 30000);
        // Its later steps died with it.
        QVERIFY(!readAll(sandbox.file(QStringLiteral("input.bin"))).contains("exit"));

        // The id can be shown again: a fresh controller.
        TerminalSessionController *again = registry.controller(session);
        QVERIFY(again && !again->hasStarted());
    }

    void terminateAllKeepsEveryEntry()
    {
        TerminalSessionRegistry empty;
        // With no entries this must simply return and create none.
        empty.terminateAll();
        QVERIFY(empty.isEmpty());

        // Each probe needs its own sandbox, as all of them use the same file names. Declared
        // before the registry, the sandboxes are destroyed after it, so the directories outlast
        // the controllers.
        Sandbox sandboxes[3];
        TerminalSessionRegistry registry;
        QList<Session> sessions;
        for (int i = 0; i < 3; ++i) {
            sessions.append(makeSession(QString::number(i)));
            QVERIFY(startProbe(registry.controller(sessions.last()), sandboxes[i]) > 0);
        }
        // A controller that was never started is left alone.
        TerminalSessionController *idle = registry.controller(makeSession(QStringLiteral("idle")));
        QSignalSpy idleSpy(idle, &TerminalSessionController::changed);

        registry.terminateAll();
        for (int i = 0; i < 3; ++i) {
            TerminalSessionController *controller = registry.existingController(sessions[i].id);
            // Unlike remove(), terminateAll() leaves the controller findable; it is only no longer
            // alive, and that must hold at once.
            QVERIFY(controller);
            QVERIFY(!controller->isAlive());
            const QString input = sandboxes[i].file(QStringLiteral("input.bin"));
            // The byte 0x03 is what Ctrl-C sends. It travels through the terminal to a separate
            // process and then to a file, so its arrival is polled for.
            QTRY_VERIFY_WITH_TIMEOUT(readAll(input).contains('\x03'), 30000);
        }
        // Three ended terminals and the idle one make four entries, and the idle controller has
        // reported no change.
        QCOMPARE(registry.controllers().size(), 4);
        QCOMPARE(idleSpy.count(), 0);
    }

    void destroyingTheRegistryLeavesNoProcess()
    {
        // Kept outside the inner block so that the directories still exist while the registry's
        // destructor ends the probes.
        Sandbox sandboxes[2];
        QList<qint64> pids;
        {
            TerminalSessionRegistry registry;
            for (auto &sandbox : sandboxes)
                pids.append(startProbe(registry.controller(makeSession(QStringLiteral("p"))), sandbox));
            // One removed but not yet deleted goes with the registry too.
            registry.remove(registry.controllers().first()->session().id);
        }
        // The registry is gone by now, so only the pids are left to ask about. A 0 from a failed
        // start is ruled out first, since it would say nothing about a probe.
        for (qint64 pid : pids) {
            QVERIFY(pid > 0);
            QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 30000);
        }
    }
};

// Supplies main() with the application object. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTerminalSessionRegistry)
#include "tst_terminalsessionregistry.moc"
