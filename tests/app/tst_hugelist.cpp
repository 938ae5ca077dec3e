// A stored list far beyond what the window is made for (100,000 sessions, the first with a
// 50 MB title): the window builds only the rows in sight and hands labels only the start
// of a text no line could show anyway.
#include "AppFixture.h"
#include "BroadcastSheet.h"
#include "ElidedLabel.h"
#include "PaneHeaderView.h"
#include "SessionRowView.h"
#include "SessionListView.h"
#include "ShownText.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

class TestHugeList : public QObject
{
    Q_OBJECT

    static constexpr int count = 100000;

    static QList<Session> hugeList()
    {
        QList<Session> sessions;
        sessions.reserve(count);
        for (int i = 0; i < count; ++i)
            sessions.append(Session::create(QStringLiteral("s") + QString::number(i), SessionColor::Green,
                                            QDir::tempPath(), QString()));
        sessions.first().title = QString(50 * 1000 * 1000, QLatin1Char('t'));
        return sessions;
    }

    static SessionListView *listOf(ContentView &window)
    {
        return window.findChild<SessionListView *>();
    }

private slots:
    void onlyRowsInSightHaveWidgets()
    {
        WindowFixture f;
        f.store.setSessions(hugeList());
        ContentView &window = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repairSelection();
        SessionListView *list = listOf(window);
        QVERIFY(list);
        const int built = int(window.findChildren<SessionRowView *>().size());
        QVERIFY2(built > 0 && built < 200, qPrintable(QString::number(built)));
        QVERIFY(list->rowAt(0));
        QVERIFY(!list->rowAt(count - 1));

        // Scrolled to the end, the last rows get theirs and the first ones give theirs back.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list->rowAt(count - 1));
        QCOMPARE(list->rowAt(count - 1)->titleLabel()->text(), QStringLiteral("s99999"));
        QVERIFY(!list->rowAt(0));
        QVERIFY(window.findChildren<SessionRowView *>().size() < 200);

        // A selection far down is shown, marked, and still costs only the rows in sight.
        window.windowState().setSelection(f.store.sessions().at(count / 2).id);
        QVERIFY(list->rowAt(count / 2));
        QVERIFY(list->rowAt(count / 2)->isSelected());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.findChildren<SessionRowView *>().size() < 200);
    }

    void aHugeTitleReachesNoLabelWhole()
    {
        WindowFixture f;
        f.store.setSessions(hugeList());
        ContentView &window = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repairSelection();
        QTRY_VERIFY(window.findChild<PaneHeaderView *>());
        QCOMPARE(window.windowTitle().size(), ShownText::maximumLength);
        QVERIFY(window.windowTitle().endsWith(QChar(0x2026)));
        QCOMPARE(window.findChild<PaneHeaderView *>()->titleLabel()->text().size(), ShownText::maximumLength);
        QVERIFY(listOf(window)->rowAt(0)->titleLabel()->displayedText().size() <= ShownText::maximumLength);
        // Painting it again is cheap: done a few times here, it would take minutes whole.
        for (int i = 0; i < 5; ++i)
            window.grab();

        // The sheet that types into every running session lists it by the same start.
        QTRY_VERIFY_WITH_TIMEOUT(f.registry.existingController(f.store.sessions().first().id)
                                     && f.registry.existingController(f.store.sessions().first().id)->isAlive(),
                                 30000);
        BroadcastSheet *sheet = BroadcastSheet::present(window);
        auto *listed = sheet->findChild<QListWidget *>();
        QVERIFY(listed && listed->count() >= 1);
        QCOMPARE(listed->item(0)->text().size(), ShownText::maximumLength);
        QCOMPARE(listed->item(0)->toolTip().size(), ShownText::maximumLength);
        sheet->grab();
        sheet->reject();
    }

    void cappingKeepsCharactersWhole()
    {
        QCOMPARE(ShownText::capped(QStringLiteral("short")), QStringLiteral("short"));
        const QString exact(ShownText::maximumLength, QLatin1Char('x'));
        QCOMPARE(ShownText::capped(exact), exact);
        // A surrogate pair across the cut is not split.
        QString pairs;
        while (pairs.size() < ShownText::maximumLength + 10)
            pairs += QStringLiteral("😀");
        const QString capped = ShownText::capped(pairs);
        QVERIFY(capped.size() <= ShownText::maximumLength);
        QVERIFY(!capped.at(capped.size() - 2).isHighSurrogate());
        QCOMPARE(capped.back(), QChar(0x2026));
    }
};

QTEST_MAIN(TestHugeList)
#include "tst_hugelist.moc"
