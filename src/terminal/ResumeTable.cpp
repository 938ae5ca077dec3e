/*
 * Rewrites a command line so that the program in it continues its earlier session. The state is
 * one list of program and form pairs: the constructor fills it with the built-in pairs, and
 * withUserFile() passes each line of the user's file through addLine(), which overwrites or
 * appends a pair. resumeCommand() then looks up the first word that is not a variable assignment
 * and fills in the form found.
 */
#include "ResumeTable.h"

#include "UserConfigFile.h"

#include <QDir>
#include <QRegularExpression>

namespace {

constexpr int maxFormLength = 4096;

const QRegularExpression &programName()
{
    // No slash is allowed, because resumeCommand() compares only the part after the last slash and
    // a name holding one could not match.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._+-]+$"));
    return re;
}

const QRegularExpression &assignment()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*=\\S*$"));
    return re;
}

bool hasControl(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            return true;
    return false;
}

} // namespace

ResumeTable::ResumeTable()
    : m_forms{{QStringLiteral("claude"), QStringLiteral("claude --continue {args}")},
              {QStringLiteral("codex"), QStringLiteral("codex resume --last {args}")}}
{
}

QString ResumeTable::defaultFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Velmora/resume.conf");
}

ResumeTable ResumeTable::withUserFile(const QString &path)
{
    ResumeTable table;
    QString reason;
    std::optional<QList<UserConfigFile::Line>> lines;
    if (const auto bytes = UserConfigFile::read(path, &reason))
        lines = UserConfigFile::lines(*bytes, &reason);
    // Reading and splitting share this exit. An empty reason means there is nothing to report, so
    // the built-in table is returned quietly.
    if (!lines) {
        if (!reason.isEmpty())
            UserConfigFile::printWarnings({QStringLiteral("%1: %2, not read").arg(path, reason)});
        return table;
    }
    QStringList warnings;
    for (const UserConfigFile::Line &line : std::as_const(*lines)) {
        QString why;
        // A refused line leaves the table as it was, so the lines after it still count.
        if (!table.addLine(line.text, &why))
            warnings << QStringLiteral("%1:%2: %3, line skipped").arg(path).arg(line.number).arg(why);
    }
    UserConfigFile::printWarnings(warnings);
    return table;
}

bool ResumeTable::addLine(const QString &line, QString *why)
{
    const QString trimmed = line.trimmed();
    auto refuse = [why](const char *reason) {
        if (why)
            *why = QLatin1String(reason);
        return false;
    };
    // Only the first equals sign splits, so a form may hold more: "x = env A=1 x" gives the
    // program "x" and the form "env A=1 x".
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0)
        return refuse("expected \"program = form\"");
    const QString program = trimmed.left(equals).trimmed();
    const QString form = trimmed.mid(equals + 1).trimmed();
    if (!programName().match(program).hasMatch())
        return refuse("the program must be a plain name");
    if (form.isEmpty() || form.size() > maxFormLength || hasControl(form))
        return refuse("the form is empty, too long or holds control characters");
    // Replacing in place keeps one entry per program, so a later line wins over an earlier one and
    // over a built-in form.
    for (auto &entry : m_forms) {
        if (entry.first == program) {
            entry.second = form;
            return true;
        }
    }
    m_forms.append({program, form});
    return true;
}

// With the built-in forms, "FOO=1 ~/bin/claude -p hi" gives the prefix "FOO=1 ", the name "claude"
// and the rest "-p hi", and so returns "FOO=1 ~/bin/claude --continue -p hi".
std::optional<QString> ResumeTable::resumeCommand(const QString &command) const
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    const QString text = command.trimmed();
    QString prefix;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString each = match.captured();
        if (assignment().match(each).hasMatch()) {
            prefix += each + QLatin1Char(' ');
            continue;
        }
        // Without a slash lastIndexOf() gives -1, so the whole word is the name.
        const QString name = each.mid(each.lastIndexOf(QLatin1Char('/')) + 1);
        const QString rest = text.mid(match.capturedEnd()).trimmed();
        for (const auto &[program, form] : m_forms) {
            if (program != name)
                continue;
            QString resumed = form;
            // The user's own spelling of the program (a path, say) is kept.
            if (resumed == program || resumed.startsWith(program + QLatin1Char(' ')))
                resumed = each + resumed.mid(program.size());
            if (resumed.contains(QLatin1String("{args}")))
                resumed.replace(QLatin1String("{args}"), rest);
            // Trimming removes the blank that an empty {args} leaves at the end.
            return (prefix + resumed).trimmed();
        }
        // Only the first word after the assignments is tried, so "sudo claude" has no resume form
        // unless "sudo" is in the table.
        return std::nullopt;
    }
    return std::nullopt;
}

QStringList ResumeTable::programs() const
{
    QStringList names;
    for (const auto &entry : m_forms)
        names.append(entry.first);
    return names;
}
