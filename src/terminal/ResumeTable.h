#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// How a program is started again where it left off: `claude` → `claude --continue`,
// `codex` → `codex resume --last`, and what the user adds in
// $XDG_CONFIG_HOME/Velmora/resume.conf, one "program = form" a line ("#" starts a comment).
// In a form, "{args}" stands for the rest of the command; a form without it drops the rest.
class ResumeTable
{
public:
    // The built-in forms only.
    ResumeTable();

    static QString defaultFile();
    // The built-in forms, then the file's lines over them. Lines that cannot be read are
    // skipped, each with a warning on standard error; a missing file adds nothing.
    static ResumeTable withUserFile(const QString &path = defaultFile());

    // Adds or replaces a form from one entry line of the file. Returns false (and keeps the
    // table) for a line that is not "program = form" with a plain program name.
    bool addLine(const QString &line, QString *why = nullptr);

    // The command in its resume form, when the program it runs is in the table. Leading
    // variable assignments ("FOO=1 claude") are kept; a program given by path
    // ("~/bin/claude") matches by its name and keeps its path.
    std::optional<QString> resumeCommand(const QString &command) const;

    QStringList programs() const;

private:
    QList<QPair<QString, QString>> m_forms;
};
