// The terminal view reads and parses its child's output on the pty's reader thread: what the
// GUI thread still sees exactly (the delegate's calls and their order, the last output before
// the exit), what it never waits for (the screen's lock while painting), and the screen kept
// whole while the child floods and the view is resized, selected in and typed into.
#include "LocalProcessTerminalView.h"
#include "reader_threads.h"
#include "view_test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

const QStringList shellEnv{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8"),
                           QStringLiteral("TERM=xterm-256color")};


// Every call the delegate gets, in order; the exit also notes what the screen showed then.
struct RecordingDelegate : LocalProcessTerminalViewDelegate
{
    QStringList calls;
    QString screenAtExit;
    void sizeChanged(LocalProcessTerminalView *, int c, int r) override
    {
        calls << QStringLiteral("size:%1x%2").arg(c).arg(r);
    }
    void setTerminalTitle(LocalProcessTerminalView *, const QString &t) override { calls << QStringLiteral("title:") + t; }
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &d) override
    {
        calls << QStringLiteral("directory:") + d;
    }
    void processTerminated(LocalProcessTerminalView *view, std::optional<int> code) override
    {
        screenAtExit = screenText(*view);
        calls << QStringLiteral("exit:") + QString::number(code.value_or(-1));
    }
};

struct Shown
{
    LocalProcessTerminalView view;
    RecordingDelegate delegate;
    explicit Shown(int columns = 80, int rows = 24)
    {
        view.resize(view.sizeForGrid(columns, rows));
        view.show();
        view.setProcessDelegate(&delegate);
    }
    ~Shown() { view.setProcessDelegate(nullptr); }
    void sh(const QString &script) { view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, shellEnv); }
    bool waitExit(int ms = 60000)
    {
        return pollUntil([&] { return !delegate.calls.isEmpty() && delegate.calls.last().startsWith(QLatin1String("exit:")); }, ms);
    }
};

} // namespace

class TestTerminalViewThreads : public QObject
{
    Q_OBJECT

private slots:
    // Title and directory changes made on the reader thread reach the delegate on this one,
    // in order, and the exit comes after all of them, with the last output already on screen.
    void delegateHearsEverythingInOrderAndTheExitLast()
    {
        Shown s(60, 12);
        s.sh(QStringLiteral("printf '\\033]2;first\\007'; printf '\\033]7;file:///tmp/one\\007'; seq 1 20000;"
                            " printf '\\033]2;second\\007'; printf 'the very end'; exit 3"));
        QVERIFY(s.waitExit());
        const QStringList calls = s.delegate.calls.filter(QRegularExpression(QStringLiteral("^(?!size:)")));
        QCOMPARE(calls, (QStringList{"title:first", "directory:file:///tmp/one", "title:second", "exit:3"}));
        QVERIFY2(s.delegate.screenAtExit.contains(QLatin1String("20000")), qPrintable(s.delegate.screenAtExit));
        QVERIFY2(s.delegate.screenAtExit.contains(QLatin1String("the very end")), qPrintable(s.delegate.screenAtExit));
        QVERIFY(!s.view.isProcessRunning());
    }

    // A paint is made from the frame copied at the last refresh: it never waits for the lock
    // the reader holds while it parses.
    void paintingNeverWaitsForTheScreensLock()
    {
        Shown s(40, 8);
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        s.view.feed(QStringLiteral("\x1b[41m      \x1b[0m painted from the frame"));
        QSignalSpy updated(&s.view, &LocalProcessTerminalView::screenUpdated);
        QVERIFY(updated.wait(20000));
        std::atomic<bool> holding{false}, painted{false}, gaveUp{false};
        std::thread holder([&] {
            const TerminalScreenLock screen = s.view.lockedScreen();
            holding = true;
            QDeadlineTimer deadline(20000);
            while (!painted && !deadline.hasExpired())
                std::this_thread::yield();
            gaveUp = !painted;
        });
        while (!holding)
            std::this_thread::yield();
        const QImage image = s.view.grab().toImage();
        painted = true;
        holder.join();
        QVERIFY2(!gaveUp, "painting waited for the screen's lock");
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += (image.pixel(x, y) & 0xffffff) == 0xcd0000 ? 1 : 0;
        QVERIFY2(red > 50, "the frame was not painted");
    }

    // While the screen's lock is held elsewhere (a reader the system took off its core) with
    // output streaming in, a frame that falls due is tried again rather than waited for: the
    // event loop keeps turning, and the frames go on once the lock is free.
    void aDueFrameDoesNotWaitForABusyScreen()
    {
        Shown s(60, 10);
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        QSignalSpy updated(&s.view, &LocalProcessTerminalView::screenUpdated);
        s.sh(QStringLiteral("trap 'exit 0' INT; while :; do echo 'streaming in while the lock is held'; done"));
        QVERIFY(pollUntil([&] { return updated.size() >= 5; }, 30000));

        std::atomic<bool> holding{false}, release{false}, gaveUp{false};
        std::thread holder;
        // Taken right after a frame: the flood has a next one due at once.
        const QMetaObject::Connection afterFrame = connect(&s.view, &LocalProcessTerminalView::screenUpdated, this, [&] {
            if (holder.joinable())
                return;
            holder = std::thread([&] {
                const TerminalScreenLock screen = s.view.lockedScreen();
                holding = true;
                QDeadlineTimer deadline(20000);
                while (!release && !deadline.hasExpired())
                    std::this_thread::yield();
                gaveUp = !release;
            });
        });
        QVERIFY(pollUntil([&] { return holding.load(); }, 30000));
        disconnect(afterFrame);
        const qsizetype framesBefore = updated.size();
        int turns = 0;
        QTimer turn;
        turn.setInterval(1);
        connect(&turn, &QTimer::timeout, [&] { ++turns; });
        turn.start();
        QDeadlineTimer deadline(20000);
        while (turns < 100 && !deadline.hasExpired() && !gaveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const qsizetype framesWhileHeld = updated.size() - framesBefore;
        release = true;
        holder.join();
        QVERIFY2(!gaveUp, "the event loop waited for the screen's lock");
        QVERIFY2(turns >= 100, qPrintable(QStringLiteral("%1 turns while the lock was held").arg(turns)));
        QCOMPARE(framesWhileHeld, 0); // nothing could be copied meanwhile
        QVERIFY2(pollUntil([&] { return updated.size() > framesBefore + 2; }, 30000), "the frames did not go on");
        s.view.send(QByteArray("\x03"));
        QVERIFY(s.waitExit());
    }

    // Synchronized output from a real child: the view holds its frames while the program
    // draws, and shows what it drew at the limit when the program never ends the mode.
    void synchronizedOutputFromTheChildIsHeldThenShown()
    {
        Shown s(40, 8);
        QSignalSpy updated(&s.view, &LocalProcessTerminalView::screenUpdated);
        s.sh(QStringLiteral("printf '\\033[?2026hheld back'; exec sleep 100"));
        QVERIFY(pollUntil([&] { return s.view.isRepaintHeld(); }));
        QVERIFY(pollUntil([&] { return !s.view.isRepaintHeld() && !updated.isEmpty(); }));
        QVERIFY(screenText(s.view).contains(QLatin1String("held back")));
    }

    // The child floods while the view is resized, selected in, scrolled and typed into: the
    // screen stays whole (every resize reaches it and the pty), and the end is exact.
    void floodWhileResizingSelectingAndTyping()
    {
        Shown s(80, 24);
        const int readersBefore = readerThreads();
        s.sh(QStringLiteral("trap 'exit 0' INT; while :; do echo 'some text that is long enough to wrap at the edge of a narrow screen, 日本語も'; done"));
        for (int i = 0; i < 60; ++i) {
            const int columns = 20 + (i * 37) % 100, rows = 4 + (i * 11) % 30;
            s.view.resize(s.view.sizeForGrid(columns, rows));
            QCOMPARE(s.view.columns(), columns);
            QCOMPARE(s.view.rows(), rows);
            if (i % 3 == 0) {
                // Copied at once, or gone because the flood overwrote it: either, never a crash.
                s.view.selectAll();
                (void)s.view.selectedText();
            }
            if (i % 5 == 0)
                s.view.setScrollOffset(i);
            (void)s.view.grab();
            QCoreApplication::processEvents();
        }
        QVERIFY(readerThreads() > readersBefore); // the reader
        s.view.send(QByteArray("\x03"));
        QVERIFY(s.waitExit());
        QCOMPARE(s.delegate.calls.last(), QStringLiteral("exit:0"));
        QCOMPARE(readerThreads(), readersBefore);
    }
};

QTEST_MAIN(TestTerminalViewThreads)
#include "tst_terminalviewthreads.moc"
