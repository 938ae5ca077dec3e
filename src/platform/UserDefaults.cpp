#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The settings file is ours to look after where it is a plain file (not on macOS, where
// the preferences daemon owns it).
bool isPlainFile(const QSettings &settings)
{
#ifdef Q_OS_DARWIN
    return settings.format() == QSettings::IniFormat;
#else
    Q_UNUSED(settings);
    return true;
#endif
}

// Why a file in this place cannot be written: the file itself, then a trial file beside it.
int writeErrorAt(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK) != 0)
        return errno;
    QByteArray probe = QFile::encodeName(QFileInfo(fileName).absolutePath()) + "/.velmora-write-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errno;
    int error = 0;
    const QByteArray block(4096, '\n');
    if (::write(fd, block.constData(), size_t(block.size())) != block.size())
        error = errno ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return error;
}

// Whether the disk has room for the file rewritten with a value of about `size` bytes: the
// new file is written beside the old one before it replaces it, and a value may grow up to
// twice its size in the file's escaping (a quote or backslash becomes two characters, a
// byte above 127 two bytes).
bool hasRoomFor(const QString &fileName, qsizetype size)
{
    struct statvfs fs {};
    QString dir = QFileInfo(fileName).absolutePath();
    while (::statvfs(QFile::encodeName(dir).constData(), &fs) != 0) {
        if (errno != ENOENT || dir == QDir::rootPath())
            return true; // nothing to go by: let the write itself tell
        dir = QFileInfo(dir).absolutePath();
    }
    const qint64 needed = QFileInfo(fileName).size() + 2 * qint64(size) + 16 * 1024;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) >= needed;
}

// A short write on a full disk is not always reported by the settings writer: the file
// must end with a whole line and hold the whole line of the key just written.
bool fileLooksWhole(const QString &fileName, const QString &key, bool removed)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    if (!text.isEmpty() && !text.endsWith('\n'))
        return false;
    // Only a plain key is written as `key=` on a line of its own.
    const bool plain = std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
    if (removed || key.isEmpty() || !plain)
        return true;
    const QByteArray start = '\n' + key.toUtf8() + '=';
    const qsizetype at = text.indexOf(start);
    return at >= 0 && text.indexOf('\n', at + start.size()) > 0;
}

std::unique_ptr<QSettings> openStandard()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Velmora"), QStringLiteral("Velmora"));
}

} // namespace

UserDefaults::UserDefaults() : m_open(openStandard)
{
    m_settings = m_open();
}

UserDefaults::UserDefaults(const QString &iniFile)
    : m_open([iniFile] { return std::make_unique<QSettings>(iniFile, QSettings::IniFormat); })
{
    m_settings = m_open();
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool UserDefaults::setData(const QString &key, const QByteArray &bytes)
{
    m_settings->setValue(key, bytes);
    return flush(key, bytes.size());
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    return flush(key, value.toByteArray().size());
}

bool UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    return flush(QString(), 0);
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

QString UserDefaults::standardFileName()
{
#ifdef Q_OS_DARWIN
    return openStandard()->fileName();
#else
    // Where the settings object puts it, found without reading the file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Velmora/Velmora.conf");
#endif
}

void UserDefaults::makeFilePrivate()
{
    // Start commands can hold tokens: the file is the user's alone. The settings writer
    // gives the new file the permissions of the one it replaces, so a file created here
    // first keeps 0600 through every rewrite.
    const QString name = m_settings->fileName();
    const QByteArray path = QFile::encodeName(name);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(path.constData(), st.st_mode & 0700);
        return;
    }
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool UserDefaults::flush(const QString &key, qsizetype size)
{
    const bool plainFile = isPlainFile(*m_settings);
    const QString name = m_settings->fileName();
    if (plainFile) {
        if (!hasRoomFor(name, size)) {
            m_lastWriteError = ENOSPC;
            return false;
        }
        makeFilePrivate();
    }
    // The settings object keeps an error once it had one; a fresh one over the same file
    // (whose pending values live on in Qt's cache of the file) tells this write's truth.
    if (m_stale) {
        m_settings = m_open();
        m_stale = false;
    }
    m_settings->sync();
    bool written = m_settings->status() == QSettings::NoError;
    if (written && plainFile && !fileLooksWhole(name, key, key.isEmpty()))
        written = false;
    if (written) {
        m_lastWriteError = 0;
        return true;
    }
    m_lastWriteError = plainFile ? writeErrorAt(name) : EIO;
    if (m_lastWriteError == 0)
        m_lastWriteError = hasRoomFor(name, size) ? EIO : ENOSPC;
    m_stale = true;
    return false;
}
