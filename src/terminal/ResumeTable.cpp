#include "ResumeTable.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr qint64 maxFileSize = 1024 * 1024;
constexpr int maxFormLength = 4096;
constexpr int maxWarnings = 10;

const QRegularExpression &programName()
{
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
    QFile file(path);
    if (!file.exists())
        return table;
    if (file.size() > maxFileSize || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "velmora: %s: not read (%s)\n", qPrintable(path),
                     file.size() > maxFileSize ? "larger than 1 MiB" : qPrintable(file.errorString()));
        return table;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0')) {
        std::fprintf(stderr, "velmora: %s: not read (not a text file)\n", qPrintable(path));
        return table;
    }
    const QString text = QString::fromUtf8(bytes);
    int number = 0;
    int warned = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        ++number;
        QString why;
        if (!table.addLine(line, &why) && ++warned <= maxWarnings)
            std::fprintf(stderr, "velmora: %s:%d: skipped: %s\n", qPrintable(path), number,
                         qPrintable(why));
    }
    if (warned > maxWarnings)
        std::fprintf(stderr, "velmora: %s: %d more lines skipped\n", qPrintable(path),
                     warned - maxWarnings);
    return table;
}

bool ResumeTable::addLine(const QString &rawLine, QString *why)
{
    QString line = rawLine;
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return true;
    auto refuse = [why](const char *reason) {
        if (why)
            *why = QLatin1String(reason);
        return false;
    };
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0)
        return refuse("expected \"program = form\"");
    const QString program = trimmed.left(equals).trimmed();
    const QString form = trimmed.mid(equals + 1).trimmed();
    if (!programName().match(program).hasMatch())
        return refuse("the program must be a plain name");
    if (form.isEmpty() || form.size() > maxFormLength || hasControl(form))
        return refuse("the form is empty, too long or holds control characters");
    for (auto &entry : m_forms) {
        if (entry.first == program) {
            entry.second = form;
            return true;
        }
    }
    m_forms.append({program, form});
    return true;
}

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
            return (prefix + resumed).trimmed();
        }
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
