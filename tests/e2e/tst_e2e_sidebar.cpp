// The sidebar of the real binary in a private X server, driven as a person would: create a
// session through the sheet, drag it to the top, rename it, delete it after the
// confirmation, then restart and check the stored list and the rows' order on screen.
#include "ProcessHelpers.h"
#include "WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>

namespace {

std::optional<QList<Session>> storedSessions(const XServer &x)
{
    if (!QFile::exists(x.settingsFile()))
        return std::nullopt;
    UserDefaults defaults(x.settingsFile());
    const auto bytes = defaults.data(QLatin1String(SessionStore::storageKey));
    if (!bytes)
        return std::nullopt;
    return SessionJson::decode(*bytes);
}

QStringList titlesOf(const std::optional<QList<Session>> &sessions)
{
    QStringList titles;
    if (sessions) {
        for (const Session &s : *sessions)
            titles << s.title;
    }
    return titles;
}

// Polls the settings file until its titles are the expected ones.
bool waitForStoredTitles(const XServer &x, const QStringList &expected, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(testMs(timeoutMs));
    while (!deadline.hasExpired()) {
        if (titlesOf(storedSessions(x)) == expected)
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

class TestE2eSidebar : public QObject
{
    Q_OBJECT

    XServer m_x;
    WindowDriver m_d{m_x};
    std::unique_ptr<QProcess> m_app;
    QString m_window;

    QRect windowGeometry(const QString &id) const { return m_d.geometry(id); }
    QImage screenshot(const QString &name) const { return m_d.screenshot(QStringLiteral("sidebar-") + name); }

    // The vertical centre of the label dot of each colour in the sidebar, top to bottom.
    // The dots sit in a narrow column at the sidebar's leading edge.
    std::map<int, SessionColor> dotRows(const QImage &shot, const QRect &window, bool dark = false) const
    {
        std::map<int, SessionColor> rows;
        for (SessionColor colour : SessionColors::allCases()) {
            const QColor swatch = SessionColors::swatch(colour, dark);
            QList<int> hits;
            for (int y = window.top(); y < window.bottom() && y < shot.height(); ++y) {
                int count = 0;
                for (int x = window.left(); x < window.left() + 45 && x < shot.width(); ++x)
                    count += WindowDriver::near(shot.pixel(x, y), swatch, 6) ? 1 : 0;
                if (count >= 4)
                    hits << y;
            }
            // Consecutive lines form one dot.
            int start = -1;
            int previous = -1;
            const auto flush = [&] {
                if (start >= 0 && previous - start >= 4)
                    rows[(start + previous) / 2] = colour;
            };
            for (int y : hits) {
                if (start < 0) {
                    start = y;
                } else if (y != previous + 1) {
                    flush();
                    start = y;
                }
                previous = y;
            }
            flush();
        }
        return rows;
    }

    QList<SessionColor> dotOrder(const QImage &shot, const QRect &window, bool dark = false) const
    {
        QList<SessionColor> order;
        for (const auto &[y, colour] : dotRows(shot, window, dark))
            order << colour;
        return order;
    }

    int rowCentre(const QImage &shot, const QRect &window, SessionColor colour) const
    {
        for (const auto &[y, c] : dotRows(shot, window)) {
            if (c == colour)
                return y;
        }
        return -1;
    }

    // The footer's new-session button: the filled circle of its symbol, the lowest mark
    // near the sidebar's leading edge (the version label sits at the trailing edge).
    QPoint newSessionButton(const QImage &shot, const QRect &window) const
    {
        const QRgb background = shot.pixel(window.left() + 4, window.bottom() - 2);
        int bottom = -1;
        for (int y = window.bottom() - 2; y > window.bottom() - 160; --y) {
            bool mark = false;
            for (int x = window.left() + 10; x < window.left() + 34; ++x)
                mark = mark || qAbs(qGray(shot.pixel(x, y)) - qGray(background)) > 60;
            if (mark && bottom < 0)
                bottom = y;
            if (!mark && bottom >= 0)
                return {window.left() + 60, (bottom + y) / 2};
        }
        return {};
    }

    void click(const QPoint &p, int button = 1) { m_d.click(p, button); }

    void keys(const QStringList &names)
    {
        for (const QString &k : names)
            m_d.key(k);
    }

    void type(const QString &text) { m_d.type(text, 40); }

    // Right-clicks a row and clicks the first or the last item of its menu.
    bool chooseFromRowMenu(const QPoint &at, bool lastItem)
    {
        return m_d.chooseFromMenu(m_app->processId(), at, lastItem, QStringLiteral("sidebar-menu"));
    }

    bool waitUntilGone(const QString &id) { return m_d.waitUntilGone(id); }

    void focus(const QString &id) { m_d.focus(id); }

    bool launch()
    {
        if (m_app)
            stop(*m_app);
        m_window.clear();
        m_app = m_x.launch(XServer::binary(QStringLiteral("velmora")));
        if (!m_app->waitForStarted())
            return false;
        // Found by process: a title mixing scripts is not matched reliably by name.
        QDeadlineTimer deadline(testMs(60000));
        while (m_window.isEmpty() && !deadline.hasExpired()) {
            m_window = m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(m_app->processId())})
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                           .value(0)
                           .trimmed();
            if (m_window.isEmpty())
                QThread::msleep(100);
        }
        return !m_window.isEmpty();
    }

    QImage waitForDots(const QString &name, const QList<SessionColor> &expected, bool dark = false)
    {
        const QRect window = windowGeometry(m_window);
        const QImage shot = m_d.waitForShot(QStringLiteral("sidebar-") + name, [&](const QImage &s) {
            return dotOrder(s, window, dark) == expected;
        });
        return shot.isNull() ? screenshot(name) : shot;
    }

private slots:
    void seed(const QList<Session> &sessions, const QString &appearance = {})
    {
        QDir().mkpath(QFileInfo(m_x.settingsFile()).path());
        UserDefaults defaults(m_x.settingsFile());
        QVERIFY(defaults.setData(QLatin1String(SessionStore::storageKey), *SessionJson::encode(sessions)));
        if (!appearance.isEmpty())
            QVERIFY(defaults.setValue(QStringLiteral("Velmora.appearance"), appearance));
    }

    void initTestCase()
    {
        if (!m_x.start(1400, 900))
            QFAIL(qPrintable(m_x.error()));
        QDir().mkpath(m_x.home() + QStringLiteral("/proj"));

        // Two stored sessions, so no sample is added.
        const QList<Session> sessions = {
            Session::create(QStringLiteral("alpha"), SessionColor::Red, m_x.home(), QStringLiteral("true")),
            Session::create(QStringLiteral("beta"), SessionColor::Green, m_x.home() + QStringLiteral("/proj"),
                            QStringLiteral("true")),
        };
        seed(sessions);
    }

    void cleanupTestCase()
    {
        if (m_app)
            stop(*m_app);
    }

    void createReorderRenameDeleteAndRestart()
    {
        QVERIFY2(launch(), "the main window did not appear");
        QRect window = windowGeometry(m_window);
        QImage shot = waitForDots(QStringLiteral("start"), {SessionColor::Red, SessionColor::Green});
        QCOMPARE(dotOrder(shot, window), QList<SessionColor>({SessionColor::Red, SessionColor::Green}));

        // Create: the footer button opens the sheet; Return creates.
        const QPoint plus = newSessionButton(shot, window);
        QVERIFY2(!plus.isNull(), "the new-session button was not found");
        click(plus);
        const QString sheet = m_x.waitForWindow(QStringLiteral("^新規セッション$"));
        QVERIFY2(!sheet.isEmpty(), "the new-session sheet did not open");
        focus(sheet);
        screenshot(QStringLiteral("new-sheet-empty"));
        type(QStringLiteral("gamma"));
        keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
        type(m_x.home() + QStringLiteral("/proj"));
        screenshot(QStringLiteral("new-sheet-filled"));
        keys({QStringLiteral("Return")});
        QVERIFY(waitUntilGone(sheet));
        QVERIFY2(waitForStoredTitles(m_x, {"alpha", "beta", "gamma"}), qPrintable(titlesOf(storedSessions(m_x)).join(',')));
        const Session gamma = storedSessions(m_x)->last();
        QCOMPARE(gamma.color, SessionColor::Blue);
        QCOMPARE(gamma.workingDirectory, m_x.home() + QStringLiteral("/proj"));
        QCOMPARE(gamma.startCommand, QStringLiteral("claude"));

        // Reorder: drag the new row above the first one.
        shot = waitForDots(QStringLiteral("created"), {SessionColor::Red, SessionColor::Green, SessionColor::Blue});
        QCOMPARE(dotOrder(shot, window),
                 QList<SessionColor>({SessionColor::Red, SessionColor::Green, SessionColor::Blue}));
        const int alphaY = rowCentre(shot, window, SessionColor::Red);
        const int betaY = rowCentre(shot, window, SessionColor::Green);
        const int gammaY = rowCentre(shot, window, SessionColor::Blue);
        const int rowHeight = betaY - alphaY;
        QVERIFY(rowHeight > 10);
        const int x = window.left() + 100;
        // Just inside the top of the first row.
        WindowDriver(m_x).drag({x, gammaY}, {x, alphaY - rowHeight / 2 + 3});
        QVERIFY2(waitForStoredTitles(m_x, {"gamma", "alpha", "beta"}), qPrintable(titlesOf(storedSessions(m_x)).join(',')));
        shot = waitForDots(QStringLiteral("reordered"), {SessionColor::Blue, SessionColor::Red, SessionColor::Green});
        QCOMPARE(dotOrder(shot, window),
                 QList<SessionColor>({SessionColor::Blue, SessionColor::Red, SessionColor::Green}));

        // Rename through the row's menu; the title may hold markup and format specifiers.
        // (Typed as ASCII: xdotool loses remapped non-ASCII keys under load. Japanese
        // titles are shown from the stored list in the next test.)
        QVERIFY2(chooseFromRowMenu({x, rowCentre(shot, window, SessionColor::Blue)}, false), "no row menu");
        const QString edit = m_x.waitForWindow(QStringLiteral("^ラベルを編集$"));
        QVERIFY2(!edit.isEmpty(), "the edit sheet did not open");
        focus(edit);
        const QString renamed = QStringLiteral("delta <b>x</b> %1 %n");
        type(renamed);
        screenshot(QStringLiteral("edit-sheet"));
        keys({QStringLiteral("Return")});
        QVERIFY(waitUntilGone(edit));
        QVERIFY2(waitForStoredTitles(m_x, {renamed, "alpha", "beta"}), qPrintable(titlesOf(storedSessions(m_x)).join(',')));
        Session expected = gamma;
        expected.title = renamed;
        QCOMPARE(storedSessions(m_x)->first(), expected);
        // The renamed session is the selected one (the drag selected it): the window's title
        // shows the new text as typed (the desktop may add the application's name).
        QTRY_VERIFY_WITH_TIMEOUT(
            m_x.xdotool({QStringLiteral("getwindowname"), m_window}).trimmed().startsWith(renamed), testMs(30000));
        shot = screenshot(QStringLiteral("renamed"));

        // Delete: Escape cancels the confirmation, then the destructive button deletes.
        const int deltaY = rowCentre(shot, window, SessionColor::Blue);
        QVERIFY2(chooseFromRowMenu({x, deltaY}, true), "no row menu");
        QString confirm = m_x.waitForWindow(QStringLiteral("を削除しますか"));
        QVERIFY2(!confirm.isEmpty(), "the delete confirmation did not open");
        focus(confirm);
        screenshot(QStringLiteral("confirm"));
        keys({QStringLiteral("Escape")});
        QVERIFY(waitUntilGone(confirm));
        // A deletion is stored before its confirmation closes: nothing changed.
        QCOMPARE(titlesOf(storedSessions(m_x)), QStringList({renamed, "alpha", "beta"}));

        QVERIFY2(chooseFromRowMenu({x, deltaY}, true), "no row menu");
        confirm = m_x.waitForWindow(QStringLiteral("を削除しますか"));
        QVERIFY(!confirm.isEmpty());
        focus(confirm);
        // Focus starts on the safe button; Tab moves to "削除".
        keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY(waitUntilGone(confirm));
        QVERIFY2(waitForStoredTitles(m_x, {"alpha", "beta"}), qPrintable(titlesOf(storedSessions(m_x)).join(',')));
        const QList<Session> afterDelete = *storedSessions(m_x);
        shot = waitForDots(QStringLiteral("deleted"), {SessionColor::Red, SessionColor::Green});
        QCOMPARE(dotOrder(shot, window), QList<SessionColor>({SessionColor::Red, SessionColor::Green}));

        // Restart: the same list in the same order, on disk and on screen.
        stop(*m_app);
        QVERIFY(launch());
        window = windowGeometry(m_window);
        shot = waitForDots(QStringLiteral("restarted"), {SessionColor::Red, SessionColor::Green});
        QCOMPARE(dotOrder(shot, window), QList<SessionColor>({SessionColor::Red, SessionColor::Green}));
        QCOMPARE(*storedSessions(m_x), afterDelete);
        stop(*m_app);
    }

    // Hostile, long, right-to-left and Japanese titles in the dark appearance: every row is
    // drawn, one line high, in the dark shades of the label colours, on a dark sidebar.
    void awkwardTitlesInTheDarkAppearance()
    {
        const QString home = m_x.home();
        const QList<Session> sessions = {
            Session::create(QStringLiteral("<img src=/etc/passwd>"), SessionColor::Blue, home, QStringLiteral("true")),
            Session::create(QStringLiteral("%1 %n %@ <b>x</b>"), SessionColor::Green, QStringLiteral("/etc"),
                            QStringLiteral("true")),
            Session::create(QStringLiteral("مرحبا بالعالم שלום"), SessionColor::Orange, QStringLiteral("/tmp"),
                            QStringLiteral("true")),
            Session::create(QString(200, QLatin1Char('W')), SessionColor::Red,
                            home + QStringLiteral("/") + QString(200, QLatin1Char('d')), QStringLiteral("true")),
            Session::create(QStringLiteral("日本語の\nとても長いセッション名前です。まだまだ続きます"),
                            SessionColor::Pink, home, QStringLiteral("true")),
            Session::create(QStringLiteral("🚀 emoji"), SessionColor::Purple, home, QStringLiteral("true")),
        };
        seed(sessions, QStringLiteral("dark"));
        QVERIFY(launch());
        const QRect window = windowGeometry(m_window);
        const QList<SessionColor> expected = {SessionColor::Blue, SessionColor::Green, SessionColor::Orange,
                                              SessionColor::Red, SessionColor::Pink, SessionColor::Purple};
        const QImage shot = waitForDots(QStringLiteral("dark"), expected, true);
        QCOMPARE(dotOrder(shot, window, true), expected);
        // Equal spacing: no title pushed its row taller.
        QList<int> ys;
        for (const auto &[y, colour] : dotRows(shot, window, true))
            ys << y;
        for (int i = 2; i < ys.size(); ++i)
            QVERIFY2(qAbs((ys.at(i) - ys.at(i - 1)) - (ys.at(1) - ys.at(0))) <= 1, "rows differ in height");
        QVERIFY(qGray(shot.pixel(window.left() + 4, window.bottom() - 60)) < 128);
        QCOMPARE(titlesOf(storedSessions(m_x)).size(), sessions.size());
    }
};

QTEST_GUILESS_MAIN(TestE2eSidebar)
#include "tst_e2e_sidebar.moc"
