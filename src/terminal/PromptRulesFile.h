#pragma once

#include "PromptRules.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// The user's prompts.conf ($XDG_CONFIG_HOME/Velmora/prompts.conf): read at start and again
// whenever it changes, appears or goes away. A file that cannot be used leaves the built-in
// rules; every bad line is skipped with a warning on standard error.
class PromptRulesFile : public QObject
{
    Q_OBJECT
public:
    explicit PromptRulesFile(const QString &path, QObject *parent = nullptr);

    // The one the application's sessions read, made on first use.
    static PromptRulesFile *shared();
    // $XDG_CONFIG_HOME/Velmora/prompts.conf, or ~/.config/Velmora/prompts.conf.
    static QString defaultPath();

    QString path() const { return m_path; }
    std::shared_ptr<const PromptRules> rules() const { return m_rules; }
    // The warnings of the last reading.
    QStringList warnings() const { return m_warnings; }
    // Reads the file now.
    void reload();

signals:
    void rulesChanged();

private:
    void watch();

    QString m_path;
    std::shared_ptr<const PromptRules> m_rules;
    QStringList m_warnings;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
