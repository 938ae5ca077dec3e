// The window's word on a session list that cannot be saved: shown while saves fail, with
// the reason, without stopping the work, and gone once a save works.
#include "AppFixture.h"
#include "SaveFailureBanner.h"

#include <QApplication>
#include <QSplitter>
#include <QTest>

#include <cerrno>

class TestSaveFailureBanner : public QObject
{
    Q_OBJECT

private slots:
    void messages_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full") << ENOSPC << "ディスクの空き容量が足りません";
        QTest::newRow("quota") << EDQUOT << "ディスクの空き容量が足りません";
        QTest::newRow("read-only") << EROFS << "保存先が読み取り専用です";
        QTest::newRow("no access") << EACCES << "保存先に書き込む権限がありません";
        QTest::newRow("other") << ENOTDIR << "書き込みに失敗しました (";
    }
    void messages()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        const QString text = SaveFailureBanner::message(error);
        QVERIFY2(text.startsWith(QStringLiteral("セッション一覧を保存できませんでした: ") + reason), qPrintable(text));
    }

    void shownWhileSavesFailAndGoneOnceOneWorks()
    {
        WindowFixture::useQuietShell();
        // The settings directory's path runs through a plain file until the test removes it.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        UserDefaults defaults(dir.filePath(QStringLiteral("config/Velmora/Velmora.conf")));
        SessionStore store(defaults);
        TerminalSessionRegistry registry;
        AppearanceSetting appearance(defaults);
        ContentView window(store, registry, appearance);
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SaveFailureBanner *banner = window.saveFailureBanner();
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());

        store.add(WindowFixture::session(QStringLiteral("kept")));
        QVERIFY(banner->isVisible());
        QVERIFY2(banner->text().startsWith(QStringLiteral("セッション一覧を保存できませんでした: ")),
                 qPrintable(banner->text()));
        QCOMPARE(banner->toolTip(), store.storageLocation());
        // It asks for nothing: no dialog, and the window goes on with the list in memory.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(store.sessions().size(), 1);
        QVERIFY(banner->geometry().bottom() < window.splitter()->mapTo(window.centralWidget(), QPoint(0, 0)).y() + 1);
        // Kept in the test's working folder (the build tree) for a look.
        window.grab().save(QDir::current().filePath(QStringLiteral("velmora-save-failure-banner.png")));

        QVERIFY(QFile::remove(blocker.fileName()));
        store.add(WindowFixture::session(QStringLiteral("more")));
        QVERIFY(!banner->isVisible());
        UserDefaults reread(dir.filePath(QStringLiteral("config/Velmora/Velmora.conf")));
        QCOMPARE(SessionStore(reread).sessions().size(), 2);
    }
};

QTEST_MAIN(TestSaveFailureBanner)
#include "tst_savefailurebanner.moc"
