#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one running Velmora per user and settings location, so that one process alone
// writes the stored session list. A later launch hands over to the running one, which
// opens a new window, and then exits.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The socket lives in the user's runtime directory ($XDG_RUNTIME_DIR, or a private
    // directory of the user's in the temporary directory), named after the user and the
    // settings location, so separate configurations never meet.
    static QString defaultSocketPath();

    explicit SingleInstance(const QString &socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }

    // Asks a running instance for a new window; true once it has answered that it did.
    bool handOver(int timeoutMs = 5000) const;
    // Becomes the running instance: true when listening. A socket left behind by an
    // instance that is gone is replaced.
    bool listen();
    // Either hands over (returns Forwarded) or listens; concurrent launches are serialised
    // by a lock file so that exactly one of them ends up listening.
    enum class Outcome { Forwarded, Listening, Failed };
    Outcome start();

    static constexpr const char *request = "new-window\n";
    static constexpr const char *reply = "ok\n";

signals:
    void newWindowRequested();

private:
    void serve();

    QString m_path;
    QLocalServer *m_server = nullptr;
};
