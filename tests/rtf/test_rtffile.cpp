// Saving a log document to a file: the name as given, what a failed save leaves
// behind, and what a replacement keeps of the old file. Read-only and full media are
// small tmpfs mounts in a mount namespace of this process's own (root only); the
// cases for an ordinary user run a copy of this program as "nobody".
#include "support/Files.h"
#include "support/PipeRescue.h"

#include "platform/Error.h"
#include "platform/RtfFile.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <memory>

using platform::RtfFile;
using support::bindUnixSocket;
using support::entries;
using support::readAll;
using support::rtfOf;
using support::writeAll;

namespace {

// Set once by main before the tests run and then only read, through REQUIRE_PRIVATE_MOUNTS. While
// it is false, the cases that mount media are skipped, not failed.
bool g_privateMounts = false;
// The ids are fixed numbers, not looked up in the user database. The files given away with chown
// and the child started by runAsNobody use the same pair, so the child is the owner of those
// files.
const uid_t kNobody = 65534;
const gid_t kNogroup = 65534;

// The message expected when the medium runs out of room or a write fails part-way. A target that
// cannot be created or opened at all is reported by cannotCreate instead, so the tests also check
// which of the two failures the save recognised.
const QString kStreamFailed = QStringLiteral("Das Speichern des Streams ist mißlungen");

QString cannotCreate(const QString& name)
{
    // The name goes in exactly as the caller passed it to the save: a relative name stays relative
    // and a link is named by the link, not by its target.
    return QStringLiteral("Datei %1 kann nicht erstellt werden").arg(name);
}

// A log as the view holds it after start-up: bold at 12 points, message entries of
// two lines, the empty block behind the last line end.
std::unique_ptr<QTextDocument> sampleLog(int messages)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setFontPointSize(12);
    QTextCursor c(doc.get());
    c.insertText(QStringLiteral("   === Funkprotokoll ==="), f);
    c.insertBlock(QTextBlockFormat(), f);
    c.insertBlock(QTextBlockFormat(), f);
    c.insertText(QStringLiteral("Eröffnung                17.12.2024 14:30:09"), f);
    c.insertBlock(QTextBlockFormat(), f);
    for (int i = 0; i < messages; ++i) {
        // The minutes wrap at 60 and are padded to two digits, so message 61 reads 14:01. The line
        // separator keeps both lines of an entry in one block; a paragraph break there would give
        // two blocks and different RTF.
        c.insertText(QStringLiteral("17.12.2024 14:%1:09 Durchsage von LF 20 an ELW 1 : ")
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                + QChar::LineSeparator + QStringLiteral("Lage unverändert, Nr. %1").arg(i),
            f);
        // Closing each entry with a new block, even the last one, is what leaves the empty block
        // at the end.
        c.insertBlock(QTextBlockFormat(), f);
    }
    return doc;
}

// Uses lstat, so a symbolic link is described itself and not its target; the link cases rely on
// this. When the name does not exist, the result stays all zero and no error is reported.
struct stat statOf(const QString& path)
{
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Saves and returns the message of the failure, or an empty text on success.
QString saveReporting(const QTextDocument& doc, const QString& fileName)
{
    // Only platform::Error is turned into text. Another kind of exception passes through and fails
    // the test instead of being taken for a reported failure.
    try {
        RtfFile::save(doc, fileName);
    } catch (const platform::Error& e) {
        // An error without a message gets a marker text, because an empty result means success to
        // the callers.
        return e.message().isEmpty() ? QStringLiteral("<empty message>") : e.message();
    }
    return QString();
}

// A save under a limit on the size of this process's files: the writes into a file
// fail where it would grow beyond limit bytes, as on a medium that runs full there.
QString saveWithFileSizeLimit(const QTextDocument& doc, const QString& fileName, qint64 limit)
{
    // Kept so that the old limit can be put back: the limit holds for the whole process and would
    // otherwise reach into the tests that follow.
    struct rlimit was { };
    if (::getrlimit(RLIMIT_FSIZE, &was) != 0)
        return QStringLiteral("<no file size limit>");
    struct rlimit lowered = was;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    lowered.rlim_cur = rlim_t(limit);
    // By default the system ends a process with this signal when it writes beyond the limit. With
    // the signal ignored, the write fails with an error instead, which is what the save has to
    // handle.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        return QStringLiteral("<no file size limit>");
    const QString result = saveReporting(doc, fileName);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, oldHandler);
    return result;
}

// The bytes of an access-control list as the system keeps it in its extended
// attribute: the version, then per entry its tag, its rights and the id it names.
QByteArray aclBytes(const QList<std::array<quint32, 3>>& entries)
{
    // Five entries, as the tests use, give 4 + 5 * 8 = 44 bytes. The system hands a list back in
    // the same form, so the tests can compare the attribute byte for byte.
    QByteArray bytes;
    // Appends the value with its lowest byte first, whatever the byte order of the machine. For
    // example, put(4242, 4) appends 92 10 00 00 in hexadecimal, as 4242 is 0x1092.
    auto put = [&](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return bytes;
}

const char kAcl[] = "system.posix_acl_access";

// One extended attribute of a file; empty when it has none of that name.
QByteArray attributeOf(const QString& path, const char* name)
{
    const QByteArray native = QFile::encodeName(path);
    // Linux limits the value of an extended attribute to 64 KB, so one call with this buffer is
    // enough and the size need not be asked for first.
    QByteArray value(65536, '\0');
    const ssize_t n = ::getxattr(native.constData(), name, value.data(), size_t(value.size()));
    // A failed call and an attribute with an empty value both give an empty result. The tests
    // therefore store only values that are not empty.
    return n < 0 ? QByteArray() : value.left(n);
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    // The flags are 0, so the attribute is created if it is missing and replaced if it exists. The
    // callers take a false result as a file system without such attributes and skip.
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0)
        == 0;
}

// Fills the medium at folder up to the last byte with a file of that name.
void fill(const QString& folder, const QString& name = QStringLiteral("belegt"))
{
    QFile filler(folder + u'/' + name);
    // Without Qt's buffer each write reaches the medium at once, so the result of write shows the
    // moment when the room runs out.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(512, 'x');
    // Blocks of 512 bytes take most of the room quickly. The first block that does not fit whole
    // ends this loop, and the single bytes after it use up what is left.
    while (filler.write(block) == block.size()) { }
    while (filler.write("x", 1) == 1) { }
}

// Takes every free file of the medium at folder with empty files.
void takeEveryFreeName(const QString& folder)
{
    for (int i = 0;; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/leer%1").arg(i));
        // O_EXCL makes the open fail if the name exists already, so each success has used up one
        // more file of the medium.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            // The loop may end only because the medium has no free file left. Another error, such
            // as missing rights, would leave free files behind and make the caller's case
            // meaningless.
            QCOMPARE(errno, ENOSPC);
            return;
        }
        ::close(fd);
        // Stops the test on a medium that has no small limit on its number of files, where the
        // loop would otherwise go on filling the folder.
        QVERIFY(i < 10000);
    }
}

// A small tmpfs at a folder of its own, gone again when this goes out of scope.
class Tmpfs final {
public:
    // Creates the mount point if needed and mounts on it. A failure is only recorded, so each test
    // must check mounted() before it uses the folder; otherwise it would write to the ordinary
    // file system underneath.
    explicit Tmpfs(const QString& path, const QByteArray& options, const char* type = "tmpfs")
        : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        m_mounted = ::mount(type, m_path.constData(), type, 0, options.constData()) == 0;
    }
    // The tests hold this object as a local variable, so the medium is unmounted before cleanup()
    // deletes the temporary folder around it. MNT_DETACH takes the mount out of the tree at once,
    // even if a file on it is still open.
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        // A remount changes only the flags of the existing mount, so files written before stay
        // readable. The test must therefore put its old file there first.
        return ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// A macro and not a function, because QSKIP returns from the function it stands in and has to
// leave the test itself. The do-while lets the macro be used like a single statement.
#define REQUIRE_PRIVATE_MOUNTS()                                                                             \
    do {                                                                                                     \
        if (!g_privateMounts)                                                                                \
            QSKIP("needs root and a mount namespace of its own for the tmpfs media");                        \
    } while (false)

// The child's part of the cases for an ordinary user: saves a small log and prints
// the failure's message, if any.
int saveAsChild(const QString& fileName, int messages)
{
    // The parent compares the saved file with sampleLog of the same number of messages, so both
    // processes must build the same document.
    const auto doc = sampleLog(messages);
    const QString message = saveReporting(*doc, fileName);
    // A failed save still ends with exit code 0 and tells its message on standard output.
    // runAsNobody can so tell a save that failed as expected from a child that broke down, which
    // shows as another exit code.
    QTextStream(stdout) << (message.isEmpty() ? QStringLiteral("OK") : message);
    return 0;
}

} // namespace

// Qt Test runs every private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. init() and cleanup() run around each row, so no row sees files of
// another. Most cases compare the inode number before and after the save: a new number means the
// old file was replaced by another one, the same number means it was written in place.
class TestRtfFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newFile_relativeNameInWorkingDirectory();
    void existingFile_replacedWhole();
    void cannotCreate_nothingWrittenOldFileUnchanged_data();
    void cannotCreate_nothingWrittenOldFileUnchanged();
    void readOnlyMedium_cannotCreate();
    void fullDisk_previousFileIntactNoLeftover();
    void fullDisk_newNameLeavesNoFile();
    void replacement_keepsPermissionsAndGroup_data();
    void replacement_keepsPermissionsAndGroup();
    void replacement_keepsAccessListAndAttributes_data();
    void replacement_keepsAccessListAndAttributes();
    void replacement_ofFileWithoutList_takesNoneFromTheFolder();
    void ordinaryUser_attributeItCannotSet_writtenInPlace();
    void hardLinkedFile_writtenInPlace();
    void fileOfOtherOwner_writtenInPlace();
    void mediumWithoutAFreeName_writtenInPlace();
    void symlink_staysLinkTargetGetsLog();
    void ordinaryUser_folderWithoutNewFiles_writtenInPlace();
    void ordinaryUser_writeProtectedFile_cannotCreate();
    void notRegularFile_refusedWithoutOpening_data();
    void notRegularFile_refusedWithoutOpening();
    void longName_savedAndReplaced_data();
    void longName_savedAndReplaced();
    void failingWrite_previousFileIntactNoLeftover_data();
    void failingWrite_previousFileIntactNoLeftover();
    void fullDisk_writtenInPlace_previousFileIntact_data();
    void fullDisk_writtenInPlace_previousFileIntact();
    void mediumThatCannotReserve_inPlace_roomProvedFirst();

private:
    // Stands outside the slots, as Qt Test would otherwise take it for a test. The default of 3
    // messages must match the sampleLog(3) that the callers compare with.
    QString runAsNobody(const QString& fileName, int messages = 3);

    // New for each test and each data row; deleting the object deletes the folder with all that is
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

void TestRtfFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Several tests change the working directory, which belongs to the whole process, so cleanup()
    // has to put it back.
    m_oldCwd = QDir::currentPath();
}

void TestRtfFile::cleanup()
{
    // The working directory is moved out first, so that the process does not stand in a folder
    // that the next line deletes.
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

void TestRtfFile::newFile_relativeNameInWorkingDirectory()
{
    const auto doc = sampleLog(2);
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QCOMPARE(saveReporting(*doc, QStringLiteral("bericht.rtf")), QString());
    // The folder must hold this one name and nothing else, so a temporary file left behind by the
    // save would be noticed too.
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("bericht.rtf")});
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("bericht.rtf"))), rtfOf(*doc));
}

void TestRtfFile::existingFile_replacedWhole()
{
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    // The old content is far longer than a log with one message. If the save wrote over it without
    // cutting it, the rest of the x bytes would show in the comparison below.
    QVERIFY(writeAll(path, QByteArray(200000, 'x')));
    const auto doc = sampleLog(1);
    QCOMPARE(saveReporting(*doc, path), QString());
    QCOMPARE(readAll(path), rtfOf(*doc));
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("log.rtf")});
}

void TestRtfFile::cannotCreate_nothingWrittenOldFileUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("existing"); // what the test puts there first
    QTest::newRow("folder missing") << QStringLiteral("fehlt/log.rtf") << QString();
    QTest::newRow("name is a folder") << QStringLiteral("ordner.rtf") << QStringLiteral("dir");
    // 300 letters and the suffix make 304 bytes, well over the 255 that Linux allows for one name.
    QTest::newRow("name too long") << QString(300, u'n') + QStringLiteral(".rtf") << QString();
    // 252 + 4 = 256 bytes, the shortest name that is too long.
    QTest::newRow("name of 256 bytes") << QString(252, u'n') + QStringLiteral(".rtf") << QString();
    // Only 130 characters, but each umlaut takes two bytes in UTF-8: 126 * 2 + 4 = 256. The limit
    // counts bytes, so a check by characters would let this name through.
    QTest::newRow("name of 256 bytes, umlauts") << QString(126, u'ä') + QStringLiteral(".rtf") << QString();
    // The text is the file's mode in octal; the test reads it with base 8. The row also runs for
    // root, whom the system would allow to write the file, so the save has to respect the missing
    // write permission on its own.
    QTest::newRow("write-protected file") << QStringLiteral("alt.rtf") << QStringLiteral("0444");
}

void TestRtfFile::cannotCreate_nothingWrittenOldFileUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QString, existing);
    const QString path = m_dir->filePath(name);
    const QByteArray old = "{\\rtf1 alter Inhalt}";
    if (existing == QLatin1String("dir")) {
        QVERIFY(QDir().mkdir(path));
    } else if (!existing.isEmpty()) {
        QVERIFY(writeAll(path, old));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existing.toInt(nullptr, 8))) == 0);
    }
    // Taken after the old file or folder has been put there, so that the comparison after the save
    // shows only what the save itself changed.
    const QStringList before = entries(m_dir->path());

    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto doc = sampleLog(2);
    // The save gets the bare relative name, and the message must repeat that name and not the
    // absolute path that the test uses for its own checks.
    QCOMPARE(saveReporting(*doc, name), cannotCreate(name));

    QCOMPARE(entries(m_dir->path()), before);
    // Only a row that gave an octal mode has an old file to check; "dir" and the empty text do not
    // begin with a zero.
    if (existing.startsWith(u'0')) {
        QCOMPARE(readAll(path), old);
        QCOMPARE(int(statOf(path).st_mode & 07777), existing.toInt(nullptr, 8));
    }
}

void TestRtfFile::readOnlyMedium_cannotCreate()
{
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("stick"));
    Tmpfs fs(medium, "size=1m");
    QVERIFY(fs.mounted());
    const QString existing = medium + QStringLiteral("/alt.rtf");
    QVERIFY(writeAll(existing, "alt"));
    // From here on both saves must fail: the one over the existing file, and the one under a new
    // name.
    QVERIFY(fs.makeReadOnly());

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, existing), cannotCreate(existing));
    QCOMPARE(readAll(existing), QByteArray("alt"));
    const QString fresh = medium + QStringLiteral("/neu.rtf");
    QCOMPARE(saveReporting(*doc, fresh), cannotCreate(fresh));
    QCOMPARE(entries(medium), QStringList {QStringLiteral("alt.rtf")});
}

void TestRtfFile::fullDisk_previousFileIntactNoLeftover()
{
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("voll"));
    Tmpfs fs(medium, "size=64k");
    QVERIFY(fs.mounted());
    const QString path = medium + QStringLiteral("/log.rtf");
    const auto small = sampleLog(5);
    QCOMPARE(saveReporting(*small, path), QString());
    // The first save succeeded, so these bytes are a complete log. They are read back so that the
    // failed save can be compared with what really lay on the medium.
    const QByteArray previous = readAll(path);

    const auto big = sampleLog(2000); // some 200 KB, more than the medium holds
    // A medium that is full is reported as a failed write and not as a file that cannot be
    // created, since the name itself was available.
    QCOMPARE(saveReporting(*big, path), kStreamFailed);
    QCOMPARE(readAll(path), previous);
    QCOMPARE(entries(medium), QStringList {QStringLiteral("log.rtf")});
}

void TestRtfFile::fullDisk_newNameLeavesNoFile()
{
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("voll"));
    Tmpfs fs(medium, "size=64k");
    QVERIFY(fs.mounted());
    const auto big = sampleLog(2000);
    QCOMPARE(saveReporting(*big, medium + QStringLiteral("/neu.rtf")), kStreamFailed);
    // Nothing may remain, neither a cut-off log under the wanted name nor a temporary file.
    QCOMPARE(entries(medium), QStringList());
}

void TestRtfFile::replacement_keepsPermissionsAndGroup_data()
{
    QTest::addColumn<int>("mode");
    // The tests compare the mode under the mask 07777, so the setgid and sticky bits count as well
    // as the nine permission bits. A save that copied only those nine would pass this row and fail
    // the other two.
    QTest::newRow("0640") << 0640;
    QTest::newRow("setgid 02664") << 02664;
    QTest::newRow("sticky 01644") << 01644;
}

void TestRtfFile::replacement_keepsPermissionsAndGroup()
{
    QFETCH(int, mode);
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    QVERIFY(writeAll(path, "alt"));
    const QByteArray native = QFile::encodeName(path);
    const bool root = ::geteuid() == 0;
    // The owner id -1 leaves the owner as it is. The other group makes the later check meaningful
    // for root, since a new file would normally get the group of the process and not this one.
    if (root)
        QVERIFY(::chown(native.constData(), uid_t(-1), kNogroup) == 0);
    // After the group: a change of group drops the setgid bit.
    QVERIFY(::chmod(native.constData(), mode_t(mode)) == 0);
    // The system can drop the setgid bit without an error, so the test makes sure of its starting
    // point before it asks whether the save keeps it.
    QCOMPARE(int(statOf(path).st_mode & 07777), mode);
    const struct stat before = statOf(path);

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, path), QString());
    const struct stat after = statOf(path);
    QCOMPARE(readAll(path), rtfOf(*doc));
    // The old file still exists while its replacement is made, so the two cannot share an inode
    // number, and a different number proves the replacement.
    QVERIFY2(after.st_ino != before.st_ino, "the old file was to be replaced, not overwritten");
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_uid, before.st_uid);
}

void TestRtfFile::replacement_keepsAccessListAndAttributes_data()
{
    QTest::addColumn<bool>("ordinaryUser"); // the save runs as nobody, whose file it is
    QTest::newRow("the owner") << false;
    QTest::newRow("an ordinary user, the owner") << true;
}

void TestRtfFile::replacement_keepsAccessListAndAttributes()
{
    // A file on a shared folder: the user 4242 may write it too, the owning group may
    // only read it. The group's bits of the mode show the list's mask (rw-).
    QFETCH(bool, ordinaryUser);
    if (ordinaryUser && ::geteuid() != 0)
        QSKIP("runs a child as another user, which needs root");
    // The id field of entries that name no particular user or group.
    constexpr quint32 Undefined = 0xFFFFFFFF;
    // The entries stand in ascending order of their tags, the order in which the system hands a
    // list back, so the attribute can be compared whole. Entry 0x02 is the one for the user 4242.
    const QByteArray acl = aclBytes({{0x01, 6, Undefined}, {0x02, 6, 4242}, {0x04, 4, Undefined},
        {0x10, 6, Undefined}, {0x20, 4, Undefined}});
    const QByteArray note = "Wachabteilung 2";
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    QVERIFY(writeAll(path, "alt"));
    if (ordinaryUser) {
        // QTemporaryDir makes a folder open to its owner only. The child needs to enter it and
        // also to create a file in it, as the old file could not be replaced otherwise.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
        QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0);
    }
    if (!setAttribute(path, kAcl, acl) || !setAttribute(path, "user.funk.wache", note))
        QSKIP("this file system keeps no access-control lists or no user attributes");
    const struct stat before = statOf(path);
    // The middle 6 comes from the mask (0x10), not from the owning group's own 4. A save that
    // copied only the mode and lost the list would so give the group the right to write.
    QCOMPARE(int(before.st_mode & 0777), 0664);
    QCOMPARE(attributeOf(path, kAcl), acl);

    if (ordinaryUser) {
        const QString result = runAsNobody(path);
        // The child could not be started, which says something about where the test program lies
        // and nothing about the save, so the case is skipped.
        if (result == QLatin1String("<cannot start>"))
            QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
        QCOMPARE(result, QStringLiteral("OK"));
    } else {
        QCOMPARE(saveReporting(*sampleLog(3), path), QString());
    }
    const struct stat after = statOf(path);
    QCOMPARE(readAll(path), rtfOf(*sampleLog(3)));
    QVERIFY2(after.st_ino != before.st_ino, "the old file was to be replaced, not overwritten");
    // The attribute is compared as raw bytes, so a lost entry or a changed right is noticed even
    // where the mode looks the same.
    QCOMPARE(attributeOf(path, kAcl), acl);
    QCOMPARE(attributeOf(path, "user.funk.wache"), note);
    QCOMPARE(int(after.st_mode & 07777), int(before.st_mode & 07777));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("log.rtf")});
}

void TestRtfFile::replacement_ofFileWithoutList_takesNoneFromTheFolder()
{
    // The folder gives every new file in it a list that lets the user 4242 write; the
    // old file, made before, has none, and its replacement must not let 4242 in.
    constexpr quint32 Undefined = 0xFFFFFFFF;
    const QString folder = m_dir->filePath(QStringLiteral("geteilt"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/log.rtf");
    QVERIFY(writeAll(path, "alt"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const QByteArray inherited = aclBytes({{0x01, 7, Undefined}, {0x02, 6, 4242}, {0x04, 5, Undefined},
        {0x10, 7, Undefined}, {0x20, 0, Undefined}});
    // The list is given to the folder only now, after the old file was made. Files created in the
    // folder later, such as a replacement, inherit it.
    if (!setAttribute(folder, "system.posix_acl_default", inherited))
        QSKIP("this file system keeps no access-control lists");
    // Makes sure that the old file really has no list; otherwise the check after the save would
    // prove nothing.
    QVERIFY(attributeOf(path, kAcl).isEmpty());
    const ino_t inode = statOf(path).st_ino;

    QCOMPARE(saveReporting(*sampleLog(3), path), QString());
    QVERIFY2(statOf(path).st_ino != inode, "the old file was to be replaced, not overwritten");
    // The mode alone would not show an inherited list. Under such a list, mode 0640 sets the mask
    // to 4, and the user 4242 with the rights 6 could still read the file.
    QCOMPARE(attributeOf(path, kAcl), QByteArray());
    QCOMPARE(int(statOf(path).st_mode & 07777), 0640);
}

void TestRtfFile::ordinaryUser_attributeItCannotSet_writtenInPlace()
{
    // An attribute that only the administrator may set: an ordinary user's save
    // cannot give it to a new file, so it keeps the old one.
    if (::geteuid() != 0)
        QSKIP("runs a child as another user, which needs root");
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    QVERIFY(writeAll(path, "alt"));
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0);
    const QByteArray label = "Funkprotokoll";
    // Linux lets only a privileged process set attributes in the security namespace. The test sets
    // it as root, and the child running as nobody cannot repeat that on a new file.
    if (!setAttribute(path, "security.funk", label))
        QSKIP("this file system keeps no security attributes");
    const struct stat before = statOf(path);

    const QString result = runAsNobody(path);
    if (result == QLatin1String("<cannot start>"))
        QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
    QCOMPARE(result, QStringLiteral("OK"));
    QCOMPARE(readAll(path), rtfOf(*sampleLog(3)));
    // The folder is open to nobody, so a replacement would have been possible here. The unchanged
    // inode shows that the save gave it up for the sake of the attribute.
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(attributeOf(path, "security.funk"), label);
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("log.rtf")});
}

void TestRtfFile::hardLinkedFile_writtenInPlace()
{
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    const QString other = m_dir->filePath(QStringLiteral("zweiter Name.rtf"));
    QVERIFY(writeAll(path, "alt"));
    // With a second name for the same file, a replacement would change only one of the names and
    // leave the old log under the other.
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
    const struct stat before = statOf(path);

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, path), QString());
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(statOf(path).st_nlink, nlink_t(2));
    // Read through the second name, which the save was never told about; this shows that both
    // names still lead to one file.
    QCOMPARE(readAll(other), rtfOf(*doc));
    QCOMPARE(entries(m_dir->path()).size(), 2);
}

void TestRtfFile::fileOfOtherOwner_writtenInPlace()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another owner");
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    QVERIFY(writeAll(path, "alt"));
    const QByteArray native = QFile::encodeName(path);
    // The file now belongs to another user than the one who saves. A new file made by root would
    // belong to root, so the owner is kept by writing into the old file.
    QVERIFY(::chown(native.constData(), kNobody, kNogroup) == 0);
    QVERIFY(::chmod(native.constData(), 0664) == 0);
    const struct stat before = statOf(path);

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, path), QString());
    const struct stat after = statOf(path);
    QCOMPARE(readAll(path), rtfOf(*doc));
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, kNobody);
    QCOMPARE(int(after.st_mode & 07777), 0664);
}

void TestRtfFile::symlink_staysLinkTargetGetsLog()
{
    const QString target = m_dir->filePath(QStringLiteral("ziel.rtf"));
    const QString link = m_dir->filePath(QStringLiteral("verweis.rtf"));
    QVERIFY(writeAll(target, "alt"));
    // The link holds a relative target, so the save has to resolve it from the folder of the link;
    // the working directory is not set here.
    QVERIFY(QFile::link(QStringLiteral("ziel.rtf"), link));

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, link), QString());
    // A save that renamed its new file over the given name would have turned the link into a
    // regular file.
    QVERIFY(S_ISLNK(statOf(link).st_mode));
    QCOMPARE(readAll(target), rtfOf(*doc));
    QCOMPARE(
        entries(m_dir->path()), (QStringList {QStringLiteral("verweis.rtf"), QStringLiteral("ziel.rtf")}));
}

// Runs this program again as nobody to save a log and returns what it printed: "OK" or the message
// of the failure. Texts in angle brackets mean that the child did not get that far. The calling
// tests must run as root, since only root can change to another user here.
QString TestRtfFile::runAsNobody(const QString& fileName, int messages)
{
    QProcess child;
    child.setProgram(support::selfExecutable());
    child.setArguments({QStringLiteral("--save-child"), fileName, QString::number(messages)});
    // Runs in the child between the fork and the start of the program. The order counts: once
    // setuid has given up root, the process may no longer change its groups. _exit ends the child
    // without running the exit handlers it has copied from the parent.
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
    });
    child.start();
    // Starting fails when nobody may not reach the program file, for example below a closed home
    // folder. The callers recognise the text and skip.
    if (!child.waitForStarted(30000))
        return QStringLiteral("<cannot start>");
    // The time limit is 30 seconds. A child that hangs or ends with another code than 0 gives a
    // text that matches no expected result, so the test fails and shows the child's error output.
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return QStringLiteral("<child failed: %1>").arg(QString::fromLocal8Bit(child.readAllStandardError()));
    return QString::fromUtf8(child.readAllStandardOutput());
}

void TestRtfFile::ordinaryUser_folderWithoutNewFiles_writtenInPlace()
{
    if (::geteuid() != 0)
        QSKIP("runs a child as another user, which needs root");
    const QString folder = m_dir->filePath(QStringLiteral("fest"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/log.rtf");
    QVERIFY(writeAll(path, "alt"));
    // Lets nobody pass through the temporary folder to the one inside it, without the right to
    // create files in either.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0); // root's, no new file for nobody
    const struct stat before = statOf(path);

    const QString result = runAsNobody(path);
    if (result == QLatin1String("<cannot start>"))
        QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
    QCOMPARE(result, QStringLiteral("OK"));
    // The file itself may be written but no file can be made beside it, so the save has to fall
    // back to the old file.
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(readAll(path), rtfOf(*sampleLog(3)));
    QCOMPARE(entries(folder), QStringList {QStringLiteral("log.rtf")});
}

void TestRtfFile::ordinaryUser_writeProtectedFile_cannotCreate()
{
    if (::geteuid() != 0)
        QSKIP("runs a child as another user, which needs root");
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    QVERIFY(writeAll(path, "alt"));
    // The folder is open on purpose: nobody could create a new file and rename it over the old
    // one. The save must refuse all the same, because the old file is write-protected.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    const QString result = runAsNobody(path);
    if (result == QLatin1String("<cannot start>"))
        QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
    QCOMPARE(result, cannotCreate(path));
    QCOMPARE(readAll(path), QByteArray("alt"));
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("log.rtf")});
}

void TestRtfFile::mediumWithoutAFreeName_writtenInPlace()
{
    // No file can be made beside the old one, as the medium has no free file left;
    // the old one is written in place then.
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("namen"));
    // The limit on the number of files is what this case is about. The 1 MB of room is plenty, so
    // the save cannot fail for lack of space.
    Tmpfs fs(medium, "size=1m,nr_inodes=16");
    QVERIFY(fs.mounted());
    const QString path = medium + QStringLiteral("/log.rtf");
    QVERIFY(writeAll(path, "alt"));
    // Comes after the old file has been written, as there would be no free file left for it
    // otherwise.
    takeEveryFreeName(medium);
    const QStringList before = entries(medium);
    const ino_t inode = statOf(path).st_ino;

    const auto doc = sampleLog(20);
    QCOMPARE(saveReporting(*doc, path), QString());
    QCOMPARE(readAll(path), rtfOf(*doc));
    QCOMPARE(statOf(path).st_ino, inode);
    // The lists agree only if the save neither left a file of its own nor removed one of the empty
    // ones to get room.
    QCOMPARE(entries(medium), before);
}

void TestRtfFile::notRegularFile_refusedWithoutOpening_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("behindLink");
    QTest::newRow("pipe") << QStringLiteral("fifo") << false;
    QTest::newRow("pipe behind a link") << QStringLiteral("fifo") << true;
    QTest::newRow("socket") << QStringLiteral("socket") << false;
    // A node of our own with the numbers of the null device: a save that is not refused
    // reaches no file of the machine's, whatever goes wrong.
    QTest::newRow("character device") << QStringLiteral("char") << false;
    QTest::newRow("character device behind a link") << QStringLiteral("char") << true;
    QTest::newRow("block device") << QStringLiteral("block") << false;
}

void TestRtfFile::notRegularFile_refusedWithoutOpening()
{
    QFETCH(QString, kind);
    QFETCH(bool, behindLink);
    QString target = m_dir->filePath(kind + QStringLiteral(".rtf"));
    const QByteArray native = QFile::encodeName(target);
    int sock = -1;
    // Closes the socket on every way out of the test, including the early returns hidden in
    // QVERIFY, QCOMPARE and QSKIP.
    auto closeSocket = qScopeGuard([&] {
        if (sock >= 0)
            ::close(sock);
    });
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0666) == 0);
    } else if (kind == QLatin1String("socket")) {
        bindUnixSocket(native, &sock);
        // A failed check inside a helper returns only from the helper, so the test has to ask for
        // the failure and stop itself.
        if (QTest::currentTestFailed())
            return;
    } else if (kind == QLatin1String("block")) {
        // Making a device node needs a right that even root may lack, for example in a container,
        // so a refusal skips the row.
        if (::mknod(native.constData(), S_IFBLK | 0666, makedev(7, 250)) != 0)
            QSKIP("no right to make a device node here");
    } else if (kind == QLatin1String("char")) {
        if (::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no right to make a device node here");
    }
    // The save is given this name, while the later checks look at the target. The two differ only
    // in the rows with a link.
    QString name = target;
    if (behindLink) {
        name = m_dir->filePath(QStringLiteral("verweis.rtf"));
        QVERIFY(QFile::link(target, name));
    }
    const QStringList before = entries(m_dir->path());
    const struct stat was = statOf(target);

    // Opening a pipe for writing blocks until somebody opens it for reading, so a save that opened
    // it could hang the test. The rescue has to be in place before the save starts, and only the
    // pipe rows need it.
    std::optional<support::PipeRescue> rescue;
    if (kind == QLatin1String("fifo"))
        rescue.emplace(target);
    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, name), cannotCreate(name));
    if (rescue)
        QVERIFY2(rescue->finish(), "the save waited for a reader of the pipe");

    QCOMPARE(entries(m_dir->path()), before);
    const struct stat now = statOf(target);
    // The mode contains the file type, so this also shows that the node was not turned into a
    // regular file.
    QCOMPARE(now.st_mode, was.st_mode);
    QCOMPARE(now.st_ino, was.st_ino);
    if (behindLink)
        QVERIFY(S_ISLNK(statOf(name).st_mode));
    if (kind == QLatin1String("fifo")) {
        // Nothing waits in the pipe.
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening a pipe for reading succeeds at once even when nobody writes to
        // it.
        QVERIFY(fd >= 0);
        char c;
        // A read result of 0 means end of file: no writer has the pipe open and no byte is in it.
        QCOMPARE(::read(fd, &c, 1), ssize_t(0));
        ::close(fd);
    }
}

void TestRtfFile::longName_savedAndReplaced_data()
{
    // The longest names the system takes: 255 bytes with the suffix.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    // At 248 bytes only 7 are left up to the limit, so a temporary name made by appending more
    // than that to the old name would already be too long.
    const QString of248 = QString(244, u'n') + QStringLiteral(".rtf");
    const QString of255 = QString(251, u'n') + QStringLiteral(".rtf");
    // 125 * 2 bytes for the umlauts and 5 for "x.rtf" make 255. The x is needed because two-byte
    // letters and the four-byte suffix alone always give an even number.
    const QString umlauts = QString(125, u'ä') + QStringLiteral("x.rtf");
    QCOMPARE(QFile::encodeName(of248).size(), 248);
    // Checks the lengths in encoded bytes, so the rows are known to stand exactly at the limit
    // with the encoding in use on this machine.
    QCOMPARE(QFile::encodeName(of255).size(), 255);
    QCOMPARE(QFile::encodeName(umlauts).size(), 255);
    QTest::newRow("248 bytes, new") << of248 << false;
    QTest::newRow("248 bytes, existing") << of248 << true;
    QTest::newRow("255 bytes, new") << of255 << false;
    QTest::newRow("255 bytes, existing") << of255 << true;
    QTest::newRow("255 bytes of umlauts, existing") << umlauts << true;
}

void TestRtfFile::longName_savedAndReplaced()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    const QString path = m_dir->filePath(name);
    ino_t inode = 0;
    if (existing) {
        QVERIFY(writeAll(path, "alt"));
        // A mode that the save has to carry over, so that the check at the end means something for
        // these names too.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        inode = statOf(path).st_ino;
    }
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, name), QString());
    QCOMPARE(readAll(path), rtfOf(*doc));
    QCOMPARE(entries(m_dir->path()), QStringList {name});
    if (existing) {
        // Even at 255 bytes the old file must be replaced; the save may not take the length of the
        // name as a reason to write in place.
        QVERIFY2(statOf(path).st_ino != inode, "the old file was to be replaced, not overwritten");
        QCOMPARE(int(statOf(path).st_mode & 07777), 0640);
    }
}

void TestRtfFile::failingWrite_previousFileIntactNoLeftover_data()
{
    // Each way a save takes, with writes that fail part-way, as on a medium that runs
    // full: on every machine, without a full medium. In place, the limit must be seen
    // before a byte of the old content is overwritten.
    QTest::addColumn<QString>("way");
    QTest::addColumn<qint64>("failAfter"); // -1: all but the last byte
    // Four ways with three limits each give twelve rows. The test recognises the ways by the end
    // of these texts, so a changed wording has to be changed there as well.
    for (const char* way : {"new file", "replaced beside", "in place: hard links", "in place: other owner"}) {
        QTest::addRow("%s, nothing written", way) << QString::fromLatin1(way) << qint64(0);
        // The test makes sure that the log is longer than 6000 bytes, so a limit of 3000 always
        // falls into its first half.
        QTest::addRow("%s, part written", way) << QString::fromLatin1(way) << qint64(3000);
        QTest::addRow("%s, all but the last byte", way) << QString::fromLatin1(way) << qint64(-1);
    }
}

void TestRtfFile::failingWrite_previousFileIntactNoLeftover()
{
    QFETCH(QString, way);
    QFETCH(qint64, failAfter);
    if (way.endsWith(QLatin1String("other owner")) && ::geteuid() != 0)
        QSKIP("only root can give a file to another owner");
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    const QString second = m_dir->filePath(QStringLiteral("zweiter Name.rtf"));
    const QByteArray native = QFile::encodeName(path);
    const QByteArray old = "{\\rtf1 alter Inhalt}";
    if (way != QLatin1String("new file")) {
        QVERIFY(writeAll(path, old));
        // All ways with an old file start from the same mode; it must be unchanged after the
        // failure.
        QVERIFY(::chmod(native.constData(), 0664) == 0);
    }
    if (way.endsWith(QLatin1String("hard links")))
        QVERIFY(::link(native.constData(), QFile::encodeName(second).constData()) == 0);
    if (way.endsWith(QLatin1String("other owner")))
        QVERIFY(::chown(native.constData(), kNobody, kNogroup) == 0);
    const QStringList before = entries(m_dir->path());
    // For a new file this is all zero, as nothing exists yet; the values are used only for the
    // ways with an old file.
    const struct stat was = statOf(path);

    const auto doc = sampleLog(100);
    const QByteArray whole = rtfOf(*doc);
    QVERIFY(whole.size() > 6000);
    // For a log of 9000 bytes the last kind of row sets the limit to 8999, so only the very last
    // byte fails. A save that did not check its final write would report success here.
    const qint64 limit = failAfter < 0 ? whole.size() - 1 : failAfter;
    QCOMPARE(saveWithFileSizeLimit(*doc, path, limit), kStreamFailed);

    QCOMPARE(entries(m_dir->path()), before);
    if (way == QLatin1String("new file")) {
        QVERIFY(!QFile::exists(path));
    } else {
        // In place there is no second copy to fall back on, so intact old content shows that the
        // save found the lack of room before it began to overwrite.
        QCOMPARE(readAll(path), old);
        const struct stat now = statOf(path);
        QCOMPARE(now.st_ino, was.st_ino);
        QCOMPARE(now.st_mode, was.st_mode);
        QCOMPARE(now.st_uid, was.st_uid);
        QCOMPARE(now.st_nlink, was.st_nlink);
    }
    if (way.endsWith(QLatin1String("hard links")))
        QCOMPARE(readAll(second), old);

    // With room for every byte, the same save goes through.
    QCOMPARE(saveWithFileSizeLimit(*doc, path, whole.size()), QString());
    QCOMPARE(readAll(path), whole);
}

void TestRtfFile::fullDisk_writtenInPlace_previousFileIntact_data()
{
    QTest::addColumn<QString>("way");
    // Each row gives another reason why no new file can take the place of the old one, so all of
    // them end in the way that writes into the old file.
    QTest::newRow("hard links") << QStringLiteral("hard links");
    QTest::newRow("other owner") << QStringLiteral("other owner");
    QTest::newRow("no free name on the medium") << QStringLiteral("no free name");
    QTest::newRow("folder closed to the user") << QStringLiteral("closed folder");
}

void TestRtfFile::fullDisk_writtenInPlace_previousFileIntact()
{
    // The old file is written in place, and the medium has no room for the new
    // content: the save fails before a byte of the old content is touched.
    QFETCH(QString, way);
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("voll"));
    // Both media hold 64 KB. The first also limits the number of files; the second gives its
    // folder the mode 0755, so that nobody cannot create files in it, while a tmpfs is otherwise
    // open to all.
    Tmpfs fs(medium, way == QLatin1String("no free name") ? "size=64k,nr_inodes=16" : "size=64k,mode=0755");
    QVERIFY(fs.mounted());
    const QString path = medium + QStringLiteral("/log.rtf");
    const QByteArray native = QFile::encodeName(path);
    const QByteArray old = "{\\rtf1 der vorige Bericht}";
    QVERIFY(writeAll(path, old));
    if (way == QLatin1String("hard links"))
        QVERIFY(::link(native.constData(), QFile::encodeName(medium + QStringLiteral("/b.rtf")).constData())
            == 0);
    if (way == QLatin1String("other owner") || way == QLatin1String("closed folder"))
        QVERIFY(::chown(native.constData(), kNobody, kNogroup) == 0);
    // The folder around the mount must let nobody through, or the child would not reach the old
    // file at all.
    if (way == QLatin1String("closed folder"))
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    // The filler needs a free file for itself, so it has to come before the empty files take the
    // rest. Those need no room for content and can still be made on the full medium.
    fill(medium);
    if (way == QLatin1String("no free name"))
        takeEveryFreeName(medium);
    const QStringList before = entries(medium);
    const struct stat was = statOf(path);

    constexpr int messages = 2000; // some 200 KB, more than the medium holds
    QString result;
    if (way == QLatin1String("closed folder")) {
        // The child inherits the mount namespace of this process and so sees the medium mounted
        // here.
        result = runAsNobody(path, messages);
        if (result == QLatin1String("<cannot start>"))
            QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
    } else {
        result = saveReporting(*sampleLog(messages), path);
    }
    QCOMPARE(result, kStreamFailed);
    QCOMPARE(readAll(path), old);
    QCOMPARE(statOf(path).st_ino, was.st_ino);
    // The size is compared too, so an attempt to get room that made the old file longer would be
    // noticed.
    QCOMPARE(statOf(path).st_size, was.st_size);
    QCOMPARE(entries(medium), before);
    if (way == QLatin1String("hard links"))
        QCOMPARE(readAll(medium + QStringLiteral("/b.rtf")), old);
}

void TestRtfFile::mediumThatCannotReserve_inPlace_roomProvedFirst()
{
    // ramfs reserves no room ahead; the new content is written behind the old one
    // first to prove the room. A file size limit stands in for a medium that runs
    // full while it is proved.
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("ram"));
    // The medium gets no options, so it has no size limit of its own and the test has to supply
    // one further down.
    Tmpfs fs(medium, QByteArray(), "ramfs");
    QVERIFY(fs.mounted());
    const QString path = medium + QStringLiteral("/log.rtf");
    const QByteArray native = QFile::encodeName(path);
    const QByteArray old(20000, 'a');
    QVERIFY(writeAll(path, old));
    // The second name forces the save to write in place; without it the old file would be replaced
    // and the case would test something else.
    QVERIFY(
        ::link(native.constData(), QFile::encodeName(medium + QStringLiteral("/b.rtf")).constData()) == 0);
    {
        const int fd = ::open(native.constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        // Asks the medium itself instead of relying on its type. With FALLOC_FL_KEEP_SIZE the
        // length of the file stays 20000 even if the reservation succeeds.
        const bool reserves = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1) == 0;
        ::close(fd);
        if (reserves)
            QSKIP("this system's ramfs reserves room");
    }
    const ino_t inode = statOf(path).st_ino;

    // Shorter and longer than the old content, each cut to its own length.
    for (int messages : {5, 1000}) {
        const auto doc = sampleLog(messages);
        QCOMPARE(saveReporting(*doc, path), QString());
        // The comparison covers the whole file, so neither the rest of the longer old content nor
        // the copy written behind it to prove the room may remain.
        QCOMPARE(readAll(path), rtfOf(*doc));
        QCOMPARE(statOf(path).st_ino, inode);
    }
    // The log with 1000 messages from the last round is now the old content that the failing save
    // has to leave intact.
    const QByteArray previous = readAll(path);

    const auto big = sampleLog(3000);
    const QByteArray bigRtf = rtfOf(*big);
    struct rlimit limit { };
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const struct rlimit was = limit;
    limit.rlim_cur = rlim_t(bigRtf.size() + 100); // room for the new content, not for it behind the old
    // Makes sure that the limit really gets in the way of the proof. With an old log of 100 KB and
    // a new one of 300 KB, the limit is 300 KB and 100 bytes, while the proof would need 400 KB.
    QVERIFY(rlim_t(previous.size() + bigRtf.size()) > limit.rlim_cur);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    const QString result = saveReporting(*big, path);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, oldHandler);
    QCOMPARE(result, kStreamFailed);
    // The failed proof has already written some bytes behind the old content. They must be cut off
    // again, or the file would be longer than before.
    QCOMPARE(readAll(path), previous);
    QCOMPARE(readAll(medium + QStringLiteral("/b.rtf")), previous);
}

int main(int argc, char** argv)
{
    // Before any thread exists: a mount namespace of our own, so that the tmpfs media
    // of the tests are seen by nobody else and vanish with the process.
    g_privateMounts = support::enterPrivateMountNamespace();

    // Text documents with fonts need the application object, in the child as well as in the tests,
    // so it is created before the two ways part.
    QGuiApplication app(argc, argv);
    // The call made by runAsNobody: this word, the file name and the number of messages. It is
    // handled before Qt Test sees the arguments, so the child runs no tests.
    if (argc == 4 && qstrcmp(argv[1], "--save-child") == 0)
        return saveAsChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestRtfFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_rtffile.moc"
