// A selection stays on its text while that text only moves (output scrolls it into the
// scroll-back, the user scrolls the view) and goes as soon as the program overwrites it.
#include "LocalProcessTerminalView.h"
#include "TerminalScreen.h"
#include "view_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QWheelEvent>
#include <QImage>
#include <QTest>

namespace {

// The text the view shows on a row, scrolled or not.
QString shownText(const LocalProcessTerminalView &v, int r)
{
    const int offset = v.scrollOffset();
    const TerminalLine line = v.lockedScreen()->line(r - offset);
    QString text;
    for (int c = 0; c < line.columns(); ++c)
        text += line.cells[size_t(c)].isEmpty() ? QStringLiteral(" ") : line.text(c);
    return text;
}

int rowOfLine(const LocalProcessTerminalView &v, const QString &line)
{
    for (int r = 0; r < v.rows(); ++r) {
        if (shownText(v, r).trimmed() == line)
            return r;
    }
    return -1;
}

// Pixels of the selection highlight (the view's blend of its default colours) in a row.
int highlighted(LocalProcessTerminalView &v, int row)
{
    const QColor fg = v.nativeForegroundColor(), bg = v.nativeBackgroundColor();
    const QRgb selection = qRgb((fg.red() * 35 + bg.red() * 65) / 100, (fg.green() * 35 + bg.green() * 65) / 100,
                                (fg.blue() * 35 + bg.blue() * 65) / 100);
    const QImage image = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = Grid(v).row(row, v.columns()).intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (selection & 0xffffff) ? 1 : 0;
    return count;
}

const QStringList shellEnv{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8"),
                           QStringLiteral("TERM=xterm-256color"), QStringLiteral("PS1=$ ")};

} // namespace

class TestTerminalViewSelection : public QObject
{
    Q_OBJECT

private slots:
    void followsTextOnARealShell()
    {
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(60, 12));
        view.show();
        const Grid grid(view);
        view.startProcess(QStringLiteral("/bin/sh"), {}, shellEnv);
        view.send(QStringLiteral("printf 'alpha\\nbeta\\ngamma\\n'\r"));
        QVERIFY(pollUntil([&] { return rowOfLine(view, QStringLiteral("gamma")) >= 0; }));
        int beta = rowOfLine(view, QStringLiteral("beta"));
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(1, beta));
        QCOMPARE(view.selectedText(), QStringLiteral("beta"));
        QVERIFY(highlighted(view, beta) > 0);

        // Output scrolls the line into the scroll-back: the selection goes with it.
        view.send(QStringLiteral("seq 1 30; echo end-$((2+3))\r"));
        QVERIFY(pollUntil([&] { return rowOfLine(view, QStringLiteral("end-5")) >= 0; }));
        QVERIFY(rowOfLine(view, QStringLiteral("beta")) < 0);
        QCOMPARE(view.selectedText(), QStringLiteral("beta"));
        // The user scrolls up to it: still selected, and drawn so.
        view.setScrollOffset(view.scrollbackLines());
        beta = rowOfLine(view, QStringLiteral("beta"));
        QVERIFY(beta >= 0);
        QVERIFY(highlighted(view, beta) > 0);
        view.setScrollOffset(0);
        QCOMPARE(view.selectedText(), QStringLiteral("beta"));

        // A word on the live screen, rewritten with the same text: still selected.
        view.send(QStringLiteral("printf '\\033[H\\033[2J'; printf 'one two three\\n'\r"));
        QVERIFY(pollUntil([&] {
            return rowOfLine(view, QStringLiteral("one two three")) == 0 && rowText(view, 1).startsWith(QLatin1String("$"));
        }));
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(5, 0));
        QCOMPARE(view.selectedText(), QStringLiteral("two"));
        view.send(QStringLiteral("printf '\\0337\\033[1;5Htwo\\0338'; echo m-$((1+1))\r"));
        QVERIFY(pollUntil([&] { return rowOfLine(view, QStringLiteral("m-2")) >= 0; }));
        QCOMPARE(view.selectedText(), QStringLiteral("two"));
        QVERIFY(highlighted(view, 0) > 0);

        // The program prints over the selected cells: selection and highlight are gone,
        // and copying does not give the new text.
        view.send(QStringLiteral("printf '\\0337\\033[1;5HTWO\\0338'\r"));
        QVERIFY(pollUntil([&] { return rowText(view, 0).startsWith(QLatin1String("one TWO")); }));
        QCOMPARE(view.selectedText(), QString());
        QCOMPARE(highlighted(view, 0), 0);
        view.send(QStringLiteral("exit\r"));
    }

    // Output after a double-click on "beta" in "alpha / beta / gamma" (rows 0-2).
    void output_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("kept");
        QTest::newRow("lines scroll it away") << QStringLiteral("\x1b[5;1H\r\n\r\n\r\n\r\n\r\n\r\n") << true;
        QTest::newRow("same text again") << QStringLiteral("\x1b[2;1Hbeta") << true;
        QTest::newRow("same text in another colour") << QStringLiteral("\x1b[2;1H\x1b[31mbeta\x1b[m") << true;
        QTest::newRow("other rows change") << QStringLiteral("\x1b[1;1H\x1b[2Kzzz\x1b[3;1Hgamma2") << true;
        QTest::newRow("same row after the word") << QStringLiteral("\x1b[2;8Hmore") << true;
        QTest::newRow("a character over it") << QStringLiteral("\x1b[2;3HT") << false;
        QTest::newRow("clear screen") << QStringLiteral("\x1b[H\x1b[2J") << false;
        QTest::newRow("erase the line") << QStringLiteral("\x1b[2;1H\x1b[2K") << false;
        QTest::newRow("characters inserted before") << QStringLiteral("\x1b[2;1H\x1b[2@") << false;
        QTest::newRow("line deleted above") << QStringLiteral("\x1b[1;1H\x1b[M") << false;
        QTest::newRow("full reset") << QStringLiteral("\x1b" "c") << false;
        QTest::newRow("alternate screen") << QStringLiteral("\x1b[?1049h") << false;
    }

    void output()
    {
        QFETCH(QString, output);
        QFETCH(bool, kept);
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(20, 5));
        view.show();
        const Grid grid(view);
        view.feed(QStringLiteral("alpha\r\nbeta\r\ngamma"));
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(1, 1));
        QCOMPARE(view.selectedText(), QStringLiteral("beta"));
        view.feed(output);
        QCOMPARE(view.selectedText(), kept ? QStringLiteral("beta") : QString());
        // Also once the frame has been painted.
        QTest::qWait(50);
        QCOMPARE(view.selectedText(), kept ? QStringLiteral("beta") : QString());
    }

    void multiLineSelectionWatchesEveryLine()
    {
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(20, 5));
        view.show();
        const Grid grid(view);
        view.feed(QStringLiteral("first line\r\nsecond\r\nthird one"));
        auto drag = [&] {
            QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, grid.edge(6, 0));
            QTest::mouseMove(&view, grid.edge(2, 2));
            QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, grid.edge(2, 2));
        };
        drag();
        QCOMPARE(view.selectedText(), QStringLiteral("line\nsecond\nth"));
        // Past the first line's text but inside the selection (a copy would carry it).
        view.feed(QStringLiteral("\x1b[1;18Hx"));
        QCOMPARE(view.selectedText(), QString());
        // Past the last line's end: outside the selection.
        drag();
        QCOMPARE(view.selectedText(), QStringLiteral("line       x\nsecond\nth"));
        view.feed(QStringLiteral("\x1b[3;15Hy"));
        QCOMPARE(view.selectedText(), QStringLiteral("line       x\nsecond\nth"));
        // In the middle line, outside both ends' columns.
        view.feed(QStringLiteral("\x1b[2;15Hz"));
        QCOMPARE(view.selectedText(), QString());
    }

    void selectAllSurvivesScrollingOnly()
    {
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(20, 4));
        view.show();
        view.feed(QStringLiteral("a\r\nb\r\nc\r\nd\r\ne\r\nf"));
        view.selectAll();
        const QString all = view.selectedText();
        QCOMPARE(all, QStringLiteral("a\nb\nc\nd\ne\nf"));
        // New lines push the selected ones up without changing them.
        view.feed(QStringLiteral("\r\n"));
        QCOMPARE(view.selectedText(), all);
        view.feed(QStringLiteral("g"));
        QCOMPARE(view.selectedText(), all);
        view.feed(QStringLiteral("\x1b[1;1Hg"));
        QCOMPARE(view.selectedText(), QString());
    }

    void goesWhenItsLinesLeaveTheScrollback()
    {
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(20, 4));
        view.show();
        const Grid grid(view);
        view.feed(QStringLiteral("keep me"));
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(1, 0));
        QCOMPARE(view.selectedText(), QStringLiteral("keep"));

        // Just short of the history limit: still there.
        const int limit = TerminalScreen::defaultScrollbackLimit;
        // The first three line feeds only move the cursor down the four rows.
        view.feed(QByteArray("\r\n").repeated(limit + 3));
        QCOMPARE(view.scrollbackLines(), limit);
        QCOMPARE(view.selectedText(), QStringLiteral("keep"));
        view.feed(QByteArray("\r\n"));
        QCOMPARE(view.selectedText(), QString());
    }

    void resizeKeepsTheSelectionOnItsText_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("selected");
        QTest::newRow("drag across a wrapped line") << QStringLiteral("drag") << QStringLiteral("3 4 5 6 7 8 9 10 11 12 13");
        QTest::newRow("word") << QStringLiteral("word") << QStringLiteral("alpha-beta");
        QTest::newRow("line") << QStringLiteral("line") << QStringLiteral("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25");
        QTest::newRow("everything") << QStringLiteral("all") << QString();
    }

    void resizeKeepsTheSelectionOnItsText()
    {
        // The text is rewrapped at the new width; the selection moves with it.
        QFETCH(QString, how);
        QFETCH(QString, selected);
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(30, 6));
        view.show();
        const Grid grid(view);
        QString numbers;
        for (int i = 0; i <= 25; ++i)
            numbers += QString::number(i) + (i < 25 ? QStringLiteral(" ") : QString());
        view.feed(QStringLiteral("x alpha-beta y\r\n") + numbers + QStringLiteral("\r\n$ "));
        if (how == QStringLiteral("drag")) {
            QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, grid.edge(6, 1));
            QTest::mouseMove(&view, grid.edge(2, 2));
            QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, grid.edge(2, 2));
        } else if (how == QStringLiteral("word")) {
            QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(4, 0));
        } else if (how == QStringLiteral("line")) {
            QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(3, 2));
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, grid.cell(3, 2));
        } else {
            view.selectAll();
            selected = view.selectedText();
        }
        QCOMPARE(view.selectedText(), selected);
        for (int columns : {13, 47, 8, 30}) {
            view.resize(view.sizeForGrid(columns, 6));
            QCOMPARE(view.columns(), columns);
            // Everything is still selected, less the blank lines the screen no longer has.
            QCOMPARE(view.selectedText().trimmed(), selected.trimmed());
        }
        QVERIFY(highlighted(view, 1) > 0);
    }

    void resizeKeepsAViewScrolledIntoTheHistoryOnItsText()
    {
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(40, 5));
        view.show();
        for (int i = 0; i < 60; ++i)
            view.feed(QStringLiteral("line %1 ").arg(i) + QString(i % 50, QLatin1Char('a' + i % 26)) + QStringLiteral("\r\n"));
        QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 6), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &up);
        QVERIFY(view.scrollOffset() > 0);
        const QString top = shownText(view, 0);
        QVERIFY(top.startsWith(QStringLiteral("line ")));
        for (int columns : {17, 70, 40}) {
            view.resize(view.sizeForGrid(columns, 5));
            QVERIFY(view.scrollOffset() > 0);
            // The top row starts with the same line's text (or holds a later part of it).
            QVERIFY2(shownText(view, 0).startsWith(top.left(std::min(int(top.size()), columns)))
                         || top.contains(shownText(view, 0).trimmed()),
                     qPrintable(shownText(view, 0) + QStringLiteral(" / ") + top));
        }
        QCOMPARE(shownText(view, 0), top);
    }

    void aViewAndASelectionFarUpTheHistoryKeepTheirTextThroughAStorm()
    {
        // 3,000 lines of history: a resize rewraps only those near the screen at once, the rest
        // when read. A view scrolled far up and a selection there, in lines not rewrapped yet,
        // stay on their text through resizes one after another and output between them.
        LocalProcessTerminalView view;
        view.resize(view.sizeForGrid(60, 8));
        view.show();
        QString history;
        for (int i = 0; i < 3000; ++i)
            history += QStringLiteral("line %1 ").arg(i) + QString(i * 7 % 90, QLatin1Char('a' + i % 26))
                + (i % 5 ? QString() : QStringLiteral(" 日本語の行")) + QStringLiteral("\r\n");
        view.feed(history);
        QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 800), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &up);
        QVERIFY(view.scrollOffset() > 1500);
        const Grid grid(view);
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, grid.edge(5, 1));
        QTest::mouseMove(&view, grid.edge(9, 4));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, grid.edge(9, 4));
        const QString selected = view.selectedText();
        QVERIFY(selected.contains(QStringLiteral("line ")));
        const QString top = shownText(view, 0);
        int step = 0;
        for (int columns : {23, 97, 41, 13, 150, 60}) {
            view.resize(view.sizeForGrid(columns, 8));
            QCOMPARE(view.columns(), columns);
            QCOMPARE(view.selectedText(), selected);
            view.feed(QStringLiteral("new output %1\r\n").arg(++step));
            QCOMPARE(view.selectedText(), selected);
        }
        QCOMPARE(shownText(view, 0), top);
        QVERIFY(highlighted(view, 2) > 0);
    }
};

QTEST_MAIN(TestTerminalViewSelection)
#include "tst_terminalviewselection.moc"
