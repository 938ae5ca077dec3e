// A window whose edge is dragged, in a private X server (xcb, shared memory as the X server
// offers it): with room kept in its backing store it goes through a whole drag on a few
// shared-memory images instead of one per size, and at every size the window shows exactly
// what its widgets paint (nothing left over from the roomier image).
#include "XServer.h"

#include "BackingStoreHeadroom.h"

#include <QApplication>
#include <QBackingStore>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QHBoxLayout>
#include <QWindow>

#include <memory>

namespace {

// Paints a picture that depends on its size, so pixels of an earlier size left anywhere show.
class Pattern : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 30, 40));
        for (int x = 0; x < width(); x += 37)
            p.fillRect(x, 0, 3, height(), QColor((x * 7) % 256, 120, 200));
        p.setPen(Qt::yellow);
        p.drawLine(0, 0, width() - 1, height() - 1);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A window of two parts: one of a fixed size (as a sidebar keeps its width), which a resize
// does not dirty, so only the repaint of the whole window after a resize renews it, and one
// that grows with the window.
struct DragWindow
{
    QWidget window;
    Pattern *fixed;
    Pattern *pattern;

    explicit DragWindow(bool headroom)
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        fixed = new Pattern(&window);
        fixed->setFixedSize(220, 300);
        layout->addWidget(fixed, 0, Qt::AlignTop);
        pattern = new Pattern(&window);
        layout->addWidget(pattern, 1);
        if (headroom)
            new BackingStoreHeadroom(window);
    }
};

// The shared-memory file the window's image lies in, by its inode in this process's maps
// (a new image may be mapped where the last one was, so its address tells nothing).
QByteArray segmentOf(QWidget &window)
{
    QPaintDevice *device = window.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    const auto at = quintptr(static_cast<QImage *>(device)->constBits());
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool ok1 = false, ok2 = false;
        const quintptr from = range.value(0).toULongLong(&ok1, 16);
        const quintptr to = range.value(1).toULongLong(&ok2, 16);
        if (ok1 && ok2 && at >= from && at < to)
            return fields[4] + ' ' + fields.value(5);
    }
    return {};
}

// Resizes the window and waits until it is painted at that size.
bool resizeAndPaint(DragWindow &w, QSize size)
{
    // The same size again paints nothing new: once painted at all is enough.
    const int before = w.window.size() == size ? 0 : w.pattern->paints;
    w.window.resize(size);
    QDeadlineTimer deadline(testMs(30000));
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (w.pattern->paints > before && w.window.size() == size && w.window.backingStore()->size() == size)
            return true;
    }
    return false;
}

// The window's pixels as the X server has them equal what its widgets paint; polled, as the
// server takes the flushed picture in its own time.
bool showsWhatItPaints(DragWindow &w, QImage *shown, QImage *painted)
{
    QDeadlineTimer deadline(testMs(30000));
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        *painted = w.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        *shown = w.window.screen()->grabWindow(w.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        if (*shown == *painted)
            return true;
    }
    return false;
}

// Sizes of a drag: wider and taller in small steps (more than twice the area), then back.
QList<QSize> dragSizes()
{
    QList<QSize> sizes;
    for (int i = 0; i <= 48; ++i)
        sizes << QSize(900 + 12 * i, 560 + 6 * i);
    for (int i = 47; i >= 0; --i)
        sizes << QSize(900 + 12 * i, 560 + 6 * i);
    return sizes;
}

} // namespace

class WindowDragTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform in a private X server");
    }

    void aDragGoesThroughAFewImages()
    {
        DragWindow w(true);
        w.window.resize(dragSizes().first());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(resizeAndPaint(w, dragSizes().first() + QSize(1, 0)));
        const QByteArray first = segmentOf(w.window);
        if (first.isEmpty() || !first.contains('/'))
            QSKIP("the X server gives this client no shared-memory image");
        QSet<QByteArray> segments{first};
        for (const QSize &size : dragSizes()) {
            QVERIFY2(resizeAndPaint(w, size), qPrintable(QStringLiteral("not painted at %1x%2").arg(size.width()).arg(size.height())));
            segments << segmentOf(w.window);
        }
        // Area from 1.0 to 2.3 times the first and back: a new image each time the window
        // outgrows about twice the last, or shrinks below half of it, not at each size (the
        // first, two while growing, one while shrinking).
        QVERIFY2(segments.size() <= 5, qPrintable(QString::number(segments.size()) + QStringLiteral(" images")));

        // The bare window, as Qt alone sizes it, for comparison: a new image at most sizes
        // while it grows.
        DragWindow bare(false);
        bare.window.resize(dragSizes().first());
        bare.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bare.window));
        QSet<QByteArray> bareSegments;
        for (const QSize &size : dragSizes()) {
            QVERIFY(resizeAndPaint(bare, size));
            bareSegments << segmentOf(bare.window);
        }
        qInfo("%lld images for %lld sizes with room kept, %lld without", qint64(segments.size()),
              qint64(dragSizes().size()), qint64(bareSegments.size()));
    }

    void everySizeShowsWhatTheWidgetsPaint()
    {
        DragWindow w(true);
        w.window.resize(dragSizes().first());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QList<QSize> sizes = dragSizes();
        for (int i = 0; i < sizes.size(); ++i) {
            QVERIFY(resizeAndPaint(w, sizes[i]));
            // Every few sizes, and where the store was just given room (it is roomier than
            // the window until Qt sizes it back).
            if (i % 6 != 0 && i != 1 && i != sizes.size() - 1)
                continue;
            QImage shown, painted;
            if (!showsWhatItPaints(w, &shown, &painted)) {
                shown.save(QStringLiteral("windowdrag-shown.png"));
                painted.save(QStringLiteral("windowdrag-painted.png"));
                QFAIL(qPrintable(QStringLiteral("the window at %1x%2 does not show what it paints")
                                     .arg(sizes[i].width())
                                     .arg(sizes[i].height())));
            }
        }
    }
};

int main(int argc, char **argv)
{
    XServer x;
    if (!x.start(1920, 1200)) {
        std::fprintf(stderr, "%s\n", qPrintable(x.error()));
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    WindowDragTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_windowdrag.moc"
