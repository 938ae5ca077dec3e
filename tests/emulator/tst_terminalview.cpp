// LocalProcessTerminalView with real shells: what reaches the child, what lands on screen.
#include "LocalProcessTerminalView.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QString screenText(const LocalProcessTerminalView &v)
{
    QString text;
    for (int r = 0; r < v.rows(); ++r) {
        for (int c = 0; c < v.columns(); ++c)
            text += v.characterAt(c, r).value_or(QStringLiteral(" "));
        text += QLatin1Char('\n');
    }
    return text;
}

struct Delegate : LocalProcessTerminalViewDelegate
{
    std::optional<std::optional<int>> exit;
    QStringList titles;
    QStringList directories;
    QList<QPair<int, int>> sizes;
    void sizeChanged(LocalProcessTerminalView *, int c, int r) override { sizes.append({c, r}); }
    void setTerminalTitle(LocalProcessTerminalView *, const QString &t) override { titles << t; }
    void hostCurrentDirectoryUpdate(LocalProcessTerminalView *, const QString &d) override { directories << d; }
    void processTerminated(LocalProcessTerminalView *, std::optional<int> code) override { exit = code; }
};

} // namespace

class TestTerminalView : public QObject
{
    Q_OBJECT

private slots:
    void sendGoesToChildFeedOnlyToScreen()
    {
        LocalProcessTerminalView view;
        Delegate delegate;
        view.setProcessDelegate(&delegate);
        view.startProcess(QStringLiteral("/bin/sh"), {}, {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("PS1=$ ")});
        QVERIFY(view.isProcessRunning());
        view.feed(QStringLiteral("fed-only\r\n"));
        view.send(QStringLiteral("echo sent-$((6*7))\r"));
        QTRY_VERIFY_WITH_TIMEOUT(screenText(view).contains(QLatin1String("sent-42")), 20000);
        QVERIFY(screenText(view).contains(QLatin1String("fed-only")));
        view.send(QStringLiteral("exit 5\r"));
        QTRY_VERIFY_WITH_TIMEOUT(delegate.exit.has_value(), 20000);
        QCOMPARE(*delegate.exit, std::optional<int>(5));
        view.setProcessDelegate(nullptr);
    }
};

QTEST_MAIN(TestTerminalView)
#include "tst_terminalview.moc"
