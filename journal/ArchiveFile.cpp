#include "journal/ArchiveFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

QString ArchiveFile::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/funkprotokoll/einsaetze.sqlite");
}

ArchiveFile::ArchiveFile(const QString& path) : m_path(path)
{
}

ArchiveFile::~ArchiveFile()
{
    closeLock();
}

QByteArray ArchiveFile::native() const
{
    return QFile::encodeName(m_path);
}

QByteArray ArchiveFile::readOnlyUri() const
{
    // A read-only connection to a WAL database still makes the -wal and -shm files when
    // they are not there, and only the writer removes them again. They are missing only
    // when no instance has the archive open and everything is in the main file: then it
    // is read as unchanging.
    const QString absolute = QFileInfo(m_path).absoluteFilePath();
    QByteArray uri = "file://" + QUrl::toPercentEncoding(absolute, "/") + "?mode=ro";
    if (!QFileInfo::exists(absolute + QStringLiteral("-wal")))
        uri += "&immutable=1";
    return uri;
}

int ArchiveFile::prepare()
{
    // A log can hold names of patients and addresses: the folder and the file are the
    // user's alone.
    const QString folder = QFileInfo(m_path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder))
        return errno ? errno : EACCES;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    ::chmod(nativeFolder.constData(), 0700);

    const QByteArray file = native();
    struct stat st { };
    if (::lstat(file.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? EISDIR : 0;
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    ::close(fd);
    return 0;
}

QString ArchiveFile::putAside()
{
    // Never deleted: what it still holds may be read by hand.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".defekt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".defekt-%1-%2").arg(stamp).arg(n);
    const QByteArray from = native();
    const QByteArray to = QFile::encodeName(aside);
    if (::rename(from.constData(), to.constData()) != 0)
        return QString();
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray f = from + suffix;
        const QByteArray t = to + suffix;
        ::rename(f.constData(), t.constData());
    }
    return aside;
}

int ArchiveFile::openLock(bool forWriting)
{
    closeLock();
    const QByteArray name = native() + ".laufend";
    m_lockFd = forWriting ? ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                          : ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return m_lockFd < 0 ? errno : 0;
}

void ArchiveFile::closeLock()
{
    if (m_lockFd >= 0) {
        ::close(m_lockFd); // gives up the hold on the record
        m_lockFd = -1;
    }
}

// A record is held by a lock on the byte of the lock file at the record's number.
bool ArchiveFile::isHeld(qint64 id) const
{
    if (m_lockFd < 0)
        return false;
    struct flock fl { };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(id);
    fl.l_len = 1;
    if (::fcntl(m_lockFd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

bool ArchiveFile::hold(qint64 id)
{
    struct flock fl { };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(id);
    fl.l_len = 1;
    return m_lockFd >= 0 && ::fcntl(m_lockFd, F_OFD_SETLK, &fl) == 0;
}

} // namespace journal

namespace journal {

void ArchiveFile::release(qint64 id)
{
    struct flock fl { };
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(id);
    fl.l_len = 1;
    if (m_lockFd >= 0)
        ::fcntl(m_lockFd, F_OFD_SETLK, &fl);
}

} // namespace journal
