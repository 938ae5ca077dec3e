#include "PromptRulesFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdio>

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
    const QFileInfo info(m_path);
    if (info.exists()) {
        QFile file(m_path);
        if (!info.isFile()) {
            warnings << QStringLiteral("%1: not a regular file, not read").arg(m_path);
        } else if (info.size() > PromptRules::maxFileSize) {
            warnings << QStringLiteral("%1: larger than %2 bytes, not read").arg(m_path).arg(PromptRules::maxFileSize);
        } else if (!file.open(QIODevice::ReadOnly)) {
            warnings << QStringLiteral("%1: %2, not read").arg(m_path, file.errorString());
        } else {
            // Read at most one byte past the limit: a file that grew meanwhile is refused too.
            const QByteArray contents = file.read(PromptRules::maxFileSize + 1);
            rules = PromptRules::withUserFile(contents, &warnings);
        }
    }
    for (const QString &warning : warnings)
        std::fprintf(stderr, "velmora: %s\n", qPrintable(warning));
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
