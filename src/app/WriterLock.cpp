#include "WriterLock.h"

#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

WriterLock::WriterLock(const QString &path) : m_path(path) {}

WriterLock::~WriterLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString WriterLock::defaultPath()
{
    // Not "<file>.lock": the settings object takes that one itself around each write.
    return UserDefaults::standardFileName() + QStringLiteral(".writer-lock");
}

WriterLock::State WriterLock::tryLock()
{
    if (m_fd >= 0)
        return State::Held;
    if (m_path.isEmpty())
        return State::Unavailable;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Close-on-exec, so no shell started later holds the lock after the app has gone.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return State::Unavailable;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    }
    m_fd = fd;
    return State::Held;
}
