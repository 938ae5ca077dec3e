// The link finder on lines of terminal text: where links start and end, which punctuation
// is left out, and which schemes are never offered.
#include "TerminalViewLinkFinder.h"

#include <QSysInfo>
#include <QTest>

// Checks which stretches of a line the link finder reports, the URL the first one opens, and which
// URLs may be opened at all. links() and onlySafeSchemesOpen() are table-driven: Qt Test fills the
// table from the `_data` slot of the same name, then runs the slot once for each row, and QFETCH
// reads the columns by name. linkAtCoversExactlyItsText() instead walks one fixed line index by
// index. The tests share no state, so a new case is usually just a new row.
class TestTerminalViewLinkFinder : public QObject
{
    Q_OBJECT

private slots:
    // `found` lists every link's text; `opened` the URL the first one opens, when it differs.
    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("opened");

        // Streams the values in the order the columns were added. An empty `opened` makes links()
        // expect the URL to be the first found text itself.
        auto row = [](const char *name, const QString &text, const QStringList &found, const QString &opened = {}) {
            QTest::newRow(name) << text << found << opened;
        };
        row("plain https", QStringLiteral("see https://example.com/a/b?q=1&r=2#frag now"),
            {QStringLiteral("https://example.com/a/b?q=1&r=2#frag")});
        row("each scheme",
            QStringLiteral("http://a.example ftp://files.example/pub file:///etc/hosts mailto:me@example.org"),
            {QStringLiteral("http://a.example"), QStringLiteral("ftp://files.example/pub"),
             QStringLiteral("file:///etc/hosts"), QStringLiteral("mailto:me@example.org")});
        // The found text keeps its case, while the URL has scheme and host in lower case; the
        // path's X must stay a capital.
        row("upper-case scheme", QStringLiteral("HTTPS://EXAMPLE.COM/X"), {QStringLiteral("HTTPS://EXAMPLE.COM/X")},
            QStringLiteral("https://example.com/X"));
        row("at line start and end", QStringLiteral("https://x.example"), {QStringLiteral("https://x.example")});
        row("port and user", QStringLiteral("ssh? no: http://user@host.example:8080/p"),
            {QStringLiteral("http://user@host.example:8080/p")});
        row("ipv6 host", QStringLiteral("http://[::1]:3000/"), {QStringLiteral("http://[::1]:3000/")});
        row("www host", QStringLiteral("go to www.example.com/docs."), {QStringLiteral("www.example.com/docs")},
            QStringLiteral("https://www.example.com/docs"));

        // Punctuation after a link is the sentence's.
        row("full stop", QStringLiteral("Open https://example.com."), {QStringLiteral("https://example.com")});
        // Trimming has to repeat: the comma and all three dots go, not just the last character.
        row("several dots and commas", QStringLiteral("https://example.com/a..., next"),
            {QStringLiteral("https://example.com/a")});
        row("question and exclamation", QStringLiteral("https://example.com/?!"), {QStringLiteral("https://example.com/")});
        // Marks and brackets are mixed here: the colon, the unmatched parenthesis and the
        // semicolon must all go before x is the last character.
        row("colon and semicolon", QStringLiteral("(https://example.com/x;): y"), {QStringLiteral("https://example.com/x")});
        row("inner punctuation stays", QStringLiteral("https://example.com/a,b.c;d=e!f"),
            {QStringLiteral("https://example.com/a,b.c;d=e!f")});
        row("in parentheses", QStringLiteral("(see https://example.com/page)"), {QStringLiteral("https://example.com/page")});
        // A closing parenthesis stays only if the link holds its opener. After the dot, the text
        // ends in two closers with one opener inside the link, so the outer one goes and Foo_(bar)
        // remains.
        row("balanced parentheses stay", QStringLiteral("(https://en.example.org/wiki/Foo_(bar))."),
            {QStringLiteral("https://en.example.org/wiki/Foo_(bar)")});
        row("markdown link", QStringLiteral("[docs](https://example.com/docs)"), {QStringLiteral("https://example.com/docs")});
        row("square brackets", QStringLiteral("[https://example.com/a]"), {QStringLiteral("https://example.com/a")});
        row("double quotes", QStringLiteral("href=\"https://example.com/q\">"), {QStringLiteral("https://example.com/q")});
        row("single quotes", QStringLiteral("'https://example.com/q'"), {QStringLiteral("https://example.com/q")});
        row("angle brackets", QStringLiteral("<https://example.com/q>"), {QStringLiteral("https://example.com/q")});
        row("markdown bold", QStringLiteral("**https://example.com/q**"), {QStringLiteral("https://example.com/q")});
        row("backticks", QStringLiteral("`https://example.com/q`"), {QStringLiteral("https://example.com/q")});

        // Non-ASCII: letters of other scripts belong to the link, Japanese prose after it does not.
        row("accented path", QStringLiteral("https://example.com/café/ü"), {QStringLiteral("https://example.com/café/ü")});
        // A Japanese letter right before the scheme does not block a link, unlike the Latin x in
        // "inside a word" below; the one after the path ends it.
        row("japanese right after", QStringLiteral("詳細はhttps://example.com/docsを参照。"),
            {QStringLiteral("https://example.com/docs")});
        row("ideographic full stop", QStringLiteral("https://example.com/a。"), {QStringLiteral("https://example.com/a")});
        // The emoji takes two UTF-16 units in a QString, so the end must fall before both of them.
        row("emoji after", QStringLiteral("https://example.com/a\U0001F600"), {QStringLiteral("https://example.com/a")});

        // Boundaries.
        row("inside a word", QStringLiteral("xhttps://example.com"), {});
        row("after a symbol", QStringLiteral("url=https://example.com"), {QStringLiteral("https://example.com")});
        // A scheme inside a link already begun starts no second link; the one link runs to the
        // end.
        row("nested link is one", QStringLiteral("https://a.example/?next=https://b.example/"),
            {QStringLiteral("https://a.example/?next=https://b.example/")});
        row("two links with a space", QStringLiteral("https://a.example, https://b.example"),
            {QStringLiteral("https://a.example"), QStringLiteral("https://b.example")});
        row("www inside a host", QStringLiteral("http://www.example.com"), {QStringLiteral("http://www.example.com")});
        row("www after a dot", QStringLiteral("files.www.example.com"), {});
        row("www without a domain", QStringLiteral("cat www.conf"), {});
        row("email is not www", QStringLiteral("me@www.example.com"), {});

        // Nothing that is not a link, or not one the terminal opens.
        row("scheme alone", QStringLiteral("http:// and https://."), {});
        // A host is required: a lone dot does not count as one, nor does the empty host between
        // the second and third slash.
        row("no host", QStringLiteral("http://./x https:///x"), {});
        row("javascript", QStringLiteral("javascript:alert(1)"), {});
        row("data", QStringLiteral("data:text/html,<b>x</b>"), {});
        row("custom handler", QStringLiteral("vscode://file/etc/passwd ssh://host"), {});
        // A file link may name no host or localhost, as the next row shows, but not another
        // machine.
        row("file on another host", QStringLiteral("file://elsewhere.example/share/x"), {});
        row("file on localhost", QStringLiteral("file://localhost/tmp/x"), {QStringLiteral("file://localhost/tmp/x")});
        row("mailto empty", QStringLiteral("mailto: someone"), {});
        row("plain words", QStringLiteral("the www and http are words; ftp too"), {});
    }

    void links()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QFETCH(QString, opened);
        QStringList got;
        const QList<TerminalViewLinkFinder::Link> links = TerminalViewLinkFinder::links(text);
        // `end` is one past the link's last character, so the difference is its length. Cutting
        // the text by these offsets checks the positions as well as the number and order of links.
        for (const auto &link : links)
            got << text.mid(link.start, link.end - link.start);
        QCOMPARE(got, found);
        if (!links.isEmpty()) {
            // QCOMPARE above returns on a mismatch, so a non-empty `links` means `found` has a
            // first entry. Rows that expect no link end before this.
            const QString want = opened.isEmpty() ? found.first() : opened;
            QCOMPARE(links.first().url, QUrl(want));
            QVERIFY(TerminalViewLinkFinder::isOpenable(links.first().url));
        }
    }

    // The link covers start up to but not including end: here 3 to 24, in a text of 28 characters.
    // The parentheses on either side, a negative index and the index just past the text must all
    // give no link.
    void linkAtCoversExactlyItsText()
    {
        const QString text = QStringLiteral("a (https://example.com/x). b");
        const qsizetype start = text.indexOf(QLatin1String("https"));
        const qsizetype end = text.indexOf(QLatin1String(")."));
        QVERIFY(!TerminalViewLinkFinder::linkAt(text, start - 1));
        QVERIFY(!TerminalViewLinkFinder::linkAt(text, end));
        QVERIFY(!TerminalViewLinkFinder::linkAt(text, -1));
        QVERIFY(!TerminalViewLinkFinder::linkAt(text, text.size()));
        for (qsizetype i = start; i < end; ++i) {
            const auto link = TerminalViewLinkFinder::linkAt(text, i);
            // Returns on an empty result before it is dereferenced below; the message gives the
            // index that failed.
            QVERIFY2(link, qPrintable(QString::number(i)));
            QCOMPARE(link->start, start);
            QCOMPARE(link->end, end);
        }
    }

    void onlySafeSchemesOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << QStringLiteral("https://example.com/") << true;
        QTest::newRow("http") << QStringLiteral("http://example.com/") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:a@example.com") << true;
        QTest::newRow("local file") << QStringLiteral("file:///tmp/a") << true;
        // The host name is read when the test runs, as a file URL naming this very machine counts
        // as local, unlike the next row.
        QTest::newRow("this host's file") << QStringLiteral("file://") + QSysInfo::machineHostName() + QStringLiteral("/tmp/a")
                                          << !QSysInfo::machineHostName().isEmpty();
        QTest::newRow("remote file") << QStringLiteral("file://other.example/a") << false;
        // An accepted scheme is not enough: this parses as a path with no host.
        QTest::newRow("http without host") << QStringLiteral("http:/a") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("vbscript") << QStringLiteral("vbscript:x") << false;
        QTest::newRow("data") << QStringLiteral("data:text/plain,x") << false;
        QTest::newRow("custom") << QStringLiteral("x-terminal-emulator://run") << false;
        QTest::newRow("relative") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("invalid") << QStringLiteral("http://exa mple.com") << false;
    }

    void onlySafeSchemesOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        // StrictMode stops QUrl from repairing malformed text, so the "invalid" row, with a space
        // in its host, arrives as an invalid URL and must be turned down.
        QCOMPARE(TerminalViewLinkFinder::isOpenable(QUrl(url, QUrl::StrictMode)), openable);
    }
};

// Runs the tests without an application object, which suffices because they handle only strings
// and URLs and need no event loop or window.
QTEST_APPLESS_MAIN(TestTerminalViewLinkFinder)
#include "tst_terminalviewlinkfinder.moc"
