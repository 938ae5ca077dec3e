// The main window's side of the sheets: each flag presents one window-modal sheet, a repeated
// request does not stack a second one, and closing the sheet clears the flag.
#include "AppearanceSetting.h"
#include "ContentView.h"
#include "EditSessionSheet.h"
#include "NewSessionSheet.h"
#include "SessionStore.h"
#include "SidebarView.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"
#include "WindowState.h"

#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives a real ContentView through its WindowState and checks which dialogs appear. Setting the
// new-session flag or the edited session has to present the sheet before the setter returns, and
// finishing or rejecting that sheet has to write the state back. The nested Window gives a test
// its own store, registry and view over a temporary settings file. The delete question comes by
// another path, through the SidebarView, and is held to the same dialog rules.
class TestSheetPresentation : public QObject
{
    Q_OBJECT

    struct Window
    {
        // Members are built from top to bottom and destroyed in reverse. The settings file needs
        // the directory, the store needs the settings, and the view goes away before the objects
        // it was given, so the order of these lines matters.
        QTemporaryDir dir;
        UserDefaults defaults{dir.filePath(QStringLiteral("Velmora.conf"))};
        SessionStore store{defaults};
        TerminalSessionRegistry registry;
        AppearanceSetting appearance{defaults};
        std::unique_ptr<ContentView> view;

        Window()
        {
            // Shown sessions start a shell; keep it a quiet one.
            static QTemporaryDir home;
            // Set before the view exists, because a child process takes its environment at the
            // moment it starts. The directory is static, so the path stays valid from one Window
            // to the next.
            qputenv("HOME", QFile::encodeName(home.path()));
            qputenv("SHELL", "/bin/sh");
            store.add(Session::create(QStringLiteral("a"), SessionColor::Blue, QDir::tempPath(), QString()));
            store.add(Session::create(QStringLiteral("b"), SessionColor::Red, QDir::tempPath(), QString()));
            view = std::make_unique<ContentView>(store, registry, appearance);
            view->show();
        }
        WindowState &state() { return view->windowState(); }
        template <typename Sheet>
        QList<Sheet *> visibleSheets() const
        {
            // A closed sheet can remain a child of the view until its deferred deletion runs, so
            // hidden ones are left out.
            QList<Sheet *> shown;
            for (Sheet *sheet : view->findChildren<Sheet *>()) {
                if (sheet->isVisible())
                    shown << sheet;
            }
            return shown;
        }
    };

private slots:
    void windowShowsTheSidebar()
    {
        Window w;
        QVERIFY(w.view->findChild<SidebarView *>());
    }

    void newSessionSheetFollowsTheFlag()
    {
        Window w;
        w.state().setShowingNewSheet(true);
        QCOMPARE(w.visibleSheets<NewSessionSheet>().size(), 1);
        NewSessionSheet *sheet = w.visibleSheets<NewSessionSheet>().first();
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // Asked again while open: still one sheet.
        w.state().setShowingNewSheet(true);
        QCOMPARE(w.visibleSheets<NewSessionSheet>().size(), 1);

        sheet->titleField()->setText(QStringLiteral("c"));
        sheet->directoryField()->setText(QStringLiteral("/tmp"));
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        QVERIFY(!w.state().showingNewSheet());
        QCOMPARE(w.store.sessions().size(), 3);
        // The sheet is deleted after the click has returned, and QTRY_VERIFY turns the event loop
        // until that has happened. The old pointer dangles from here on, which is why sheet is
        // assigned again below.
        QTRY_VERIFY(w.view->findChildren<NewSessionSheet *>().isEmpty());

        // Cancelling clears the flag too, and the next request starts from a fresh sheet.
        w.state().setShowingNewSheet(true);
        sheet = w.visibleSheets<NewSessionSheet>().first();
        QCOMPARE(sheet->titleField()->text(), QString());
        sheet->reject();
        QVERIFY(!w.state().showingNewSheet());
        QCOMPARE(w.store.sessions().size(), 3);
    }

    void editSheetFollowsTheEditedSession()
    {
        Window w;
        const Session a = w.store.sessions().at(0);
        const Session b = w.store.sessions().at(1);
        w.state().setEditingSession(a);
        QCOMPARE(w.visibleSheets<EditSessionSheet>().size(), 1);
        QCOMPARE(w.visibleSheets<EditSessionSheet>().first()->original(), a);
        w.state().setEditingSession(a);
        QCOMPARE(w.visibleSheets<EditSessionSheet>().size(), 1);

        // Another session asked for: its sheet replaces the first, and the state keeps it.
        w.state().setEditingSession(b);
        QCOMPARE(w.visibleSheets<EditSessionSheet>().size(), 1);
        EditSessionSheet *sheet = w.visibleSheets<EditSessionSheet>().first();
        QCOMPARE(sheet->original(), b);
        // Closing a sheet normally clears the edited session. When the sheet for a is replaced,
        // the state already names b, and that value has to survive.
        QCOMPARE(w.state().editingSession(), b);

        sheet->titleField()->setText(QStringLiteral("B"));
        sheet->save();
        QCOMPARE(w.state().editingSession(), std::nullopt);
        QCOMPARE(w.store.sessions().at(1).title, QStringLiteral("B"));
        // The window title follows when the renamed session is the selected one.
        w.state().setSelection(b.id);
        QTRY_VERIFY(w.view->windowTitle().startsWith(QStringLiteral("B")));
    }

    void sheetsAreDialogsOfTheirWindow_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("new session") << QStringLiteral("new");
        QTest::newRow("edit label") << QStringLiteral("edit");
        QTest::newRow("delete question") << QStringLiteral("delete");
    }

    void sheetsAreDialogsOfTheirWindow()
    {
        QFETCH(QString, which);
        Window w;
        // Inside the test screen (800 by 600), so nothing is pushed back onto it.
        w.view->setMinimumSize(0, 0);
        // resize() does not go below the minimum size, so the minimum is lifted first. Placed at
        // 20,20 the window ends at 780,580, leaving 20 pixels to the right and bottom screen
        // edges.
        w.view->resize(760, 560);
        w.view->move(20, 20);
        QDialog *sheet = nullptr;
        if (which == QLatin1String("new")) {
            w.state().setShowingNewSheet(true);
            // value(0) gives null for an empty list where first() would assert, so a missing sheet
            // is reported by the QVERIFY below.
            sheet = w.visibleSheets<NewSessionSheet>().value(0);
        } else if (which == QLatin1String("edit")) {
            w.state().setEditingSession(w.store.sessions().first());
            sheet = w.visibleSheets<EditSessionSheet>().value(0);
        } else {
            SidebarView *sidebar = w.view->findChild<SidebarView *>();
            sidebar->requestDeletion(w.store.sessions().first());
            sheet = sidebar->deleteConfirmation();
        }
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget()->window(), w.view.get());
        const Qt::WindowFlags flags = sheet->windowFlags();
        // Qt::Dialog contains the Qt::Window bit, so testing for a shared bit would also accept an
        // ordinary window. The whole type field is compared instead.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        const QPoint off = sheet->frameGeometry().center() - w.view->frameGeometry().center();
        // The Manhattan length adds both distances: offsets of 2 and -2 give 4 and pass, 3 and 2
        // give 5 and fail.
        QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        sheet->reject();
    }

    void closingTheWindowWithSheetsOpenIsSafe()
    {
        Window w;
        w.state().setShowingNewSheet(true);
        w.state().setEditingSession(w.store.sessions().first());
        // Destroys the view with both sheets still open. The store, the registry and the state of
        // the settings outlive it, so the store can still be read afterwards.
        w.view.reset();
        // No event loop runs here, so deletions queued with deleteLater() are delivered by hand. A
        // null receiver means those of any object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w.store.sessions().size(), 2);
    }
};

QTEST_MAIN(TestSheetPresentation)
#include "tst_sheetpresentation.moc"
