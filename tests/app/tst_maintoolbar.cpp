// The main window's toolbar painted from its kept row pattern gives exactly the pixels
// QToolBar paints, in Fusion (the app's style), at every width a drag goes through (the
// pattern kept and widened), light and dark, with buttons beside; a movable toolbar, whose
// handle is not the same in every column, is painted by QToolBar.
#include "MainToolBar.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QMainWindow>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Window
{
    QMainWindow window;
    QToolBar *bar;

    Window(QToolBar *toolBar, bool movable, const QPalette &palette) : bar(toolBar)
    {
        window.setPalette(palette);
        bar->setParent(&window);
        bar->setMovable(movable);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        auto *spacer = new QWidget(bar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(spacer);
        bar->addAction(QStringLiteral("新規セッション"));
        bar->addAction(QStringLiteral("タイル表示"));
        window.addToolBar(Qt::TopToolBarArea, bar);
        window.setCentralWidget(new QWidget(&window));
    }

    // The window at `width`, painted as into its backing store (its format), once the toolbar
    // has had its turns to make its pattern.
    QImage picture(int width)
    {
        window.resize(width, 300);
        QTest::qWait(30);
        window.repaint();
        QTest::qWait(30);
        return renderNow();
    }

    // The window painted as it is, without a turn of the event loop first.
    QImage renderNow()
    {
        QPaintDevice *store = window.backingStore()->paintDevice();
        const QImage::Format format = store && store->devType() == QInternal::Image
                                          ? static_cast<QImage *>(store)->format()
                                          : QImage::Format_RGB32;
        QImage image(window.size(), format);
        image.fill(Qt::magenta);
        window.render(&image);
        return image.copy(bar->geometry());
    }
};

} // namespace

class MainToolBarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void samePixelsAsQToolBar_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("movable");
        for (const bool dark : {false, true})
            for (const bool movable : {false, true})
                QTest::addRow("%s%s", dark ? "dark" : "light", movable ? " movable" : "") << dark << movable;
    }

    void samePixelsAsQToolBar()
    {
        QFETCH(bool, dark);
        QFETCH(bool, movable);
        QPalette palette = QApplication::palette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x32, 0x32, 0x34));
            palette.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
            palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
        }
        Window plain(new QToolBar, movable, palette);
        auto *keptBar = new MainToolBar;
        Window kept(keptBar, movable, palette);
        plain.window.show();
        kept.window.show();
        // A drag: narrower and wider than the width the pattern is made at, past twice it.
        for (const int width : {1200, 900, 1241, 2241, 960, 2700, 5100, 1200}) {
            const QImage a = plain.picture(width);
            const QImage b = kept.picture(width);
            QVERIFY(!a.isNull());
            // Fusion's toolbar is the same in every column, its handle is not.
            QCOMPARE(keptBar->paintsFromPattern(), !movable);
            // Covering itself, it spares the window the fill beneath.
            QCOMPARE(keptBar->testAttribute(Qt::WA_OpaquePaintEvent), !movable);
            if (a != b) {
                a.save(QStringLiteral("maintoolbar-qtoolbar.png"));
                b.save(QStringLiteral("maintoolbar-kept.png"));
                QFAIL(qPrintable(QStringLiteral("differs at width %1").arg(width)));
            }
        }
    }

    // A change of look after the pattern was in use: the next paint is QToolBar's own, made
    // before the new pattern, over the window's colour the toolbar puts down itself (the window
    // no longer fills beneath it), then the new pattern if there is one. Both as QToolBar
    // paints, also in a style that leaves the toolbar's background to the window.
    void changedLookPaintsOverTheWindowColour()
    {
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x34));
        dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        QVERIFY(windows);
        auto *plainBar = new QToolBar;
        Window plain(plainBar, false, light);
        auto *keptBar = new MainToolBar;
        Window kept(keptBar, false, light);
        plain.window.show();
        kept.window.show();
        QCOMPARE(plain.picture(1300), kept.picture(1300));
        QVERIFY(keptBar->testAttribute(Qt::WA_OpaquePaintEvent));
        const std::vector<std::pair<const QPalette *, QStyle *>> looks{
            {&dark, nullptr}, {&dark, windows.get()}, {&light, windows.get()}, {&light, nullptr}};
        for (const auto &[palette, style] : looks) {
            for (Window *w : {&plain, &kept}) {
                w->window.setPalette(*palette);
                w->bar->setStyle(style);
            }
            const QImage a = plain.renderNow();
            const QImage b = kept.renderNow();
            if (a != b) {
                a.save(QStringLiteral("maintoolbar-changed-qtoolbar.png"));
                b.save(QStringLiteral("maintoolbar-changed-kept.png"));
                QFAIL("the first paint after a change of look differs");
            }
            QCOMPARE(plain.picture(1300), kept.picture(1300));
        }
    }
};

QTEST_MAIN(MainToolBarTest)
#include "tst_maintoolbar.moc"
