#include "PromptRules.h"

#include "TerminalSessionController.h"

#include <QElapsedTimer>

#include <array>

namespace {

bool isFrame(QChar ch)
{
    // Box drawing, and the blanks around it.
    return ch.isSpace() || (ch.unicode() >= 0x2500 && ch.unicode() <= 0x257f);
}

// A row without the frame of a box around it and without blanks at either end.
QString unframed(const QString &row)
{
    qsizetype from = 0, to = row.size();
    while (from < to && isFrame(row.at(from)))
        ++from;
    while (to > from && isFrame(row.at(to - 1)))
        --to;
    return row.mid(from, to - from);
}

// Where a row's text starts once the frame in front of it is skipped.
qsizetype textColumn(const QString &row)
{
    qsizetype column = 0;
    while (column < row.size() && isFrame(row.at(column)))
        ++column;
    return column;
}

bool isSelector(QChar ch)
{
    return ch == QChar(0x276F) || ch == QLatin1Char('>') || ch == QChar(0x203A);
}

const QRegularExpression &numberedOption()
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,2}[.)] \\S"));
    return re;
}

// The hints under a selection list that say how to choose.
const QRegularExpression &dialogFooter()
{
    static const QRegularExpression re(
        QStringLiteral("\\b(enter|return|esc|tab|space|ctrl\\+\\w)\\b[^\\n]{0,12}? to "
                       "(confirm|cancel|select|navigate|amend|submit|choose|toggle|go back|continue|exit)\\b"
                       "|(\u2191/\u2193|\u2191\u2193|arrow keys)[^\\n]{0,12}?(to )?(navigate|move|select|choose)"
                       "|\\(use arrow keys\\)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Questions of everyday tools. They wait where the output ends, so they count on the last
// written row only: once answered, the next output moves them off it.
const std::array<QRegularExpression, 7> &lastRowQuestions()
{
    static const std::array<QRegularExpression, 7> res{
        // git add -p: "(1/3) Stage this hunk [y,n,q,a,d,s,e,?]?"
        QRegularExpression(QStringLiteral("\\[[a-zA-Z?](,[a-zA-Z?])+\\]\\? ?$")),
        // ssh: "Are you sure you want to continue connecting (yes/no/[fingerprint])?"
        QRegularExpression(QStringLiteral("\\(yes/no(/\\[fingerprint\\])?\\)\\? ?$")),
        // sudo, su, ssh and the like: "[sudo] password for x:", "Password:", "passphrase for key".
        QRegularExpression(QStringLiteral("(password|passphrase|PIN)( for [^:]*)?: ?$"),
                           QRegularExpression::CaseInsensitiveOption),
        // npm init and its kind: "package name: (x)"
        QRegularExpression(QStringLiteral("^[^:]{1,60}: \\([^()]*\\) ?$")),
        // inquirer-style: "? Project name: ›"
        QRegularExpression(QStringLiteral("^[?\u2714\u2716] .+\u203A")),
        QRegularExpression(QStringLiteral("press (enter|return|any key)\\b"),
                           QRegularExpression::CaseInsensitiveOption),
        // Confirmations with a default, in parentheses: "(Y/n)", "(y/N)".
        QRegularExpression(QStringLiteral("\\((Y/n|y/N)\\) ?$")),
    };
    return res;
}

// The question of a dialog whose option sits at `row`: the nearest written row above the
// options that is not an option itself.
QString dialogQuestion(const QStringList &rows, int row)
{
    for (int r = row; r >= 0 && r > row - 16; --r) {
        const QString text = unframed(rows.at(r));
        if (text.isEmpty())
            continue;
        const bool option = isSelector(text.at(0)) || numberedOption().match(text).hasMatch();
        if (!option)
            return text;
    }
    return unframed(rows.at(row));
}

// A selector in front of one of several options, told by a numbered list or a footer.
std::optional<QString> selectionDialog(const QStringList &rows)
{
    // The footer is looked for once a selector is seen: most screens have none.
    std::optional<bool> footer;
    const auto hasFooter = [&rows, &footer] {
        if (!footer) {
            footer = false;
            for (const QString &row : rows) {
                if (dialogFooter().match(row).hasMatch()) {
                    footer = true;
                    break;
                }
            }
        }
        return *footer;
    };
    for (int r = 0; r < rows.size(); ++r) {
        const QString &row = rows.at(r);
        const qsizetype at = textColumn(row);
        if (at + 2 >= row.size() || !isSelector(row.at(at)) || row.at(at + 1) != QLatin1Char(' '))
            continue;
        const QString choice = row.mid(at + 2).trimmed();
        if (choice.isEmpty())
            continue;
        const bool numbered = numberedOption().match(choice).hasMatch();
        if (!numbered && !hasFooter())
            continue;
        // Another option: a row near it whose text starts where the chosen one's does, with
        // no selector in front.
        const qsizetype optionColumn = at + 2;
        int others = 0;
        for (int o = qMax(0, r - 12); o < qMin(int(rows.size()), r + 13) && others == 0; ++o) {
            if (o == r)
                continue;
            const QString &other = rows.at(o);
            if (other.size() <= optionColumn || other.at(optionColumn).isSpace())
                continue;
            if (textColumn(other) != optionColumn)
                continue;
            const QString text = other.mid(optionColumn).trimmed();
            if (numbered ? numberedOption().match(text).hasMatch() : !text.isEmpty())
                ++others;
        }
        if (others > 0)
            return dialogQuestion(rows, r);
    }
    return std::nullopt;
}

int lastWrittenRow(const QStringList &rows)
{
    for (int r = int(rows.size()) - 1; r >= 0; --r) {
        if (!unframed(rows.at(r)).isEmpty())
            return r;
    }
    return -1;
}

} // namespace

PromptRules::Pattern PromptRules::Pattern::substring(const QString &text)
{
    Pattern pattern;
    pattern.text = text;
    pattern.matcher.setPattern(text);
    pattern.matcher.setCaseSensitivity(Qt::CaseSensitive);
    return pattern;
}

std::optional<int> PromptRules::Pattern::matchingRow(const QString &joined) const
{
    qsizetype at = -1;
    if (!text.isEmpty()) {
        at = matcher.indexIn(joined);
    } else {
        const QRegularExpressionMatch match = regex.match(joined);
        if (match.hasMatch())
            at = match.capturedStart();
    }
    if (at < 0)
        return std::nullopt;
    // The row the match starts on.
    return int(QStringView(joined).left(at).count(QLatin1Char('\n')));
}

std::shared_ptr<const PromptRules> PromptRules::builtIn()
{
    static const auto rules = std::make_shared<const PromptRules>();
    return rules;
}

std::optional<QString> PromptRules::question(const QStringList &rawRows) const
{
    // Renderers align text with cursor jumps of any length: words are compared with one
    // blank between them. The columns of the rows as drawn tell the options of a dialog.
    QStringList rows;
    rows.reserve(rawRows.size());
    for (const QString &row : rawRows) {
        if (!row.contains(QLatin1String("  "))) {
            rows.append(row); // shared, not copied
            continue;
        }
        QString one(row.size(), Qt::Uninitialized);
        qsizetype n = 0;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (row.at(i) == QLatin1Char(' ') && n > 0 && one.at(n - 1) == QLatin1Char(' '))
                continue;
            one[n++] = row.at(i);
        }
        one.truncate(n);
        rows.append(one);
    }
    // Patterns run once over all rows joined (expressions multi-line: ^ and $ at each row).
    const QString joined = rows.join(QLatin1Char('\n'));
    for (const Pattern &idle : m_idle) {
        if (idle.matchingRow(joined))
            return std::nullopt;
    }
    static const std::vector<Pattern> builtInPatterns = [] {
        std::vector<Pattern> list;
        for (const QString &text : TerminalSessionController::promptPatterns())
            list.push_back(Pattern::substring(text));
        return list;
    }();
    for (size_t p = 0; p < builtInPatterns.size(); ++p) {
        const std::optional<int> r = builtInPatterns[p].matchingRow(joined);
        if (!r)
            continue;
        // The selector patterns (two to four) stand on an option: the question is above.
        return p >= 1 && p <= 3 ? dialogQuestion(rows, *r) : unframed(rows.at(*r));
    }
    if (auto dialog = selectionDialog(rawRows))
        return QString(*dialog).replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral(" "));
    if (const int last = lastWrittenRow(rows); last >= 0) {
        const QString text = unframed(rows.at(last));
        for (const QRegularExpression &re : lastRowQuestions()) {
            if (re.match(text).hasMatch())
                return text;
        }
    }
    for (const Pattern &pattern : m_user) {
        if (const std::optional<int> row = pattern.matchingRow(joined))
            return unframed(rows.at(*row));
    }
    return std::nullopt;
}

bool PromptRules::mayBacktrack(const QString &pattern)
{
    // Walks the groups: a quantifier after a group that itself holds a quantifier or an
    // alternative can make the engine try exponentially many ways on a failing row.
    struct Group
    {
        bool inner = false; // holds a repeat or an alternative
    };
    std::vector<Group> stack{Group{}};
    bool lastWasInnerGroup = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar ch = pattern.at(i);
        const bool wasInnerGroup = lastWasInnerGroup;
        lastWasInnerGroup = false;
        if (ch == QLatin1Char('\\')) {
            if (i + 1 < pattern.size()) {
                const QChar next = pattern.at(i + 1);
                if ((next.isDigit() && next != QLatin1Char('0')) || next == QLatin1Char('k')
                    || next == QLatin1Char('g'))
                    return true; // back-reference
            }
            ++i;
            continue;
        }
        if (ch == QLatin1Char('[')) {
            // A class is one character; skip it whole.
            ++i;
            if (i < pattern.size() && pattern.at(i) == QLatin1Char('^'))
                ++i;
            if (i < pattern.size() && pattern.at(i) == QLatin1Char(']'))
                ++i;
            while (i < pattern.size() && pattern.at(i) != QLatin1Char(']')) {
                if (pattern.at(i) == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            continue;
        }
        const bool quantifier = ch == QLatin1Char('*') || ch == QLatin1Char('+')
            || ch == QLatin1Char('?') || ch == QLatin1Char('{');
        if (ch == QLatin1Char('(')) {
            stack.push_back(Group{});
        } else if (ch == QLatin1Char(')')) {
            if (stack.size() > 1) {
                const Group closed = stack.back();
                stack.pop_back();
                lastWasInnerGroup = closed.inner;
                if (closed.inner)
                    stack.back().inner = true;
            }
        } else if (ch == QLatin1Char('|')) {
            stack.back().inner = true;
        } else if (quantifier) {
            // "?" right after a group opener or another quantifier is syntax, not a repeat.
            const bool lazyOrPossessive = i > 0
                && (pattern.at(i - 1) == QLatin1Char('*') || pattern.at(i - 1) == QLatin1Char('+')
                    || pattern.at(i - 1) == QLatin1Char('?') || pattern.at(i - 1) == QLatin1Char('}'));
            const bool groupSyntax = i > 0 && pattern.at(i - 1) == QLatin1Char('(');
            if (!lazyOrPossessive && !groupSyntax) {
                if (wasInnerGroup && ch != QLatin1Char('?'))
                    return true;
                stack.back().inner = true;
            }
            if (ch == QLatin1Char('{')) {
                while (i < pattern.size() && pattern.at(i) != QLatin1Char('}'))
                    ++i;
            }
        }
    }
    return false;
}

bool PromptRules::addLine(const QString &line, QString *reason)
{
    const QString trimmed = line.trimmed();
    if (line.size() > maxLineLength) {
        *reason = QStringLiteral("line longer than %1 characters").arg(maxLineLength);
        return false;
    }
    for (QChar ch : line) {
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\t')) {
            *reason = QStringLiteral("control character in the line");
            return false;
        }
        if (ch == QChar::ReplacementCharacter) {
            *reason = QStringLiteral("not UTF-8 text");
            return false;
        }
    }
    bool idle = false;
    QString body = trimmed;
    if (body.startsWith(QLatin1Char('!'))) {
        idle = true;
        body = body.mid(1).trimmed();
    }
    Pattern pattern;
    if (body.startsWith(QLatin1String("re:"))) {
        const QString expression = body.mid(3);
        if (expression.isEmpty()) {
            *reason = QStringLiteral("empty regular expression");
            return false;
        }
        if (mayBacktrack(expression)) {
            *reason = QStringLiteral("regular expression may backtrack without bound "
                                     "(back-reference or nested repeat)");
            return false;
        }
        pattern.regex = QRegularExpression(expression, QRegularExpression::UseUnicodePropertiesOption
                                                           | QRegularExpression::MultilineOption);
        if (!pattern.regex.isValid()) {
            *reason = QStringLiteral("bad regular expression: ") + pattern.regex.errorString();
            return false;
        }
        // A last guard: a pattern that is slow on a long row of one character is refused.
        QElapsedTimer timer;
        timer.start();
        for (const QString &probe : {QString(2000, QLatin1Char('a')) + QLatin1Char('!'),
                                     QString(2000, QLatin1Char(' ')) + QLatin1Char('x'),
                                     QStringLiteral("ab").repeated(1000) + QLatin1Char('!')}) {
            (void)pattern.regex.match(probe).hasMatch();
            if (timer.elapsed() > 20) {
                *reason = QStringLiteral("regular expression too slow on a long row");
                return false;
            }
        }
        if (pattern.regex.match(QString()).hasMatch()) {
            *reason = QStringLiteral("regular expression matches empty text");
            return false;
        }
    } else {
        pattern = Pattern::substring(body);
    }
    (idle ? m_idle : m_user).push_back(std::move(pattern));
    return true;
}

std::shared_ptr<const PromptRules> PromptRules::withUserFile(const QByteArray &contents,
                                                             QStringList *warnings)
{
    auto rules = std::make_shared<PromptRules>();
    auto warn = [warnings](const QString &text) {
        if (warnings)
            warnings->append(text);
    };
    QString why;
    const auto lines = UserConfigFile::lines(contents, &why);
    if (!lines) {
        warn(QStringLiteral("prompts.conf: %1, not read").arg(why));
        return rules;
    }
    for (const UserConfigFile::Line &line : *lines) {
        QString reason;
        if (!rules->addLine(line.text, &reason))
            warn(QStringLiteral("prompts.conf:%1: %2, line skipped").arg(line.number).arg(reason));
    }
    return rules;
}
