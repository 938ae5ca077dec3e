// Moving one live terminal between containers: started once, never recreated, sized to its
// container, handed back when a container goes, and focused only from another terminal.
#include "TilesFixture.h"

#include "TerminalContainerView.h"
#include "TerminalHostView.h"
#include "TerminalSessionRegistry.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Each test declares its registry before the windows and hosts, so that on leaving the function
// the hosts are destroyed first, while the controllers they show still exist. The usual path is
// that a host gets a controller, its container takes in the controller's terminal widget by
// reparenting it, and the test asks the containers which of them holds it. A widget has one
// parent, so a terminal can be in one container at a time.
class TestTerminalHost : public QObject
{
    Q_OBJECT

    static bool screenShows(LocalProcessTerminalView *view, const QString &text)
    {
        // Cells without a character count as a space, which keeps the columns in place. Rows are
        // searched one by one, so text that wraps onto the next row is not found.
        for (int row = 0; row < view->rows(); ++row) {
            QString line;
            for (int col = 0; col < view->columns(); ++col)
                line += view->characterAt(col, row).value_or(QStringLiteral(" "));
            if (line.contains(text))
                return true;
        }
        return false;
    }

    static QString screenText(LocalProcessTerminalView *view)
    {
        // Keeps the row breaks, so that the message of a failed wait shows the screen as it
        // looked.
        QString text;
        for (int row = 0; row < view->rows(); ++row) {
            for (int col = 0; col < view->columns(); ++col)
                text += view->characterAt(col, row).value_or(QStringLiteral(" "));
            text += QLatin1Char('\n');
        }
        return text;
    }

private slots:
    // Qt Test calls this once before the first test function, so the quiet shell is set up before
    // any terminal starts.
    void initTestCase() { useQuietShell(); }

    void startsOnceAndMovesWithoutRecreating()
    {
        TerminalSessionRegistry registry;
        const Session s = quietSession(QStringLiteral("one"));
        TerminalSessionController *c = registry.controller(s);
        // The spy has to be connected before a host gets the controller, because that is what
        // starts the shell.
        QSignalSpy started(c, &TerminalSessionController::hasStartedChanged);

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *single = new TerminalHostView(&window);
        auto *tile = new TerminalHostView(&window);
        layout->addWidget(single);
        layout->addWidget(tile);
        window.resize(800, 600);
        window.show();

        // Two views of the same session in the same update start one shell.
        single->setController(c);
        // The second host takes the terminal from the first. The start signal must still have come
        // exactly once, since the session is already running by then.
        tile->setController(c);
        QVERIFY(c->hasStarted());
        QCOMPARE(started.count(), 1);
        LocalProcessTerminalView *terminal = c->terminalView();
        const qint64 pid = terminal->processId();
        QVERIFY(pid > 0);
        // The later one took it; the other box is left empty and black.
        QVERIFY(tile->container()->holds(terminal));
        QVERIFY(!single->container()->holds(terminal));
        // Later changes of the controller do not make the two boxes fight over it.
        c->setStatus(SessionStatus::Idle);
        c->setFontSize(14);
        QVERIFY(tile->container()->holds(terminal));

        // The shell works out $((6*7)), so "marker-42" can appear only in the command's output and
        // not in the echo of the typed line. The carriage return stands for the Enter key.
        terminal->send(QStringLiteral("echo marker-$((6*7))\r"));
        // The wait runs the event loop, which the output needs to arrive, and allows 20 seconds
        // for a slow shell start.
        QTRY_VERIFY2_WITH_TIMEOUT(screenShows(terminal, QStringLiteral("marker-42")), qPrintable(screenText(terminal)), 20000);

        // Back and forth: same widget, same process, same screen.
        QVERIFY(single->container()->install(terminal));
        QVERIFY(single->container()->holds(terminal));
        QVERIFY(!tile->container()->holds(terminal));
        // Giving a host the controller it already has must not create a second terminal or shell.
        // The widget, the process id and the marker on screen are compared with those from before
        // the moves.
        tile->setController(c);
        QCOMPARE(c->terminalView(), terminal);
        QCOMPARE(terminal->processId(), pid);
        QVERIFY(screenShows(terminal, QStringLiteral("marker-42")));
        QCOMPARE(started.count(), 1);
    }

    void updateOnlyReappliesTheFont()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *c = registry.controller(quietSession(QStringLiteral("font")));
        TerminalHostView host;
        host.resize(600, 400);
        host.setController(c);
        host.show();
        LocalProcessTerminalView *terminal = c->terminalView();
        QVERIFY(host.container()->holds(terminal));
        // Another install of the same widget is a no-op: nothing is moved.
        QVERIFY(!host.container()->install(terminal));

        // Any change of the controller re-applies its font through the host.
        const QFont before = terminal->terminalFont();
        // Adding 5 to the current size guarantees a real change whatever the default is. The font
        // saved above is a copy, so it still holds the old size for the comparison.
        c->setFontSize(c->fontSize() + 5);
        QCOMPARE(terminal->terminalFont().pointSizeF(), c->fontSize());
        QVERIFY(terminal->terminalFont() != before);
        QVERIFY(host.container()->holds(terminal));
    }

    void handedBackTerminalIsTakenInAgain()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *c = registry.controller(quietSession(QStringLiteral("back")));
        QWidget first;
        auto *firstHost = new TerminalHostView(&first);
        firstHost->setController(c);
        first.show();
        {
            // A second window shows the same session and takes its terminal.
            QWidget second;
            // The inner scope ends the second window's life. Its host is destroyed with it and has
            // to give up the terminal first, or the widget would be deleted as a child of that
            // window.
            auto *secondHost = new TerminalHostView(&second);
            secondHost->setController(c);
            second.show();
            QVERIFY(secondHost->container()->holds(c->terminalView()));
            QVERIFY(!firstHost->container()->holds(c->terminalView()));
        }
        // That window closed: the first one shows the terminal again.
        QTRY_VERIFY(firstHost->container()->holds(c->terminalView()));
        // Qt hides a widget when its parent changes, so holding it is not enough: the container
        // also has to show it again.
        QVERIFY(c->terminalView()->isVisible());
    }

    void terminalFollowsTheContainerSize()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *c = registry.controller(quietSession(QStringLiteral("size")));
        TerminalHostView host;
        host.resize(640, 480);
        host.setController(c);
        host.show();
        // A child's geometry is in its parent's coordinates, so equality with rect() means that it
        // starts at (0, 0) and covers the whole container.
        QCOMPARE(c->terminalView()->geometry(), host.container()->rect());
        host.resize(333, 222);
        // A visible widget gets its resize event during resize() itself, so the new size can be
        // checked without waiting.
        QCOMPARE(c->terminalView()->geometry(), host.container()->rect());
        QCOMPARE(host.container()->size(), QSize(333, 222));
    }

    void anotherControllerHandsTheOldTerminalBack()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *a = registry.controller(quietSession(QStringLiteral("a")));
        TerminalSessionController *b = registry.controller(quietSession(QStringLiteral("b")));
        TerminalHostView host;
        host.resize(600, 400);
        host.show();
        host.setController(a);
        // Replacing the controller must release the first terminal without ending its session: it
        // is left with no parent while its process keeps running.
        host.setController(b);
        QVERIFY(host.container()->holds(b->terminalView()));
        QVERIFY(!a->terminalView()->parentWidget());
        QVERIFY(a->terminalView()->isProcessRunning());
        QVERIFY(b->hasStarted());
    }

    void closedContainerNeverDeletesTheTerminal()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *c = registry.controller(quietSession(QStringLiteral("keep")));
        // A QPointer turns null when its widget is deleted, which makes the check after the scope
        // meaningful; a plain pointer would dangle.
        QPointer<LocalProcessTerminalView> terminal;
        {
            QWidget window;
            auto *host = new TerminalHostView(&window);
            host->setController(c);
            window.show();
            terminal = c->terminalView();
            // Makes sure that the terminal really was inside the window, since a widget that was
            // never a child would survive the scope anyway.
            QVERIFY(terminal->parentWidget());
        }
        QVERIFY(terminal);
        QVERIFY(!terminal->parentWidget());
        // A visible widget without a parent would be a window of its own, so a terminal that has
        // been handed back must be hidden as well.
        QVERIFY(!terminal->isVisible());
        QVERIFY(terminal->isProcessRunning());
    }

    void focusIsTakenOnlyFromTerminals_data()
    {
        QTest::addColumn<QString>("focusedBefore");
        QTest::addColumn<bool>("takesFocus");
        QTest::newRow("nothing focused") << "none" << true;
        QTest::newRow("another terminal") << "terminal" << true;
        QTest::newRow("text field") << "field" << false;
        QTest::newRow("list") << "list" << false;
    }

    void focusIsTakenOnlyFromTerminals()
    {
        QFETCH(QString, focusedBefore);
        QFETCH(bool, takesFocus);

        TerminalSessionRegistry registry;
        TerminalSessionController *other = registry.controller(quietSession(QStringLiteral("other")));
        TerminalSessionController *shown = registry.controller(quietSession(QStringLiteral("shown")));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *list = new QListView(&window);
        auto *otherHost = new TerminalHostView(&window);
        layout->addWidget(field);
        layout->addWidget(list);
        layout->addWidget(otherHost);
        window.resize(600, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        otherHost->setController(other);
        // Lets the focus attempt queued by the first host run now. Left pending, it could run
        // after the set-up below and change which widget has the focus.
        QTest::qWait(0);
        QCoreApplication::processEvents();

        // The set-up and the checks use the window's own focusWidget(), which is tracked per
        // window and does not depend on the window being the active one.
        if (focusedBefore == QLatin1String("terminal"))
            other->terminalView()->setFocus();
        else if (focusedBefore == QLatin1String("field"))
            field->setFocus();
        else if (focusedBefore == QLatin1String("list"))
            list->setFocus();
        else if (window.focusWidget())
            window.focusWidget()->clearFocus();
        if (focusedBefore == QLatin1String("none"))
            QVERIFY(!window.focusWidget());

        auto *host = new TerminalHostView(&window);
        layout->addWidget(host);
        host->setController(shown);
        // The attempt runs on a later turn of the event loop.
        QTest::qWait(50);
        QCOMPARE(window.focusWidget() == shown->terminalView(), takesFocus);
        // When the terminal must not take the focus, it has to stay on the very widget that had
        // it, not just anywhere else.
        if (!takesFocus)
            QCOMPARE(window.focusWidget(), focusedBefore == QLatin1String("field")
                                               ? static_cast<QWidget *>(field)
                                               : static_cast<QWidget *>(list));
    }

    void focusStaysWithAMovedTerminal()
    {
        // Moving the focused terminal to another view of the same window (single view to
        // tiles and back) keeps the keyboard on it, even with a list earlier in the window.
        TerminalSessionRegistry registry;
        TerminalSessionController *c = registry.controller(quietSession(QStringLiteral("moved")));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *list = new QListView(&window);
        auto *single = new TerminalHostView(&window);
        layout->addWidget(list);
        layout->addWidget(single);
        window.resize(600, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        single->setController(c);
        c->terminalView()->setFocus();
        // Confirms the starting point, so that a failure further down is due to the move.
        QCOMPARE(window.focusWidget(), c->terminalView());

        auto *tile = new TerminalHostView(&window);
        layout->addWidget(tile);
        // A child created in a window that is already visible starts hidden, so it is shown before
        // it receives the terminal.
        tile->show();
        // Qt takes the focus from a widget that changes its parent, and the list would be a
        // candidate to receive it. The host therefore has to put it back on the terminal after the
        // move.
        tile->setController(c);
        QTest::qWait(50);
        QCOMPARE(window.focusWidget(), c->terminalView());
        // The old host is empty by now; deleting it must affect neither the terminal nor the
        // focus.
        delete single;
        QTest::qWait(50);
        QCOMPARE(window.focusWidget(), c->terminalView());
    }

    void focusAttemptForAGoneTerminalDoesNothing()
    {
        TerminalSessionRegistry registry;
        const Session s = quietSession(QStringLiteral("gone"));
        TerminalSessionController *c = registry.controller(s);
        QWidget window;
        auto *host = new TerminalHostView(&window);
        window.show();
        host->setController(c);
        // The session is removed while the focus attempt is still queued, so the attempt may find
        // its terminal already gone. The container must not keep a stale pointer either, hence the
        // check that current() is null.
        registry.remove(s.id);
        // The controller and its terminal go on a later turn, before or with the attempt.
        QTest::qWait(50);
        QVERIFY(!registry.existingController(s.id));
        QVERIFY(!host->container()->current());
    }
};

QTEST_MAIN(TestTerminalHost)
#include "tst_terminalhost.moc"
