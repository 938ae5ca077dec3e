// The keyboard and the selected session are one: whatever changes the view, the terminal
// with the keyboard is the selected session's, and a click inside a tile selects it.
#include "AppFixture.h"

#include "NewSessionSheet.h"
#include "PaneHeaderView.h"
#include "SessionListView.h"
#include "SessionPaneView.h"
#include "SidebarView.h"
#include "TerminalContainerView.h"
#include "TerminalHostView.h"
#include "TileGridView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestKeyboardFocus : public QObject
{
    Q_OBJECT

    // The selected session's terminal, and every other shown one, once the views settle.
    static LocalProcessTerminalView *terminalOf(WindowFixture &f, const QUuid &id)
    {
        TerminalSessionController *c = f.registry.existingController(id);
        return c ? c->terminalView() : nullptr;
    }

    // The keyboard sits on the selected session's terminal, and it stays there.
    static bool keyboardOnSelection(WindowFixture &f)
    {
        const auto selection = f.window->windowState().selection();
        if (!selection)
            return false;
        LocalProcessTerminalView *terminal = terminalOf(f, *selection);
        if (!QTest::qWaitFor([&] { return terminal && f.window->focusWidget() == terminal; }, 5000))
            return false;
        // The focus attempts of every pane have run by now; none may have taken it away.
        QTest::qWait(50);
        return f.window->focusWidget() == terminal;
    }

    static ContentView &openActive(WindowFixture &f)
    {
        ContentView &w = f.open();
        w.activateWindow();
        QTest::qWaitForWindowActive(&w);
        return w;
    }

    static SidebarView *sidebarOf(ContentView &w) { return w.findChild<SidebarView *>(); }

private slots:
    void tilesKeepTheKeyboardOnTheSelection_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::newRow("first of three") << 3 << 0;
        QTest::newRow("middle of five") << 5 << 2;
        QTest::newRow("first of nine") << 9 << 0;
        QTest::newRow("last of nine") << 9 << 8;
    }

    void tilesKeepTheKeyboardOnTheSelection()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        WindowFixture f;
        const QList<Session> list = f.addSessions(count);
        ContentView &w = openActive(f);
        w.windowState().setSelection(list[selected].id);
        QVERIFY(keyboardOnSelection(f));

        // Into the grid: every tile installs its terminal, the selected one keeps the keys.
        w.tileModeAction()->trigger();
        QVERIFY(w.tileGrid());
        QVERIFY(keyboardOnSelection(f));
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[selected].id));
        QVERIFY(w.tileGrid()->pane(list[selected].id)->isFocused());

        // And back out.
        w.tileModeAction()->trigger();
        QVERIFY(!w.windowState().isTileMode());
        QVERIFY(keyboardOnSelection(f));
    }

    void aClickInATileTerminalSelectsItInPlace()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(3);
        ContentView &w = openActive(f);
        w.tileModeAction()->trigger();
        QVERIFY(keyboardOnSelection(f));

        LocalProcessTerminalView *third = terminalOf(f, list[2].id);
        QVERIFY(third && third->isVisible());
        QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
        // Selected, glowing, titled and published for the font commands; still tiled.
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[2].id));
        QVERIFY(w.windowState().isTileMode());
        QVERIFY(w.tileGrid()->pane(list[2].id)->isFocused());
        QVERIFY(!w.tileGrid()->pane(list[0].id)->isFocused());
        QCOMPARE(w.windowTitle(), list[2].title);
        QCOMPARE(w.fontController(), f.registry.existingController(list[2].id));
        QVERIFY(keyboardOnSelection(f));

        // A right click (the terminal's own menu or paste) selects as well.
        LocalProcessTerminalView *first = terminalOf(f, list[0].id);
        QTest::mouseClick(first, Qt::RightButton, {}, first->rect().center());
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[0].id));
        QVERIFY(w.windowState().isTileMode());
    }

    void aClickOnATileHeaderSelectsItAlone()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(4);
        ContentView &w = openActive(f);
        w.tileModeAction()->trigger();
        QVERIFY(keyboardOnSelection(f));

        PaneHeaderView *header = w.tileGrid()->pane(list[3].id)->header();
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() / 2));
        QTRY_VERIFY(!w.windowState().isTileMode());
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[3].id));
        QVERIFY(keyboardOnSelection(f));
    }

    void aDoubleClickOnAHeaderEditsAndSelectsInPlace()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(2);
        ContentView &w = openActive(f);
        w.tileModeAction()->trigger();
        PaneHeaderView *header = w.tileGrid()->pane(list[1].id)->header();
        QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() / 2));
        QTRY_VERIFY(w.windowState().editingSession().has_value());
        QCOMPARE(w.windowState().editingSession()->id, list[1].id);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[1].id));
        QVERIFY(w.windowState().isTileMode());
    }

    void theListKeepsTheKeyboardItWasGiven()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(3);
        ContentView &w = openActive(f);
        QVERIFY(keyboardOnSelection(f));
        SessionListView *listView = sidebarOf(w)->listView();
        listView->setFocus();
        // Choosing with the arrow keys: the list keeps the keyboard for the next key.
        QTest::keyClick(listView, Qt::Key_Down);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[1].id));
        QTest::qWait(50);
        QCOMPARE(w.focusWidget(), listView);
    }

    void aNewSessionTakesTheKeyboard_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<bool>("tiled");
        QTest::newRow("first, from the empty state") << 0 << false;
        QTest::newRow("beside another") << 2 << false;
        QTest::newRow("into the grid") << 2 << true;
    }

    void aNewSessionTakesTheKeyboard()
    {
        QFETCH(int, existing);
        QFETCH(bool, tiled);
        WindowFixture f;
        f.addSessions(existing);
        ContentView &w = openActive(f);
        if (tiled)
            w.tileModeAction()->trigger();
        if (existing == 0) {
            // The empty state's button had the keyboard.
            auto *create = w.findChild<QWidget *>(QStringLiteral("createSessionButton"));
            create->setFocus();
        }
        w.windowState().setShowingNewSheet(true);
        NewSessionSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = w.findChild<NewSessionSheet *>()) && sheet->isVisible());
        sheet->titleField()->setText(QStringLiteral("new one"));
        sheet->directoryField()->setText(QDir::tempPath());
        sheet->commandField()->clear();
        sheet->createButton()->click();

        const Session made = f.store.sessions().last();
        QCOMPARE(made.title, QStringLiteral("new one"));
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(made.id));
        QCOMPARE(w.windowState().isTileMode(), tiled);
        QVERIFY(keyboardOnSelection(f));
    }

    void afterADeleteTheNextSelectionHasTheKeyboard_data()
    {
        QTest::addColumn<bool>("tiled");
        QTest::newRow("single") << false;
        QTest::newRow("tiled") << true;
    }

    void afterADeleteTheNextSelectionHasTheKeyboard()
    {
        QFETCH(bool, tiled);
        WindowFixture f;
        const QList<Session> list = f.addSessions(3);
        ContentView &w = openActive(f);
        if (tiled)
            w.tileModeAction()->trigger();
        // The row menu was opened on the list, which took the keyboard.
        sidebarOf(w)->listView()->setFocus();
        sidebarOf(w)->deleteSession(list[0]);
        QCOMPARE(w.windowState().selection(), std::optional<QUuid>(list[1].id));
        QVERIFY(keyboardOnSelection(f));
    }

    void aSheetsFieldKeepsTheKeyboard()
    {
        WindowFixture f;
        const QList<Session> list = f.addSessions(3);
        ContentView &w = openActive(f);
        auto *field = new QLineEdit(&w);
        field->show();
        field->setFocus();
        w.tileModeAction()->trigger();
        QTest::qWait(100);
        // A toolbar switch brings the keyboard back to the selection, but nothing else does.
        QVERIFY(keyboardOnSelection(f));
        field->setFocus();
        // A session added meanwhile gets its tile, but not the keyboard of the field.
        f.store.add(WindowFixture::session(QStringLiteral("added")));
        QTRY_VERIFY(w.tileGrid()->pane(f.store.sessions().last().id));
        QTest::qWait(100);
        QCOMPARE(w.focusWidget(), field);
    }
};

QTEST_MAIN(TestKeyboardFocus)
#include "tst_keyboardfocus.moc"
