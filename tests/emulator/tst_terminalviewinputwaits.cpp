// Input never waits for the screen's lock: while another thread holds it (a parse thread the
// system took off its core), keys, text, mouse reports, pastes and resizes return at once,
// and reach the program (in order, each once) and the screen when the lock is free. So do a
// Ctrl+click on a link, a Shift+click, a copy, the context menu and reads of the screen by
// the view's owner, also while the program floods.
#include "LocalProcessTerminalView.h"
#include "PtyProcess.h"
#include "gui_lock_calls.h"
#include "view_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

const QStringList env{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
                      QStringLiteral("LC_ALL=C.UTF-8")};

struct SizeDelegate : LocalProcessTerminalViewDelegate
{
    QStringList sizes;
    void sizeChanged(LocalProcessTerminalView *, int c, int r) override { sizes << QStringLiteral("%1x%2").arg(c).arg(r); }
    void setTerminalTitle(LocalProcessTerminalView *, const QString &) override {}
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &) override {}
    void processTerminated(LocalProcessTerminalView *, std::optional<int>) override {}
};

struct Shown
{
    LocalProcessTerminalView view;
    SizeDelegate delegate;
    QTemporaryDir dir;
    Shown()
    {
        view.resize(view.sizeForGrid(80, 24));
        view.show();
        view.setProcessDelegate(&delegate);
    }
    ~Shown() { view.setProcessDelegate(nullptr); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // A program on a raw terminal that first runs `before`, says so, then runs `then`.
    bool run(const QString &before, const QString &then)
    {
        view.startProcess(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("stty raw -echo; ") + before
                                                     + QStringLiteral("; echo ready-now; ") + then},
                          env, std::nullopt, dir.path());
        return pollUntil([&] { return screenText(view).contains(QLatin1String("ready-now")); }, 60000);
    }
    QByteArray file(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Holds the view's screen lock on a thread of its own until released (or, should the GUI
// thread wait for it, until its deadline: then `gaveUp` says the GUI thread waited).
class LockHolder
{
public:
    explicit LockHolder(const LocalProcessTerminalView &view)
    {
        m_thread = std::thread([this, held = &view] {
            const TerminalScreenLock screen = held->lockedScreen();
            m_holding = true;
            QDeadlineTimer deadline(20000);
            while (!m_release && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            m_gaveUp = !m_release;
        });
        while (!m_holding)
            std::this_thread::yield();
    }
    ~LockHolder() { release(); }
    // Turns the event loop a while with the lock held: it must keep turning.
    int turnsWhileHeld(int turns = 50)
    {
        int counted = 0;
        QTimer turn;
        turn.setInterval(1);
        QObject::connect(&turn, &QTimer::timeout, [&] { ++counted; });
        turn.start();
        QDeadlineTimer deadline(10000);
        while (counted < turns && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return counted;
    }
    // False when the GUI thread waited for the lock.
    bool release()
    {
        m_release = true;
        if (m_thread.joinable())
            m_thread.join();
        return !m_gaveUp;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_holding{false}, m_release{false}, m_gaveUp{false};
};

// Text with a link on the top row that stays, and, when asked, a flood below it (in a scroll
// region, so the top row never moves).
struct LinkAndFlood : Shown
{
    static constexpr int linkColumn = 21;
    QList<QUrl> opened;
    bool start(bool flood)
    {
        view.setLinkOpener([this](const QUrl &url) { opened << url; });
        view.startProcess(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("stty -echo; printf '\\033[2J\\033[Halpha beta gamma see "
                                          "https://example.com/velmora/page here\\r\\n\\033[5;24r\\033[24;1H'; ")
                               + (flood ? QStringLiteral("exec yes flooding") : QStringLiteral("exec sleep 1000"))},
                          env, std::nullopt, dir.path());
        const bool shown = pollUntil([&] {
            return rowText(view, 0).startsWith(QLatin1String("alpha beta gamma see https://"))
                && (!flood || rowText(view, 23).contains(QLatin1String("flooding")));
        }, 60000);
        // Into the frame, which is what a click finds while the parse thread has the screen.
        view.setScrollOffset(0);
        return shown;
    }
    // The context menu's entries, and whether each is enabled.
    QStringList menuAt(const QPoint &pos)
    {
        QStringList entries;
        QTimer::singleShot(0, &view, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions()) {
                if (!a->isSeparator())
                    entries << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.mapToGlobal(pos));
        QApplication::sendEvent(&view, &event);
        return entries;
    }
};

} // namespace

class TestTerminalViewInputWaits : public QObject
{
    Q_OBJECT

private slots:
    // Cursor keys (encoded by the screen), text, a mouse click the program asked for, a
    // paste and more keys, all while the lock is held: nothing reaches the program before the
    // lock is free, then all of it, in the order typed, each once.
    void inputWhileTheLockIsHeldIsWrittenInOrderOnceFree()
    {
        Shown s;
        QVERIFY(s.run(QStringLiteral("printf '\\033[?1000h'"), QStringLiteral("exec cat > typed")));
        QVERIFY(pollUntil([&] { return QFile::exists(s.path(QStringLiteral("typed"))); }));
        const Grid grid(s.view);
        QByteArray expected;
        {
            LockHolder holder(s.view);
            QTest::keyClick(&s.view, Qt::Key_Left);
            expected += "\x1b[D";
            QTest::keyClicks(&s.view, QStringLiteral("abc"));
            expected += "abc";
            QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, grid.cell(2, 1));
            expected += QByteArray("\x1b[M") + char(32 + 0) + char(32 + 3) + char(32 + 2);
            expected += QByteArray("\x1b[M") + char(32 + 3) + char(32 + 3) + char(32 + 2);
            s.view.pasteText(QStringLiteral("pasted\nline"));
            expected += "pasted\rline";
            QTest::keyClick(&s.view, Qt::Key_Right);
            expected += "\x1b[C";
            // A commit of the input method.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("日本"));
            QCoreApplication::sendEvent(&s.view, &commit);
            expected += "日本";
            QVERIFY(holder.turnsWhileHeld() >= 50);
            QCOMPARE(s.file(QStringLiteral("typed")), QByteArray());
            QVERIFY2(holder.release(), "the GUI thread waited for the screen's lock");
        }
        QVERIFY2(pollUntil([&] { return s.file(QStringLiteral("typed")).size() >= expected.size(); }),
                 qPrintable(hex(s.file(QStringLiteral("typed")))));
        QTest::qWait(100); // nothing more comes
        QCOMPARE(hex(s.file(QStringLiteral("typed"))), hex(expected));
    }

    // Text typed while nothing waits goes straight out, and still keeps its place behind a
    // key that waits: a cursor key queued while the lock is held, then text, both after
    // what came before.
    void textNeverOvertakesAKeyThatWaits()
    {
        Shown s;
        QVERIFY(s.run(QStringLiteral("true"), QStringLiteral("exec cat > typed")));
        QVERIFY(pollUntil([&] { return QFile::exists(s.path(QStringLiteral("typed"))); }));
        QTest::keyClicks(&s.view, QStringLiteral("first "));
        QVERIFY(pollUntil([&] { return s.file(QStringLiteral("typed")) == "first "; }));
        {
            LockHolder holder(s.view);
            for (int i = 0; i < 20; ++i) {
                QTest::keyClick(&s.view, Qt::Key_Up);
                QTest::keyClicks(&s.view, QString::number(i % 10));
            }
            QVERIFY(holder.release());
        }
        QByteArray expected("first ");
        for (int i = 0; i < 20; ++i)
            expected += "\x1b[A" + QByteArray::number(i % 10);
        QVERIFY(pollUntil([&] { return s.file(QStringLiteral("typed")).size() >= expected.size(); }));
        QTest::qWait(100);
        QCOMPARE(hex(s.file(QStringLiteral("typed"))), hex(expected));
    }

    // Resizes while the lock is held wait for it without holding the GUI thread; the newest
    // wins, and the screen, the pty (the program asks it) and the delegate get it once free.
    void resizeWhileTheLockIsHeldIsAppliedOnceFree()
    {
        Shown s;
        QVERIFY(s.run(QStringLiteral("true"),
                      QStringLiteral("while :; do stty size > size.tmp; mv size.tmp size; sleep 0.05; done")));
        QVERIFY(pollUntil([&] { return s.file(QStringLiteral("size")) == "24 80\n"; }));
        s.delegate.sizes.clear();
        {
            LockHolder holder(s.view);
            s.view.resize(s.view.sizeForGrid(50, 12));
            s.view.resize(s.view.sizeForGrid(61, 17));
            QVERIFY(holder.turnsWhileHeld() >= 50);
            QVERIFY(s.delegate.sizes.isEmpty());
            QVERIFY2(holder.release(), "the GUI thread waited for the screen's lock");
        }
        QVERIFY(pollUntil([&] { return !s.delegate.sizes.isEmpty(); }));
        QCOMPARE(s.delegate.sizes, QStringList{QStringLiteral("61x17")});
        QVERIFY2(pollUntil([&] { return s.file(QStringLiteral("size")) == "17 61\n"; }),
                 s.file(QStringLiteral("size")).constData());
        QCOMPARE(s.view.columns(), 61);
        QCOMPARE(s.view.rows(), 17);
        // And the view paints at its new size: the program's text is where the grid says.
        s.view.feed(QStringLiteral("\x1b[17;55Hcorner"));
        QCOMPARE(rowText(s.view, 16).mid(54, 6), QStringLiteral("corner"));
    }

    // What a user does rarely, with the parse thread holding the screen (another thread
    // holds it here) or the program flooding: a Ctrl+click opens the link, a Shift+click
    // extends the selection, a copy copies it, the context menu offers the link and the
    // copy; none of it takes the lock waiting (lock() is never called on this thread).
    void clicksCopiesAndTheMenuNeverWait_data()
    {
        QTest::addColumn<bool>("flood");
        QTest::newRow("lock held") << false;
        QTest::newRow("program floods") << true;
    }
    void clicksCopiesAndTheMenuNeverWait()
    {
        QFETCH(bool, flood);
        LinkAndFlood s;
        QVERIFY(s.start(flood));
        const Grid grid(s.view);
        const QUrl url(QStringLiteral("https://example.com/velmora/page"));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Clipboard);
        // A word selected (the lock free, or not: either way).
        QTest::mouseDClick(&s.view, Qt::LeftButton, Qt::NoModifier, grid.cell(1, 0));
        QVERIFY(pollUntil([&] { return s.view.selectedText() == QLatin1String("alpha"); }));
        std::optional<LockHolder> holder;
        if (!flood)
            holder.emplace(s.view);
        QStringList onLink, beside;
        {
            GuiLockCalls locks;
            QTest::mouseClick(&s.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(LinkAndFlood::linkColumn + 9, 0));
            QCOMPARE(s.opened, QList<QUrl>{url}); // from the text as painted, at once
            QTest::mouseClick(&s.view, Qt::LeftButton, Qt::ShiftModifier, grid.cell(12, 0));
            QTest::keyClick(&s.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
            onLink = s.menuAt(grid.cell(LinkAndFlood::linkColumn + 3, 0));
            beside = s.menuAt(grid.cell(7, 0));
            if (holder) {
                QVERIFY(holder->turnsWhileHeld() >= 50);
                QVERIFY2(holder->release(), "the GUI thread waited for the screen's lock");
            }
            QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("alpha beta gamma"));
            QCOMPARE(locks.calls(), 0);
        }
        QCOMPARE(s.view.selectedText(), QStringLiteral("alpha beta gamma"));
        QCOMPARE(s.opened, QList<QUrl>{url});
        QCOMPARE(onLink.mid(0, 3), (QStringList{QStringLiteral("リンクを開く"), QStringLiteral("リンクをコピー"),
                                                QStringLiteral("コピー")}));
        QCOMPARE(beside.value(0), QStringLiteral("コピー"));
        // Nothing selected: the menu's copy is off, whoever has the screen.
        QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, grid.cell(2, 2));
        QVERIFY(pollUntil([&] { return s.view.selectedText().isEmpty(); }));
        if (!flood)
            holder.emplace(s.view);
        QCOMPARE(s.menuAt(grid.cell(7, 0)).value(0), QStringLiteral("コピー (off)"));
        if (holder)
            QVERIFY(holder->release());
        QCOMPARE(s.menuAt(grid.cell(7, 0)).value(0), QStringLiteral("コピー (off)"));
    }

    // A Shift+click after the program wrote over the selection begins a new one there,
    // as it did when it took the lock at once.
    void shiftClickOnAGoneSelectionBeginsANewOne()
    {
        LinkAndFlood s;
        QVERIFY(s.start(false));
        const Grid grid(s.view);
        QTest::mouseDClick(&s.view, Qt::LeftButton, Qt::NoModifier, grid.cell(7, 0));
        QCOMPARE(s.view.selectedText(), QStringLiteral("beta"));
        s.view.feed(QStringLiteral("\x1b" "7\x1b[1;7HBETA\x1b" "8"));
        {
            LockHolder holder(s.view);
            QTest::mousePress(&s.view, Qt::LeftButton, Qt::ShiftModifier, grid.edge(11, 0));
            QTest::mouseMove(&s.view, grid.edge(14, 0));
            QTest::mouseRelease(&s.view, Qt::LeftButton, Qt::ShiftModifier, grid.edge(14, 0));
            QVERIFY(holder.release());
        }
        QVERIFY(pollUntil([&] { return s.view.selectedText() == QLatin1String("gam"); }));
    }

    // The owner's read of the screen without waiting: at once when the lock is free; while
    // it is held, later, once, with the screen as it is then; never for an owner gone
    // meanwhile; and while the program floods, from wherever the lock is held next.
    void readScreenNeverWaits()
    {
        LinkAndFlood s;
        QVERIFY(s.start(false));
        auto topRow = [](const TerminalScreen &screen) {
            QString text;
            for (int c = 0; c < 5; ++c)
                text += screen.characterAt(c, 0).value_or(QStringLiteral(" "));
            return text;
        };
        QString read;
        int done = 0;
        s.view.readScreen(&s.view, [&](const TerminalScreen &screen) { read = topRow(screen); }, [&] { ++done; });
        QCOMPARE(done, 1);
        QCOMPARE(read, QStringLiteral("alpha"));

        QObject *gone = new QObject;
        int goneDone = 0;
        {
            LockHolder holder(s.view);
            s.view.readScreen(&s.view, [&](const TerminalScreen &screen) { read = topRow(screen); }, [&] { ++done; });
            s.view.readScreen(gone, [](const TerminalScreen &) {}, [&] { ++goneDone; });
            delete gone;
            QVERIFY(holder.turnsWhileHeld() >= 50);
            QCOMPARE(done, 1);
            QVERIFY2(holder.release(), "the GUI thread waited for the screen's lock");
        }
        QVERIFY(pollUntil([&] { return done == 2; }));
        QTest::qWait(50);
        QCOMPARE(done, 2);
        QCOMPARE(goneDone, 0);

        // A flood: each read comes, with the screen whole.
        LinkAndFlood f;
        QVERIFY(f.start(true));
        GuiLockCalls locks;
        for (int i = 0; i < 20; ++i) {
            bool came = false;
            QString top;
            f.view.readScreen(&f.view, [&](const TerminalScreen &screen) { top = topRow(screen); },
                              [&] { came = true; });
            QVERIFY(pollUntil([&] { return came; }));
            QCOMPARE(top, QStringLiteral("alpha"));
        }
        QCOMPARE(locks.calls(), 0);
    }

    // A program that draws every frame in synchronized output (as agent TUIs do), as fast
    // as it can: the end of each frame is shown at the frame's next try, and the GUI thread
    // never takes the screen's lock waiting for it.
    void synchronizedFramesNeverWait()
    {
        Shown s;
        QVERIFY(s.run(QStringLiteral("printf '\\033[2J\\033[5;1H'"),
                      QStringLiteral("i=0; while :; do i=$((i+1)); "
                                     "printf '\\033[?2026h\\033[1;1Hframe %08d\\033[?2026l' $i; done")));
        auto frameNumber = [&] {
            const QString row = rowText(s.view, 0);
            return row.startsWith(QLatin1String("frame ")) ? row.mid(6, 8).toInt() : -1;
        };
        QVERIFY(pollUntil([&] { return frameNumber() > 0; }));
        {
            GuiLockCalls locks;
            QTest::qWait(1000);
            QCOMPARE(locks.calls(), 0);
        }
        const int seen = frameNumber();
        QVERIFY(pollUntil([&] { return frameNumber() > seen; }));
    }

    // A paste waiting for the lock counts against the pty's input cap: a second one that
    // would make the queue longer is refused whole, with the notice, and only the first
    // reaches the terminal.
    void pasteLargerThanTheQueueWhileTheLockIsHeldIsRefusedWhole()
    {
        Shown s;
        QVERIFY(s.run(QStringLiteral("true"), QStringLiteral("exec sleep 1000")));
        const qsizetype part = PtyProcess::maxPendingInputBytes / 2 + 256 * 1024;
        {
            LockHolder holder(s.view);
            s.view.pasteText(QString(part, QLatin1Char('a')));
            QVERIFY(s.view.notice().isEmpty());
            s.view.pasteText(QString(part, QLatin1Char('b')));
            QVERIFY2(s.view.notice().startsWith(QStringLiteral("ペーストが大きすぎるため送れませんでした")),
                     qPrintable(s.view.notice()));
            QVERIFY(holder.release());
        }
        // The first paste went out (what the terminal took, and the rest queued); not the second.
        QVERIFY(pollUntil([&] { return s.view.pendingInputBytes() > 0; }));
        QVERIFY(s.view.pendingInputBytes() <= part + 64);
        QVERIFY(s.view.pendingInputBytes() > part - 64 * 1024);
    }
};

QTEST_MAIN(TestTerminalViewInputWaits)
#include "tst_terminalviewinputwaits.moc"
