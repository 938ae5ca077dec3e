#include "PromptRulesFile.h"

#include "UserConfigFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

PromptRulesFile::PromptRulesFile(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_rules(PromptRules::builtIn())
{
    // Editors write a file in several steps (truncate, write, rename): read once it settles.
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, &PromptRulesFile::reload);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    reload();
}

PromptRulesFile *PromptRulesFile::shared()
{
    static PromptRulesFile *file = [] {
        auto *f = new PromptRulesFile(defaultPath(), QCoreApplication::instance());
        return f;
    }();
    return file;
}

QString PromptRulesFile::defaultPath()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    // A relative value is not to be used, as for every XDG directory.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Velmora/prompts.conf");
}

void PromptRulesFile::reload()
{
    watch();
    QStringList warnings;
    std::shared_ptr<const PromptRules> rules = PromptRules::builtIn();
    QString reason;
    if (const auto contents = UserConfigFile::read(m_path, &reason))
        rules = PromptRules::withUserFile(*contents, &warnings);
    else if (!reason.isEmpty())
        warnings << QStringLiteral("%1: %2, not read").arg(m_path, reason);
    UserConfigFile::printWarnings(warnings);
    m_warnings = warnings;
    m_rules = rules;
    emit rulesChanged();
}

void PromptRulesFile::watch()
{
    // The file, its folder and the folder above: the file may not exist yet, or be replaced.
    const QFileInfo info(m_path);
    QStringList wanted;
    for (const QString &p : {info.absoluteFilePath(), info.absolutePath(), QFileInfo(info.absolutePath()).absolutePath()}) {
        if (QFileInfo::exists(p))
            wanted << p;
    }
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString &p : wanted) {
        if (!watched.contains(p))
            m_watcher.addPath(p);
    }
}
