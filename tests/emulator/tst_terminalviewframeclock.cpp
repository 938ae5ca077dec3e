// The frame clock that brings every terminal view's frames: due frames run in batches that fit
// a few milliseconds and share one repaint of their window, costly frames take turns, the
// urgent (focused, typed into) go first, frames due soon join a batch, a view that goes away
// mid-batch is not called, the loop gets its turn after frames that are not urgent and while a
// view is typed into the others come one at a time; and real views flooding side by side all
// keep getting frames, further apart once several flood at once, except the focused one.
#include "LocalProcessTerminalView.h"
#include "TerminalFrameClock.h"
#include "poll_until.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// What happened, in order: "f<name>" when a frame ran, "p<name>" when the widget was painted.
// A paint between two frames means they were in different batches.
using Log = std::vector<QString>;

class FakeView : public QWidget, public TerminalFrameClock::Client
{
public:
    FakeView(QWidget *window, const QString &name, Log &log) : QWidget(window), m_name(name), m_log(log)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    ~FakeView() override { TerminalFrameClock::instance().forget(this); }

    int costMs = 0; // how long a frame of it takes
    bool urgent = false;
    bool typedInto = false;
    bool flooding = false;
    std::vector<qint64> frameStarts, frameEnds; // ns of `clock`
    std::function<void()> duringFrame;
    int frames = 0;

    void runFrame() override
    {
        m_log.push_back(QLatin1Char('f') + m_name);
        ++frames;
        frameStarts.push_back(clock().nsecsElapsed());
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < costMs) {
        }
        frameEnds.push_back(clock().nsecsElapsed());
        if (duringFrame)
            duringFrame();
        update();
    }
    QWidget *frameWidget() const override { return const_cast<FakeView *>(this); }
    bool frameUrgent() const override { return urgent; }
    bool frameTypedInto() const override { return typedInto; }
    bool frameFlooding() const override { return flooding; }

    static const QElapsedTimer &clock()
    {
        static const QElapsedTimer started = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return started;
    }

protected:
    void paintEvent(QPaintEvent *) override { m_log.push_back(QLatin1Char('p') + m_name); }

private:
    QString m_name;
    Log &m_log;
};

// The frames of one batch after another, from the log: ["ab", "c"] for fa fb pa pb fc pc.
QStringList batches(const Log &log)
{
    QStringList result;
    bool open = false;
    for (const QString &entry : log) {
        if (entry.startsWith(QLatin1Char('f'))) {
            if (!open)
                result << QString();
            open = true;
            result.last() += entry.mid(1);
        } else {
            open = false;
        }
    }
    return result;
}

} // namespace

class TestTerminalFrameClock : public QObject
{
    Q_OBJECT

    QWidget *window = nullptr;
    Log log;
    std::vector<std::unique_ptr<FakeView>> views;

    FakeView *add(const QString &name, int costMs = 0)
    {
        views.push_back(std::make_unique<FakeView>(window, name, log));
        views.back()->costMs = costMs;
        // Side by side: each is painted whole when it changes.
        views.back()->setGeometry(int(views.size() - 1) * 40, 0, 40, 20);
        views.back()->show();
        return views.back().get();
    }
    void requestAll(int ms = 0)
    {
        for (const auto &v : views)
            TerminalFrameClock::instance().request(v.get(), ms);
    }
    bool allRan()
    {
        return pollUntil([this] {
            for (const auto &v : views)
                if (TerminalFrameClock::instance().isRequested(v.get()))
                    return false;
            return true;
        });
    }
    using Terminals = std::vector<std::unique_ptr<LocalProcessTerminalView>>;
    // Each view's child writes as fast as it can.
    static void startFloods(const Terminals &terminals)
    {
        for (const auto &view : terminals)
            view->startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec yes flood")},
                               {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8")});
    }
    static bool allEnded(const Terminals &terminals)
    {
        return pollUntil([&] {
            return std::none_of(terminals.begin(), terminals.end(), [](const auto &v) { return v->isProcessRunning(); });
        });
    }
    // Rounds of frames, so the clock learns what each costs.
    void learn(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            requestAll();
            QVERIFY(allRan());
            QTest::qWait(1);
        }
    }

private slots:
    void init()
    {
        window = new QWidget;
        window->resize(200, 100);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        log.clear();
    }
    void cleanup()
    {
        views.clear();
        delete window;
    }

    void cheapFramesDueTogetherShareOneRepaint()
    {
        for (const char *name : {"a", "b", "c", "d", "e"})
            add(QLatin1String(name));
        learn(3);
        log.clear();
        requestAll();
        QVERIFY(allRan());
        // As many as a batch holds, then the rest; the window painted once for each batch:
        // every view once, after the frames of its batch.
        static_assert(TerminalFrameClock::maxBatch == 3);
        QCOMPARE(batches(log), (QStringList{"abc", "de"}));
        QCOMPARE(log, (Log{"fa", "fb", "fc", "pa", "pb", "pc", "fd", "fe", "pd", "pe"}));
    }

    void costlyFramesTakeTurns()
    {
        // Each frame takes longer than half the budget: once that is known, one per turn.
        const int cost = int(TerminalFrameClock::batchBudgetNs / 1'000'000 * 3 / 4);
        for (const char *name : {"a", "b", "c", "d"})
            add(QLatin1String(name), cost);
        learn(12);
        log.clear();
        requestAll();
        QVERIFY(allRan());
        QCOMPARE(batches(log), (QStringList{"a", "b", "c", "d"}));
    }

    void urgentFramesGoFirst()
    {
        const int cost = int(TerminalFrameClock::batchBudgetNs / 1'000'000 * 3 / 4);
        for (const char *name : {"a", "b", "c"})
            add(QLatin1String(name), cost);
        learn(12);
        views[2]->urgent = true;
        log.clear();
        requestAll();
        QVERIFY(allRan());
        QCOMPARE(batches(log), (QStringList{"c", "a", "b"}));
    }

    void anUrgentFrameIsPaintedWithoutTheOthers()
    {
        // Cheap frames would share a batch; the urgent one goes alone, the rest after it.
        for (const char *name : {"a", "b", "c"})
            add(QLatin1String(name));
        learn(3);
        views[1]->urgent = true;
        log.clear();
        requestAll();
        QVERIFY(allRan());
        QCOMPARE(batches(log), (QStringList{"b", "ac"}));
    }

    void whileAViewIsTypedIntoTheOthersComeOneAtATime()
    {
        // Cheap frames would share batches; with someone typing, a key waits behind one at most.
        for (const char *name : {"a", "b", "c", "t"})
            add(QLatin1String(name));
        learn(3);
        views[3]->urgent = views[3]->typedInto = true;
        log.clear();
        requestAll();
        QVERIFY(allRan());
        QCOMPARE(batches(log), (QStringList{"t", "a", "b", "c"}));
        // Typing over, they share a batch again.
        views[3]->typedInto = false;
        log.clear();
        requestAll();
        QVERIFY(allRan());
        QCOMPARE(batches(log), (QStringList{"t", "abc"}));
    }

    void theLoopRestsAfterFramesThatAreNotUrgent_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::addColumn<int>("factor");
        QTest::newRow("nobody types") << false << TerminalFrameClock::restFactor;
        QTest::newRow("someone types") << true << TerminalFrameClock::typingRestFactor;
    }
    void theLoopRestsAfterFramesThatAreNotUrgent()
    {
        // Flooding panes alone would keep the thread painting: after each batch the loop gets
        // at least as long as the batch took (more while someone types), the urgent frames not
        // held back by it.
        QFETCH(bool, typing);
        QFETCH(int, factor);
        // More than half the budget each, so a and b take turns once that is known.
        const int cost = int(TerminalFrameClock::batchBudgetNs / 1'000'000 * 3 / 4);
        FakeView *a = add(QStringLiteral("a"), cost);
        FakeView *b = add(QStringLiteral("b"), cost);
        FakeView *typed = add(QStringLiteral("t"));
        typed->urgent = true;
        typed->typedInto = typing;
        learn(12);
        a->frameStarts.clear();
        a->frameEnds.clear();
        b->frameStarts.clear();
        log.clear();
        TerminalFrameClock::instance().request(a, 0);
        TerminalFrameClock::instance().request(b, 0);
        // Asked for during a's batch, the urgent frame runs before the rest is over.
        a->duringFrame = [&] { TerminalFrameClock::instance().request(typed, 0); };
        QVERIFY(allRan());
        QCOMPARE(batches(log), (QStringList{"a", "t", "b"}));
        QCOMPARE(a->frameEnds.size(), size_t(1));
        QCOMPARE(b->frameStarts.size(), size_t(1));
        const qint64 restNs = b->frameStarts.front() - a->frameEnds.front();
        QVERIFY2(restNs >= qint64(factor) * cost * 1'000'000, qPrintable(QString::number(restNs)));
    }

    void framesDueSoonJoinADueBatch_data()
    {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("joins");
        QTest::newRow("3 ms later") << 3 << true;
        QTest::newRow("a frame later") << 40 << false;
    }
    void framesDueSoonJoinADueBatch()
    {
        QFETCH(int, laterMs);
        QFETCH(bool, joins);
        FakeView *now = add(QStringLiteral("a"));
        FakeView *later = add(QStringLiteral("b"));
        learn(3);
        log.clear();
        TerminalFrameClock::instance().request(now, 0);
        TerminalFrameClock::instance().request(later, laterMs);
        QVERIFY(allRan());
        QCOMPARE(batches(log), joins ? QStringList{"ab"} : QStringList({"a", "b"}));
    }

    void aViewGoneMidBatchIsNotCalled()
    {
        FakeView *first = add(QStringLiteral("a"));
        add(QStringLiteral("b"));
        add(QStringLiteral("c"));
        learn(3);
        first->duringFrame = [this] { views[1].reset(); };
        log.clear();
        requestAll();
        QVERIFY(pollUntil([this] {
            return !TerminalFrameClock::instance().isRequested(views[0].get())
                && !TerminalFrameClock::instance().isRequested(views[2].get());
        }));
        QCOMPARE(batches(log), QStringList{QStringLiteral("ac")});
    }

    void aRequestReplacesTheEarlierOne()
    {
        FakeView *v = add(QStringLiteral("a"));
        TerminalFrameClock::instance().request(v, 10000);
        TerminalFrameClock::instance().request(v, 0);
        QVERIFY(allRan());
        TerminalFrameClock::instance().request(v, 0);
        TerminalFrameClock::instance().cancel(v);
        QTest::qWait(30);
        QCOMPARE(v->frames, 1);
    }

    void floodsAreCountedWhileTheirFramesAreRequestedOrJustRan()
    {
        FakeView *a = add(QStringLiteral("a"));
        FakeView *b = add(QStringLiteral("b"));
        FakeView *c = add(QStringLiteral("c"));
        a->flooding = b->flooding = true;
        auto &clock = TerminalFrameClock::instance();
        clock.request(a, 10000);
        clock.request(b, 10000);
        clock.request(c, 10000);
        QCOMPARE(clock.floodingClients(), 2);
        clock.cancel(b); // b never ran: no flood now
        QCOMPARE(clock.floodingClients(), 1);
        views.erase(views.begin()); // a goes
        QCOMPARE(clock.floodingClients(), 0);
        // A flood whose frame is running or just ran still counts until its output asks for
        // the next one, but not once it has been quiet a while.
        clock.cancel(c);
        int duringItsFrame = -1;
        b->duringFrame = [&] { duringItsFrame = clock.floodingClients(); };
        clock.request(b, 0);
        QVERIFY(allRan());
        QCOMPARE(duringItsFrame, 1);
        QVERIFY(pollUntil([&] { return clock.floodingClients() == 0; }));
    }

    void manyFloodsAtOnceComeFurtherApartButTheFocusedOne()
    {
        // Four real views flooding at once: the three not focused get a frame every 50 ms (a
        // frame due a few milliseconds later may join an earlier batch; the focused one is not
        // held to it). Frames of a busy machine only come later, never sooner.
        QWidget grid;
        grid.resize(800, 400);
        Terminals terminals;
        std::vector<std::vector<qint64>> frameTimes(4);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 4; ++i) {
            auto view = std::make_unique<LocalProcessTerminalView>(&grid);
            view->setGeometry((i % 2) * 400, (i / 2) * 200, 400, 200);
            connect(view.get(), &LocalProcessTerminalView::screenUpdated, this,
                    [&frameTimes, &clock, i] { frameTimes[size_t(i)].push_back(clock.elapsed()); });
            terminals.push_back(std::move(view));
        }
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        terminals[0]->setFocus();
        startFloods(terminals);
        // On a loaded machine a pane's frames can come late enough that it does not count as
        // flooding for a while, and its frames then come at one flood's rate (33 ms) for a
        // stretch: so each pane not focused must show the many-floods spacing (a median of
        // 44 ms and more: 50, a frame joining a batch at most 6 ms early) over some stretch
        // of 21 frames while all four flood, past the frames that tell a flood from a burst.
        // One flood's rate gives 37-38 ms here.
        constexpr size_t settled = 15, counted = 21;
        auto spacedStretch = [&](size_t i) {
            const auto &times = frameTimes[i];
            for (size_t first = settled + 1; first + counted <= times.size(); ++first) {
                std::vector<qint64> apart;
                for (size_t k = first; k < first + counted; ++k)
                    apart.push_back(times[k] - times[k - 1]);
                std::nth_element(apart.begin(), apart.begin() + counted / 2, apart.end());
                if (apart[counted / 2] >= 44)
                    return true;
            }
            return false;
        };
        const bool spaced = pollUntil([&] { return spacedStretch(1) && spacedStretch(2) && spacedStretch(3); }, 120000);
        for (const auto &view : terminals)
            view->send(QByteArray("\x03"));
        for (size_t i = 1; i < frameTimes.size(); ++i)
            QVERIFY2(spacedStretch(i), qPrintable(QStringLiteral("view %1: no stretch of %2 frames at 44 ms apart in %3 frames")
                                                      .arg(i).arg(counted).arg(frameTimes[i].size())));
        QVERIFY(spaced);
        QVERIFY(allEnded(terminals));
    }

    void floodingViewsOfOneWindowAllKeepGettingFrames()
    {
        // Real views in one window, each with a child writing as fast as it can; the first
        // has the focus (its frames go first), and none of the others is starved by it.
        QWidget grid;
        grid.resize(900, 600);
        Terminals terminals;
        std::vector<std::unique_ptr<QSignalSpy>> frames;
        for (int i = 0; i < 6; ++i) {
            auto view = std::make_unique<LocalProcessTerminalView>(&grid);
            view->setGeometry((i % 3) * 300, (i / 3) * 300, 300, 300);
            frames.push_back(std::make_unique<QSignalSpy>(view.get(), &LocalProcessTerminalView::screenUpdated));
            terminals.push_back(std::move(view));
        }
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        terminals[0]->setFocus();
        startFloods(terminals);
        QVERIFY(pollUntil([&] {
            return std::all_of(frames.begin(), frames.end(), [](const auto &spy) { return spy->count() >= 20; });
        }, 60000));
        for (const auto &view : terminals)
            view->send(QByteArray("\x03"));
        QVERIFY(allEnded(terminals));
    }
};

QTEST_MAIN(TestTerminalFrameClock)
#include "tst_terminalviewframeclock.moc"
