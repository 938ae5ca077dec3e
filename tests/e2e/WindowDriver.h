#pragma once

#include "XServer.h"
#include "poll_until.h"

#include "Session.h"
#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>

// Drives the real binary in a private X server the way a person would: stored sessions to
// start from, the window's geometry, clicks, typing, and screenshots read back as images.
// Header only, so each window test carries it without another library.
class WindowDriver
{
public:
    explicit WindowDriver(XServer &x) : m_x(x) {}

    // Writes the stored list and the appearance into the settings file before launch.
    void seed(const QList<Session> &sessions, const QString &appearance = QStringLiteral("dark")) const
    {
        QDir().mkpath(QFileInfo(m_x.settingsFile()).path());
        UserDefaults defaults(m_x.settingsFile());
        defaults.setData(QLatin1String(SessionStore::storageKey), *SessionJson::encode(sessions));
        defaults.setValue(QStringLiteral("Velmora.appearance"), appearance);
    }

    // A session whose shell starts in a directory of the test's home, with no start command.
    Session session(const QString &title, SessionColor color) const
    {
        const QString dir = m_x.home() + QStringLiteral("/") + title;
        QDir().mkpath(dir);
        return Session::create(title, color, dir, QString());
    }

    std::unique_ptr<QProcess> launch() const
    {
        QProcessEnvironment env = m_x.environment();
        env.insert(QStringLiteral("HISTFILE"), QStringLiteral("/dev/null"));
        env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
        return m_x.launch(XServer::binary(QStringLiteral("velmora")), {}, env);
    }

    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(testMs(8000))) {
            p.kill();
            p.waitForFinished(testMs(5000));
        }
    }

    // Asks again every tenth of a second (each question runs a program) until the condition
    // holds; false at the deadline.
    template<typename Condition>
    static bool poll(Condition holds, int timeoutMs)
    {
        return pollUntil(holds, timeoutMs, 100);
    }

    // The visible windows of a process, by X window id.
    QStringList windowsOf(qint64 pid) const
    {
        const QString out = m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(pid),
                                         QStringLiteral("--name"), QStringLiteral(".")})
                                .trimmed();
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    // Every visible window of a process, named or not (a popup menu has no name).
    QStringList allWindowsOf(qint64 pid) const
    {
        return m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                            QString::number(pid)})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList waitForWindows(qint64 pid, int count, int timeoutMs = 60000) const
    {
        QStringList windows;
        poll([&] { return (windows = windowsOf(pid)).size() == count; }, timeoutMs);
        return windows;
    }

    QString windowName(const QString &window) const
    {
        return m_x.xdotool({QStringLiteral("getwindowname"), window}).trimmed();
    }

    // The window's title as set, before the " — Velmora" that X11 window titles get appended.
    bool waitForName(const QString &window, const QString &name, int timeoutMs = 30000) const
    {
        return poll([&] {
            const QString shown = windowName(window);
            return shown == name || shown == name + QStringLiteral(" — Velmora");
        }, timeoutMs);
    }

    QRect geometry(const QString &window) const
    {
        const QString out = m_x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QRect r;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line.startsWith(QLatin1String("X=")))
                r.moveLeft(value.toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                r.moveTop(value.toInt());
            else if (line.startsWith(QLatin1String("WIDTH=")))
                r.setWidth(value.toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                r.setHeight(value.toInt());
        }
        return r;
    }

    // Input goes through the X server in order, so nothing here waits for the app: a test
    // waits for what the input should bring about.
    void focus(const QString &window) const
    {
        m_x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    void move(const QPoint &screen) const
    {
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.x()),
                     QString::number(screen.y())});
    }

    void click(const QPoint &screen, int button = 1) const
    {
        move(screen);
        m_x.xdotool({QStringLiteral("click"), QString::number(button)});
    }

    void type(const QString &text, int delayMs = 15) const
    {
        m_x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
    }

    void key(const QString &keys) const
    {
        m_x.xdotool({QStringLiteral("key"), keys});
    }

    // Waits until a window manager has taken the screen (it announces itself on the root).
    bool waitForWindowManager(int timeoutMs = 60000) const
    {
        return poll([&] {
            return m_x.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id"));
        }, timeoutMs);
    }

    // Waits until the window is the active one (it has the keyboard).
    bool waitForActive(const QString &window, int timeoutMs = 30000) const
    {
        return poll([&] { return m_x.xdotool({QStringLiteral("getactivewindow")}).trimmed() == window; },
                         timeoutMs);
    }

    // Waits until the window is no longer on the screen.
    bool waitUntilGone(const QString &window, int timeoutMs = 30000) const
    {
        return poll([&] {
            return !m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral(".")})
                        .split(QLatin1Char('\n'))
                        .contains(window);
        }, timeoutMs);
    }

    QString shotPath(const QString &name) const { return XServer::keptShotPath(name); }

    // A screenshot of the whole screen; the file stays behind for a person to look at.
    QImage screenshot(const QString &name) const
    {
        const QString path = shotPath(name);
        if (!m_x.screenshot(path))
            return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    // Screenshots until one shows what `holds` looks for; that picture, or a null image when
    // none did before the deadline (the last one stays on disk under the name).
    template<typename Predicate>
    QImage waitForShot(const QString &name, Predicate holds, int timeoutMs = 60000) const
    {
        QImage shot;
        return poll([&] { return !(shot = screenshot(name)).isNull() && holds(shot); }, timeoutMs) ? shot : QImage();
    }

    // Right-clicks at a point and clicks an item of the context menu that opens, once it is
    // drawn: its first or its last line of text. Clicked, not chosen by keys: keys could reach
    // the window below before the menu holds the keyboard. True once the menu has gone again.
    bool chooseFromMenu(qint64 pid, const QPoint &at, bool lastItem, const QString &shotName = QStringLiteral("menu")) const
    {
        const QStringList before = allWindowsOf(pid);
        click(at, 3);
        QString menu;
        poll([&] {
            for (const QString &id : allWindowsOf(pid))
                if (!before.contains(id))
                    menu = id;
            return !menu.isEmpty();
        }, 30000);
        if (menu.isEmpty())
            return false;
        const QRect area = geometry(menu);
        // A menu is painted whole; disabled items may be too faint to count as text.
        const QImage shot = waitForShot(shotName, [&](const QImage &s) { return !textRows(s, area).isEmpty(); });
        if (shot.isNull())
            return false;
        const QList<QRect> items = textRows(shot, area);
        click((lastItem ? items.last() : items.first()).center());
        return waitUntilGone(menu);
    }

    // A screenshot once two in a row agree: the screen has painted what it was about to.
    QImage settledShot(const QString &name, int timeoutMs = 60000) const
    {
        QImage last;
        return waitForShot(name, [&](const QImage &s) {
            const bool same = s == last;
            last = s;
            return same;
        }, timeoutMs);
    }

    // Whether a pixel is within a tolerance of a colour, channel by channel.
    static bool near(QRgb p, const QColor &colour, int tolerance = 12)
    {
        return qAbs(qRed(p) - colour.red()) <= tolerance && qAbs(qGreen(p) - colour.green()) <= tolerance
               && qAbs(qBlue(p) - colour.blue()) <= tolerance;
    }

    // The smallest rectangle holding every pixel close to the colour, inside an area.
    static QRect boxOf(const QImage &image, const QColor &colour, const QRect &area, int tolerance = 12)
    {
        QRect box;
        const QRect r = area.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) {
                if (near(line[x], colour, tolerance))
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    // A pane's frame in a session's colour: the box of the colour's pixels that lie on straight
    // runs of at least minRun pixels, so small marks of the colour (the sidebar's dots, the
    // header's dot) do not count.
    static QRect frameOf(const QImage &image, const QColor &colour, const QRect &area, int minRun = 40)
    {
        const QRect r = area.intersected(image.rect());
        QRect box;
        // Along rows (across == false) or along columns: lines of pixels, runs along each.
        for (bool across : {false, true}) {
            const int lines = across ? r.width() : r.height(), length = across ? r.height() : r.width();
            for (int line = 0; line < lines; ++line) {
                int run = 0;
                for (int i = 0; i <= length; ++i) {
                    const QPoint p = across ? QPoint(r.left() + line, r.top() + i) : QPoint(r.left() + i, r.top() + line);
                    if (i < length && near(image.pixel(p), colour)) {
                        ++run;
                        continue;
                    }
                    if (run >= minRun)
                        box |= across ? QRect(p.x(), p.y() - run, 1, run) : QRect(p.x() - run, p.y(), run, 1);
                    run = 0;
                }
            }
        }
        return box;
    }

    // The dot that starts a pane's header: its colour inside the frame, clear of the border,
    // in the upper half.
    static QRect headerDotOf(const QImage &image, const QColor &colour, const QRect &frame)
    {
        return boxOf(image, colour, frame.adjusted(6, 6, -6, -frame.height() / 2), 24);
    }

    // A point on a pane's header (a click there selects the pane's session): level with the
    // header's dot, halfway across.
    static QPoint headerOf(const QImage &image, const QColor &colour, const QRect &frame)
    {
        const QRect dot = headerDotOf(image, colour, frame);
        return dot.isEmpty() ? QPoint() : QPoint(frame.center().x(), dot.center().y());
    }

    // The terminal inside a pane: below the header (a dot's height under its dot), inside the
    // border.
    static QRect bodyOf(const QImage &image, const QColor &colour, const QRect &frame)
    {
        const QRect dot = headerDotOf(image, colour, frame);
        if (dot.isEmpty())
            return {};
        return QRect(QPoint(frame.left() + 8, dot.bottom() + dot.height()), QPoint(frame.right() - 8, frame.bottom() - 8));
    }

    // The toolbar's buttons, left to right: clusters of ink on the toolbar's background, in the
    // lowest band of ink at least 8 pixels high between the window's top and contentTop on the
    // window's trailing half (the menu bar sits on the leading side). Bands inked nearly all
    // across (separator lines, a pane's glow) are not buttons.
    static QList<QRect> toolbarButtons(const QImage &image, const QRect &window, int contentTop)
    {
        const QRect strip = QRect(QPoint(window.center().x(), window.top()), QPoint(window.right() - 2, contentTop - 1))
                                .intersected(image.rect());
        if (strip.isEmpty())
            return {};
        const auto ink = [&](int x, int y) {
            return qAbs(qGray(image.pixel(x, y)) - qGray(image.pixel(strip.right(), y))) > 48;
        };
        const auto clustersIn = [&](int top, int bottom) {
            QList<QRect> buttons;
            int gap = 0, inked = 0;
            for (int x = strip.left(); x < strip.right(); ++x) {
                bool has = false;
                for (int y = top; y <= bottom && !has; ++y)
                    has = ink(x, y);
                if (!has) {
                    ++gap;
                    continue;
                }
                ++inked;
                if (buttons.isEmpty() || gap >= 10)
                    buttons.append(QRect(x, top, 1, bottom - top + 1));
                else
                    buttons.last().setRight(x);
                gap = 0;
            }
            return inked < strip.width() * 7 / 10 ? buttons : QList<QRect>();
        };
        int bottom = -1;
        for (int y = strip.bottom(); y >= strip.top() - 1; --y) {
            bool has = false;
            for (int x = strip.left(); y >= strip.top() && x < strip.right() && !has; ++x)
                has = ink(x, y);
            if (has && bottom < 0)
                bottom = y;
            if (!has && bottom >= 0) {
                if (bottom - y >= 8) {
                    const QList<QRect> buttons = clustersIn(y + 1, bottom);
                    if (!buttons.isEmpty())
                        return buttons;
                }
                bottom = -1;
            }
        }
        return {};
    }

    // Lines of text in an area (a menu's items, a list's rows), top to bottom: bands of rows
    // at least minHeight high that hold ink on their own background (sampled at the area's
    // trailing edge), leaving out rows inked nearly all across (separators, frames).
    static QList<QRect> textRows(const QImage &image, const QRect &area, int minHeight = 5)
    {
        const QRect r = area.intersected(image.rect());
        QList<QRect> rows;
        int top = -1;
        for (int y = r.top(); y <= r.bottom() + 1; ++y) {
            int inked = 0;
            if (y <= r.bottom()) {
                const int background = qGray(image.pixel(r.right() - 3, y));
                for (int x = r.left() + 3; x < r.right() - 3; ++x)
                    inked += qAbs(qGray(image.pixel(x, y)) - background) > 48 ? 1 : 0;
            }
            const bool text = inked > 0 && inked < r.width() * 7 / 10;
            if (text && top < 0)
                top = y;
            if (!text && top >= 0) {
                if (y - top >= minHeight)
                    rows.append(QRect(r.left(), top, r.width(), y - top));
                top = -1;
            }
        }
        return rows;
    }

    // The share of pixels that differ between two images of the same size.
    static double difference(const QImage &a, const QImage &b)
    {
        if (a.size() != b.size() || a.isNull())
            return 1.0;
        qint64 differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    ++differing;
        return double(differing) / (qint64(a.width()) * a.height());
    }

    // The share of pixels in an area brighter than dark grey: text on a black terminal.
    static double brightShare(const QImage &image, const QRect &area)
    {
        const QRect r = area.intersected(image.rect());
        if (r.isEmpty())
            return 0;
        qint64 bright = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(image.pixel(x, y)) > 96)
                    ++bright;
        return double(bright) / (qint64(r.width()) * r.height());
    }

    // A drag with the left button as a hand makes it: pressed, past the drag distance, then
    // in steps (a little sideways each time, so every step is a move) to the end.
    void drag(const QPoint &from, const QPoint &to, int steps = 12) const
    {
        m_x.xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
        QThread::msleep(200);
        m_x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QThread::msleep(200);
        for (int step = 1; step <= steps; ++step) {
            const QPoint p = from + (to - from) * step / steps;
            m_x.xdotool({QStringLiteral("mousemove"), QString::number(p.x() + (step % 2)), QString::number(p.y())});
            QThread::msleep(80);
        }
        QThread::msleep(300);
        m_x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // Waits for a file under the test's home and returns its content.
    QString waitForFile(const QString &name, int timeoutMs = 60000) const
    {
        QFile file(m_x.home() + QLatin1Char('/') + name);
        QByteArray content;
        const bool whole = poll([&] {
            if (!file.open(QIODevice::ReadOnly))
                return false;
            content = file.readAll();
            file.close();
            return content.endsWith('\n');
        }, timeoutMs);
        return whole ? QString::fromUtf8(content).trimmed() : QString();
    }

private:
    XServer &m_x;
};
