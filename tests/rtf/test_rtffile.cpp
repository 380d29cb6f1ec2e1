// Saving a log document to a file: the name as given, what a failed save leaves
// behind, and what a replacement keeps of the old file. Read-only and full media are
// small tmpfs mounts in a mount namespace of this process's own (root only); the
// cases for an ordinary user run a copy of this program as "nobody".
#include "platform/Error.h"
#include "platform/RtfFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using platform::RtfFile;

namespace {

bool g_privateMounts = false;
const uid_t kNobody = 65534;
const gid_t kNogroup = 65534;

const QString kStreamFailed = QStringLiteral("Das Speichern des Streams ist mißlungen");

QString cannotCreate(const QString& name)
{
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
        c.insertText(QStringLiteral("17.12.2024 14:%1:09 Durchsage von LF 20 an ELW 1 : ")
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                     + QChar::LineSeparator + QStringLiteral("Lage unverändert, Nr. %1").arg(i),
                     f);
        c.insertBlock(QTextBlockFormat(), f);
    }
    return doc;
}

QByteArray rtfOf(const QTextDocument& doc)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    RtfFile::write(doc, buffer);
    return buffer.data();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Saves and returns the message of the failure, or an empty text on success.
QString saveReporting(const QTextDocument& doc, const QString& fileName)
{
    try {
        RtfFile::save(doc, fileName);
    } catch (const platform::Error& e) {
        return e.message().isEmpty() ? QStringLiteral("<empty message>") : e.message();
    }
    return QString();
}

// A small tmpfs at a folder of its own, gone again when this goes out of scope.
class Tmpfs final {
public:
    explicit Tmpfs(const QString& path, const QByteArray& options) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

#define REQUIRE_PRIVATE_MOUNTS()                                                                   \
    do {                                                                                           \
        if (!g_privateMounts)                                                                      \
            QSKIP("needs root and a mount namespace of its own for the tmpfs media");            \
    } while (false)

// The child's part of the cases for an ordinary user: saves a small log and prints
// the failure's message, if any.
int saveAsChild(const QString& fileName)
{
    const auto doc = sampleLog(3);
    const QString message = saveReporting(*doc, fileName);
    QTextStream(stdout) << (message.isEmpty() ? QStringLiteral("OK") : message);
    return 0;
}

} // namespace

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
    void replacement_keepsPermissionsAndGroup();
    void hardLinkedFile_writtenInPlace();
    void hardLinkedFile_fullDisk_keepsWhatWasWritten();
    void fileOfOtherOwner_writtenInPlace();
    void symlink_staysLinkTargetGetsLog();
    void ordinaryUser_folderWithoutNewFiles_writtenInPlace();
    void ordinaryUser_writeProtectedFile_cannotCreate();

private:
    QString runAsNobody(const QString& fileName);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

void TestRtfFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCwd = QDir::currentPath();
}

void TestRtfFile::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

void TestRtfFile::newFile_relativeNameInWorkingDirectory()
{
    const auto doc = sampleLog(2);
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QCOMPARE(saveReporting(*doc, QStringLiteral("bericht.rtf")), QString());
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("bericht.rtf")});
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("bericht.rtf"))), rtfOf(*doc));
}

void TestRtfFile::existingFile_replacedWhole()
{
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    writeAll(path, QByteArray(200000, 'x'));
    const auto doc = sampleLog(1);
    QCOMPARE(saveReporting(*doc, path), QString());
    QCOMPARE(readAll(path), rtfOf(*doc));
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("log.rtf")});
}

void TestRtfFile::cannotCreate_nothingWrittenOldFileUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("existing"); // what the test puts there first
    QTest::newRow("folder missing") << QStringLiteral("fehlt/log.rtf") << QString();
    QTest::newRow("name is a folder") << QStringLiteral("ordner.rtf") << QStringLiteral("dir");
    QTest::newRow("name too long") << QString(300, u'n') + QStringLiteral(".rtf") << QString();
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
        writeAll(path, old);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existing.toInt(nullptr, 8))) == 0);
    }
    const QStringList before = entries(m_dir->path());

    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, name), cannotCreate(name));

    QCOMPARE(entries(m_dir->path()), before);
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
    writeAll(existing, "alt");
    QVERIFY(fs.makeReadOnly());

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, existing), cannotCreate(existing));
    QCOMPARE(readAll(existing), QByteArray("alt"));
    const QString fresh = medium + QStringLiteral("/neu.rtf");
    QCOMPARE(saveReporting(*doc, fresh), cannotCreate(fresh));
    QCOMPARE(entries(medium), QStringList{QStringLiteral("alt.rtf")});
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
    const QByteArray previous = readAll(path);

    const auto big = sampleLog(2000); // some 200 KB, more than the medium holds
    QCOMPARE(saveReporting(*big, path), kStreamFailed);
    QCOMPARE(readAll(path), previous);
    QCOMPARE(entries(medium), QStringList{QStringLiteral("log.rtf")});
}

void TestRtfFile::fullDisk_newNameLeavesNoFile()
{
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("voll"));
    Tmpfs fs(medium, "size=64k");
    QVERIFY(fs.mounted());
    const auto big = sampleLog(2000);
    QCOMPARE(saveReporting(*big, medium + QStringLiteral("/neu.rtf")), kStreamFailed);
    QCOMPARE(entries(medium), QStringList());
}

void TestRtfFile::replacement_keepsPermissionsAndGroup()
{
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    writeAll(path, "alt");
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(::chmod(native.constData(), 0640) == 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QVERIFY(::chown(native.constData(), uid_t(-1), kNogroup) == 0);
    const struct stat before = statOf(path);

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, path), QString());
    const struct stat after = statOf(path);
    QCOMPARE(readAll(path), rtfOf(*doc));
    QVERIFY2(after.st_ino != before.st_ino, "the old file was to be replaced, not overwritten");
    QCOMPARE(int(after.st_mode & 07777), 0640);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_uid, before.st_uid);
}

void TestRtfFile::hardLinkedFile_writtenInPlace()
{
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    const QString other = m_dir->filePath(QStringLiteral("zweiter Name.rtf"));
    writeAll(path, "alt");
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
    const struct stat before = statOf(path);

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, path), QString());
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(statOf(path).st_nlink, nlink_t(2));
    QCOMPARE(readAll(other), rtfOf(*doc));
    QCOMPARE(entries(m_dir->path()).size(), 2);
}

void TestRtfFile::hardLinkedFile_fullDisk_keepsWhatWasWritten()
{
    REQUIRE_PRIVATE_MOUNTS();
    const QString medium = m_dir->filePath(QStringLiteral("voll"));
    Tmpfs fs(medium, "size=64k");
    QVERIFY(fs.mounted());
    const QString path = medium + QStringLiteral("/log.rtf");
    writeAll(path, "alt");
    QVERIFY(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(medium + QStringLiteral("/b.rtf")).constData())
            == 0);

    const auto big = sampleLog(2000);
    QCOMPARE(saveReporting(*big, path), kStreamFailed);
    // Written in place: the file holds the beginning of the log, as far as it got.
    const QByteArray written = readAll(path);
    QVERIFY(written.size() > 1000);
    QVERIFY(rtfOf(*big).startsWith(written));
    QCOMPARE(entries(medium), (QStringList{QStringLiteral("b.rtf"), QStringLiteral("log.rtf")}));
}

void TestRtfFile::fileOfOtherOwner_writtenInPlace()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another owner");
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    writeAll(path, "alt");
    const QByteArray native = QFile::encodeName(path);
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
    writeAll(target, "alt");
    QVERIFY(QFile::link(QStringLiteral("ziel.rtf"), link));

    const auto doc = sampleLog(2);
    QCOMPARE(saveReporting(*doc, link), QString());
    QVERIFY(S_ISLNK(statOf(link).st_mode));
    QCOMPARE(readAll(target), rtfOf(*doc));
    QCOMPARE(entries(m_dir->path()), (QStringList{QStringLiteral("verweis.rtf"), QStringLiteral("ziel.rtf")}));
}

QString TestRtfFile::runAsNobody(const QString& fileName)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--save-child"), fileName});
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
    });
    child.start();
    if (!child.waitForStarted(30000))
        return QStringLiteral("<cannot start>");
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
    writeAll(path, "alt");
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0); // root's, no new file for nobody
    const struct stat before = statOf(path);

    const QString result = runAsNobody(path);
    if (result == QLatin1String("<cannot start>"))
        QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
    QCOMPARE(result, QStringLiteral("OK"));
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(readAll(path), rtfOf(*sampleLog(3)));
    QCOMPARE(entries(folder), QStringList{QStringLiteral("log.rtf")});
}

void TestRtfFile::ordinaryUser_writeProtectedFile_cannotCreate()
{
    if (::geteuid() != 0)
        QSKIP("runs a child as another user, which needs root");
    const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
    writeAll(path, "alt");
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    const QString result = runAsNobody(path);
    if (result == QLatin1String("<cannot start>"))
        QSKIP("this test program cannot be started as nobody (a folder on its path is closed to others)");
    QCOMPARE(result, cannotCreate(path));
    QCOMPARE(readAll(path), QByteArray("alt"));
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("log.rtf")});
}

int main(int argc, char** argv)
{
    // Before any thread exists: a mount namespace of our own, so that the tmpfs media
    // of the tests are seen by nobody else and vanish with the process.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        g_privateMounts = true;

    QGuiApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--save-child") == 0)
        return saveAsChild(QString::fromLocal8Bit(argv[2]));
    TestRtfFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_rtffile.moc"
