// Links in the terminal view: underlined under the pointer while Ctrl is held, opened on
// Ctrl+click (also while the program takes the mouse), one link across soft-wrapped lines.
#include "LocalProcessTerminalView.h"
#include "TerminalScreen.h"
#include "view_test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <tuple>

namespace {

// A shown view whose links go to a list instead of the desktop.
struct LinkView
{
    LocalProcessTerminalView view;
    QList<QUrl> opened;
    LinkView(int columns, int rows)
    {
        view.setLinkOpener([this](const QUrl &url) { opened << url; });
        view.resize(view.sizeForGrid(columns, rows));
        view.show();
    }
    void hover(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // The pointer itself goes there too, so the window system's idea of it agrees.
        QCursor::setPos(view.mapToGlobal(pos));
        QMouseEvent move(QEvent::MouseMove, pos, view.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(&view, &move);
    }
};

// The box around the pixels that differ between two images (within `area` when given);
// null when none do.
QRect changed(const QImage &a, const QImage &b, QRect area = {})
{
    if (area.isNull())
        area = a.rect();
    area &= a.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage shot(LocalProcessTerminalView &v)
{
    return v.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestTerminalViewLinks : public QObject
{
    Q_OBJECT

private slots:
    void ctrlHoverUnderlinesAndCtrlClickOpens()
    {
        LinkView l(40, 4);
        const Grid grid(l.view);
        l.view.feed(QStringLiteral("see https://example.com/page. ok"));
        const QImage before = shot(l.view);
        // Without Ctrl nothing is found.
        l.hover(grid.cell(10, 0), Qt::NoModifier);
        QCOMPARE(l.view.hoveredLink(), QUrl());
        QCOMPARE(l.view.cursor().shape(), Qt::IBeamCursor);

        l.hover(grid.cell(10, 0));
        QCOMPARE(l.view.hoveredLink(), QUrl(QStringLiteral("https://example.com/page")));
        QCOMPARE(l.view.cursor().shape(), Qt::PointingHandCursor);
        // The underline spans exactly the link's cells ("https://example.com/page", 24 cells
        // from column 4), in the lower part of its row.
        const QRect underline = changed(before, shot(l.view));
        const QRect cells = grid.cells(4, 0, 24);
        QVERIFY(!underline.isNull());
        QCOMPARE(underline.left(), cells.left());
        QCOMPARE(underline.right(), cells.right());
        QVERIFY(underline.top() > cells.center().y() && underline.bottom() <= cells.bottom());

        // Off the link (the full stop after it, the word before) the underline goes.
        l.hover(grid.cell(28, 0));
        QCOMPARE(l.view.hoveredLink(), QUrl());
        QCOMPARE(l.view.cursor().shape(), Qt::IBeamCursor);
        l.hover(grid.cell(1, 0));
        QCOMPARE(l.view.hoveredLink(), QUrl());
        QVERIFY(changed(before, shot(l.view)).isNull());
        // Pressing Ctrl with the pointer resting on the link finds it; releasing Ctrl takes it away.
        QCursor::setPos(l.view.mapToGlobal(grid.cell(4, 0)));
        QTest::keyPress(&l.view, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(l.view.hoveredLink(), QUrl(QStringLiteral("https://example.com/page")));
        QTest::keyRelease(&l.view, Qt::Key_Control);
        QCOMPARE(l.view.hoveredLink(), QUrl());

        // Ctrl+click opens it, and neither selects nor opens anything else.
        QTest::mouseClick(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(27, 0));
        QCOMPARE(l.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
        QCOMPARE(l.view.selectedText(), QString());
        // A click without Ctrl, or Ctrl+click beside the link, does not open.
        QTest::mouseClick(&l.view, Qt::LeftButton, Qt::NoModifier, grid.cell(10, 0));
        QTest::mouseClick(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(30, 0));
        QCOMPARE(l.opened.size(), 1);
        // Pressed on the link but released elsewhere: like a button, nothing opens.
        QTest::mousePress(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(10, 0));
        QTest::mouseRelease(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(35, 0));
        QCOMPARE(l.opened.size(), 1);
        QCOMPARE(l.view.selectedText(), QString());

        // A triple click opens it once; a click well after that again.
        l.opened.clear();
        const quint64 t = 100000000;
        const QPoint on = grid.cell(20, 0);
        for (const auto &[type, time] : {std::pair{QEvent::MouseButtonPress, t}, {QEvent::MouseButtonRelease, t + 50},
                                          {QEvent::MouseButtonDblClick, t + 100}, {QEvent::MouseButtonRelease, t + 150},
                                          {QEvent::MouseButtonPress, t + 200}, {QEvent::MouseButtonRelease, t + 250},
                                          {QEvent::MouseButtonPress, t + 5000}, {QEvent::MouseButtonRelease, t + 5050}}) {
            QMouseEvent e(type, on, l.view.mapToGlobal(on), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::ControlModifier);
            e.setTimestamp(time);
            QApplication::sendEvent(&l.view, &e);
        }
        QCOMPARE(l.opened.size(), 2);
        QCOMPARE(l.view.selectedText(), QString());
    }

    void contextMenuOnALinkOffersToOpenAndCopyIt()
    {
        LinkView l(40, 4);
        const Grid grid(l.view);
        l.view.feed(QStringLiteral("mail mailto:someone@example.org now"));
        auto menuActions = [&](QPoint pos, const QString &trigger) {
            QStringList texts;
            QTimer::singleShot(0, &l.view, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction *a : menu->actions()) {
                    if (!a->isSeparator())
                        texts << a->text();
                }
                for (QAction *a : menu->actions()) {
                    if (a->text() == trigger)
                        a->trigger();
                }
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, l.view.mapToGlobal(pos));
            QApplication::sendEvent(&l.view, &event);
            return texts;
        };
        const QStringList onLink = menuActions(grid.cell(10, 0), QStringLiteral("リンクを開く"));
        QCOMPARE(onLink.mid(0, 2), (QStringList{QStringLiteral("リンクを開く"), QStringLiteral("リンクをコピー")}));
        QCOMPARE(l.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org"))});
        menuActions(grid.cell(10, 0), QStringLiteral("リンクをコピー"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("mailto:someone@example.org"));
        // Beside the link the menu has only the usual entries.
        QVERIFY(!menuActions(grid.cell(1, 0), QString()).contains(QStringLiteral("リンクを開く")));
        QCOMPARE(l.opened.size(), 1);
    }

    // A link wrapped over three rows of 16 columns is one link wherever the pointer is on it,
    // in the scroll-back too.
    void wrappedLinkIsOne_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        const QString wrapped = QStringLiteral("https://example.com/a/long/path/x");
        QTest::newRow("first row") << 8 << 0 << wrapped;
        QTest::newRow("middle row") << 0 << 1 << wrapped;
        QTest::newRow("last row") << 3 << 2 << wrapped;
        QTest::newRow("word before") << 1 << 0 << QString();
        QTest::newRow("after the end") << 12 << 2 << QString();
        QTest::newRow("next line") << 2 << 3 << QStringLiteral("ftp://o.example");
    }

    void wrappedLinkIsOne()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(QString, expected);
        const QUrl url(expected);
        const bool wrappedLink = row < 3 && !expected.isEmpty();
        for (const bool scrolled : {false, true}) {
            LinkView l(16, 5);
            const Grid grid(l.view);
            // 4 + 33 + 5 characters: the link runs from row 0 column 4 to row 2 column 4.
            l.view.feed(QStringLiteral("see https://example.com/a/long/path/x end\r\nftp://o.example"));
            if (scrolled) {
                l.view.feed(QStringLiteral("\r\n\r\n\r\n\r\n\r\n\r\n"));
                l.view.setScrollOffset(5);
                QCOMPARE(l.view.scrollOffset(), 5);
            }
            l.hover(grid.cell(column, row));
            QCOMPARE(l.view.hoveredLink(), url);
            if (!wrappedLink)
                continue;
            // Underlined on every row it covers.
            l.hover(grid.cell(0, 4), Qt::NoModifier);
            const QImage plain = shot(l.view);
            l.hover(grid.cell(column, row));
            const QImage underlined = shot(l.view);
            for (const auto &[r, first, count] : {std::tuple{0, 4, 12}, {1, 0, 16}, {2, 0, 5}}) {
                const QRect box = changed(plain, underlined, grid.cells(0, r, 16));
                QCOMPARE(box.left(), grid.cells(first, r, count).left());
                QCOMPARE(box.right(), grid.cells(first, r, count).right());
            }
            QVERIFY(changed(plain, underlined, grid.cells(0, 3, 16)).isNull());
            QTest::mouseClick(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(column, row));
            QCOMPARE(l.opened, QList<QUrl>{url});
        }
    }

    void outputUnderAHoveredLinkIsFollowed()
    {
        LinkView l(40, 4);
        const Grid grid(l.view);
        l.view.feed(QStringLiteral("https://one.example/"));
        l.hover(grid.cell(5, 0));
        QCOMPARE(l.view.hoveredLink(), QUrl(QStringLiteral("https://one.example/")));
        // The program rewrites the line under the still pointer.
        l.view.feed(QStringLiteral("\r\x1b[2Khttps://two.example/"));
        QVERIFY(pollUntil([&] { return l.view.hoveredLink() == QUrl(QStringLiteral("https://two.example/")); }));
        l.view.feed(QStringLiteral("\r\x1b[2Kplain text"));
        QVERIFY(pollUntil([&] { return l.view.hoveredLink().isEmpty(); }));
        QCOMPARE(l.view.cursor().shape(), Qt::IBeamCursor);
    }

    // With mouse reporting on, Ctrl+click on a link opens it and the program hears nothing
    // of it; Ctrl+click elsewhere is still the program's.
    void ctrlClickOnALinkIsNotReported()
    {
        LinkView l(100, 30);
        const Grid grid(l.view);
        l.view.activateWindow();
        l.view.setFocus();
        l.view.startProcess(QStringLiteral(VELMORA_HEXDUMP), {}, {QStringLiteral("LC_ALL=C")});
        QVERIFY(pollUntil([&] { return screenText(l.view).contains(QLatin1String("ready")); }));
        l.view.feed(QStringLiteral("\x1b" "7\x1b[25;1Hfile:///tmp/velmora-link-test\x1b" "8"));
        l.view.feed(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
        QCOMPARE(l.view.lockedScreen()->mouseMode(), TerminalScreen::MouseMode::Click);
        QVERIFY(pollUntil([&] { return l.view.cursor().shape() == Qt::ArrowCursor; }));
        QTest::mouseClick(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(12, 24));
        QCOMPARE(l.opened, QList<QUrl>{QUrl(QStringLiteral("file:///tmp/velmora-link-test"))});
        QTest::mouseClick(&l.view, Qt::LeftButton, Qt::ControlModifier, grid.cell(4, 10));
        // Ctrl is 16 in the button code: the press and release of the second click only.
        const QString wanted = hex("\x1b[<16;5;11M\x1b[<16;5;11m");
        QVERIFY(pollUntil([&] { return reads(l.view).join(QLatin1Char(' ')).size() >= wanted.size(); }));
        QCOMPARE(reads(l.view).join(QLatin1Char(' ')), wanted);
    }
};

QTEST_MAIN(TestTerminalViewLinks)
#include "tst_terminalviewlinks.moc"
