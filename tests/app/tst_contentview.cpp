// The main window: selection repair, modes, toolbar, title, pinch decisions and the
// controller it publishes for the font commands.
#include "AppFixture.h"

#include "EmptyTilesPlaceholder.h"
#include "SessionDetailView.h"
#include "SessionPaneView.h"
#include "TerminalContainerView.h"
#include "TerminalHostView.h"
#include "TileGridView.h"

#include <QAction>
#include <QLabel>
#include <QCursor>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QWindow>

// Opens a ContentView on a new fixture in each test, acts through the store, the window state, the
// actions or sent events, and reads back what the window shows. The store holds the sessions, the
// window state holds selection and tile mode, and the registry holds the controllers with their
// running terminals. These are linked in a chain: a list change repairs the selection, a changed
// selection ends tiling, and a mode change moves the terminal widgets between views. State is
// checked right after the call that changes it, while exposure, deferred deletion and fades need
// the event loop to run.
class TestContentView : public QObject
{
    Q_OBJECT

    static std::optional<QUuid> idAt(const QList<Session> &list, int index)
    {
        // A negative index means no selection at all, which the tables keep apart from an id that
        // no session has.
        if (index < 0)
            return std::nullopt;
        // A new random id plays a session that is not in the list. Each call makes another one, so
        // it serves as input but not as an expected value.
        if (index >= list.size())
            return QUuid::createUuid();
        return list.at(index).id;
    }

private slots:
    void repair_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1 none, past the end: an unknown id
        QTest::addColumn<int>("expected"); // -1 none
        QTest::newRow("empty, none") << 0 << -1 << -1;
        // Index 5 in an empty list gives an unknown id; it must be cleared even though no session
        // can take its place.
        QTest::newRow("empty, stale id") << 0 << 5 << -1;
        QTest::newRow("none picks the first") << 3 << -1 << 0;
        QTest::newRow("valid stays") << 3 << 2 << 2;
        QTest::newRow("stale picks the first") << 3 << 7 << 0;
    }

    void repair()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, expected);
        WindowFixture f;
        const QList<Session> list = f.addSessions(count);
        ContentView &w = f.open();
        // Set after open(), so that it replaces whatever selection opening the window has made.
        w.windowState().setSelection(idAt(list, selected));
        w.repairSelection();
        QCOMPARE(w.windowState().selection(), expected < 0 ? std::nullopt : idAt(list, expected));
    }

    void repairFollowsEveryListChange()
    {
        WindowFixture f;
        ContentView &w = f.open();
        QVERIFY(!w.windowState().selection());
        QVERIFY(w.emptyState()->isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velmora"));

        // The first session added becomes selected and is shown alone.
        const Session a = WindowFixture::session(QStringLiteral("a"));
        // The checks follow without running the event loop, so the selection, the views and the
        // title must all change within add().
        f.store.add(a);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(a.id));
        QVERIFY(w.singleView() && w.singleView()->isVisible());
        QVERIFY(!w.emptyState()->isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("a"));

        // Adding another, or reordering, leaves the selection where it is.
        const Session b = WindowFixture::session(QStringLiteral("b"));
        f.store.add(b);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(a.id));
        // Puts the first of the two sessions behind the other, giving b, a. The selection is kept
        // by id, so it stays with a although a's position changes.
        f.store.move({0}, 2);
        QCOMPARE(f.store.sessions().first().id, b.id);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(a.id));

        // Renaming the selected session retitles the window at once, verbatim.
        Session renamed = a;
        // Each part is special to something: %1 to QString::arg(), the tags to rich text, and [*]
        // to Qt's window titles, where it marks a modified document.
        renamed.title = QStringLiteral("%1 <i>x</i> [*]");
        f.store.update(renamed);
        // Reads the native window's title because windowTitle() returns the string as it was set;
        // Qt resolves [*] only on the way to the window handle.
        QCOMPARE(w.windowHandle()->title(), renamed.title);

        // Removing the selected one moves to the first; removing the last shows the empty state.
        f.store.remove(a.id);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(b.id));
        f.store.remove(b.id);
        QVERIFY(!w.windowState().selection());
        QVERIFY(w.emptyState()->isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velmora"));
    }

    void toolbar_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tip");
        QTest::newRow("none") << 0 << true << "新規セッションを作成";
        // Eight is the highest count that still allows one more session. Ten checks that the
        // action also stays off above the limit, which the store itself lets the fixture pass.
        QTest::newRow("eight") << 8 << true << "新規セッションを作成";
        QTest::newRow("nine") << 9 << false << "最大 9 セッションまでです";
        QTest::newRow("ten") << 10 << false << "最大 9 セッションまでです";
    }

    void toolbar()
    {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        QFETCH(QString, tip);
        WindowFixture f;
        f.addSessions(count);
        ContentView &w = f.open();
        QCOMPARE(w.newSessionAction()->text(), QStringLiteral("新規セッション"));
        QCOMPARE(w.newSessionAction()->isEnabled(), enabled);
        QCOMPARE(w.newSessionAction()->toolTip(), tip);

        // Unlike the new-session action, this one is enabled for every count in the table, even
        // with no sessions.
        QAction *mode = w.tileModeAction();
        QVERIFY(mode->isEnabled());
        QCOMPARE(mode->text(), QStringLiteral("タイル表示"));
        QCOMPARE(mode->toolTip(), QStringLiteral("最大 4 セッションを並べる"));
        QCOMPARE(mode->icon().name(), QStringLiteral("square.grid.2x2"));
        // Text, tip and icon describe the mode the next press leads to, not the current one, so
        // all three swap when it is triggered.
        mode->trigger();
        QVERIFY(w.windowState().isTileMode());
        QCOMPARE(mode->text(), QStringLiteral("シングル表示"));
        QCOMPARE(mode->toolTip(), QStringLiteral("選択中のセッションだけ表示"));
        QCOMPARE(mode->icon().name(), QStringLiteral("square"));
        QVERIFY(w.tileGrid() && w.tileGrid()->isVisible());
        // Entering tile mode never changes the selection.
        QCOMPARE(w.windowState().selection(), count ? std::optional<QUuid>(f.store.sessions().first().id)
                                                     : std::nullopt);
        mode->trigger();
        QVERIFY(!w.windowState().isTileMode());

        // Created only now, so that it counts nothing from the mode changes above.
        QSignalSpy sheet(&w.windowState(), &WindowState::showingNewSheetChanged);
        // Triggering a disabled action does nothing, so the rows at or above the limit have no
        // signal to expect.
        if (enabled) {
            w.newSessionAction()->trigger();
            QVERIFY(sheet.count() >= 1);
            QVERIFY(w.windowState().showingNewSheet() || sheet.count() >= 1);
        }
    }

    void choosingASessionWhileTiledShowsItAlone()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(3);
        // Opening selects list[0], which is what makes setting the same id below a change of
        // nothing.
        ContentView &w = f.open();
        w.tileModeAction()->trigger();
        QVERIFY(w.windowState().isTileMode());

        // Setting the same selection again is no change: the tiles stay.
        w.windowState().setSelection(list[0].id);
        QVERIFY(w.windowState().isTileMode());

        w.windowState().setSelection(list[2].id);
        QVERIFY(!w.windowState().isTileMode());
        QCOMPARE(w.singleView()->session().id, list[2].id);
        QCOMPARE(w.windowTitle(), list[2].title);

        // Deleting the selected session while tiled moves the selection and so ends tiling.
        w.tileModeAction()->trigger();
        f.store.remove(list[2].id);
        QVERIFY(!w.windowState().isTileMode());
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[0].id));
    }

    void firstSessionAddedWhileTiledEndsTiling()
    {
        WindowFixture f;
        ContentView &w = f.open();
        w.tileModeAction()->trigger();
        QVERIFY(w.tileGrid()->placeholder()->isVisible());
        f.store.add(WindowFixture::session(QStringLiteral("first")));
        // The repair turns no selection into the first session, and that counts as a changed
        // selection like any other, so it ends tiling.
        QVERIFY(!w.windowState().isTileMode());
        QVERIFY(w.singleView());
    }

    void activatingATileSelectsItAndLeaves()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(4);
        ContentView &w = f.open();
        w.tileModeAction()->trigger();
        // A QPointer becomes null when the grid is deleted, which lets the last check see it go
        // without touching freed memory.
        QPointer<TileGridView> grid = w.tileGrid();
        QVERIFY(grid);
        // Emits the grid's signal directly, so the test covers the window's reaction and not the
        // mouse handling inside a tile.
        emit grid->paneActivated(list[3]);
        QVERIFY(!w.windowState().isTileMode());
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[3].id));
        // The grid is still the sender while the window reacts, so it may outlive the call; the
        // macro runs the event loop until it is gone.
        QTRY_VERIFY(!grid);
    }

    void terminalsMoveBetweenViewsAndSurviveTheWindow()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(2);
        ContentView &w = f.open();
        TerminalSessionController *c = f.registry.existingController(list[0].id);
        QVERIFY(c && c->hasStarted());
        LocalProcessTerminalView *terminal = c->terminalView();
        // Kept for comparison after the moves: the same process id shows that the shell was
        // carried over and not restarted.
        const qint64 pid = terminal->processId();
        QCOMPARE(terminal->parentWidget(), w.singleView()->pane()->hostView()->container());

        w.tileModeAction()->trigger();
        // The one terminal widget is moved into the tile's container rather than copied, so it can
        // sit in only one view at a time.
        QCOMPARE(terminal->parentWidget(),
                 w.tileGrid()->pane(list[0].id)->hostView()->container());
        // Entering tile mode started the other shown session too.
        QVERIFY(f.registry.existingController(list[1].id)->hasStarted());
        w.tileModeAction()->trigger();
        QCOMPARE(terminal->parentWidget(), w.singleView()->pane()->hostView()->container());
        QCOMPARE(c->terminalView(), terminal);
        QCOMPARE(terminal->processId(), pid);

        // Closing the window hands the terminals back; the sessions keep running.
        f.window.reset();
        // Carries out pending deleteLater() calls first, so a terminal queued for deletion along
        // with the views would be gone before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(c->terminalView(), terminal);
        // Qt deletes child widgets with their parent, so a terminal must have been detached before
        // its container was destroyed.
        QVERIFY(!terminal->parentWidget());
        QVERIFY(terminal->isProcessRunning());
        QVERIFY(f.registry.existingController(list[1].id)->terminalView()->isProcessRunning());
    }

    void pinch_data()
    {
        QTest::addColumn<bool>("tiledBefore");
        QTest::addColumn<double>("magnification");
        QTest::addColumn<int>("pointerOver"); // the tile under the pointer; -1 between tiles
        QTest::addColumn<bool>("tiledAfter");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("in, single") << false << 0.8 << -1 << true << 0;
        // Both limits are exclusive: exactly 0.85 does not enter tile mode, and exactly 1.15
        // further down does not leave it.
        QTest::newRow("in at the threshold") << false << 0.85 << -1 << false << 0;
        QTest::newRow("small in") << false << 0.9 << -1 << false << 0;
        // Spreading while one session is shown has no effect, and the tile frame under the pointer
        // must not change the selection.
        QTest::newRow("out, single") << false << 1.2 << 1 << false << 0;
        QTest::newRow("in, tiled") << true << 0.8 << 1 << true << 0;
        QTest::newRow("small out") << true << 1.1 << 1 << true << 0;
        QTest::newRow("out at the threshold") << true << 1.15 << 1 << true << 0;
        // Leaving over a tile also selects that tile's session, here moving the selection from 0
        // to 1.
        QTest::newRow("out over a tile") << true << 1.2 << 1 << false << 1;
        // With no tile under the pointer the tiles are still left, and the selection stays as it
        // was.
        QTest::newRow("out between tiles") << true << 1.2 << -1 << false << 0;
    }

    void pinch()
    {
        QFETCH(bool, tiledBefore);
        QFETCH(double, magnification);
        QFETCH(int, pointerOver);
        QFETCH(bool, tiledAfter);
        QFETCH(int, selectedAfter);
        WindowFixture f;
        const QList<Session> list = f.addSessions(3);
        ContentView &w = f.open();
        // The pointer is placed in global coordinates below, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.windowState().setTileMode(tiledBefore);
        // Frames as the grid reports them, in the central widget's coordinates.
        WindowState::PaneFrames frames;
        // Two tiles above a wide one with gaps of 8: the first ends at x = 300 + 200 = 500 and the
        // second starts at 508; the third starts at y = 60 + 200 + 8 = 268.
        frames.insert(list[0].id, QRectF(300, 60, 200, 200));
        frames.insert(list[1].id, QRectF(508, 60, 200, 200));
        frames.insert(list[2].id, QRectF(300, 268, 408, 200));
        // Replaces the reported frames with known ones, so the hit test does not depend on the
        // real layout and also works when no grid is shown.
        w.windowState().setPaneFrames(frames);
        // x = 504 lies in the gap between 500 and 508. For tile 1 the centre is (608, 160).
        const QPoint local = pointerOver < 0 ? QPoint(504, 100) : frames.value(list[pointerOver].id).center().toPoint();
        QCursor::setPos(w.centralWidget()->mapToGlobal(local));
        // Checks the hit test by itself before the pinch uses it, so a misplaced pointer fails
        // here and not as a wrong mode.
        QCOMPARE(w.sessionUnderPointer(), pointerOver < 0 ? std::nullopt
                                                          : std::optional<QUuid>(list[pointerOver].id));

        w.pinchEnded(magnification);
        QCOMPARE(w.windowState().isTileMode(), tiledAfter);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[selectedAfter].id));
    }

    void pinchWithNoSessionsDoesNothing()
    {
        WindowFixture f;
        ContentView &w = f.open();
        // 0.5 is well below 0.85 and would start tiling if there were a session.
        w.pinchEnded(0.5);
        QVERIFY(!w.windowState().isTileMode());
    }

    void nativeGestureOverATerminalIsCaught()
    {
        WindowFixture f;
        f.addSessions(2);
        ContentView &w = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The events go to the terminal, the widget under the fingers, so the window has to catch
        // them before the terminal uses them up.
        QWidget *terminal = f.registry.existingController(f.store.sessions().first().id)->terminalView();
        const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
        auto send = [&](Qt::NativeGestureType type, qreal value) {
            QNativeGestureEvent e(type, device, 2, QPointF(10, 10), QPointF(10, 10), QPointF(10, 10),
                                  value, QPointF());
            QCoreApplication::sendEvent(terminal, &e);
        };
        // Three steps of -0.1: 0.9³ = 0.729, below the threshold only as a product.
        send(Qt::BeginNativeGesture, 0);
        for (int i = 0; i < 3; ++i)
            send(Qt::ZoomNativeGesture, -0.1);
        // The product is already below 0.85, yet nothing changes until the gesture ends: the
        // decision is made once, on the final value.
        QVERIFY(!w.windowState().isTileMode());
        send(Qt::EndNativeGesture, 0);
        QVERIFY(w.windowState().isTileMode());

        // A gesture over the sidebar is not the detail area's.
        QWidget *sidebar = w.splitter()->widget(0);
        QNativeGestureEvent begin(Qt::BeginNativeGesture, device, 2, {}, {}, {}, 0, {});
        // One step of 0.5 gives a factor of 1.5, above 1.15, so the tiles would be left if this
        // gesture were taken.
        QNativeGestureEvent zoom(Qt::ZoomNativeGesture, device, 2, {}, {}, {}, 0.5, {});
        QNativeGestureEvent end(Qt::EndNativeGesture, device, 2, {}, {}, {}, 0, {});
        // The casts give the braced list a single element type; the three events must arrive in
        // this order to form one gesture.
        for (QEvent *e : {static_cast<QEvent *>(&begin), static_cast<QEvent *>(&zoom), static_cast<QEvent *>(&end)})
            QCoreApplication::sendEvent(sidebar, e);
        QVERIFY(w.windowState().isTileMode());
    }

    void publishesTheSelectedExistingController()
    {
        WindowFixture f;
        ContentView &w = f.open();
        // With no session selected there is nothing for the font commands to act on, so the
        // pointer is null.
        QVERIFY(!w.fontController());
        const QList<Session> list = f.addSessions(2);
        // Shown alone, the first has a controller now; the second has none until shown.
        QCOMPARE(w.fontController(), f.registry.existingController(list[0].id));
        QVERIFY(w.fontController());
        QVERIFY(!f.registry.existingController(list[1].id));
        QSignalSpy changed(&w, &ContentView::fontControllerChanged);
        w.windowState().setSelection(list[1].id);
        // At least one signal is required and the exact number is left open.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(w.fontController(), f.registry.existingController(list[1].id));
    }

    void fadesAreVisualOnly()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(2);
        ContentView &w = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A fade is a label placed directly on the window. Looking only at direct children leaves
        // out the labels inside rows and panes.
        auto overlays = [&] { return w.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).size(); };
        const int before = overlays();

        // Leaving the tiles by a selection fades, but the state has changed at once.
        w.tileModeAction()->trigger();
        w.windowState().setSelection(list[1].id);
        QVERIFY(!w.windowState().isTileMode());
        QVERIFY(w.singleView());
        QCOMPARE(overlays(), before + 1);
        // Starts a second fade while the first is still running; they must coexist, hence two
        // labels more than before.
        w.appearanceAction()->trigger();
        // The fade label lies over the content and must not become a third splitter pane.
        QCOMPARE(w.splitter()->count(), 2);
        QCOMPARE(overlays(), before + 2);
        // Both labels have to remove themselves when their fades end; one left behind would keep
        // covering the window.
        QTRY_COMPARE(overlays(), before);
        // Leaves the appearance at a fixed setting, not at the one the action has just switched
        // to.
        f.appearance.setRaw(QStringLiteral("system"));
    }

    void sidebarColumnLimits()
    {
        WindowFixture f;
        ContentView &w = f.open();
        QCOMPARE(w.minimumSize(), QSize(900, 600));
        QWidget *sidebar = w.splitter()->widget(0);
        QCOMPARE(sidebar->minimumWidth(), 200);
        QCOMPARE(sidebar->maximumWidth(), 360);
        // The starting width lies inside the 200 to 360 range, so the splitter does not have to
        // correct it.
        QCOMPARE(w.splitter()->sizes().first(), 240);
    }
};

QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
