#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Finds text that looks like a link in a terminal line: http://, https://, ftp://, file://,
// mailto: and hosts that start with "www.". Punctuation that ends a sentence, unbalanced
// closing brackets and quotes after a link are not part of it. Only links the terminal is
// willing to open are found (see isOpenable).
class TerminalViewLinkFinder
{
public:
    struct Link
    {
        qsizetype start = 0; // the link's text is text[start, end)
        qsizetype end = 0;
        QUrl url; // what opening it opens ("www." hosts get https://)
    };

    // Every link in the text, left to right.
    static QList<Link> links(const QString &text);
    // The link whose text covers the UTF-16 index, if any.
    static std::optional<Link> linkAt(const QString &text, qsizetype index);

    // Characters a link is made of (a link never holds others, such as spaces or quotes).
    static bool isLinkCharacter(char32_t c);

    // A URL the terminal opens: http, https and ftp with a host, file on this machine, mailto.
    // Nothing else: no scripts, no custom handlers, no files on other hosts.
    static bool isOpenable(const QUrl &url);
};
