// Japanese input through a real input method: fcitx5 with anthy, reached through Qt's fcitx
// plugin over a private D-Bus session, in a private X server. Keys are typed with xdotool;
// the shell's line editor must end up holding exactly the committed text.
#include "PrivateBus.h"
#include "RuntimeTestSupport.h"
#include "SessionJson.h"
#include "SessionStore.h"
#include "UserDefaults.h"
#include "WindowDriver.h"
#include "XServer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace RuntimeTest;

namespace {

void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(testMs(10000))) {
        p.kill();
        p.waitForFinished(testMs(10000));
    }
}

// What a line editor holds after these keys: characters are added, a backspace (DEL or ^H)
// takes the last one away, and the line ends at a carriage return.
QString lineAfter(const QByteArray &keys)
{
    QString line;
    for (const QChar c : QString::fromUtf8(keys)) {
        if (c == QLatin1Char('\r'))
            break;
        if (c == QChar(0x7f) || c == QLatin1Char('\b'))
            line.chop(line.isEmpty() ? 0 : (line.back().isLowSurrogate() ? 2 : 1));
        else if (c >= QLatin1Char(' '))
            line += c;
    }
    return line;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

} // namespace

class TestE2eRuntimeIme : public QObject
{
    Q_OBJECT

private slots:
    void composingJapaneseLeavesTheCommittedText_data()
    {
        QTest::addColumn<bool>("realApplication");
        QTest::newRow("the application") << true;
        QTest::newRow("a bare terminal host") << false;
    }

    void composingJapaneseLeavesTheCommittedText()
    {
        QFETCH(bool, realApplication);
        if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty()
            || !QFileInfo::exists(QStringLiteral("/usr/share/fcitx5/inputmethod/anthy.conf"))
            || QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("fcitx5, fcitx5-anthy or dbus is not installed");

        XServer x;
        if (!x.start(1200, 700))
            QFAIL(qPrintable(x.error()));
        QProcessEnvironment env = x.environment();

        // A private bus for the input method and the application, its socket in a folder of
        // its own that goes with the test.
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.error()));
        const QString address = bus.address();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        // fcitx5 with anthy active from the start.
        const QString fcitxConfig = x.configHome() + QStringLiteral("/fcitx5");
        QVERIFY(writeText(fcitxConfig + QStringLiteral("/profile"),
                          "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=anthy\n\n"
                          "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                          "[Groups/0/Items/1]\nName=anthy\nLayout=\n\n"
                          "[GroupOrder]\n0=Default\n"));
        QVERIFY(writeText(fcitxConfig + QStringLiteral("/config"),
                          "[Behavior]\nActiveByDefault=True\nShareInputState=All\n"));
        QProcess fcitx;
        fcitx.setProcessEnvironment(env);
        fcitx.setStandardOutputFile(QProcess::nullDevice());
        fcitx.setStandardErrorFile(QProcess::nullDevice());
        fcitx.start(QStringLiteral("fcitx5"), {QStringLiteral("--replace")});
        QVERIFY(fcitx.waitForStarted());
        const auto fcitxState = [&] {
            QProcess remote;
            remote.setProcessEnvironment(env);
            remote.start(QStringLiteral("fcitx5-remote"), QStringList());
            remote.waitForFinished(testMs(30000));
            return QString::fromUtf8(remote.readAllStandardOutput()).trimmed();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!fcitxState().isEmpty() && fcitxState() != QLatin1String("0"), testMs(60000));

        // The session's shell reads one line with its line editor and records it.
        Sandbox sandbox;
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
        env.insert(QStringLiteral("TMPDIR"), sandbox.tmp());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));
        env.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=fcitx"));
        // A steady cursor, so the screen changes only when input does. `script` in between
        // writes down every byte the terminal types (a composition is typed straight into the
        // program), so each step can wait until what it brings about has reached the program.
        const QString command = QStringLiteral(
            "printf '\\033[2 q'; echo > \"$TMPDIR/ready\"; exec script -q -f -O /dev/null "
            "-I \"$TMPDIR/typed.bin\" -c 'read -e -r -p \"IME> \" line; printf %s \"$line\" > \"$TMPDIR/line.txt\"'");
        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QString window;
        if (realApplication) {
            // One stored session; the application selects and starts it at launch.
            const QList<Session> seed{Session::create(QStringLiteral("ime-session"), SessionColor::Blue,
                                                      sandbox.home(), command)};
            QDir().mkpath(QFileInfo(x.settingsFile()).path());
            UserDefaults defaults(x.settingsFile());
            QVERIFY(defaults.setData(QLatin1String(SessionStore::storageKey), *SessionJson::encode(seed)));
            host.start(XServer::binary(QStringLiteral("velmora")), QStringList());
            QVERIFY(host.waitForStarted());
            window = x.waitForWindow(QStringLiteral("ime-session"));
        } else {
            host.start(XServer::binary(QStringLiteral("velmora-runtime-host")), {sandbox.home(), command});
            QVERIFY(host.waitForStarted());
            window = x.waitForWindow(QStringLiteral("runtime-host"));
        }
        QVERIFY2(!window.isEmpty(), "the window did not appear");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sandbox.file(QStringLiteral("ready"))), testMs(60000));
        WindowDriver d(x);
        d.focus(window);
        const QRect win = d.geometry(window);
        const QString prefix = realApplication ? QStringLiteral("ime-app-") : QStringLiteral("ime-host-");

        // The terminal on the screen: the host shows nothing else; in the application it is the
        // body of the session's pane (its header and the sidebar hold animated badges).
        QRect area = win;
        if (realApplication) {
            const QColor blue = SessionColors::swatch(SessionColor::Blue, true);
            const QImage shot = d.waitForShot(prefix + QStringLiteral("0-pane"), [&](const QImage &s) {
                return !WindowDriver::bodyOf(s, blue, WindowDriver::frameOf(s, blue, win)).isEmpty();
            });
            QVERIFY2(!shot.isNull(), "the session's pane is not on the screen");
            area = WindowDriver::bodyOf(shot, blue, WindowDriver::frameOf(shot, blue, win));
        }
        // The screen once two pictures in a row agree.
        const auto settles = [&](const QString &name) {
            QImage last;
            return !d.waitForShot(prefix + name, [&](const QImage &s) {
                        const QImage now = s.copy(area);
                        const bool held = now == last;
                        last = now;
                        return held;
                    }).isNull();
        };
        QVERIFY2(settles(QStringLiteral("0-prompt")), "the prompt does not settle");
        // Each step waits until the line holds what the keys make of it, so the next key
        // reaches an input method that has dealt with the last one. A commit leaves the line as
        // it was (the composition was in it already): the keys after it come after it.
        const QString typed = sandbox.file(QStringLiteral("typed.bin"));
        const auto keys = [&] {
            const QByteArray log = readAll(typed);
            return log.mid(log.indexOf('\n') + 1); // after script's own first line
        };
        QString line;
        const auto holds = [&](const QString &name, const QString &expected) {
            const bool held = WindowDriver::poll([&] { return (line = lineAfter(keys())) == expected; }, 60000);
            d.screenshot(prefix + name);
            return held;
        };
        const auto type = [&](const QString &keys) { d.type(keys, 120); };

        type(QStringLiteral("nihongo"));
        QVERIFY2(holds(QStringLiteral("1-marked"), QStringLiteral("にほんご")), qPrintable(QStringLiteral("no composition: ") + line));
        d.key(QStringLiteral("space"));
        QVERIFY2(holds(QStringLiteral("2-converted"), QStringLiteral("日本語")), qPrintable(QStringLiteral("no conversion: ") + line));
        d.key(QStringLiteral("Return"));
        type(QStringLiteral("aiu"));
        QVERIFY2(holds(QStringLiteral("4-marked"), QStringLiteral("日本語あいう")),
                 qPrintable(QStringLiteral("no second composition: ") + line));
        d.key(QStringLiteral("Escape"));
        QVERIFY2(holds(QStringLiteral("5-abandoned"), QStringLiteral("日本語")), qPrintable(QStringLiteral("the composition stays: ") + line));
        type(QStringLiteral("desu"));
        QVERIFY2(holds(QStringLiteral("6-marked"), QStringLiteral("日本語です")),
                 qPrintable(QStringLiteral("no third composition: ") + line));
        d.key(QStringLiteral("Return"));
        QVERIFY2(settles(QStringLiteral("7-committed")), "the screen does not settle after the commit");
        d.key(QStringLiteral("Return")); // end the line

        // What the shell's own line editor made of it all.
        const QString entered = sandbox.file(QStringLiteral("line.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entered), testMs(60000));
        QCOMPARE(QString::fromUtf8(readAll(entered)), QStringLiteral("日本語です"));

        stop(host);
        stop(fcitx);
    }
};

QTEST_GUILESS_MAIN(TestE2eRuntimeIme)
#include "e2e_runtime_ime.moc"
