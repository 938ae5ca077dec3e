// The sidebar: rows in store order, the selection both ways, reordering, the row menu,
// the delete confirmation and its selection rule, the footer, and hostile titles.
#include "SidebarFixture.h"

#include "ElidedLabel.h"
#include "NewSessionButton.h"
#include "ObservedStatusBadge.h"
#include "SessionListModel.h"
#include "SessionListView.h"
#include "SessionRowView.h"
#include "SidebarStyle.h"
#include "SessionText.h"
#include "SidebarView.h"
#include "DeleteConfirmation.h"
#include "Palette.h"
#include "StatusBadge.h"
#include "SwatchDot.h"
#include "TerminalSessionController.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Exercises a live SidebarView against a real store, controller registry and window state, and
// checks that they stay in step. A change to the store or the state has to show in the rows, while
// clicks, keys, drops and menu actions have to come back as changes to the store or the state.
// Deletion has two stages: requestDeletion() records the session and opens a question, and the
// store changes once that is confirmed; deleteSession() acts at once. Widgets may be deleted on a
// later event loop turn, so tests that depend on it wait or flush.
class TestSidebarView : public QObject
{
    Q_OBJECT

    struct Shown
    {
        // Declared before the sidebar and therefore destroyed after it, so the store, registry and
        // state the sidebar was built on are still there when it goes.
        SidebarFixture f;
        std::unique_ptr<SidebarView> sidebar;

        explicit Shown(const QStringList &titles = {})
        {
            // These sessions are in the store before the sidebar exists, so their rows come from
            // its constructor. Sessions a test adds afterwards exercise the reaction to store
            // changes instead.
            f.addSessions(titles);
            sidebar = std::make_unique<SidebarView>(*f.store, f.registry, f.state);
            sidebar->resize(260, 500);
            sidebar->show();
        }
        QStringList rowTitles() const
        {
            QStringList titles;
            // The titles are read from the row widgets, not from the model, so a model that is
            // right with stale widgets still fails. The label's text() is the full title even when
            // the display is cut short, which keeps the comparison independent of fonts and width.
            for (int row = 0; row < sidebar->model()->rowCount(); ++row)
                titles << sidebar->rowAt(row)->titleLabel()->text();
            return titles;
        }
        QPoint rowCentre(int row) const
        {
            // visualRect() answers in viewport coordinates, so a point from here has to be sent to
            // listView()->viewport(), not to the list or the sidebar.
            return sidebar->listView()->visualRect(sidebar->model()->index(row, 0)).center();
        }
        std::optional<int> selectedRow() const
        {
            // Asks the list's own selection model rather than WindowState, so a test can compare
            // the two sides of the binding.
            const QModelIndexList selected = sidebar->listView()->selectionModel()->selectedIndexes();
            if (selected.isEmpty())
                return std::nullopt;
            return selected.first().row();
        }
    };

    static QMenu *openRowMenu(Shown &s, int row)
    {
        QWidget *viewport = s.sidebar->listView()->viewport();
        const QPoint pos = s.rowCentre(row);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        // sendEvent() returns after the event is handled, so the menu has to open without running
        // an event loop of its own, or this call would block until it closed. The menu is then
        // looked up as a child of the sidebar, and null means that none opened. A previous menu
        // that is not yet deleted could be found in its place, so callers let the old one go
        // first.
        QCoreApplication::sendEvent(viewport, &event);
        return s.sidebar->findChild<QMenu *>();
    }

private slots:
    void rowsFollowTheStoreInOrder()
    {
        Shown s({"one", "two", "three"});
        QCOMPARE(s.sidebar->sectionHeader()->text(), QStringLiteral("セッション"));
        QCOMPARE(s.rowTitles(), QStringList({"one", "two", "three"}));
        s.f.addSessions({"four"});
        QCOMPARE(s.rowTitles(), QStringList({"one", "two", "three", "four"}));
        s.f.store->remove(s.f.store->sessions().at(1).id);
        QCOMPARE(s.rowTitles(), QStringList({"one", "three", "four"}));
        // A copy that keeps its id, so update() changes the existing record and the row stays at
        // the top under its new title.
        Session edited = s.f.store->sessions().first();
        edited.title = QStringLiteral("renamed");
        edited.color = SessionColor::Pink;
        s.f.store->update(edited);
        QCOMPARE(s.rowTitles().first(), QStringLiteral("renamed"));
        QCOMPARE(s.sidebar->rowAt(0)->dot()->color(), SessionColor::Pink);
        // rgb() reduces both colors to 8 bits per channel, here 255, 115 and 199, so differences
        // in how the fractions are held do not matter.
        QCOMPARE(s.sidebar->rowAt(0)->dot()->paintedColor().rgb(), QColor::fromRgbF(1.0, 0.45, 0.78).rgb());
    }

    void rebuildingRowsLeavesNoOldRowsBehind()
    {
        Shown s({"a", "b", "c"});
        // The twenty updates run without an event loop turn between them, so row widgets handed to
        // deleteLater() would pile up as children of the sidebar.
        for (int i = 0; i < 20; ++i) {
            Session edited = s.f.store->sessions().first();
            edited.title = QString::number(i);
            s.f.store->update(edited);
        }
        // Delivers the queued deletions before counting. What is left then has to be the three
        // current rows; a widget that was dropped without being deleted would raise the number.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.sidebar->findChildren<SessionRowView *>().size(), 3);
        QCOMPARE(s.rowTitles(), QStringList({"19", "b", "c"}));
    }

    void selectionIsBoundBothWays()
    {
        Shown s({"a", "b", "c"});
        // A copy of the list as it is now: sessions.at(2) goes on naming c after the store is
        // reordered further down.
        const QList<Session> sessions = s.f.store->sessions();
        QCOMPARE(s.selectedRow(), std::nullopt);

        // The window's state selects the row.
        s.f.state.setSelection(sessions.at(2).id);
        QCOMPARE(s.selectedRow(), 2);
        QVERIFY(s.sidebar->rowAt(2)->isSelected());
        QVERIFY(!s.sidebar->rowAt(0)->isSelected());

        // Clicking a row selects its session.
        QTest::mouseClick(s.sidebar->listView()->viewport(), Qt::LeftButton, {}, s.rowCentre(1));
        QCOMPARE(s.f.state.selection(), sessions.at(1).id);
        QVERIFY(s.sidebar->rowAt(1)->isSelected());

        // A click below the last row and a right click keep the selection.
        QTest::mouseClick(s.sidebar->listView()->viewport(), Qt::LeftButton, {}, QPoint(20, 480));
        QTest::mouseClick(s.sidebar->listView()->viewport(), Qt::RightButton, {}, s.rowCentre(0));
        QCOMPARE(s.f.state.selection(), sessions.at(1).id);
        QCOMPARE(s.selectedRow(), 1);

        // Arrow keys move it like any list.
        s.sidebar->listView()->setFocus();
        // The click above left row 1 current, so one step down lands on row 2.
        QTest::keyClick(s.sidebar->listView(), Qt::Key_Down);
        QCOMPARE(s.f.state.selection(), sessions.at(2).id);

        // A rebuild after a store change keeps the row of the same session selected.
        s.f.store->move({2}, 0);
        QCOMPARE(s.selectedRow(), 0);
        QCOMPARE(s.f.state.selection(), sessions.at(2).id);

        // None, or an id that is not listed, selects nothing.
        s.f.state.setSelection(std::nullopt);
        QCOMPARE(s.selectedRow(), std::nullopt);
        s.f.state.setSelection(QUuid::createUuid());
        QCOMPARE(s.selectedRow(), std::nullopt);
    }

    void droppingRowsMovesThemInTheStore_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("dropRow");
        QTest::addColumn<QStringList>("order");
        // dropRow is the gap the rows are dropped into, counted before anything moves. Qt passes
        // -1 for a drop on the empty area, which here means the end.
        QTest::newRow("first to the end") << 0 << -1 << QStringList({"b", "c", "d", "a"});
        // Gap 2 lies between b and c. With a taken out and put back in front of c, the order is b,
        // a, c, d, so a ends at row 1 and not at row 2.
        QTest::newRow("first below the second") << 0 << 2 << QStringList({"b", "a", "c", "d"});
        QTest::newRow("last to the top") << 3 << 0 << QStringList({"d", "a", "b", "c"});
        // Gaps 1 and 2 are the two edges of row 1, so dropping b into either one leaves the order
        // as it was. The drop itself is still accepted.
        QTest::newRow("onto itself") << 1 << 1 << QStringList({"a", "b", "c", "d"});
        QTest::newRow("just below itself") << 1 << 2 << QStringList({"a", "b", "c", "d"});
    }
    void droppingRowsMovesThemInTheStore()
    {
        QFETCH(int, from);
        QFETCH(int, dropRow);
        QFETCH(QStringList, order);
        Shown s({"a", "b", "c", "d"});
        const QUuid selected = s.f.store->sessions().at(1).id;
        s.f.state.setSelection(selected);
        // Created after the selection is set, so it counts the changes caused by the drop and not
        // the one above.
        QSignalSpy stateSelection(&s.f.state, &WindowState::selectionChanged);

        SessionListModel *model = s.sidebar->model();
        // mimeData() returns an object the caller owns. Starting from the model's own data takes
        // the same path as a drag without simulating mouse movement.
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(from, 0)}));
        QVERIFY(data);
        // The same question a view asks before it drops. An empty parent index means between the
        // top-level rows, not onto one of them.
        QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, dropRow, 0, {}));
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, dropRow, 0, {}));

        QCOMPARE(s.f.titles(), order);
        QCOMPARE(s.rowTitles(), order);
        // Stored at once, so a restart shows the same order.
        QCOMPARE(s.f.storedTitles(), order);
        // The selection stays on the same session and is not reassigned.
        QCOMPARE(s.f.state.selection(), selected);
        QCOMPARE(stateSelection.size(), 0);
        // The expected row is looked up by id in the store. For "first to the end" the order
        // becomes b, c, d, a, so the selected b moves from row 1 to row 0.
        QCOMPARE(s.selectedRow(), int(s.f.store->sessions().indexOf(*std::find_if(
                                      s.f.store->sessions().cbegin(), s.f.store->sessions().cend(),
                                      [&](const Session &x) { return x.id == selected; }))));
    }

    void moveRowsAndForeignDropsAlsoGoThroughTheStore()
    {
        Shown s({"a", "b", "c"});
        SessionListModel *model = s.sidebar->model();
        // Takes one row starting at row 2 and puts it before row 0, so a, b, c becomes c, a, b.
        // The stored titles are compared, which shows that the move reached the settings and not
        // just the model.
        QVERIFY(model->moveRows({}, 2, 1, {}, 0));
        QCOMPARE(s.f.storedTitles(), QStringList({"c", "a", "b"}));
        // Drops that are not our rows, or not a move, are refused and change nothing.
        QMimeData text;
        // Plain text lacks the model's own row format, so it is refused even though "a" is the
        // title of a session.
        text.setText(QStringLiteral("a"));
        QVERIFY(!model->dropMimeData(&text, Qt::MoveAction, 0, 0, {}));
        std::unique_ptr<QMimeData> rows(model->mimeData({model->index(0, 0)}));
        // The rows are genuine here, but a copy would ask for a second record of the same session.
        QVERIFY(!model->dropMimeData(rows.get(), Qt::CopyAction, 3, 0, {}));
        // Row and column -1 together with a valid parent describe a drop onto that row. Sessions
        // do not nest, so it is refused, and the flags checked next keep the view from offering
        // such a drop.
        QVERIFY(!model->canDropMimeData(rows.get(), Qt::MoveAction, -1, -1, model->index(1, 0)));
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsDropEnabled));
        QCOMPARE(s.f.titles(), QStringList({"c", "a", "b"}));
    }

    void rowMenuEditsOrAsksToDelete()
    {
        Shown s({"a", "b"});
        const Session b = s.f.store->sessions().at(1);
        // a is selected while the menu is opened on b, so the checks below tell apart the row
        // under the pointer and the selected row.
        s.f.state.setSelection(s.f.store->sessions().at(0).id);
        QMenu *menu = openRowMenu(s, 1);
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("ラベルを編集…"));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), QStringLiteral("削除…"));
        // Opening the menu does not move the selection.
        QCOMPARE(s.selectedRow(), 0);

        QSignalSpy editing(&s.f.state, &WindowState::editingSessionChanged);
        actions.at(0)->trigger();
        QCOMPARE(editing.size(), 1);
        QCOMPARE(s.f.state.editingSession(), b);
        menu->close();
        // The closed menu is deleted later. Waiting for it keeps the next openRowMenu() from
        // returning the old one.
        QTRY_VERIFY(!s.sidebar->findChild<QMenu *>());

        menu = openRowMenu(s, 1);
        QVERIFY(menu);
        menu->actions().at(2)->trigger();
        QCOMPARE(s.sidebar->pendingDeletion(), b);
        QVERIFY(s.sidebar->deleteConfirmation());
        // Nothing is deleted before it is confirmed.
        QCOMPARE(s.f.store->sessions().size(), 2);
    }

    void keysAskToDeleteOrRelabelTheSelectedRow()
    {
        Shown s({"a", "b"});
        const Session b = s.f.store->sessions().at(1);
        s.sidebar->listView()->setFocus();
        // Nothing selected: the keys do nothing.
        QTest::keyClick(s.sidebar->listView(), Qt::Key_Delete);
        QCOMPARE(s.sidebar->pendingDeletion(), std::nullopt);
        // With b selected, F2 leads to the same state as the menu's first entry and Delete to the
        // same question as its last.
        s.f.state.setSelection(b.id);
        QTest::keyClick(s.sidebar->listView(), Qt::Key_F2);
        QCOMPARE(s.f.state.editingSession(), b);
        QTest::keyClick(s.sidebar->listView(), Qt::Key_Delete);
        QCOMPARE(s.sidebar->pendingDeletion(), b);
        QVERIFY(s.sidebar->deleteConfirmation());
        QCOMPARE(s.f.store->sessions().size(), 2);
        // Closes the question before the sidebar under it is destroyed.
        s.sidebar->deleteConfirmation()->reject();
    }

    void confirmationTextsAndButtons_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << QStringLiteral("API");
        QTest::newRow("empty") << QString();
        QTest::newRow("markup") << QStringLiteral("<b>x</b>");
        QTest::newRow("image tag") << QStringLiteral("<img src=/etc/passwd>");
        // Would be altered if the title were used as a format template and the placeholders were
        // filled in or dropped.
        QTest::newRow("format specifiers") << QStringLiteral("%1 %n %@ %lld");
        QTest::newRow("ampersand") << QStringLiteral("R&D &&");
    }
    void confirmationTextsAndButtons()
    {
        QFETCH(QString, title);
        Shown s;
        s.f.addSessions({title});
        s.sidebar->requestDeletion(s.f.store->sessions().first());
        QMessageBox *box = s.sidebar->deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // The title comes first, unchanged, followed by the fixed text: "API" gives "API
        // を削除しますか？". An empty title leaves the fixed text with its leading space.
        QCOMPARE(box->text(), title + QStringLiteral(" を削除しますか？"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->informativeText(), QStringLiteral("このセッションのターミナルプロセスも終了します。"));
        // The label that shows the title renders it as characters, never as markup.
        bool found = false;
        // The box's own format property is not enough, because the label does the painting. The
        // label is found by its text, and found makes the test fail if no label carries it.
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == box->text()) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
                found = true;
            }
        }
        QVERIFY(found);
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        // The order of the buttons in the box can differ with the platform's dialog layout.
        // Sorting compares by character code, which puts katakana before the kanji.
        buttons.sort();
        QCOMPARE(buttons, QStringList({QStringLiteral("キャンセル"), QStringLiteral("削除")}));
        QCOMPARE(box->buttonRole(box->findChild<QPushButton *>(QStringLiteral("deleteButton"))),
                 QMessageBox::DestructiveRole);
        // Escape and the box's close button both activate the escape button, so it has to be the
        // one that deletes nothing.
        QCOMPARE(box->escapeButton(), box->findChild<QPushButton *>(QStringLiteral("cancelButton")));
        box->reject();
    }

    void confirmationIsSizedToItsText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("short") << QStringLiteral("api-server");
        QTest::newRow("Japanese") << QStringLiteral("フロントエンドの開発サーバー");
        QTest::newRow("very long") << QString(QStringLiteral("とても長いタイトル")).repeated(12);
    }

    void confirmationIsSizedToItsText()
    {
        QFETCH(QString, title);
        Shown s;
        s.f.addSessions({title});
        s.sidebar->requestDeletion(s.f.store->sessions().first());
        // The cast gives null if the question is some other kind of message box, and the constants
        // and accessors used below belong to DeleteConfirmation.
        auto *box = qobject_cast<DeleteConfirmation *>(s.sidebar->deleteConfirmation());
        QVERIFY(box);
        // Label widths are final once the box is on screen; measured earlier, the line counts
        // could come from a provisional layout.
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The message on one line, the question on one line or, when very long, a few; the
        // box as wide as the title bar needs (up to its widest).
        const auto lines = [](const QLabel *label) {
            // Against the height of the text on one unbounded line, whatever the fonts' heights.
            return qRound(double(label->heightForWidth(label->width())) / label->heightForWidth(100000));
        };
        // QMessageBox gives its internal labels these object names. They are not part of its
        // public interface, so the check below catches a lookup that finds nothing.
        const QLabel *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        const QLabel *question = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(message && question);
        QCOMPARE(lines(message), 1);
        const int questionWidth = question->fontMetrics().horizontalAdvance(question->text());
        // The measured width picks the branch, not the name of the row, because fonts differ
        // between machines. The longest title repeats 9 characters 12 times, 108 in all, before
        // the fixed text is added.
        if (questionWidth < DeleteConfirmation::widestText)
            QCOMPARE(lines(question), 1);
        else
            QVERIFY(lines(question) >= 2);
        QVERIFY(box->width() >= box->titleRoom());
        // Either the room exceeds the plain width of the window title, or it has reached its upper
        // bound, widestText plus 160, beyond which a longer title does not widen the box.
        QVERIFY(box->titleRoom() > box->fontMetrics().horizontalAdvance(box->windowTitle())
                || box->titleRoom() == DeleteConfirmation::widestText + 160);
        // キャンセル is what Return chooses; 削除 reads red and still reads.
        QCOMPARE(box->defaultButton(), box->cancelButton());
        const QColor red = box->deleteButton()->palette().color(QPalette::ButtonText);
        // Red has to be more than twice each other channel: 200, 40, 40 passes since 200 is above
        // 80, while 200, 120, 40 fails since 200 is below 240.
        QVERIFY(red.red() > 2 * red.green() && red.red() > 2 * red.blue());
        // Measured against the button's own background, so a red that is strong but hard to read
        // on it also fails.
        QVERIFY(Palette::contrastRatio(red, box->deleteButton()->palette().color(QPalette::Button)) >= 4.5);
        box->reject();
    }

    void cancelOrEscapeKeepsTheSession()
    {
        Shown s({"a"});
        const Session a = s.f.store->sessions().first();
        // controller() creates the controller on first use, which gives the cancelled deletion
        // something to lose. The same pointer is expected back afterwards, so neither removal nor
        // replacement goes unnoticed.
        TerminalSessionController *controller = s.f.registry.controller(a);
        s.sidebar->requestDeletion(a);
        // QPointer turns null when the box is destroyed, so the wait below can test for that
        // without touching a deleted object.
        QPointer<QMessageBox> box = s.sidebar->deleteConfirmation();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!box);
        QCOMPARE(s.sidebar->pendingDeletion(), std::nullopt);
        QCOMPARE(s.f.store->sessions().size(), 1);
        QCOMPARE(s.f.registry.existingController(a.id), controller);

        // Return does not delete either: the safe button is the default.
        s.sidebar->requestDeletion(a);
        box = s.sidebar->deleteConfirmation();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box);
        QCOMPARE(s.f.store->sessions().size(), 1);
    }

    void confirmingDeletesTheSessionAndItsController()
    {
        Shown s({"a", "b"});
        const Session a = s.f.store->sessions().first();
        // Two things are checked with this: the registry forgets the controller at once, and the
        // object itself is destroyed, possibly a little later. The second is why a QPointer is
        // used and waited for.
        QPointer<TerminalSessionController> controller = s.f.registry.controller(a);
        s.f.state.setSelection(a.id);
        s.sidebar->requestDeletion(a);
        QPointer<QMessageBox> box = s.sidebar->deleteConfirmation();
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
        QTRY_VERIFY(!box);
        QCOMPARE(s.sidebar->pendingDeletion(), std::nullopt);
        QCOMPARE(s.f.titles(), QStringList({"b"}));
        QCOMPARE(s.f.storedTitles(), QStringList({"b"}));
        QVERIFY(!s.f.registry.existingController(a.id));
        QTRY_VERIFY(!controller);
        // a was selected when it was deleted, so the selection passes to the first session that
        // remains, which is b.
        QCOMPARE(s.f.state.selection(), s.f.store->sessions().first().id);
    }

    void deletionMovesTheSelection_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1: nothing selected
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("expected"); // index in the list before deletion, -1: none
        // Deleting the selected session selects the first one left. Here 0 is gone, so the first
        // one left is 1 in the old numbering; in the two rows below it is 0.
        QTest::newRow("first of three selects the second") << 3 << 0 << 0 << 1;
        QTest::newRow("middle of three selects the first") << 3 << 1 << 1 << 0;
        QTest::newRow("last of three selects the first") << 3 << 2 << 2 << 0;
        QTest::newRow("only session selects none") << 1 << 0 << 0 << -1;
        // Session 0 is deleted while 2 is selected, so the selection keeps its id although its row
        // moves up from 2 to 1.
        QTest::newRow("unselected leaves the selection") << 3 << 2 << 0 << 2;
        QTest::newRow("nothing selected stays so") << 3 << -1 << 1 << -1;
    }
    void deletionMovesTheSelection()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, deleted);
        QFETCH(int, expected);
        Shown s;
        for (int i = 0; i < count; ++i)
            s.f.addSessions({QString::number(i)});
        // Copied before the deletion, so the indexes in the table go on referring to the old order
        // when the expected id is looked up.
        const QList<Session> sessions = s.f.store->sessions();
        if (selected >= 0)
            s.f.state.setSelection(sessions.at(selected).id);
        // Goes straight to the deletion, without the question, so no dialog has to be operated.
        s.sidebar->deleteSession(sessions.at(deleted));
        const std::optional<QUuid> want = expected >= 0 ? std::optional(sessions.at(expected).id) : std::nullopt;
        QCOMPARE(s.f.state.selection(), want);
        QCOMPARE(s.f.store->sessions().size(), count - 1);
        QVERIFY(!s.f.titles().contains(QString::number(deleted)));
    }

    void deletingRemovesEveryRecordWithTheId()
    {
        Shown s({"a"});
        // A copy with the same id, which makes two records that differ in title. Removing just the
        // first match would leave one of them in the list.
        Session twin = s.f.store->sessions().first();
        twin.title = QStringLiteral("twin");
        s.f.store->add(twin);
        s.sidebar->deleteSession(twin);
        QVERIFY(s.f.store->sessions().isEmpty());
        QCOMPARE(s.f.storedTitles(), QStringList());
    }

    void newSessionButtonFollowsTheLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("eight") << 8 << true;
        // The limit is reached at nine: eight sessions still leave room for one more. Ten are
        // tried as well, so a check for exactly nine would not pass.
        QTest::newRow("nine") << 9 << false;
        QTest::newRow("ten") << 10 << false;
    }
    void newSessionButtonFollowsTheLimit()
    {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        Shown s;
        for (int i = 0; i < count; ++i)
            s.f.addSessions({QString::number(i)});
        NewSessionButton *button = s.sidebar->newSessionButton();
        QCOMPARE(button->text(), QStringLiteral("新規セッション"));
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->toolTip(), enabled ? QStringLiteral("新規セッションを作成") : QStringLiteral("最大 9 セッションまでです"));
        const QPalette p = button->palette();
        QCOMPARE(button->foregroundColor(), enabled ? SidebarStyle::secondaryText(p) : SidebarStyle::tertiaryText(p));

        QSignalSpy showing(&s.f.state, &WindowState::showingNewSheetChanged);
        // A disabled button ignores the click, so with nine sessions no signal arrives and the
        // flag stays false. With fewer, one click raises the flag once.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(showing.size(), enabled ? 1 : 0);
        QCOMPARE(s.f.state.showingNewSheet(), enabled);
    }

    void limitFollowsAddingAndRemoving()
    {
        Shown s;
        for (int i = 0; i < 9; ++i)
            s.f.addSessions({QString::number(i)});
        QVERIFY(!s.sidebar->newSessionButton()->isEnabled());
        // Nine becomes eight, and the button has to come back on without an event loop turn or a
        // new sidebar.
        s.sidebar->deleteSession(s.f.store->sessions().first());
        QVERIFY(s.sidebar->newSessionButton()->isEnabled());
        QCOMPARE(s.sidebar->newSessionButton()->toolTip(), QStringLiteral("新規セッションを作成"));
    }

    void versionLabel()
    {
        Shown s;
        QLabel *label = s.sidebar->versionLabel();
        QCOMPARE(label->text(), QStringLiteral("Velmora v") + SidebarView::appVersion());
        // An empty version or a bare question mark would still satisfy the label check above, so
        // both are ruled out here.
        QVERIFY(!SidebarView::appVersion().isEmpty() && SidebarView::appVersion() != QStringLiteral("?"));
        QVERIFY(label->toolTip().contains(QStringLiteral("ビルドバージョン: ") + SidebarView::buildVersion()));
        QVERIFY(label->alignment() & Qt::AlignTrailing);
        QVERIFY(label->font().pointSizeF() < s.sidebar->font().pointSizeF());
    }

    void badgeOnlyForSessionsWithAController()
    {
        SidebarFixture f;
        const QList<Session> sessions = f.addSessions({"running", "listed"});
        // Created before the sidebar, so the badge comes from building the rows. That is why the
        // fixture is used directly here instead of Shown, which builds the sidebar itself.
        TerminalSessionController *controller = f.registry.controller(sessions.at(0));
        SidebarView sidebar(*f.store, f.registry, f.state);
        QVERIFY(sidebar.rowAt(0)->badge());
        QVERIFY(!sidebar.rowAt(1)->badge());
        // Listing never creates a controller.
        QVERIFY(!f.registry.existingController(sessions.at(1).id));

        // The badge follows the controller's status without a rebuild.
        StatusBadge *badge = sidebar.rowAt(0)->badge()->badge();
        QCOMPARE(badge->status(), SessionStatus::Starting);
        controller->setStatus(SessionStatus::AwaitingInput);
        QCOMPARE(badge->status(), SessionStatus::AwaitingInput);
        // The same StatusBadge object has to be there after the change. A rebuilt row would show
        // the right status too, but in a new widget.
        QCOMPARE(sidebar.rowAt(0)->badge()->badge(), badge);
        controller->setStatus(SessionStatus::Terminated);
        QCOMPARE(badge->status(), SessionStatus::Terminated);
        QCOMPARE(badge->badgeSize(), 16.0);

        // A controller created later shows up in its row; one removed takes its badge along.
        TerminalSessionController *later = f.registry.controller(sessions.at(1));
        QVERIFY(sidebar.rowAt(1)->badge());
        QCOMPARE(sidebar.rowAt(1)->badge()->controller(), later);
        f.registry.remove(sessions.at(1).id);
        QVERIFY(!sidebar.rowAt(1)->badge());
    }

    void rowShowsTheShortenedDirectory()
    {
        SidebarFixture f;
        // The directories are built from the real home of whoever runs the test, so the expected
        // texts hold on any machine: home + "/src" is shown as "~/src".
        const QString home = QDir::homePath();
        f.store->add(Session::create("h", SessionColor::Blue, home, "claude"));
        f.store->add(Session::create("s", SessionColor::Blue, home + "/src", "claude"));
        f.store->add(Session::create("o", SessionColor::Blue, "/opt/x", "claude"));
        SidebarView sidebar(*f.store, f.registry, f.state);
        QCOMPARE(sidebar.rowAt(0)->directoryLabel()->text(), QStringLiteral("~"));
        QCOMPARE(sidebar.rowAt(1)->directoryLabel()->text(), QStringLiteral("~/src"));
        QCOMPARE(sidebar.rowAt(2)->directoryLabel()->text(), QStringLiteral("/opt/x"));
        // Eliding in the middle keeps both the start of the path and its last folder readable.
        QCOMPARE(sidebar.rowAt(2)->directoryLabel()->elideMode(), Qt::ElideMiddle);
        QVERIFY(sidebar.rowAt(2)->directoryLabel()->font().pointSizeF()
                < sidebar.rowAt(2)->titleLabel()->font().pointSizeF());
    }

    void hostileAndLongTextStaysOnOneLine_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("directory");
        QTest::newRow("markup") << "<b>x</b>" << "/tmp/<i>y</i>";
        QTest::newRow("image tag") << "<img src=/etc/passwd>" << "/etc";
        QTest::newRow("format specifiers") << "%1 %n %@" << "/tmp/%s%d";
        QTest::newRow("mnemonic") << "&File" << "/a&b";
        QTest::newRow("right to left") << "مرحبا بالعالم שלום" << "/srv/مشروع";
        QTest::newRow("emoji") << "🚀👩‍💻 deploy" << "/srv/🚀";
        QTest::newRow("japanese") << "日本語のとても長いセッションの名前です" << "/home/山田/プロジェクト/サーバー";
        QTest::newRow("line breaks") << "first\nsecond" << "/a\nb";
        // 400 wide letters cannot fit a sidebar 260 pixels wide, so this row is certain to take
        // the elided branch below.
        QTest::newRow("very long") << QString(400, QLatin1Char('W')) << "/" + QString(300, QLatin1Char('d')) + "/end";
    }
    void hostileAndLongTextStaysOnOneLine()
    {
        QFETCH(QString, title);
        QFETCH(QString, directory);
        Shown s;
        s.f.store->add(Session::create(title, SessionColor::Blue, directory, "claude"));
        // A harmless second row to measure against: whatever the first one holds, both have to be
        // equally tall.
        s.f.store->add(Session::create("short", SessionColor::Blue, "/s", "claude"));
        QVERIFY(QTest::qWaitForWindowExposed(s.sidebar.get()));
        SessionRowView *row = s.sidebar->rowAt(0);
        SessionRowView *plain = s.sidebar->rowAt(1);
        // Rows are placed on a later turn of the event loop.
        QTRY_VERIFY(row->width() > 100 && row->titleLabel()->width() > 0);
        QCOMPARE(row->titleLabel()->text(), title);
        QCOMPARE(row->directoryLabel()->text(), directory);
        // Every row is as tall as any other and no wider than the list.
        QCOMPARE(row->height(), plain->height());
        // The row's geometry is compared with the viewport's width, so a long title may neither
        // widen the row past the list nor force sideways scrolling to read it.
        QVERIFY(row->geometry().right() <= s.sidebar->listView()->viewport()->width());
        QVERIFY(row->titleLabel()->geometry().right() < row->width());
        const QString shown = row->titleLabel()->displayedText();
        QVERIFY(!shown.contains(QLatin1Char('\n')));
        // Whether a title of middling length is cut depends on the font, so the label is asked and
        // both outcomes are checked. U+2026 is the ellipsis that marks a cut.
        if (row->titleLabel()->isElided()) {
            QVERIFY(shown.contains(QChar(0x2026)));
            // Cut short: hovering tells the full title and directory, as typed.
            QCOMPARE(row->toolTipAt(row->titleLabel()->geometry().center()),
                     title + QLatin1Char('\n') + directory);
        } else {
            // Uncut text is the title with line breaks turned into spaces: "first\nsecond" is
            // displayed as "first second", while text() above still returns it as typed.
            QCOMPARE(shown, SessionText::singleLine(title));
        }
        // The hover text is escaped, so markup appears as characters.
        const QString tip = SidebarStyle::plainToolTip(title);
        QVERIFY(!tip.contains(QStringLiteral("<b>")) && !tip.contains(QStringLiteral("<img")));
        QVERIFY(tip.contains(title.toHtmlEscaped()));
    }
};

QTEST_MAIN(TestSidebarView)
#include "tst_sidebarview.moc"
