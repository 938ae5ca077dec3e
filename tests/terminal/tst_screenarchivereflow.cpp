// The screen archive taken while a resize has left the older scroll-back to be rewrapped when
// read: a walk over several turns, with resizes and output between its steps, saves what a
// terminal that rewrapped everything at once would save.

#include "ScreenArchive.h"
#include "ScreenArchiveCapture.h"
#include "TerminalScreen.h"

#include <QTest>

namespace {
QByteArray history(int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "line " + QByteArray::number(i) + " " + QByteArray(i * 11 % 170, char('a' + i % 26))
            + (i % 6 ? "" : " \x1b[32m\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8c\xe6\x8a\x98\xe3\x82\x8a\xe8\xbf\x94\xe3\x81\x99\x1b[0m")
            + "\r\n";
    return out;
}

// A terminal that lazily rewraps and its twin that rewraps at once, fed and resized alike.
struct Twins
{
    TerminalScreen lazy;
    TerminalScreen eager;

    Twins(int columns, int rows, int limit)
        : lazy(columns, rows, limit)
        , eager(columns, rows, limit)
    {
        eager.setReflowNearLines(1 << 30);
    }
    void feed(const QByteArray &bytes)
    {
        lazy.feed(bytes);
        eager.feed(bytes);
    }
    void resize(int columns, int rows)
    {
        lazy.resize(columns, rows);
        eager.resize(columns, rows);
    }
};

std::vector<ScreenArchive::Line> oneGo(const TerminalScreen &screen, int limit)
{
    return ScreenArchive::snapshot(ScreenArchive::capture(screen, limit), 0, {}).lines;
}
} // namespace

class TestScreenArchiveReflow : public QObject
{
    Q_OBJECT
private slots:
    void walkOverLazyHistorySavesTheRewrappedText()
    {
        Twins t(120, 10, 2500);
        t.feed(history(3000));
        t.resize(47, 10); // most of the history is now rewrapped only when read
        QVERIFY(t.lazy.scrollbackLines() > 2000);

        ScreenArchiveCapture walk(t.lazy, 2000);
        int steps = 0;
        while (!walk.step(t.lazy, 150)) {
            ++steps;
            t.feed("more " + QByteArray::number(steps) + " " + QByteArray(steps * 9, 'm') + "\r\n");
            if (steps == 3)
                t.resize(80, 10); // another width before the first was all rewrapped: again
            if (steps == 6)
                t.resize(80, 14); // rows only: lines come back from the history: again
        }
        QCOMPARE(walk.restarts(), 2);
        t.feed("last words\r\n");
        const auto shot = walk.finish(t.lazy, {});
        QCOMPARE(shot.columns, 80);
        QCOMPARE(shot.lines, oneGo(t.eager, 2000));
    }

    void walkAtTheLimitWhileOldLinesDrop()
    {
        // Output keeps coming while the walk goes on: the oldest lines, still to be rewrapped,
        // drop off at the limit.
        Twins t(100, 6, 800);
        t.feed(history(1200));
        t.resize(33, 6);
        ScreenArchiveCapture walk(t.lazy, 800);
        while (!walk.step(t.lazy, 40))
            t.feed(history(7));
        QCOMPARE(walk.restarts(), 0);
        QCOMPARE(walk.finish(t.lazy, {}).lines, oneGo(t.eager, 800));
    }
};

QTEST_MAIN(TestScreenArchiveReflow)
#include "tst_screenarchivereflow.moc"
