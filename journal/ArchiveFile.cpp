#include "journal/ArchiveFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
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
    return m_resolved.isEmpty() ? QFile::encodeName(m_path) : m_resolved;
}

bool ArchiveFile::resolve()
{
    // Many homes are mounted through a link, and SQLite refuses a link anywhere in the
    // name it is to open when it is told to follow none: the folders are followed here,
    // the file's own name is not.
    const QFileInfo info(m_path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    char real[PATH_MAX];
    if (!::realpath(folder.constData(), real))
        return false;
    m_resolved = QByteArray(real) + '/' + QFile::encodeName(info.fileName());
    return true;
}

QString ArchiveFile::linkedFile() const
{
    const QByteArray file = native();
    for (const char* suffix : {"", "-wal", "-shm", ".laufend"}) {
        const QByteArray name = file + suffix;
        struct stat st { };
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return QStringLiteral(
                "Die Datei %1 ist eine symbolische Verknüpfung, durch die das Programm nicht "
                "schreibt")
                .arg(QDir::toNativeSeparators(
                    QFile::decodeName(QFile::encodeName(QFileInfo(m_path).absoluteFilePath()) + suffix)));
    }
    return QString();
}

QByteArray ArchiveFile::readOnlyUri() const
{
    // A read-only connection to a WAL database still makes the -wal and -shm files when
    // they are not there, and only the writer removes them again. They are missing only
    // when no instance has the archive open and everything is in the main file: then it
    // is read as unchanging.
    const QString absolute =
        m_resolved.isEmpty() ? QFileInfo(m_path).absoluteFilePath() : QFile::decodeName(m_resolved);
    QByteArray uri = "file://" + QUrl::toPercentEncoding(absolute, "/") + "?mode=ro";
    if (!QFileInfo::exists(absolute + QStringLiteral("-wal")))
        uri += "&immutable=1";
    return uri;
}

int ArchiveFile::prepare()
{
    // A log can hold names of patients and addresses: the folder and the file are the
    // user's alone.
    m_refusal.clear();
    const QString folder = QFileInfo(m_path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder))
        return errno ? errno : EACCES;
    if (!resolve())
        return errno ? errno : ENOENT;
    // The folder is the user's alone, or the files in it are not: whoever may write the
    // folder may delete or replace them.
    const QByteArray nativeFolder = m_resolved.left(m_resolved.lastIndexOf('/'));
    const QString shownFolder = QDir::toNativeSeparators(folder);
    struct stat dir { };
    if (::stat(nativeFolder.constData(), &dir) != 0)
        return errno;
    if (dir.st_uid != ::geteuid()) {
        m_refusal = QStringLiteral("Der Ordner %1 gehört einem anderen Benutzer").arg(shownFolder);
        return EPERM;
    }
    if ((dir.st_mode & 0777) != 0700 && ::chmod(nativeFolder.constData(), 0700) != 0 && errno != EROFS) {
        // On a read-only medium nobody writes it; SQLite says so then.
        if (dir.st_mode & (S_IWGRP | S_IWOTH)) {
            m_refusal = QStringLiteral("Der Ordner %1 kann von anderen beschrieben werden").arg(shownFolder);
            return EPERM;
        }
    }
    m_refusal = linkedFile();
    if (!m_refusal.isEmpty())
        return ELOOP;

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

void ArchiveFile::privatizeCompanions() const
{
    const QByteArray file = native();
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray name = file + suffix;
        struct stat st { };
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 0777) != 0600)
            ::chmod(name.constData(), 0600);
    }
}

namespace {

// The marks lie far behind the holds, on bytes no record number reaches.
constexpr off_t MarkBase = off_t(1) << 48;

bool lockByte(int fd, off_t at, short type)
{
    struct flock fl { };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

} // namespace

bool ArchiveFile::mark(qint64 id)
{
    return lockByte(m_lockFd, MarkBase + off_t(id), F_WRLCK);
}

void ArchiveFile::unmark(qint64 id)
{
    lockByte(m_lockFd, MarkBase + off_t(id), F_UNLCK);
}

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
