// The real binary under Xvfb, with a window manager (openbox) and without: typed text reaches
// the glowing session only, through tiles and back; the sheets are dialogs of their window;
// the delete question and the folder chooser as a person sees them; rows in the light look;
// a drag in the list reorders only; the window opens where it was left.
#include "WindowDriver.h"

#include "Palette.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QTest>

namespace {

const QColor pink = Palette::labelPink();
const QColor purple(0xBF, 0x5A, 0xF2);
const QColor yellow(0xFF, 0xD6, 0x0A);

// Openbox in the test's display, ready once it has claimed the screen.
class WindowManager
{
public:
    bool start(XServer &x)
    {
        m_process.setProcessEnvironment(x.environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(testMs(30000)))
            return false;
        QDeadlineTimer deadline(testMs(60000));
        while (!deadline.hasExpired()) {
            if (x.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id")))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    ~WindowManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(testMs(10000)))
                m_process.kill();
            m_process.waitForFinished(testMs(5000));
        }
    }

private:
    QProcess m_process;
};

// A private X server with, when asked, openbox in it, and a driver for the binary there.
struct Desktop
{
    XServer x;
    WindowManager wm;
    WindowDriver d{x};

    QString start(bool withWindowManager)
    {
        if (!x.start())
            return x.error();
        if (withWindowManager && !wm.start(x))
            return QStringLiteral("openbox did not start (scripts/deps.sh test installs it)");
        return {};
    }
};

void withAndWithoutWindowManager()
{
    QTest::addColumn<bool>("withWindowManager");
    QTest::newRow("openbox") << true;
    QTest::newRow("no window manager") << false;
}

// The lines a file under the home holds once it has at least `count` of them.
QStringList waitForLines(const XServer &x, const QString &name, int count, int timeoutMs = 60000)
{
    QFile file(x.home() + QLatin1Char('/') + name);
    QDeadlineTimer deadline(testMs(timeoutMs));
    QStringList lines;
    while (!deadline.hasExpired()) {
        if (file.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            file.close();
            if (lines.size() >= count)
                return lines;
        }
        QThread::msleep(100);
    }
    return lines;
}

QString xprop(const XServer &x, const QString &window, const QString &property)
{
    return x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, property});
}

// How much a pane glows: how far, on average, a strip of pixels just outside one of its
// outer edges has moved from the window colour towards its accent (0 none, 1 all the way).
double glowBeside(const QImage &shot, const QRect &pane, const QColor &accent, Qt::Edge edge)
{
    const QColor window(0x29, 0x29, 0x2B); // the dark window colour the tests seed
    const auto distance = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    const double full = distance(window, accent);
    QRect strip;
    switch (edge) {
    case Qt::LeftEdge: strip = QRect(pane.left() - 5, pane.top() + pane.height() / 4, 3, pane.height() / 2); break;
    case Qt::RightEdge: strip = QRect(pane.right() + 3, pane.top() + pane.height() / 4, 3, pane.height() / 2); break;
    case Qt::TopEdge: strip = QRect(pane.left() + pane.width() / 4, pane.top() - 5, pane.width() / 2, 3); break;
    case Qt::BottomEdge: strip = QRect(pane.left() + pane.width() / 4, pane.bottom() + 3, pane.width() / 2, 3); break;
    }
    double moved = 0;
    int all = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x, ++all)
            moved += qMax(0.0, full - distance(shot.pixelColor(x, y), accent)) / full;
    return all ? moved / all : 0;
}

// The window's place as the app last stored it (its normal geometry, as QWidget::saveGeometry
// writes it), or an empty rectangle.
QRect storedPlace(const XServer &x)
{
    const auto data = UserDefaults(x.settingsFile()).data(QStringLiteral("Velmora.window.geometry"));
    if (!data)
        return {};
    QDataStream in(*data);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    in >> magic >> major >> minor >> frame >> normal;
    return magic == 0x1D9D0CB && in.status() == QDataStream::Ok ? normal : QRect();
}

// The first screenshot that shows what is asked, or the last one taken if none does in time,
// so the checks that follow report what was on the screen.
template<typename Predicate>
QImage lastShot(const WindowDriver &d, const QString &name, Predicate holds)
{
    const QImage shot = d.waitForShot(name, holds, 30000);
    return shot.isNull() ? d.screenshot(name) : shot;
}

} // namespace

class TestE2eFocus : public QObject
{
    Q_OBJECT

    static QRect bodyOf(const QRect &pane) { return pane.adjusted(14, 40, -14, -12); }

    struct Launched
    {
        std::unique_ptr<QProcess> app;
        QString window;
        QRect geometry;
        QString error; // why there is no window, when there is none
    };

    static Launched launchAndWait(XServer &x, WindowDriver &d, const QString &title)
    {
        Launched l;
        l.app = d.launch();
        if (!l.app->waitForStarted()) {
            l.error = QStringLiteral("the app did not start");
            return l;
        }
        QElapsedTimer clock;
        clock.start();
        const QStringList windows = d.waitForWindows(l.app->processId(), 1);
        if (windows.size() != 1) {
            l.error = QStringLiteral("%1 windows after %2 ms").arg(windows.size()).arg(clock.elapsed());
            return l;
        }
        if (!d.waitForName(windows.first(), title)) {
            l.error = QStringLiteral("the window is named \"%1\" after %2 ms").arg(d.windowName(windows.first())).arg(clock.elapsed());
            return l;
        }
        l.window = windows.first();
        d.focus(l.window);
        l.geometry = d.geometry(l.window);
        Q_UNUSED(x);
        return l;
    }

private slots:
    void typingGoesToTheGlowingSessionOnly_data()
    {
        withAndWithoutWindowManager();
    }

    void typingGoesToTheGlowingSessionOnly()
    {
        QFETCH(bool, withWindowManager);
        Desktop desktop;
        const QString failed = desktop.start(withWindowManager);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        XServer &x = desktop.x;
        WindowDriver &d = desktop.d;
        const Session alpha = d.session(QStringLiteral("alpha"), SessionColor::Pink);
        const Session beta = d.session(QStringLiteral("beta"), SessionColor::Purple);
        const Session gamma = d.session(QStringLiteral("gamma"), SessionColor::Yellow);
        d.seed({alpha, beta, gamma});
        Launched l = launchAndWait(x, d, QStringLiteral("alpha"));
        QVERIFY2(!l.window.isEmpty(), qPrintable(l.error));
        const QRect detail(l.geometry.left() + 245, l.geometry.top(), l.geometry.width() - 245, l.geometry.height());
        const QString line = QStringLiteral("echo $PWD >> ~/typed\n");

        d.type(line);
        QCOMPARE(waitForLines(x, QStringLiteral("typed"), 1), QStringList{alpha.workingDirectory});
        // Once the window has painted its session.
        QImage shot = d.waitForShot(QStringLiteral("focus-1-single"), [&](const QImage &s) {
            return !WindowDriver::boxOf(s, pink, detail).isEmpty();
        });
        const QRect single = WindowDriver::boxOf(shot, pink, detail);
        QVERIFY(!single.isEmpty());
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, l.geometry, single.top());
        QVERIFY2(buttons.size() >= 3, qPrintable(QString::number(buttons.size())));

        // Into the tiles: the keys stay with the glowing, selected session.
        d.click(buttons.at(buttons.size() - 2).center());
        // Once all three tiles are painted, however long that takes under load.
        shot = d.waitForShot(QStringLiteral("focus-2-tiles"), [&](const QImage &s) {
            return !WindowDriver::boxOf(s, pink, detail).isEmpty() && !WindowDriver::boxOf(s, purple, detail).isEmpty()
                   && !WindowDriver::boxOf(s, yellow, detail).isEmpty();
        });
        QVERIFY2(!shot.isNull(), "the tiles were not shown");
        const QRect a = WindowDriver::boxOf(shot, pink, detail);
        const QRect b = WindowDriver::boxOf(shot, purple, detail);
        const QRect c = WindowDriver::boxOf(shot, yellow, detail);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        QVERIFY2(glowBeside(shot, a, pink, Qt::LeftEdge) > 0.08, qPrintable(QString::number(glowBeside(shot, a, pink, Qt::LeftEdge))));
        QVERIFY2(glowBeside(shot, b, purple, Qt::RightEdge) < 0.03, qPrintable(QString::number(glowBeside(shot, b, purple, Qt::RightEdge))));
        d.type(line);
        QCOMPARE(waitForLines(x, QStringLiteral("typed"), 2).value(1), alpha.workingDirectory);

        // A click in another tile's terminal selects it in place: glow, title and keys follow.
        d.click(bodyOf(c).center());
        QVERIFY(d.waitForName(l.window, QStringLiteral("gamma")));
        // The glow moves on the next paint, however late that comes under load.
        shot = lastShot(d, QStringLiteral("focus-3-gamma-chosen"), [&](const QImage &s) {
            return WindowDriver::boxOf(s, yellow, detail) == c && glowBeside(s, c, yellow, Qt::BottomEdge) > 0.08
                   && glowBeside(s, a, pink, Qt::LeftEdge) < 0.03;
        });
        QCOMPARE(WindowDriver::boxOf(shot, yellow, detail), c);
        QVERIFY2(glowBeside(shot, c, yellow, Qt::BottomEdge) > 0.08, qPrintable(QString::number(glowBeside(shot, c, yellow, Qt::BottomEdge))));
        QVERIFY2(glowBeside(shot, a, pink, Qt::LeftEdge) < 0.03, qPrintable(QString::number(glowBeside(shot, a, pink, Qt::LeftEdge))));
        d.type(line);
        QCOMPARE(waitForLines(x, QStringLiteral("typed"), 3).value(2), gamma.workingDirectory);

        // Back to one session by the toolbar, and typing goes on where it was.
        d.click(buttons.at(buttons.size() - 2).center());
        QVERIFY2(!d.waitForShot(QStringLiteral("focus-4-single-gamma"), [&](const QImage &s) {
                      return WindowDriver::boxOf(s, yellow, detail).height() > c.height() * 3 / 2
                             && WindowDriver::boxOf(s, pink, detail).isEmpty();
                  }).isNull(),
                 "the toolbar did not show gamma alone");
        d.type(line);
        QCOMPARE(waitForLines(x, QStringLiteral("typed"), 4).value(3), gamma.workingDirectory);
        // Nothing went anywhere else on the way.
        QTest::qWait(500);
        QCOMPARE(waitForLines(x, QStringLiteral("typed"), 4).size(), 4);

        WindowDriver::stop(*l.app);
    }

    void sheetsDeleteQuestionAndFolderChooser()
    {
        Desktop desktop;
        const QString failed = desktop.start(true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        XServer &x = desktop.x;
        WindowDriver &d = desktop.d;
        d.seed({d.session(QStringLiteral("api-server"), SessionColor::Pink),
                d.session(QStringLiteral("frontend"), SessionColor::Purple)},
               QStringLiteral("light"));
        Launched l = launchAndWait(x, d, QStringLiteral("api-server"));
        QVERIFY2(!l.window.isEmpty(), qPrintable(l.error));
        // Once the window has painted its session.
        QImage shot = d.waitForShot(QStringLiteral("sheet-0-window"), [&](const QImage &s) {
            return !WindowDriver::boxOf(s, pink, l.geometry.adjusted(245, 0, 0, 0)).isEmpty();
        });
        const QRect pane = WindowDriver::boxOf(shot, pink, l.geometry.adjusted(245, 0, 0, 0));
        QVERIFY(!pane.isEmpty());
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, l.geometry, pane.top());
        QVERIFY2(buttons.size() >= 3, qPrintable(QString::number(buttons.size())));

        // The new-session sheet: modal to its window, centred on it, no minimise or maximise.
        d.click(buttons.at(buttons.size() - 3).center());
        const QString sheet = x.waitForWindow(QStringLiteral("^新規セッション$"));
        QVERIFY(!sheet.isEmpty());
        // Keys go to the sheet once the window manager has given it the keyboard.
        QVERIFY2(d.waitForActive(sheet), "the new-session sheet did not get the keyboard");
        d.settledShot(QStringLiteral("sheet-1-new-session"));
        qInfo() << xprop(x, sheet, QStringLiteral("_MOTIF_WM_HINTS"));
        // Asked of the window manager: no minimise or maximise (Motif functions and
        // decorations), and a size of its own, so it grants no maximising or resizing.
        const QStringList motif = xprop(x, sheet, QStringLiteral("_MOTIF_WM_HINTS")).section(QLatin1Char('='), 1).split(QLatin1Char(','));
        QVERIFY2(motif.size() >= 3, qPrintable(motif.join(QLatin1Char(','))));
        const uint functions = motif[1].trimmed().toUInt(nullptr, 16);
        const uint decorations = motif[2].trimmed().toUInt(nullptr, 16);
        QVERIFY(!(functions & (0x8 | 0x10)));   // MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE
        QVERIFY(!(decorations & (0x20 | 0x40))); // MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE
        const QString allowed = xprop(x, sheet, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
        QVERIFY2(!allowed.contains(QLatin1String("MAXIMIZE")) && !allowed.contains(QLatin1String("RESIZE")),
                 qPrintable(allowed));
        QVERIFY2(xprop(x, sheet, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_MODAL")),
                 qPrintable(xprop(x, sheet, QStringLiteral("_NET_WM_STATE"))));
        QVERIFY(xprop(x, sheet, QStringLiteral("WM_TRANSIENT_FOR")).contains(QLatin1String("window id")));
        const QRect sheetRect = d.geometry(sheet);
        const QPoint off = sheetRect.center() - l.geometry.center();
        QVERIFY2(qAbs(off.x()) <= 40 && qAbs(off.y()) <= 80,
                 qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));

        // The folder chooser, in Japanese: look at sheet-2-folder-chooser.png.
        d.key(QStringLiteral("Tab"));
        d.key(QStringLiteral("Tab"));
        d.key(QStringLiteral("Tab"));
        d.key(QStringLiteral("space"));
        const QString chooser = x.waitForWindow(QStringLiteral("作業ディレクトリを選択"));
        QVERIFY2(!chooser.isEmpty(), "the folder chooser did not open");
        QVERIFY2(d.waitForActive(chooser), "the folder chooser did not get the keyboard");
        d.settledShot(QStringLiteral("sheet-2-folder-chooser"));
        // Each Escape closes one window, once the one before it has gone and the keyboard is
        // back on the sheet.
        d.key(QStringLiteral("Escape"));
        QVERIFY2(d.waitUntilGone(chooser), "the folder chooser stayed open");
        QVERIFY2(d.waitForActive(sheet), "the sheet did not get the keyboard back");
        d.key(QStringLiteral("Escape"));
        QVERIFY2(d.waitUntilGone(sheet), "the new-session sheet stayed open");

        // The delete question: sized to its text, キャンセル the default.
        d.focus(l.window);
        d.click(QPoint(l.geometry.left() + 100, pane.top() + 20));
        d.key(QStringLiteral("Delete"));
        const QString question = x.waitForWindow(QStringLiteral("api-server を削除しますか？"));
        QVERIFY(!question.isEmpty());
        QVERIFY2(d.waitForActive(question), "the delete question did not get the keyboard");
        d.settledShot(QStringLiteral("sheet-3-delete-question"));
        // Its title whole in the bar, its lines unbroken: look at sheet-3-delete-question.png.
        QFile settings(x.settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray before = settings.readAll();
        settings.close();
        d.key(QStringLiteral("Return"));
        QVERIFY(d.waitUntilGone(question));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), before);

        WindowDriver::stop(*l.app);
    }

    void rowsInTheLightLookAndAReorderThatSelectsNothing_data()
    {
        withAndWithoutWindowManager();
    }

    void rowsInTheLightLookAndAReorderThatSelectsNothing()
    {
        QFETCH(bool, withWindowManager);
        Desktop desktop;
        const QString failed = desktop.start(withWindowManager);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        XServer &x = desktop.x;
        WindowDriver &d = desktop.d;
        const Session alpha = d.session(QStringLiteral("alpha"), SessionColor::Pink);
        const Session beta = d.session(QStringLiteral("beta"), SessionColor::Blue);
        const Session gamma = d.session(QStringLiteral("gamma"), SessionColor::Yellow);
        d.seed({alpha, beta, gamma}, QStringLiteral("light"));
        Launched l = launchAndWait(x, d, QStringLiteral("alpha"));
        QVERIFY2(!l.window.isEmpty(), qPrintable(l.error));
        // Once the window has painted its session.
        QImage shot = d.waitForShot(QStringLiteral("rows-0"), [&](const QImage &s) {
            return !WindowDriver::boxOf(s, pink, l.geometry.adjusted(245, 0, 0, 0)).isEmpty();
        });
        const QRect pane = WindowDriver::boxOf(shot, pink, l.geometry.adjusted(245, 0, 0, 0));
        QVERIFY(!pane.isEmpty());
        // The rows: below the section header, about 40 pixels each.
        const QRect firstRow = WindowDriver::boxOf(shot, Palette::labelPink(), QRect(l.geometry.left(), pane.top() - 10, 60, 120));
        QVERIFY2(!firstRow.isEmpty(), "no label dot in the sidebar");
        const int dotX = firstRow.center().x();
        const int rowStep = WindowDriver::boxOf(shot, QColor(0x00, 0x7A, 0xFF), QRect(l.geometry.left(), firstRow.bottom() + 4, 60, 100)).center().y()
                            - firstRow.center().y();
        QVERIFY2(rowStep > 20 && rowStep < 80, qPrintable(QString::number(rowStep)));
        const auto rowAt = [&](int i) { return QPoint(dotX + 60, firstRow.center().y() + i * rowStep); };

        // Selected in a focused list, selected with the keyboard elsewhere, under the pointer.
        d.click(rowAt(0));
        d.settledShot(QStringLiteral("rows-1-selected-focused"));
        d.click(bodyOf(pane).center());
        x.xdotool({QStringLiteral("mousemove"), QString::number(rowAt(2).x()), QString::number(rowAt(2).y())});
        // The unfocused selection is grey with dark text: no white text on it.
        const QRect selectedRow(l.geometry.left() + 30, rowAt(0).y() - 8, 150, 16);
        shot = lastShot(d, QStringLiteral("rows-2-selected-unfocused-gamma-hovered"), [&](const QImage &s) {
            return WindowDriver::boxOf(s, Qt::white, selectedRow, 30).isEmpty();
        });
        QVERIFY(WindowDriver::boxOf(shot, Qt::white, selectedRow, 30).isEmpty());

        // Tiles, then drag the last row to the top: the order changes, nothing else.
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, l.geometry, pane.top());
        QVERIFY2(buttons.size() >= 3, qPrintable(QString::number(buttons.size())));
        d.click(buttons.at(buttons.size() - 2).center());
        const QRect detail = l.geometry.adjusted(245, 0, 0, 0);
        const auto inTiles = [&](const QImage &s) {
            return !WindowDriver::boxOf(s, yellow, detail).isEmpty() && !WindowDriver::boxOf(s, pink, detail).isEmpty();
        };
        QVERIFY2(!d.waitForShot(QStringLiteral("rows-3-tiles"), inTiles).isNull(), "the tiles were not shown");
        d.drag(rowAt(2), QPoint(rowAt(2).x(), rowAt(0).y() - rowStep / 2 + 3));
        const QStringList reordered{QStringLiteral("gamma"), QStringLiteral("alpha"), QStringLiteral("beta")};
        QStringList order;
        WindowDriver::poll([&] {
            UserDefaults stored(x.settingsFile());
            const auto decoded = SessionJson::decode(stored.data(QLatin1String(SessionStore::storageKey)).value_or(QByteArray()));
            order.clear();
            for (const Session &s : decoded.value_or(QList<Session>()))
                order << s.title;
            return order == reordered;
        }, 60000);
        d.screenshot(QStringLiteral("rows-3-after-drag-in-tiles"));
        QCOMPARE(order, reordered);
        QVERIFY(d.waitForName(l.window, QStringLiteral("alpha"), 2000));
        shot = d.settledShot(QStringLiteral("rows-4-grid-kept"));
        QVERIFY2(!WindowDriver::boxOf(shot, yellow, detail).isEmpty() && !WindowDriver::boxOf(shot, pink, detail).isEmpty(),
                 "the grid was left");

        WindowDriver::stop(*l.app);
    }

    void nineTilesInTheSmallestWindow()
    {
        Desktop desktop;
        const QString failed = desktop.start(false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        XServer &x = desktop.x;
        WindowDriver &d = desktop.d;
        QList<Session> nine;
        const SessionColor colours[] = {SessionColor::Pink, SessionColor::Blue, SessionColor::Green};
        for (int i = 0; i < 9; ++i) {
            Session s = d.session(QStringLiteral("とても長いセッション名の作業その") + QString::number(i + 1), colours[i % 3]);
            s.workingDirectory = QStringLiteral("/srv/projects/clients/acme/backend/services/api-") + QString::number(i + 1);
            nine.append(s);
        }
        d.seed(nine);
        // The widest sidebar in the smallest window: the narrowest tiles there are.
        UserDefaults(x.settingsFile()).setValue(QStringLiteral("Velmora.window.sidebarWidth"), 360);
        Launched l = launchAndWait(x, d, nine.first().title);
        QVERIFY2(!l.window.isEmpty(), qPrintable(l.error));
        x.xdotool({QStringLiteral("windowsize"), l.window, QStringLiteral("900"), QStringLiteral("600")});
        QRect win;
        WindowDriver::poll([&] { return (win = d.geometry(l.window)).size() == QSize(900, 600); }, 30000);
        QCOMPARE(win.size(), QSize(900, 600));
        // Once the window has painted its session and the toolbar above it.
        QImage shot = d.waitForShot(QStringLiteral("narrow-0-single"), [&](const QImage &s) {
            const QRect shown = WindowDriver::boxOf(s, pink, win.adjusted(360, 0, 0, 0));
            return !shown.isEmpty() && WindowDriver::toolbarButtons(s, win, shown.top()).size() >= 3;
        });
        const QRect pane = WindowDriver::boxOf(shot, pink, win.adjusted(360, 0, 0, 0));
        QVERIFY(!pane.isEmpty());
        const QList<QRect> buttons = WindowDriver::toolbarButtons(shot, win, pane.top());
        QVERIFY2(buttons.size() >= 3, qPrintable(QString::number(buttons.size())));
        d.click(buttons.at(buttons.size() - 2).center());
        // Look at narrow-1-tiles.png: every header shows the start of its title and both ends
        // of its directory, the directory against the right edge.
        const QRect firstColumn(win.left() + 361, win.top(), (win.width() - 361) / 3, win.height());
        const auto titleAreaOf = [](const QRect &tile) { return QRect(tile.left() + 30, tile.top() + 3, tile.width() / 3, 12); };
        const auto dirAreaOf = [](const QRect &tile) {
            return QRect(tile.right() - tile.width() / 3, tile.top() + 3, tile.width() / 3 - 10, 12);
        };
        // Header text: ink both near the left (the title) and near the right edge (the path).
        shot = lastShot(d, QStringLiteral("narrow-1-tiles"), [&](const QImage &s) {
            const QRect tile = WindowDriver::boxOf(s, pink, firstColumn);
            return tile.height() < pane.height() / 2 && WindowDriver::brightShare(s, titleAreaOf(tile)) > 0.02
                   && WindowDriver::brightShare(s, dirAreaOf(tile)) > 0.01;
        });
        const QRect first = WindowDriver::boxOf(shot, pink, firstColumn);
        QVERIFY(!first.isEmpty());
        const QRect titleArea = titleAreaOf(first);
        const QRect dirArea = dirAreaOf(first);
        QVERIFY(WindowDriver::brightShare(shot, titleArea) > 0.02);
        QVERIFY(WindowDriver::brightShare(shot, dirArea) > 0.01);
        WindowDriver::stop(*l.app);
    }

    void theWindowOpensWhereItWasLeft()
    {
        Desktop desktop;
        const QString failed = desktop.start(true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        XServer &x = desktop.x;
        WindowDriver &d = desktop.d;
        d.seed({d.session(QStringLiteral("place"), SessionColor::Pink)});
        Launched l = launchAndWait(x, d, QStringLiteral("place"));
        QVERIFY2(!l.window.isEmpty(), qPrintable(l.error));
        x.xdotool({QStringLiteral("windowsize"), l.window, QStringLiteral("1010"), QStringLiteral("690")});
        x.xdotool({QStringLiteral("windowmove"), l.window, QStringLiteral("130"), QStringLiteral("90")});
        // Quit once the app has stored the place it was moved to (it stores it when a move has
        // stopped), so the quit cannot come before the app has heard of the move. What it
        // stores is where it was asked to go, or where its window is (the frame's offset).
        QRect left;
        QRect stored;
        const QPoint asked(130, 90);
        const auto heardOfTheMove = [&] {
            return stored.size() == left.size()
                   && ((stored.topLeft() - asked).manhattanLength() <= 4
                       || (stored.topLeft() - left.topLeft()).manhattanLength() <= 4);
        };
        WindowDriver::poll([&] {
            left = d.geometry(l.window);
            stored = storedPlace(x);
            return left.size() == QSize(1010, 690) && heardOfTheMove();
        }, 30000);
        QCOMPARE(left.size(), QSize(1010, 690));
        QVERIFY2(heardOfTheMove(),
                 qPrintable(QStringLiteral("the window is at %1,%2, the stored place %3,%4 %5x%6")
                                .arg(left.x()).arg(left.y()).arg(stored.x()).arg(stored.y())
                                .arg(stored.width()).arg(stored.height())));
        d.key(QStringLiteral("ctrl+shift+q"));
        QVERIFY(l.app->waitForFinished(testMs(30000)));

        Launched again = launchAndWait(x, d, QStringLiteral("place"));
        QVERIFY2(!again.window.isEmpty(), qPrintable(again.error));
        QRect back;
        WindowDriver::poll([&] { return (back = d.geometry(again.window)).size() == left.size(); }, 30000);
        QCOMPARE(back.size(), left.size());
        QVERIFY2((back.topLeft() - left.topLeft()).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2 then %3,%4").arg(left.x()).arg(left.y()).arg(back.x()).arg(back.y())));

        // A second window steps down and to the right of the first.
        d.key(QStringLiteral("ctrl+shift+n"));
        QStringList both = d.waitForWindows(again.app->processId(), 2);
        QCOMPARE(both.size(), 2);
        both.removeAll(again.window);
        QRect second;
        WindowDriver::poll([&] { return (second = d.geometry(both.first())).left() > back.left() && second.top() > back.top(); }, 30000);
        QVERIFY2(second.left() > back.left() && second.top() > back.top(),
                 qPrintable(QStringLiteral("%1,%2").arg(second.x()).arg(second.y())));
        WindowDriver::stop(*again.app);
    }
};

QTEST_GUILESS_MAIN(TestE2eFocus)
#include "tst_e2e_focus.moc"
