// The new-session and edit-label sheets: enabled states, trimming, keys, the folder
// chooser, and what reaches the store and the running controller.
#include "SidebarFixture.h"

#include "ColorPicker.h"
#include "EditSessionSheet.h"
#include "NewSessionSheet.h"
#include "TerminalSessionController.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Drives the two session dialogs through their fields, buttons and keys, then checks the results
// in the store and, for editing, in the terminal controller. Apart from the colour picker's own
// test, each test builds a fresh SidebarFixture, whose store writes to a settings file in a
// temporary directory. The sheets are given the fixture's store by reference, so the fixture is
// declared before them and outlives them. Slots ending in _data supply rows to the slot of the
// same name, which Qt Test runs once per row.
class TestSessionSheets : public QObject
{
    Q_OBJECT

    static QStringList labelTexts(const QWidget &w)
    {
        // The search goes through nested widgets and takes hidden labels too, so a match shows
        // that the sheet holds the text, not that it can be seen.
        QStringList texts;
        for (const QLabel *label : w.findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

private slots:
    void newSheetStartsEmptyWithBlueAndClaude()
    {
        SidebarFixture f;
        NewSessionSheet sheet(*f.store);
        QCOMPARE(sheet.titleField()->text(), QString());
        QCOMPARE(sheet.titleField()->placeholderText(), QStringLiteral("作業名"));
        QCOMPARE(sheet.colorPicker()->color(), SessionColor::Blue);
        QCOMPARE(sheet.colorPicker()->currentText(), QStringLiteral("ブルー"));
        QCOMPARE(sheet.directoryField()->text(), QString());
        QCOMPARE(sheet.directoryField()->placeholderText(), QString());
        QCOMPARE(sheet.commandField()->text(), QStringLiteral("claude"));
        // The placeholder repeats the preset text because that is what an emptied field will
        // store; see the "cleared command" row below.
        QCOMPARE(sheet.commandField()->placeholderText(), QStringLiteral("claude"));
        QVERIFY(!sheet.createButton()->isEnabled());
        QVERIFY(sheet.createButton()->isDefault());
        QCOMPARE(sheet.createButton()->text(), QStringLiteral("作成"));
        QCOMPARE(sheet.cancelButton()->text(), QStringLiteral("キャンセル"));
        QCOMPARE(sheet.chooseButton()->text(), QStringLiteral("選択…"));
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
        // Sizes are read only after the window is exposed, since showing the dialog is what
        // settles its layout.
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // At least the minimum width; as tall as the content, and not resizable beyond it.
        QVERIFY(sheet.width() >= 460);
        QCOMPARE(sheet.maximumHeight(), sheet.height());
        const QStringList labels = labelTexts(sheet);
        // The match is on a label's whole text, so the spacing and brackets must agree exactly.
        // The raw UTF-8 pointer doubles as the failure message.
        for (const char *text : {"新規セッション", "タイトル", "色", "作業ディレクトリ", "起動コマンド (任意)"})
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    }

    void colorPickerListsTheSevenColoursInOrderWithSwatches()
    {
        ColorPicker picker;
        // Position matters here: the index is later used for both the picker's rows and
        // SessionColors::allCases(), so a colour added or moved in one place has to be moved in
        // all three.
        const QStringList names = {"ブルー", "グリーン", "オレンジ", "レッド", "ピンク", "パープル", "イエロー"};
        QCOMPARE(picker.count(), names.size());
        for (int i = 0; i < picker.count(); ++i) {
            QCOMPARE(picker.itemText(i), names.at(i));
            const QImage swatch = picker.itemIcon(i).pixmap(QSize(10, 10)).toImage();
            // The centre of each icon is the colour's swatch; pink is the custom sRGB pink.
            const QColor centre = swatch.pixelColor(swatch.width() / 2, swatch.height() / 2);
            // Only the eight-bit red, green and blue values are compared, so small differences in
            // how a QColor stores its channels do not count.
            QCOMPARE(centre.rgb(), SessionColors::swatch(SessionColors::allCases().at(i), false).rgb());
        }
        // The loop would still pass if the pink in SessionColors changed along with the icon. This
        // pins the value itself: 1.0, 0.45 and 0.78 come to 255, 115 and 199. Row 4 is pink in the
        // list above.
        QCOMPARE(QColor(picker.itemIcon(4).pixmap(QSize(10, 10)).toImage().pixelColor(5, 5)).rgb(),
                 QColor::fromRgbF(1.0, 0.45, 0.78).rgb());
        // A colour set from code must be announced like one picked by hand, and exactly once.
        QSignalSpy changed(&picker, &ColorPicker::colorChanged);
        picker.setColor(SessionColor::Yellow);
        QCOMPARE(picker.color(), SessionColor::Yellow);
        QCOMPARE(changed.size(), 1);
    }

    // A title and a directory are both required, judged after trimming. The directory must also be
    // free of control characters, a rule that the title does not share.
    void canCreate_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("title only") << "作業" << "" << false;
        QTest::newRow("directory only") << "" << "/tmp" << false;
        QTest::newRow("spaces") << "   " << "  " << false;
        QTest::newRow("tabs and ideographic spaces") << "\t\u3000" << "/tmp" << false;
        QTest::newRow("directory of spaces") << "a" << " \t " << false;
        QTest::newRow("both filled") << "a" << "/tmp" << true;
        // Trimming takes spaces, tabs and the ideographic space U+3000 but leaves line breaks.
        // QString::trimmed() would remove this one as well and turn the row false.
        QTest::newRow("line break counts as text") << "\n" << "/tmp" << true;
        // A control character in the directory would act in the terminal before the path is read.
        QTest::newRow("directory with Ctrl-U") << "a" << "/tmp/\x15touch x\r" << false;
        // The same trailing line break that a title may keep is refused here: trimming does not
        // remove it, so it is still in the path when controls are looked for.
        QTest::newRow("directory with a line break") << "a" << "/tmp\n" << false;
        QTest::newRow("directory with DEL") << "a" << "/tmp/\x7f" << false;
        QTest::newRow("tab inside the directory") << "a" << "/tmp/a\tb" << false;
        // Together with the row above, this fixes the order of steps: trim first, then look for
        // controls. The outer tabs are gone by then, while the tab in "/tmp/a\tb" remains and is
        // refused.
        QTest::newRow("tab around the directory is trimmed") << "a" << "\t/tmp\t" << true;
        // U+009B is a control in the C1 range and U+2415 merely a picture of one; neither blocks
        // creation, so the check must not be widened to every character Unicode calls a control.
        QTest::newRow("C1 and symbols are text") << "a" << "/tmp/\u009b\u2415~" << true;
    }
    void canCreate()
    {
        QFETCH(QString, title);
        QFETCH(QString, directory);
        QFETCH(bool, enabled);
        // A new fixture for each row means the store starts empty, which lets the last check
        // expect exactly 1 or 0 sessions.
        SidebarFixture f;
        NewSessionSheet sheet(*f.store);
        sheet.titleField()->setText(title);
        sheet.directoryField()->setText(directory);
        QCOMPARE(sheet.canCreate(), enabled);
        // The button has to follow text set from code at once; no events are processed between
        // setText and this check.
        QCOMPARE(sheet.createButton()->isEnabled(), enabled);
        // Clicking a disabled button, or calling create anyway, stores nothing.
        sheet.create();
        QCOMPARE(f.store->sessions().size(), enabled ? 1 : 0);
    }

    // The first three columns are what is typed, the last three what must be stored. Trimming
    // touches only the ends, and a command with nothing left after it becomes "claude".
    void createTrimsAndDefaultsTheCommand_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("storedTitle");
        QTest::addColumn<QString>("storedDirectory");
        QTest::addColumn<QString>("storedCommand");
        QTest::newRow("as typed") << "API" << "/srv/api" << "claude" << "API" << "/srv/api" << "claude";
        QTest::newRow("surrounding spaces go, inner stay")
            << "  my  api  " << " /srv/my dir\t" << "  npm  run dev " << "my  api" << "/srv/my dir"
            << "npm  run dev";
        QTest::newRow("cleared command") << "a" << "/x" << "" << "a" << "/x" << "claude";
        QTest::newRow("command of spaces") << "a" << "/x" << " \t " << "a" << "/x" << "claude";
        QTest::newRow("tilde is not expanded") << "a" << "~/src" << "vim" << "a" << "~/src" << "vim";
        // Line breaks survive in the title and the command, by the same narrow trimming as in
        // canCreate. The directory has none, because one there would stop the creation.
        QTest::newRow("line breaks kept") << "a\n" << "/x" << "ls\n" << "a\n" << "/x" << "ls\n";
        // Markup, format placeholders and shell syntax are plain text to the sheet. Passing the
        // title through QString::arg, for instance, would replace its %1 and break this row.
        QTest::newRow("hostile text verbatim")
            << "<b>x</b> %1 %n %@" << "/tmp/$(rm -rf ~)" << "echo '%s'" << "<b>x</b> %1 %n %@"
            << "/tmp/$(rm -rf ~)" << "echo '%s'";
    }
    void createTrimsAndDefaultsTheCommand()
    {
        QFETCH(QString, title);
        QFETCH(QString, directory);
        QFETCH(QString, command);
        QFETCH(QString, storedTitle);
        QFETCH(QString, storedDirectory);
        QFETCH(QString, storedCommand);
        SidebarFixture f;
        // An existing session makes the position and the id worth checking: the new one must come
        // last and must not reuse the first one's id.
        f.addSessions({QStringLiteral("first")});
        NewSessionSheet sheet(*f.store);
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.titleField()->setText(title);
        sheet.colorPicker()->setColor(SessionColor::Purple);
        sheet.directoryField()->setText(directory);
        sheet.commandField()->setText(command);
        const double before = Session::now();
        QTest::mouseClick(sheet.createButton(), Qt::LeftButton);

        QCOMPARE(finished.size(), 1);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(f.store->sessions().size(), 2);
        const Session created = f.store->sessions().last();
        QCOMPARE(created.title, storedTitle);
        QCOMPARE(created.color, SessionColor::Purple);
        QCOMPARE(created.workingDirectory, storedDirectory);
        QCOMPARE(created.startCommand, storedCommand);
        QVERIFY(!created.id.isNull());
        QVERIFY(created.id != f.store->sessions().first().id);
        // The margin of 1 on both sides keeps rounding in the stored time from failing the test.
        QVERIFY(created.createdAt >= before - 1 && created.createdAt <= Session::now() + 1);
        // On disk at once.
        QCOMPARE(f.storedTitles(), f.titles());
    }

    void identicalFieldsStillGiveANewSession()
    {
        SidebarFixture f;
        for (int i = 0; i < 2; ++i) {
            NewSessionSheet sheet(*f.store);
            sheet.titleField()->setText(QStringLiteral("same"));
            sheet.directoryField()->setText(QStringLiteral("/same"));
            sheet.create();
        }
        // Nothing is merged by title or directory. The id alone tells sessions apart, so equal
        // fields must still give two records.
        QCOMPARE(f.store->sessions().size(), 2);
        QVERIFY(f.store->sessions().at(0).id != f.store->sessions().at(1).id);
    }

    void returnCreatesAndEscapeCancels()
    {
        // The three blocks share one store. The first brings the count to 1, and the later two
        // must leave it there.
        SidebarFixture f;
        {
            NewSessionSheet sheet(*f.store);
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // Return while "作成" is disabled does nothing.
            QTest::keyClick(sheet.titleField(), Qt::Key_Return);
            QVERIFY(sheet.isVisible());
            QTest::keyClicks(sheet.titleField(), QStringLiteral("t"));
            sheet.directoryField()->setText(QStringLiteral("/d"));
            // Return from any field, even with the chooser button focused, means "作成".
            sheet.chooseButton()->setFocus();
            // A QPushButton in a QDialog is autoDefault unless told otherwise and would click
            // itself on Return, opening the folder chooser. Acceptance here shows that the key
            // reached the default button instead.
            QTest::keyClick(sheet.chooseButton(), Qt::Key_Return);
            QVERIFY(!sheet.isVisible());
            QCOMPARE(sheet.result(), int(QDialog::Accepted));
            QCOMPARE(f.store->sessions().size(), 1);
        }
        {
            NewSessionSheet sheet(*f.store);
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // The fields are filled in properly so that Escape is the only reason nothing is
            // stored; with empty fields the count would stay at 1 anyway.
            sheet.titleField()->setText(QStringLiteral("t2"));
            sheet.directoryField()->setText(QStringLiteral("/d2"));
            QTest::keyClick(sheet.titleField(), Qt::Key_Escape);
            QVERIFY(!sheet.isVisible());
            QCOMPARE(sheet.result(), int(QDialog::Rejected));
            QCOMPARE(f.store->sessions().size(), 1);
        }
        {
            NewSessionSheet sheet(*f.store);
            sheet.titleField()->setText(QStringLiteral("t3"));
            sheet.directoryField()->setText(QStringLiteral("/d3"));
            QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
            QCOMPARE(sheet.result(), int(QDialog::Rejected));
            QCOMPARE(f.store->sessions().size(), 1);
        }
    }

    void folderChooserReplacesTheDirectoryOnlyWhenConfirmed()
    {
        SidebarFixture f;
        QTemporaryDir chosen;
        NewSessionSheet sheet(*f.store);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.directoryField()->setText(QStringLiteral("typed"));

        // Cancel keeps the field.
        QTest::mouseClick(sheet.chooseButton(), Qt::LeftButton);
        // The click returns while the chooser is still open, so it must not be run with a blocking
        // exec(). It is found as a child of the sheet, and the QPointer becomes null once it is
        // deleted.
        QPointer<QFileDialog> chooser = sheet.findChild<QFileDialog *>();
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("作業ディレクトリを選択"));
        QCOMPARE(chooser->labelText(QFileDialog::Accept), QStringLiteral("選択"));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        QVERIFY(chooser->testOption(QFileDialog::ShowDirsOnly));
        chooser->reject();
        // Deletion may need a turn of the event loop, hence the retry. Without the wait, the next
        // findChild could return this old chooser.
        QTRY_VERIFY(!chooser);
        QCOMPARE(sheet.directoryField()->text(), QStringLiteral("typed"));

        // Confirming replaces whatever was typed with the chosen folder's path.
        QTest::mouseClick(sheet.chooseButton(), Qt::LeftButton);
        chooser = sheet.findChild<QFileDialog *>();
        QVERIFY(chooser);
        chooser->setDirectory(chosen.path());
        chooser->selectFile(chosen.path());
        // accept() is protected in QFileDialog but public in QDialog. The cast gets past that, and
        // since the function is virtual, QFileDialog's own version still runs.
        static_cast<QDialog *>(chooser.data())->accept();
        QTRY_VERIFY(!chooser);
        // Both sides are made canonical because the temporary directory may be reached through a
        // symbolic link.
        QCOMPARE(QDir(sheet.directoryField()->text()).canonicalPath(), QDir(chosen.path()).canonicalPath());
        QVERIFY(sheet.isVisible());
        QVERIFY(f.store->sessions().isEmpty());
    }

    void directoryWithControlsIsShownAndRefused()
    {
        // Pasted, or picked with the chooser: the sheet shows each control where it sits
        // and will not create the session until the directory is mended.
        SidebarFixture f;
        QTemporaryDir parent;
        // Unix file names may hold any byte but a slash and NUL, so such a folder can really exist
        // and be picked.
        const QString folder = parent.filePath(QStringLiteral("a\x15touch x\r"));
        QVERIFY(QDir().mkpath(folder));
        NewSessionSheet sheet(*f.store);
        // isVisible() is false for a child of a hidden window, so the problem label can only be
        // tested once the sheet is shown.
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.titleField()->setText(QStringLiteral("t"));
        QVERIFY(!sheet.directoryProblemLabel()->isVisible());

        QGuiApplication::clipboard()->setText(QStringLiteral("/srv/\x1b[201~x"));
        sheet.directoryField()->setFocus();
        QTest::keySequence(sheet.directoryField(), QKeySequence::Paste);
        // The field keeps the pasted text unchanged; the readable form appears only in the label.
        QCOMPARE(sheet.directoryField()->text(), QStringLiteral("/srv/\x1b[201~x"));
        QVERIFY(sheet.directoryProblemLabel()->isVisible());
        // Each control is shown as its symbol at U+2400 plus its code, so ESC, 0x1B, becomes
        // U+241B. Matching the end leaves the label's leading words free.
        QVERIFY(sheet.directoryProblemLabel()->text().endsWith(QStringLiteral("/srv/\u241b[201~x")));
        // Plain text keeps a directory name that looks like markup from being rendered as such.
        QCOMPARE(sheet.directoryProblemLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!sheet.createButton()->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(f.store->sessions().isEmpty());
        QVERIFY(sheet.isVisible());

        QTest::mouseClick(sheet.chooseButton(), Qt::LeftButton);
        QPointer<QFileDialog> chooser = sheet.findChild<QFileDialog *>();
        QVERIFY(chooser);
        chooser->setDirectory(parent.path());
        chooser->selectFile(folder);
        static_cast<QDialog *>(chooser.data())->accept();
        QTRY_VERIFY(!chooser);
        QCOMPARE(sheet.directoryField()->text(), folder);
        QVERIFY(sheet.directoryProblemLabel()->text().endsWith(QStringLiteral("a\u2415touch x\u240d")));
        QVERIFY(!sheet.createButton()->isEnabled());
        // Gives the changed label time to be laid out and painted before the picture is taken; no
        // check depends on it.
        QTest::qWait(50);
        // Kept in the test's working folder (the build tree) for a look.
        sheet.grab().save(QDir::current().filePath(QStringLiteral("velmora-sheet-control-directory.png")));

        // Mended, it goes through.
        sheet.directoryField()->setText(parent.path());
        QVERIFY(!sheet.directoryProblemLabel()->isVisible());
        QVERIFY(sheet.createButton()->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(f.store->sessions().size(), 1);
        QCOMPARE(f.store->sessions().first().workingDirectory, parent.path());
    }

    void droppedFolderFillsTheDirectory()
    {
        SidebarFixture f;
        QTemporaryDir folder;
        NewSessionSheet sheet(*f.store);
        sheet.directoryField()->setText(QStringLiteral("typed"));
        const auto drop = [&](const QList<QUrl> &urls) {
            // Both events only point to this object, so it has to live until the drop has been
            // delivered.
            QMimeData data;
            data.setUrls(urls);
            const QPoint at = sheet.directoryField()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(sheet.directoryField(), &enter);
            QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            // The drop is sent even if the enter was refused, so the field must turn away
            // unsuitable content in its drop handling too.
            QCoreApplication::sendEvent(sheet.directoryField(), &dropEvent);
            return enter.isAccepted();
        };
        // A file, or several things, are not a working directory.
        QFile file(folder.filePath(QStringLiteral("f.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        drop({QUrl::fromLocalFile(file.fileName())});
        drop({QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(QDir::tempPath())});
        // The file's path begins with the folder's path, so this one check covers both refused
        // drops, including a path inserted as ordinary text.
        QVERIFY(!sheet.directoryField()->text().contains(folder.path()));
        QVERIFY(drop({QUrl::fromLocalFile(folder.path())}));
        QCOMPARE(sheet.directoryField()->text(), folder.path());
    }

    void editSheetStartsFromTheSession()
    {
        SidebarFixture f;
        Session s = f.addSessions({QStringLiteral("  padded  ")}).first();
        EditSessionSheet sheet(*f.store, f.registry, s);
        // The stored title appears with its outer spaces; trimming waits until saving.
        QCOMPARE(sheet.titleField()->text(), s.title);
        QCOMPARE(sheet.titleField()->placeholderText(), QString());
        QCOMPARE(sheet.colorPicker()->color(), SessionColor::Green);
        QVERIFY(sheet.saveButton()->isEnabled());
        QVERIFY(sheet.saveButton()->isDefault());
        QCOMPARE(sheet.saveButton()->text(), QStringLiteral("保存"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.width() >= 420);
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
        QVERIFY(labelTexts(sheet).contains(QStringLiteral("ラベルを編集")));
        // A single line edit means that only the title can be typed here; the directory and
        // command are not offered for change.
        QVERIFY(sheet.findChildren<QLineEdit *>().size() == 1);
    }

    void canSave_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("tab and ideographic space") << "\t\u3000" << false;
        QTest::newRow("text") << "x" << true;
        QTest::newRow("line break") << "\n" << true;
    }
    void canSave()
    {
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        SidebarFixture f;
        const Session s = f.addSessions({QStringLiteral("old")}).first();
        EditSessionSheet sheet(*f.store, f.registry, s);
        sheet.titleField()->setText(title);
        QCOMPARE(sheet.saveButton()->isEnabled(), enabled);
        sheet.save();
        // Comparing with the typed title works only because "x" and the line break are untouched
        // by trimming. An enabled row with outer spaces would need a column for the expected
        // title.
        QCOMPARE(f.store->sessions().first().title, enabled ? title : QStringLiteral("old"));
    }

    void saveUpdatesStoreAndRunningControllerAndKeepsTheRest()
    {
        SidebarFixture f;
        const Session s = f.addSessions({QStringLiteral("old"), QStringLiteral("other")}).first();
        // Asking the registry for the controller creates it, so it exists before the sheet saves.
        TerminalSessionController *controller = f.registry.controller(s);
        QSignalSpy sessionChanged(controller, &TerminalSessionController::sessionChanged);
        const QByteArray otherBefore = f.store->sessions().at(1).title.toUtf8();

        EditSessionSheet sheet(*f.store, f.registry, s);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.titleField()->setText(QStringLiteral("  new  title "));
        sheet.colorPicker()->setColor(SessionColor::Red);
        // The field shows the text untrimmed until it is saved.
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("  new  title "));
        QTest::keyClick(sheet.titleField(), Qt::Key_Return);

        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        // Starting from a full copy makes the comparisons below also cover the fields the sheet
        // must not alter, such as the id and the creation time.
        Session expected = s;
        expected.title = QStringLiteral("new  title");
        expected.color = SessionColor::Red;
        QCOMPARE(f.store->sessions().first(), expected);
        QCOMPARE(f.store->sessions().at(1).title.toUtf8(), otherBefore);
        QCOMPARE(controller->session(), expected);
        // Title and colour must reach the controller as one update; setting them one after the
        // other could signal twice.
        QCOMPARE(sessionChanged.size(), 1);
        // No terminal was started by editing.
        QVERIFY(!controller->hasStarted());
        QCOMPARE(f.storedTitles(), QStringList({QStringLiteral("new  title"), QStringLiteral("other")}));
    }

    void saveWithoutControllerOrStoredRecord()
    {
        SidebarFixture f;
        const Session s = f.addSessions({QStringLiteral("a")}).first();
        {
            EditSessionSheet sheet(*f.store, f.registry, s);
            sheet.colorPicker()->setColor(SessionColor::Yellow);
            sheet.save();
            // Only the colour changed; no controller was created.
            QCOMPARE(f.store->sessions().first().color, SessionColor::Yellow);
            QCOMPARE(f.store->sessions().first().title, QStringLiteral("a"));
            // existingController() only looks, whereas controller() would create the very thing
            // this check says is absent.
            QVERIFY(!f.registry.existingController(s.id));
        }
        {
            // The record is gone from the store: nothing is stored, the controller still
            // takes the label and the sheet closes.
            TerminalSessionController *controller = f.registry.controller(s);
            f.store->remove(s.id);
            // Taken after the removal, so it holds the list already without this session. Saving
            // must neither change these bytes nor bring the record back.
            const QByteArray before = QFile(f.defaults->fileName()).exists()
                                          ? *f.defaults->data(QLatin1String(SessionStore::storageKey))
                                          : QByteArray();
            EditSessionSheet sheet(*f.store, f.registry, s);
            sheet.titleField()->setText(QStringLiteral("b"));
            sheet.save();
            QCOMPARE(sheet.result(), int(QDialog::Accepted));
            QVERIFY(f.store->sessions().isEmpty());
            QCOMPARE(*f.defaults->data(QLatin1String(SessionStore::storageKey)), before);
            QCOMPARE(controller->session().title, QStringLiteral("b"));
        }
    }

    void cancelChangesNothing()
    {
        SidebarFixture f;
        const Session s = f.addSessions({QStringLiteral("keep")}).first();
        TerminalSessionController *controller = f.registry.controller(s);
        EditSessionSheet sheet(*f.store, f.registry, s);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.titleField()->setText(QStringLiteral("changed"));
        // Title and colour both differ from the stored ones, so a sheet that wrote edits through
        // before saving would be caught by either.
        sheet.colorPicker()->setColor(SessionColor::Orange);
        QTest::keyClick(sheet.titleField(), Qt::Key_Escape);
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(f.store->sessions().first(), s);
        QCOMPARE(controller->session(), s);
    }
};

// Widgets need a QApplication, which this macro creates. The include below it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSessionSheets)
#include "tst_sessionsheets.moc"
