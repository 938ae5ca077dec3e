// What waits for a program that does not read its input: replies to its own queries are
// capped, typing and pastes are never dropped without a word.
#include "LocalProcessTerminalView.h"
#include "PtyProcess.h"
#include "view_test_support.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

const QStringList env{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
                      QStringLiteral("LC_ALL=C.UTF-8")};

struct Shown
{
    LocalProcessTerminalView view;
    Shown()
    {
        view.resize(view.sizeForGrid(80, 24));
        view.show();
    }
    // A program that turns its terminal raw, never reads it, and first runs `before`.
    void neverReading(const QString &before)
    {
        view.startProcess(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("stty raw -echo; ") + before
                                                     + QStringLiteral("; echo; echo quiet-now; exec sleep 1000")},
                          env);
    }
    bool waitText(const QString &needle, int ms = 120000)
    {
        return pollUntil([&] { return screenText(view).contains(needle); }, ms);
    }
};

} // namespace

class TestTerminalViewQueue : public QObject
{
    Q_OBJECT

private slots:
    void repliesToAProgramThatNeverReadsAreCapped()
    {
        // 8 MB of device-attribute and colour queries: answered in full they would queue
        // more than 20 MB for a program that takes none of it.
        Shown s;
        s.neverReading(QStringLiteral("yes \"$(printf '\\033[c\\033]4;1;?\\007\\033[6n')\" | head -c 8000000"));
        QVERIFY2(s.waitText(QStringLiteral("quiet-now")), qPrintable(screenText(s.view)));
        QVERIFY(s.view.pendingInputBytes() > 0);
        QVERIFY(s.view.pendingInputBytes() <= PtyProcess::maxPendingReplyBytes);
        QVERIFY(s.view.droppedReplyBytes() > 8'000'000);
    }

    void pasteTooLargeForTheQueueIsRefusedWithANotice()
    {
        Shown s;
        s.neverReading(QStringLiteral("true"));
        QVERIFY(s.waitText(QStringLiteral("quiet-now")));
        const qsizetype part = PtyProcess::maxPendingInputBytes / 2 + 256 * 1024;
        s.view.pasteText(QString(part, QLatin1Char('a')));
        // The reader thread hands the terminal what it still takes in bursts, as the kernel
        // moves its buffers on: count once that has come to rest.
        qsizetype queued = s.view.pendingInputBytes();
        QElapsedTimer still;
        still.start();
        QVERIFY(pollUntil([&] {
            const qsizetype now = s.view.pendingInputBytes();
            if (now != queued) {
                queued = now;
                still.restart();
            }
            return still.elapsed() >= 500;
        }, 20000));
        QVERIFY(queued > part - 64 * 1024);
        QVERIFY(s.view.notice().isEmpty());

        // The second half does not fit: none of it goes, and the view says why.
        s.view.pasteText(QString(part, QLatin1Char('b')));
        QCOMPARE(s.view.pendingInputBytes(), queued);
        QVERIFY2(s.view.notice().startsWith(QStringLiteral("ペーストが大きすぎるため送れませんでした")),
                 qPrintable(s.view.notice()));

        // Typing is never refused, and a small paste still fits.
        QTest::keyClicks(&s.view, QStringLiteral("xyz"));
        QCOMPARE(s.view.pendingInputBytes(), queued + 3);
        s.view.pasteText(QStringLiteral("small"));
        QCOMPARE(s.view.pendingInputBytes(), queued + 3 + 5);

        // The notice goes by itself.
        QVERIFY(pollUntil([&] { return s.view.notice().isEmpty(); }, 20000));
    }
};

QTEST_MAIN(TestTerminalViewQueue)
#include "tst_terminalviewqueue.moc"
