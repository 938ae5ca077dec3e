// The two font commands: one point per press, clamped, always re-applied, acting on the
// active window's selected session and disabled without one.
#include "AppFixture.h"

#include "FontCommands.h"
#include "VelmoraApp.h"

#include <QAction>
#include <QApplication>
#include <QTest>

// Tests the commands first on controllers from a bare registry, with a target the test can swap,
// and then inside a whole app with two windows. FontCommands asks a callback for its target each
// time instead of keeping a controller, so the target may change between presses; refresh() then
// brings the enabled state of the actions up to date. The font size belongs to each controller,
// starts at 13 and stays between 8 and 48.
class TestFontCommands : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests, so the shell is chosen before any terminal exists.
    void initTestCase() { WindowFixture::useQuietShell(); }

    void stepsClampsAndReapplies()
    {
        TerminalSessionRegistry registry;
        TerminalSessionController *c = registry.controller(WindowFixture::session(QStringLiteral("f")));
        TerminalSessionController *other = registry.controller(WindowFixture::session(QStringLiteral("g")));
        TerminalSessionController *published = c;
        // Captures published by reference, so assigning the variable later changes the target
        // without building new commands.
        FontCommands commands([&] { return published; });
        QVERIFY(commands.enlargeAction()->isEnabled());
        QCOMPARE(commands.enlargeAction()->text(), QStringLiteral("フォントサイズを大きく"));
        QCOMPARE(commands.reduceAction()->text(), QStringLiteral("フォントサイズを小さく"));

        QCOMPARE(c->fontSize(), 13.0);
        commands.enlargeAction()->trigger();
        QCOMPARE(c->fontSize(), 14.0);
        QCOMPARE(c->terminalView()->terminalFont().pointSizeF(), 14.0);
        // From 14, forty steps would reach 54; the size has to stop at 48.
        for (int i = 0; i < 40; ++i)
            commands.enlarge();
        QCOMPARE(c->fontSize(), 48.0);
        // At the limit the font is still re-applied.
        c->terminalView()->setTerminalFont(QFont(QStringLiteral("Serif"), 5));
        // The size is already 48 and does not change, but the widget was just given a 5 pt font.
        // Skipping an unchanged size would leave it at 5.
        commands.enlarge();
        QCOMPARE(c->fontSize(), 48.0);
        QCOMPARE(c->terminalView()->terminalFont().pointSizeF(), 48.0);
        for (int i = 0; i < 50; ++i)
            commands.reduceAction()->trigger();
        QCOMPARE(c->fontSize(), 8.0);
        QCOMPARE(other->fontSize(), 13.0);

        published = nullptr;
        // Changing what the callback returns is not noticed by itself; the actions follow only
        // after this call.
        commands.refresh();
        QVERIFY(!commands.enlargeAction()->isEnabled());
        QVERIFY(!commands.reduceAction()->isEnabled());
        // A direct call goes past the disabled action, so enlarge() has to cope with a null target
        // itself.
        commands.enlarge();
        QCOMPARE(c->fontSize(), 8.0);
    }

    void shortcuts()
    {
        FontCommands commands([] { return nullptr; });
        const QList<QKeySequence> enlarge = commands.enlargeAction()->shortcuts();
        QVERIFY(enlarge.contains(QKeySequence(Qt::CTRL | Qt::Key_Plus)));
        // On layouts where plus is Shift and the equals key, this lets the command work without
        // Shift.
        QVERIFY(enlarge.contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
        QCOMPARE(commands.reduceAction()->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    }

    void actsOnTheActiveWindowsSelection()
    {
        // Declared before the app so that it is destroyed after it; the settings file lives in
        // this directory.
        QTemporaryDir dir;
        VelmoraApp app(std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("v.conf"))));
        app.store().add(WindowFixture::session(QStringLiteral("one")));
        app.store().add(WindowFixture::session(QStringLiteral("two")));
        ContentView *first = app.openWindow();
        ContentView *second = app.openWindow();
        const QList<Session> list = app.store().sessions();
        // The first window keeps list[0], so each window now has its own selection over the same
        // store.
        second->windowState().setSelection(list[1].id);
        QCOMPARE(app.windows().size(), 2);

        QApplication::setActiveWindow(first);
        // Activation arrives through the event loop, and the command must not run before the
        // intended window is active.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(first));
        app.fontCommands().enlarge();
        QCOMPARE(app.registry().existingController(list[0].id)->fontSize(), 14.0);
        QCOMPARE(app.registry().existingController(list[1].id)->fontSize(), 13.0);

        QApplication::setActiveWindow(second);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(second));
        app.fontCommands().reduce();
        QCOMPARE(app.registry().existingController(list[1].id)->fontSize(), 12.0);
        QCOMPARE(app.registry().existingController(list[0].id)->fontSize(), 14.0);

        // Both windows share one registry: closing one ends nothing.
        TerminalSessionController *shared = app.registry().existingController(list[0].id);
        // This window was the one showing list[1], so its terminal is the one at risk when the
        // window goes.
        second->close();
        QTRY_COMPARE(app.windows().size(), 1);
        QVERIFY(shared->terminalView()->isProcessRunning());
        QVERIFY(app.registry().existingController(list[1].id)->terminalView()->isProcessRunning());
    }
};

QTEST_MAIN(TestFontCommands)
#include "tst_fontcommands.moc"
