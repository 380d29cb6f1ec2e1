#include "platform/RtfFile.h"

#include "platform/Error.h"
#include "platform/RtfWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

Error cannotCreate(const QString& fileName)
{
    return Error(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
}

Error streamFailed()
{
    return Error(QStringLiteral("Das Speichern des Streams ist mißlungen"));
}

RtfCharFormat formatOf(const QTextCharFormat& f, const QFont& base, double basePointSize)
{
    // What a format leaves unset is the view's base font.
    RtfCharFormat r;
    r.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() > QFont::Normal
                                                    : base.weight() > QFont::Normal;
    r.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : base.italic();
    r.underline = f.hasProperty(QTextFormat::TextUnderlineStyle) || f.hasProperty(QTextFormat::FontUnderline)
        ? f.fontUnderline()
        : base.underline();
    r.strikeOut = f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : base.strikeOut();
    const double size = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0 ? f.fontPointSize()
                                                                                           : basePointSize;
    r.halfPoints = qMax(1, qRound(size * 2));
    return r;
}

// The file a name finally stands for: symbolic links followed, as a replacement
// writes the link's target and leaves the link alone.
QString resolvedName(const QString& fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? fileName : info.filePath();
}

// The folder a file name lies in, as the system takes it.
QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

bool mayWrite(const QByteArray& path, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return false;
    // root may write anything on a writable medium; a file that nobody may write is
    // still meant to be write-protected, for root too.
    if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return true;
}

// Replacing a file by a new one under its name changes what the name stands for when
// the old file is more than this one name (further hard links), belongs to somebody
// else, or sits in a folder that takes no new file.
bool mustWriteInPlace(const QByteArray& path, const struct stat& st)
{
    if (st.st_nlink > 1 || st.st_uid != ::geteuid())
        return true;
    return ::faccessat(AT_FDCWD, folderOf(path).constData(), W_OK | X_OK, AT_EACCESS) != 0;
}

// A file descriptor of ours, closed when it goes out of scope.
class Descriptor final {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes it; false when the system reports a late write error on closing.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A file we made; removed again unless the save keeps it.
class MadeFile final {
public:
    MadeFile() = default;
    ~MadeFile()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;

    void made(const QByteArray& path) { m_path = path; }
    void keep() { m_path.clear(); }

private:
    QByteArray m_path;
};

// Late write errors (a full disk on a network share, EIO) show up only here; a medium
// that cannot sync is no failure.
bool synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// A file opened by us, as the device the content is written into. Every few
// megabytes it has the system start writing them to the disk, so that the sync at the
// end waits for the last few only, instead of for the whole log.
class FileDevice final : public QIODevice {
public:
    explicit FileDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size_t(qMin<qint64>(size - done, 1 << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                setErrorString(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
                return done > 0 ? done : -1;
            }
            done += n;
        }
        m_written += done;
        if (m_written - m_started >= WritebackStep) {
            ::sync_file_range(m_fd, m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
            m_started = m_written;
        }
        return done;
    }

private:
    static constexpr off_t WritebackStep = 2 * 1024 * 1024;
    int m_fd;
    off_t m_written = 0;
    off_t m_started = 0;
};

// Writes the document into a file that holds nothing else yet.
bool writeContent(const QTextDocument& document, int fd)
{
    FileDevice file(fd);
    return RtfFile::write(document, file) && synced(fd);
}

bool writeAllAt(int fd, const char* data, qint64 size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(qMin<qint64>(size, 1 << 30)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Makes sure the file can take size bytes from its start without the medium running
// out of room, while its old content stays as it is.
bool reserve(int fd, const QByteArray& bytes, off_t oldSize)
{
    const off_t size = off_t(bytes.size());
    // A limit on the size of this process's files leaves no room either, and reserving
    // room does not look at it: the writes would stop part-way through the old content.
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(size) > limit.rlim_cur)
        return false;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // A medium that cannot reserve: the new bytes behind the old content prove the
    // room, and are cut off again whatever comes of it.
    if (writeAllAt(fd, bytes.constData(), size, oldSize) && synced(fd))
        return true;
    ::ftruncate(fd, oldSize);
    return false;
}

void writeInPlace(
    const QTextDocument& document, const QByteArray& path, const struct stat& st, const QString& fileName)
{
    // Never waits for what the name stands for: a pipe put there meanwhile is refused
    // instead of blocking the window until somebody reads it.
    Descriptor fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now { };
    if (!fd.valid() || ::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev
        || now.st_ino != st.st_ino)
        throw cannotCreate(fileName);

    // The whole content first, so that the room for it is known to be there before a
    // byte of the old content is overwritten: a failed save leaves the old file whole.
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    if (!RtfFile::write(document, bytes))
        throw streamFailed();
    const QByteArray& data = bytes.data();
    if (!reserve(fd.get(), data, now.st_size))
        throw streamFailed();
    if (!writeAllAt(fd.get(), data.constData(), data.size(), 0)
        || ::ftruncate(fd.get(), off_t(data.size())) != 0 || !synced(fd.get()) || !fd.close())
        throw streamFailed();
}

// A file of a short name of its own in the folder, so that a name as long as the
// system allows can still be replaced. Made with the permissions of a new file.
int makeFileBeside(const QByteArray& folder, QByteArray* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = folder + "/.funk-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(path->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// An extended attribute's value or a file's list of them, read whole; Missing when
// there is none (not of that name, or none on that file system).
enum class Read { Ok, Missing, Failed };

template <typename Get> Read readWhole(const Get& get, QByteArray* bytes)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size >= 0) {
            bytes->resize(qsizetype(size));
            const ssize_t got = size == 0 ? 0 : get(bytes->data(), size_t(size));
            if (got >= 0) {
                bytes->resize(qsizetype(got));
                return Read::Ok;
            }
        }
        if (errno == ENODATA || errno == ENOTSUP)
            return Read::Missing;
        if (errno != ERANGE) // ERANGE: it grew between the two calls
            return Read::Failed;
    }
    return Read::Failed;
}

const char kAccessAcl[] = "system.posix_acl_access";

// Gives the new file (fd) every extended attribute of the old one at path, its
// access-control list among them, so that the replacement grants nobody more or less
// than the old file did. False when one cannot be read or set: the old file is to be
// written in place then, rather than lose it.
bool copyAttributes(const QByteArray& path, int fd)
{
    QByteArray names;
    const Read listed =
        readWhole([&](char* to, size_t size) { return ::listxattr(path.constData(), to, size); }, &names);
    if (listed == Read::Failed)
        return false;
    bool hasAcl = false;
    QByteArray value;
    QByteArray present;
    for (qsizetype at = 0; at < names.size();) {
        const char* const name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        hasAcl = hasAcl || std::strcmp(name, kAccessAcl) == 0;
        const Read old = readWhole(
            [&](char* to, size_t size) { return ::getxattr(path.constData(), name, to, size); }, &value);
        if (old == Read::Failed)
            return false;
        if (old == Read::Missing)
            continue; // removed meanwhile
        // What the new file was given already (a label of its folder's) is not set again.
        if (readWhole([&](char* to, size_t size) { return ::fgetxattr(fd, name, to, size); }, &present)
                == Read::Ok
            && present == value)
            continue;
        if (::fsetxattr(fd, name, value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    // The folder's default list, which a new file takes, is not the old file's.
    if (!hasAcl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    return true;
}

void syncFolder(const QByteArray& folder)
{
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

} // namespace

void RtfFile::save(const QTextDocument& document, const QString& fileName)
{
    const QString path = resolvedName(fileName);
    const QByteArray nativePath = QFile::encodeName(path);
    if (nativePath.isEmpty())
        throw cannotCreate(fileName);

    struct stat st { };
    if (::stat(nativePath.constData(), &st) != 0) {
        // A new file: made under its name, so that the system judges the name (too
        // long, not allowed on the medium, no right) before anything is written. It
        // holds nothing of anybody's yet, so it is written directly.
        MadeFile made;
        Descriptor fd(
            ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (!fd.valid())
            throw cannotCreate(fileName);
        made.made(nativePath);
        if (!writeContent(document, fd.get()) || !fd.close())
            throw streamFailed();
        made.keep();
        syncFolder(folderOf(nativePath));
        return;
    }

    // Only a regular file is a file to save to; anything else (a folder, a pipe, a
    // socket, a device) is not even opened, so nothing can block on it.
    if (!S_ISREG(st.st_mode) || !mayWrite(nativePath, st))
        throw cannotCreate(fileName);
    if (mustWriteInPlace(nativePath, st)) {
        writeInPlace(document, nativePath, st, fileName);
        return;
    }

    // The new content goes to a file beside the old one, which is replaced only when
    // the new one is complete and synced; a failure leaves the old file as it was and
    // removes the new one.
    const QByteArray folder = folderOf(nativePath);
    QByteArray besidePath;
    MadeFile made;
    Descriptor fd(makeFileBeside(folder, &besidePath));
    if (!fd.valid()) {
        // The folder takes no new name (no room for it, no right): in place then.
        if (errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EPERM) {
            writeInPlace(document, nativePath, st, fileName);
            return;
        }
        throw cannotCreate(fileName);
    }
    made.made(besidePath);
    // The replacement keeps what the old file carries besides its content. Where it
    // cannot, the old file is written in place instead.
    auto inPlaceInstead = [&] {
        fd.close();
        ::unlink(besidePath.constData());
        made.keep();
        writeInPlace(document, nativePath, st, fileName);
    };
    struct stat now { };
    if (::fstat(fd.get(), &now) != 0)
        throw streamFailed();
    if (now.st_gid != st.st_gid && ::fchown(fd.get(), uid_t(-1), st.st_gid) != 0) {
        inPlaceInstead();
        return;
    }
    if (!writeContent(document, fd.get()))
        throw streamFailed();
    // The attributes after the content, as a write drops some (file capabilities).
    if (!copyAttributes(nativePath, fd.get())) {
        inPlaceInstead();
        return;
    }
    // The permissions last: the system may drop the setgid bit on a write. Under an
    // access-control list the group's bits of the old mode are the list's mask, so
    // the list stays as it was copied.
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0 || !fd.close())
        throw streamFailed();
    if (::rename(besidePath.constData(), nativePath.constData()) != 0)
        throw streamFailed();
    made.keep();
    syncFolder(folder);
}

namespace {

// The RTF attributes of a document's character formats, by their index in its format
// collection; what has no character format of its own is in the base font.
class Formats final {
public:
    Formats(const QTextDocument& document, const QFont& base, double basePointSize)
        : m_unset(formatOf(QTextCharFormat(), base, basePointSize))
    {
        const QList<QTextFormat> all = document.allFormats();
        m_table.assign(size_t(all.size()), m_unset);
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].isCharFormat())
                m_table[size_t(i)] = formatOf(all[i].toCharFormat(), base, basePointSize);
        }
    }
    const RtfCharFormat& at(int index) const
    {
        return index >= 0 && size_t(index) < m_table.size() ? m_table[size_t(index)] : m_unset;
    }

private:
    RtfCharFormat m_unset;
    std::vector<RtfCharFormat> m_table;
};

} // namespace

bool RtfFile::write(const QTextDocument& document, QIODevice& device)
{
    const QFont base = document.defaultFont();
    const double basePointSize = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    const Formats formats(document, base, basePointSize);

    RtfWriter writer(device);
    writer.begin(base.family(), basePointSize);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int length = block.length(); // with the block's end; 1 is an empty block
        // The empty line behind the log's last line end is no paragraph of the log.
        if (length <= 1 && !block.next().isValid())
            break;
        if (length <= 1) {
            // An empty paragraph still has the height of its attributes.
            writer.text(QStringView(), formats.at(block.charFormatIndex()));
        } else {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                writer.text(fragment.text(), formats.at(fragment.charFormatIndex()));
            }
        }
        writer.endParagraph();
        // Nothing more is tried once a write failed.
        if (writer.failed())
            return false;
    }
    return writer.end();
}

} // namespace platform
