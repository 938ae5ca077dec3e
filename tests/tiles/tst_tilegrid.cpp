// The tile grid: which sessions it shows, how it lays them out, the frames it reports and
// the panes it keeps across changes.
#include "TilesFixture.h"

#include "EmptyTilesPlaceholder.h"
#include "PaneHeaderView.h"
#include "SessionPaneView.h"
#include "TerminalSessionRegistry.h"
#include "TileGridView.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

// The tests feed the grid through setSessions() and then look panes up by session id, which stays
// valid when positions change. The registry is declared before the grid in each of them because
// the grid creates and finds its controllers there and has to be destroyed first. Panes come and
// go with the list, while controllers stay in the registry.
class TestTileGrid : public QObject
{
    Q_OBJECT

    static QList<Session> sessions(int n)
    {
        QList<Session> list;
        // The colour index wraps after 7, so session 7 has the colour of session 0 and lists of
        // more than seven stay in range.
        for (int i = 0; i < n; ++i)
            list.append(quietSession(QStringLiteral("s") + QString::number(i),
                                     SessionColors::allCases().at(i % 7)));
        return list;
    }

private slots:
    void initTestCase() { useQuietShell(); }

    void rowsAndColumns_data()
    {
        // Up to nine, the row lengths add up to n, with full rows first and the rest in the last
        // one: 7 gives 3, 3 and 1. Twelve is cut to nine.
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("0") << 0 << 0 << QList<int>{};
        QTest::newRow("1") << 1 << 1 << QList<int>{1};
        QTest::newRow("2") << 2 << 2 << QList<int>{2};
        QTest::newRow("3") << 3 << 2 << QList<int>{2, 1};
        QTest::newRow("4") << 4 << 2 << QList<int>{2, 2};
        QTest::newRow("5") << 5 << 3 << QList<int>{3, 2};
        QTest::newRow("6") << 6 << 3 << QList<int>{3, 3};
        QTest::newRow("7") << 7 << 3 << QList<int>{3, 3, 1};
        QTest::newRow("8") << 8 << 3 << QList<int>{3, 3, 2};
        QTest::newRow("9") << 9 << 3 << QList<int>{3, 3, 3};
        QTest::newRow("12 shows nine") << 12 << 3 << QList<int>{3, 3, 3};
    }

    void rowsAndColumns()
    {
        QFETCH(int, n);
        QFETCH(int, columns);
        QFETCH(QList<int>, rows);
        // columnCount() is given a number that is already capped, while rowLengths() gets the raw
        // one and has to do the capping itself.
        QCOMPARE(TileGridView::columnCount(qMin(n, 9)), columns);
        QCOMPARE(TileGridView::rowLengths(n), rows);
    }

    void cellsShareRowsAndWidths()
    {
        // The size makes the numbers come out whole: 1000 - 16 leaves 984 across, and two cells
        // with a gap get (984 - 8) / 2 = 488. Down, 616 - 16 leaves 600, and two rows get (600 -
        // 8) / 2 = 296. The second column then starts at 8 + 488 + 8 = 504 and the second row at 8
        // + 296 + 8 = 312.
        const QRectF area(0, 0, 1000, 616);
        // Three: two side by side on top, one full width below, rows of equal height, all
        // inside the 8-point padding with 8 points between cells.
        const QList<QRectF> three = TileGridView::cellRects(area, 3);
        QCOMPARE(three.size(), 3);
        QCOMPARE(three[0], QRectF(8, 8, 488, 296));
        QCOMPARE(three[1], QRectF(504, 8, 488, 296));
        QCOMPARE(three[2], QRectF(8, 312, 984, 296));

        // Five: the two of the shorter last row are wider than the three above.
        const QList<QRectF> five = TileGridView::cellRects(area, 5);
        // Three cells have two gaps of 8 between them and two cells have one, which gives about
        // 322.7 against 488.
        QCOMPARE(five[0].width(), (984.0 - 16) / 3);
        QCOMPARE(five[3].width(), (984.0 - 8) / 2);
        QCOMPARE(five[3].height(), five[0].height());
        // QRectF's right edge is exactly x plus width, so the last cell ends at 1000 - 8 = 992.
        QCOMPARE(five[4].right(), 992.0);

        // One fills the area inside the padding.
        QCOMPARE(TileGridView::cellRects(area, 1).first(), QRectF(8, 8, 984, 600));
    }

    void placeholderWhenEmpty()
    {
        TerminalSessionRegistry registry;
        TileGridView grid(registry);
        grid.resize(800, 600);
        grid.setSessions({});
        grid.show();
        QVERIFY(grid.placeholder()->isVisible());
        QVERIFY(grid.visiblePanes().isEmpty());
        const auto labels = grid.placeholder()->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), QStringLiteral("セッションを作成するとタイル表示できます"));
        // An empty grid must not create any controller, and so starts no shell.
        QVERIFY(registry.isEmpty());

        // The list changes while the grid is on screen, so the placeholder has to be hidden
        // without the grid being shown again.
        grid.setSessions(sessions(1));
        QVERIFY(!grid.placeholder()->isVisible());
    }

    void firstNineShownAndFramesReported()
    {
        TerminalSessionRegistry registry;
        QWidget root;
        root.resize(1000, 700);
        auto *grid = new TileGridView(registry, &root);
        // The grid is offset inside the root so that frames left in the grid's own coordinates
        // would give different numbers from converted ones.
        grid->setGeometry(100, 50, 900, 650);
        grid->setCoordinateRoot(&root);
        QSignalSpy frames(grid, &TileGridView::paneFramesChanged);
        const QList<Session> all = sessions(11);
        grid->setSessions(all);
        root.show();

        QCOMPARE(grid->visiblePanes().size(), 9);
        for (int i = 0; i < 9; ++i)
            QVERIFY(grid->pane(all[i].id));
        // Sessions past the ninth get no pane, and the controller count below shows that they get
        // no controller either.
        QVERIFY(!grid->pane(all[9].id) && !grid->pane(all[10].id));
        // Showing a session in the grid creates its controller and starts its shell.
        QCOMPARE(registry.controllers().size(), 9);
        for (TerminalSessionController *c : registry.controllers())
            QVERIFY(c->hasStarted());

        // wait() returns false if the signal was emitted earlier and does not come again, so a
        // report already recorded counts too.
        QVERIFY(frames.wait(5000) || frames.count() > 0);
        // The last report is used, because earlier ones may date from before the final layout.
        const auto reported = frames.last().first().value<TileGridView::PaneFrames>();
        QCOMPARE(reported.size(), 9);
        // Frames are whole cells in the root's coordinates: the first starts at the grid's
        // origin plus the padding, and none overlap.
        QCOMPARE(reported.value(all[0].id).topLeft(), QPointF(108, 58));
        for (int i = 0; i < 9; ++i)
            for (int j = i + 1; j < 9; ++j)
                QVERIFY(!reported.value(all[i].id).intersects(reported.value(all[j].id)));
        const QRectF cell = reported.value(all[4].id);
        // The pane widget itself has to sit where its frame was reported. The frame may have
        // fractions, so it is rounded to whole pixels for the comparison.
        QCOMPARE(grid->pane(all[4].id)->mapTo(&root, QPoint(0, 0)), cell.topLeft().toPoint());
    }

    void focusFollowsTheFocusedId()
    {
        TerminalSessionRegistry registry;
        TileGridView grid(registry);
        grid.resize(800, 600);
        const QList<Session> all = sessions(3);
        // The id is set while there are no panes yet; the grid has to remember it and apply it
        // when the sessions arrive.
        grid.setFocusedSessionID(all[1].id);
        grid.setSessions(all);
        QVERIFY(!grid.pane(all[0].id)->isFocused());
        QVERIFY(grid.pane(all[1].id)->isFocused());
        grid.setFocusedSessionID(std::nullopt);
        for (SessionPaneView *p : grid.visiblePanes())
            QVERIFY(!p->isFocused());
        // An id that matches no session must leave every pane unfocused, just as no id does.
        grid.setFocusedSessionID(QUuid::createUuid());
        for (SessionPaneView *p : grid.visiblePanes())
            QVERIFY(!p->isFocused());
    }

    void reorderKeepsPanesAndTerminals()
    {
        TerminalSessionRegistry registry;
        TileGridView grid(registry);
        grid.resize(900, 600);
        QList<Session> all = sessions(4);
        grid.setSessions(all);
        grid.show();
        SessionPaneView *firstPane = grid.pane(all[0].id);
        TerminalSessionController *first = registry.existingController(all[0].id);
        QVERIFY(first);
        auto *terminal = first->terminalView();
        const qint64 pid = terminal->processId();
        QVERIFY(pid > 0);

        // After the swap, all[3] is the session that used to be first, so looking it up must give
        // the same pane object in a new place.
        std::swap(all[0], all[3]);
        grid.setSessions(all);
        QCOMPARE(grid.pane(all[3].id), firstPane);
        QCOMPARE(first->terminalView(), terminal);
        QCOMPARE(terminal->processId(), pid);
        QVERIFY(grid.visiblePanes().last() == firstPane);
        // Four sessions make two rows of two, so the pane that moved to the end has to lie lower
        // than the first one.
        QVERIFY(firstPane->geometry().top() > grid.visiblePanes().first()->geometry().top());

        // A session that leaves the list takes its pane away, not its controller's terminal.
        const QUuid gone = all[1].id;
        // The lookup by id must fail at once, but the widget may be deleted on a later turn of the
        // event loop, so its QPointer is polled.
        QPointer<SessionPaneView> goneView = grid.pane(gone);
        all.removeAt(1);
        grid.setSessions(all);
        QVERIFY(!grid.pane(gone));
        QTRY_VERIFY(!goneView);
        QVERIFY(registry.existingController(gone)->terminalView());
        // With no parent left, the terminal was not deleted along with its pane and can be shown
        // again.
        QVERIFY(!registry.existingController(gone)->terminalView()->parentWidget());
    }

    void headerClicksActivateAndEdit()
    {
        TerminalSessionRegistry registry;
        TileGridView grid(registry);
        grid.resize(900, 600);
        const QList<Session> all = sessions(2);
        grid.setSessions(all);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy activated(&grid, &TileGridView::paneActivated);
        QSignalSpy edit(&grid, &TileGridView::editRequested);
        PaneHeaderView *header = grid.pane(all[1].id)->header();

        // A click on the empty middle of the header counts; it waits out a double click.
        const QPoint middle(header->width() / 2, header->height() / 2);
        // The activation arrives late, since the header first has to know that no second click
        // follows; the check therefore polls.
        QTest::mouseClick(header, Qt::LeftButton, {}, middle);
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().value<Session>(), all[1]);
        // The click also moves the grid's own focused id, without a call from outside.
        QCOMPARE(grid.focusedSessionID(), std::optional<QUuid>(all[1].id));

        QTest::mouseDClick(header, Qt::LeftButton, {}, middle);
        QTRY_COMPARE(edit.count(), 1);
        QCOMPARE(edit.first().first().value<Session>(), all[1]);
        // Waits longer than the double-click interval, so that an activation still pending from
        // the double click would have fired by now; the count must stay at 1.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QCOMPARE(activated.count(), 1);
    }
};

QTEST_MAIN(TestTileGrid)
#include "tst_tilegrid.moc"
