#pragma once

#include "UserConfigFile.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <memory>
#include <optional>
#include <vector>

// The rules that tell a question on the screen: the seven prompt patterns first, then
// selection dialogs, then the questions of everyday tools, then the user's own patterns from
// prompts.conf. The user's "!" lines name text that means idle whatever else matches.
class PromptRules
{
public:
    // A file bigger than this is not read at all.
    static constexpr qsizetype maxFileSize = UserConfigFile::maxSize;
    // Longer lines of the file are skipped.
    static constexpr qsizetype maxLineLength = 4096;

    PromptRules() = default;
    static std::shared_ptr<const PromptRules> builtIn();
    // The built-in rules and the user's patterns of a prompts.conf file. Bad lines are
    // skipped, each with a warning; a file that cannot be used adds nothing.
    static std::shared_ptr<const PromptRules> withUserFile(const QByteArray &contents,
                                                           QStringList *warnings);

    // `rows` are screen rows top to bottom, as read (trailing blanks dropped). The line that
    // asks, framed characters trimmed, when the rows show a question.
    std::optional<QString> question(const QStringList &rows) const;

    int userPatternCount() const { return int(m_user.size()); }
    int idlePatternCount() const { return int(m_idle.size()); }

    // A user regular expression is refused when it could take a long time on a screen row:
    // back-references, or a repeated group holding a repeat or an alternative.
    static bool mayBacktrack(const QString &pattern);

private:
    struct Pattern
    {
        static Pattern substring(const QString &text);
        QString text;              // a plain substring, or empty for a regular expression
        QStringMatcher matcher;    // for the substring
        QRegularExpression regex;
        // The row (of the rows joined by line feeds) where it first matches.
        std::optional<int> matchingRow(const QString &joined) const;
    };
    // Parses one line of the file into the rules; false with a reason for a bad line.
    bool addLine(const QString &line, QString *reason);

    std::vector<Pattern> m_user;
    std::vector<Pattern> m_idle;
};
