/*
 * Keeps the pieces and the state of a running operation in an SQLite file, so that an operation
 * can be taken up again after its process has gone. open() or openForReading() comes first; after
 * open(), begin() or resume() picks the record that m_current names. From then on add(),
 * setState(), markSaved() and markEnded() only change memory, and commit() writes what has
 * gathered in one transaction. A failed commit keeps everything for the next try, while damage
 * sets m_damaged, for which startAfresh() builds a new file. Messages for the operator wait in
 * m_problem until takeProblem() fetches them.
 */
#include "platform/Journal.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Must equal the user_version that Schema sets. openDatabase() leaves a file with a higher number
// alone and fills one that has 0.
constexpr int SchemaVersion = 1;
// The first number in each state blob. fromBytes() reads no other format, so a change to the list
// of fields needs a new number here.
constexpr qint32 StateFormat = 1;

// Run as one script inside the transaction of prepareSchema(), so a version above 0 means that
// both tables exist. The key (operation, seq) of a table without rowid keeps the pieces of one
// operation together in reading order. A new operation has a NULL state and a NULL end until a
// commit fills them.
const char* const Schema = R"(
CREATE TABLE operation (
    id INTEGER PRIMARY KEY,
    begun TEXT NOT NULL,
    begun_iso TEXT NOT NULL,
    ended_iso TEXT,
    ended_normally INTEGER NOT NULL DEFAULT 0,
    pieces INTEGER NOT NULL DEFAULT 0,
    saved_pieces INTEGER NOT NULL DEFAULT 0,
    lines INTEGER NOT NULL DEFAULT 0,
    location TEXT NOT NULL DEFAULT '',
    keyword TEXT NOT NULL DEFAULT '',
    base_font TEXT NOT NULL DEFAULT '',
    declined INTEGER NOT NULL DEFAULT 0,
    state BLOB
);
CREATE TABLE piece (
    operation INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    text BLOB NOT NULL,
    paragraph_end INTEGER NOT NULL,
    styles INTEGER NOT NULL,
    size INTEGER NOT NULL,
    PRIMARY KEY (operation, seq)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)";

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Why a file could not be made or written, for the operator.
QString reasonFor(int code, int sysErrno)
{
    // The low byte of an extended SQLite code is its primary code: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff is 10, SQLITE_IOERR. The order of the checks matters, since a write error can
    // come with an errno that says more, such as ENOSPC; the general read or write error is
    // therefore tested late. Callers that know only one of the two numbers pass 0 for the other.
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL || sysErrno == ENOSPC || sysErrno == EDQUOT)
        return QStringLiteral("Der Datenträger ist voll");
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return QStringLiteral("Die Datei ist beschädigt");
    if (sysErrno == EISDIR)
        return QStringLiteral("An ihrer Stelle liegt ein Ordner");
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH || sysErrno == EACCES
        || sysErrno == EPERM || sysErrno == EROFS)
        return QStringLiteral("Keine Schreibberechtigung");
    if (sysErrno == ENOENT || sysErrno == ENOTDIR)
        return QStringLiteral("Der Ordner fehlt und kann nicht angelegt werden");
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return QStringLiteral("Die Datei ist von einem anderen Programm gesperrt");
    if (primary == SQLITE_IOERR)
        return QStringLiteral("Ein Schreib- oder Lesefehler des Datenträgers");
    return QStringLiteral("Unbekannte Ursache (SQLite-Fehler %1)").arg(code);
}

// The reason comes without a full stop, as the sentence adds it. Both values go into one arg()
// call, so a "%2" inside the path is not taken for a placeholder.
QString notKept(const QString& path, const QString& reason)
{
    return QStringLiteral("Das Einsatzarchiv %1 kann nicht geschrieben werden. %2. Die Einträge dieses "
                          "Einsatzes werden dort nicht aufbewahrt")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Copies the UTF-16 units as they lie in memory, two bytes each, so a text of 5 units gives 10
// bytes. Nothing is converted, so even an unpaired surrogate comes back unchanged through
// fromUtf16Bytes().
QByteArray utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

// The size is given in bytes and halved here. Null data with 0 bytes, which is how SQLite returns
// an empty blob, gives an empty string.
QString fromUtf16Bytes(const void* data, int bytes)
{
    return QString(reinterpret_cast<const QChar*>(data), bytes / int(sizeof(char16_t)));
}

// The text is fetched before its size: the first call may convert the value to UTF-16, and the
// byte count must be that of the converted text. An SQL NULL, such as the end time of a running
// operation, becomes a null QString.
QString columnText(sqlite3_stmt* s, int column)
{
    const void* data = sqlite3_column_text16(s, column);
    const int bytes = sqlite3_column_bytes16(s, column);
    return data ? fromUtf16Bytes(data, bytes) : QString();
}

// SQLite wants the length in bytes, not in characters. SQLITE_TRANSIENT makes it take a copy at
// once, so a temporary string may be passed, as begin() does with the time.
void bindText(sqlite3_stmt* s, int index, const QString& text)
{
    sqlite3_bind_text16(
        s, index, text.utf16(), int(text.size() * qsizetype(sizeof(char16_t))), SQLITE_TRANSIENT);
}

// A prepared statement, finalized when it goes.
class Statement final {
public:
    // Without a connection nothing is prepared and the result stays SQLITE_MISUSE, so callers need
    // only test the statement and not m_db first.
    Statement(sqlite3* db, const char* sql)
    {
        if (db)
            m_result = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }
    int result() const { return m_result; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_result = SQLITE_MISUSE;
};

// Reads the columns by position, so the numbers must follow the order of the list in
// RecordColumns. A column added in the middle there shifts all later ones here.
Journal::Record recordFrom(sqlite3_stmt* s)
{
    Journal::Record r;
    r.id = sqlite3_column_int64(s, 0);
    r.begun = columnText(s, 1);
    r.begunIso = columnText(s, 2);
    r.endedIso = columnText(s, 3);
    r.endedNormally = sqlite3_column_int(s, 4) != 0;
    r.pieces = sqlite3_column_int64(s, 5);
    r.savedPieces = sqlite3_column_int64(s, 6);
    r.lines = sqlite3_column_int(s, 7);
    r.location = columnText(s, 8);
    r.keyword = columnText(s, 9);
    r.baseFont = columnText(s, 10);
    r.declined = sqlite3_column_int(s, 11) != 0;
    return r;
}

// A reader must leave the archive's folder as it found it. A read-only connection to a
// WAL database still makes the -wal and -shm files when they are not there, and only
// the writer removes them again. They are missing only when no instance has the
// archive open and everything is in the main file: then it is read as unchanging.
QByteArray readOnlyUri(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QByteArray uri = "file://" + QUrl::toPercentEncoding(absolute, "/") + "?mode=ro";
    if (!QFileInfo::exists(absolute + QStringLiteral("-wal")))
        uri += "&immutable=1";
    return uri;
}

// Ends after the table name, so that each caller can add its own WHERE or ORDER BY.
const char* const RecordColumns =
    "SELECT id, begun, begun_iso, ended_iso, ended_normally, pieces, saved_pieces, "
    "lines, location, keyword, base_font, declined FROM operation";

} // namespace

// The line count is left out of the comparison, because setState() uses it to decide whether the
// blob must be written again.
bool Journal::State::operator==(const State& o) const
{
    return active == o.active && location == o.location && keyword == o.keyword && station == o.station
        && operation == o.operation && senders == o.senders && addressees == o.addressees && type == o.type
        && fileName == o.fileName;
}

// The order and the widths written here are the format: fromBytes() must read the same fields in
// the same order. The stream version is pinned so that another Qt release still reads the blob,
// and the casts fix the integers at 32 bits.
QByteArray Journal::State::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << StateFormat << active << location << keyword << station << operation << senders << addressees
        << qint32(type) << fileName << qint32(lines);
    return bytes;
}

// Gives a default State for a blob that is empty, cut short or of another format, and never a
// half-filled one.
Journal::State Journal::State::fromBytes(const QByteArray& bytes)
{
    State s;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    qint32 format = 0;
    qint32 type = 0;
    qint32 lines = 0;
    in >> format;
    if (format != StateFormat)
        return State();
    in >> s.active >> s.location >> s.keyword >> s.station >> s.operation >> s.senders >> s.addressees >> type
        >> s.fileName >> lines;
    // A blob that ends early leaves some fields filled and others not, so the whole of s is
    // dropped.
    if (in.status() != QDataStream::Ok)
        return State();
    s.type = type;
    s.lines = lines;
    return s;
}

// An unset or relative XDG_STATE_HOME is passed over in favour of HOME: with HOME=/home/a the
// result is /home/a/.local/state/funkprotokoll/einsaetze.sqlite. If HOME is no absolute path
// either, the empty result makes open() and openForReading() fail with a message of their own.
QString Journal::defaultPath()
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

// Only stores the path; the disk is first touched by open() or openForReading().
Journal::Journal(const QString& path) : m_path(path)
{
}

Journal::~Journal()
{
    close();
}

// May be called at any time and repeatedly, as each handle is cleared once it is released. The two
// kept statements go before their connection. Queued pieces are not written here, so a commit()
// has to come first if they are to be kept.
void Journal::close()
{
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_update);
    m_insert = nullptr;
    m_update = nullptr;
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd); // gives up the hold on the record
        m_lockFd = -1;
    }
}

// The swap leaves m_problem empty, so each message is handed out once.
std::optional<QString> Journal::takeProblem()
{
    std::optional<QString> p;
    p.swap(m_problem);
    return p;
}

// Takes several statements separated by semicolons and stops at the first that fails, which is how
// the whole of Schema runs in one call.
bool Journal::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Closes the connection after a failed step of opening and sorts the failure. Damage leaves
// m_problem to the caller; anything else fills it here. With missingTableIsDamage a plain
// SQLITE_ERROR, which is what a missing table gives, counts as damage too.
Journal::Opened Journal::failedOpen(int code, bool missingTableIsDamage)
{
    // Read before the close, after which the connection can no longer be asked.
    const int sysErrno = sqlite3_system_errno(m_db);
    // The callers still have a Statement on this connection. sqlite3_close_v2() allows that and
    // completes the close once the last one is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (isDamage(code) || (missingTableIsDamage && (code & 0xff) == SQLITE_ERROR))
        return Opened::Damaged;
    m_problem = notKept(m_path, reasonFor(code, sysErrno));
    return Opened::Failed;
}

// With create the file is opened for writing, switched to WAL and given its tables if it has none;
// without it the file is only read and its version checked. On any result but Ok, m_db is null
// again.
Journal::Opened Journal::openDatabase(bool create)
{
    const QByteArray native = create ? QFile::encodeName(m_path) : readOnlyUri(m_path);
    // NOMUTEX means that SQLite does no locking between threads for this connection, so it must
    // not be used by two at once. NOFOLLOW refuses a path that is a symbolic link.
    const int flags =
        (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)
        | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(native.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite mostly hands back a connection even when opening fails. It holds the error number
        // and must still be closed.
        const int sysErrno = m_db ? sqlite3_system_errno(m_db) : 0;
        if (!create || m_db == nullptr || (rc & 0xff) != SQLITE_NOTADB)
            m_problem = notKept(m_path, reasonFor(rc, sysErrno));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT ? Opened::Damaged
                                                                             : Opened::Failed;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A lock held by another instance is waited for up to 2 seconds before SQLITE_BUSY comes back.
    sqlite3_busy_timeout(m_db, 2000);

    // The first read tells whether the file is a database at all.
    Statement version(m_db, "PRAGMA user_version");
    rc = version ? sqlite3_step(version.get()) : version.result();
    if (rc != SQLITE_ROW) {
        return failedOpen(rc, false);
    }
    const int userVersion = sqlite3_column_int(version.get(), 0);
    // Ends the read that the statement still has open; the switch to WAL below is refused while
    // another statement is running.
    sqlite3_reset(version.get());
    // Tested before anything below writes, so that a file of a newer schema keeps its journal mode
    // and its tables.
    if (userVersion > SchemaVersion) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return Opened::Newer;
    }
    // A reader stops here, since all further steps change the file or need write access.
    if (!create)
        return Opened::Ok;

    // Each commit is on the disk when it returns; WAL makes that one sync of the log file.
    rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        exec("PRAGMA synchronous=FULL");
        if (userVersion == 0 && !prepareSchema())
            rc = sqlite3_errcode(m_db);
        else
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        return failedOpen(rc, false);
    }
    // A damaged file mostly shows at its first pages. Reading the whole file would take
    // longer with every operation kept; damage found later puts the file aside then.
    Statement last(m_db, "SELECT max(id) FROM operation");
    // An aggregate gives one row even for an empty table, with NULL in it, so anything but
    // SQLITE_ROW is a real error.
    rc = last ? sqlite3_step(last.get()) : last.result();
    sqlite3_reset(last.get());
    if (rc != SQLITE_ROW) {
        // A file without the table is no archive of ours either.
        return failedOpen(rc, true);
    }
    return Opened::Ok;
}

// BEGIN IMMEDIATE takes the write lock at once, so of two instances starting on an empty file one
// makes the tables while the other waits. The version is then read again under the lock.
bool Journal::prepareSchema()
{
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Another instance may have made it meanwhile.
    Statement version(m_db, "PRAGMA user_version");
    // The second instance finds version 1 here and only closes its transaction, as CREATE TABLE
    // would fail on tables that exist.
    if (version && sqlite3_step(version.get()) == SQLITE_ROW && sqlite3_column_int(version.get(), 0) > 0) {
        sqlite3_reset(version.get());
        return exec("COMMIT");
    }
    sqlite3_reset(version.get());
    if (!exec(Schema)) {
        exec("ROLLBACK");
        return false;
    }
    return exec("COMMIT");
}

// Renames the damaged file and leaves the outcome in m_problem. The connection must be closed
// before. Whether m_path still exists afterwards tells open() if the rename worked, because
// m_problem is set in both cases.
void Journal::putAside()
{
    // Never deleted: what it still holds may be read by hand.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".defekt-") + stamp;
    // A second file put aside within the same second gets "-2" after the time, the next one "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".defekt-%1-%2").arg(stamp).arg(n);
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(aside);
    if (::rename(from.constData(), to.constData()) != 0) {
        m_problem = notKept(m_path, reasonFor(SQLITE_CORRUPT, 0));
        return;
    }
    // SQLite finds these two by the name of the database. Left behind, they would lie beside the
    // new file as if they were its own, and the old one would lose what only its log holds. Either
    // may be missing, so the result is not looked at.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray f = from + suffix;
        const QByteArray t = to + suffix;
        ::rename(f.constData(), t.constData());
    }
    m_problem = QStringLiteral("Das Einsatzarchiv war beschädigt. Es wurde als %1 beiseitegelegt, und ein "
                               "neues wurde begonnen")
                    .arg(QDir::toNativeSeparators(aside));
}

// Makes the folder, the file, the database and the lock file ready, in that order, and returns
// true only if all of them are. On false m_problem holds the reason and m_db is null. It starts
// with close(), so it can be called again on an open journal.
bool Journal::open()
{
    close();
    m_problem.reset();
    if (m_path.isEmpty()) {
        m_problem = notKept(QStringLiteral("einsaetze.sqlite"),
            QStringLiteral("Es ist kein Benutzerverzeichnis bekannt (weder XDG_STATE_HOME noch HOME)"));
        return false;
    }
    // A log can hold names of patients and addresses: the folder and the file are the
    // user's alone.
    const QString folder = folderOf(m_path);
    if (!QDir().mkpath(folder)) {
        const int e = errno;
        // If no errno was left behind, missing permission is named, as a 0 would end up as an
        // unknown cause.
        m_problem = notKept(m_path, reasonFor(0, e ? e : EACCES));
        return false;
    }
    const QByteArray nativeFolder = QFile::encodeName(folder);
    ::chmod(nativeFolder.constData(), 0700);

    const QByteArray native = QFile::encodeName(m_path);
    // lstat() looks at a symbolic link itself, so a link that leads nowhere does not pass for a
    // missing file.
    struct stat st { };
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            m_problem = notKept(m_path, reasonFor(0, EISDIR));
            return false;
        }
    } else {
        // The file is made here and not by SQLite, so that it has mode 0600 from its first moment;
        // SQLite gives the -wal and -shm files the permissions of the main file. EEXIST means that
        // another instance was quicker, which is as good.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) {
            m_problem = notKept(m_path, reasonFor(0, errno));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }

    Opened opened = openDatabase(true);
    if (opened == Opened::Damaged) {
        putAside();
        if (m_problem && !QFileInfo::exists(m_path)) {
            // The message about the file put aside must outlast the second attempt. It is put back
            // only if that succeeds; otherwise the newer failure is what the operator reads.
            const std::optional<QString> told = m_problem;
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            opened = openDatabase(true);
            if (opened == Opened::Ok)
                m_problem = told;
        } else {
            // The damaged file could not be moved, so it still stands in the way. The message from
            // putAside() stays.
            return false;
        }
    }
    if (opened == Opened::Newer) {
        m_problem = QStringLiteral("Das Einsatzarchiv %1 stammt von einer neueren Programmversion und bleibt "
                                   "unverändert. Die Einträge dieses Einsatzes werden dort nicht aufbewahrt")
                        .arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    if (opened != Opened::Ok) {
        close();
        return false;
    }

    const QByteArray lockName = native + ".laufend";
    // The locks that mark running records lie in a file of their own, away from the bytes that
    // SQLite locks in the database. Without this file resume() could hold no record, so failing to
    // open it fails the whole opening.
    m_lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_problem = notKept(m_path, reasonFor(0, errno));
        close();
        return false;
    }
    return true;
}

// Opens an existing archive and creates nothing. The cases that can be told apart beforehand get
// their own message; after openDatabase() its text, which speaks of writing, is replaced by one
// about reading.
bool Journal::openForReading()
{
    close();
    m_problem.reset();
    const QString shown = QDir::toNativeSeparators(m_path);
    if (m_path.isEmpty()) {
        m_problem =
            QStringLiteral("Es ist kein Benutzerverzeichnis bekannt (weder XDG_STATE_HOME noch HOME), "
                           "also auch kein Einsatzarchiv");
        return false;
    }
    const QFileInfo info(m_path);
    if (!info.exists()) {
        m_problem =
            QStringLiteral("Das Einsatzarchiv %1 gibt es nicht; es wurde noch kein Einsatz aufgezeichnet")
                .arg(shown);
        return false;
    }
    if (info.isDir()) {
        m_problem = QStringLiteral(
            "Das Einsatzarchiv %1 kann nicht gelesen werden. An seiner Stelle liegt ein Ordner")
                        .arg(shown);
        return false;
    }
    if (!info.isReadable()) {
        m_problem = QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden. Keine Leseberechtigung")
                        .arg(shown);
        return false;
    }
    const Opened opened = openDatabase(false);
    if (opened == Opened::Newer)
        m_problem =
            QStringLiteral("Das Einsatzarchiv %1 stammt von einer neueren Programmversion").arg(shown);
    else if (opened == Opened::Damaged)
        m_problem = QStringLiteral("Das Einsatzarchiv %1 ist beschädigt").arg(shown);
    else if (opened == Opened::Failed)
        m_problem = QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden").arg(shown);
    if (opened != Opened::Ok) {
        close();
        return false;
    }
    const QByteArray lockName = QFile::encodeName(m_path) + ".laufend";
    // The lock file may be missing or unreadable. That is no failure: m_lockFd stays at -1 and
    // isHeld() then reports each record as free. Asking about a lock needs no write access.
    m_lockFd = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return true;
}

// Returns false in every case, so that a reader can leave with "return readFailed(rc)". The
// message is built first, because the rollback would replace the error number of the connection.
bool Journal::readFailed(int code)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    const int primary = code & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        m_problem = QStringLiteral("Das Einsatzarchiv %1 ist beschädigt").arg(shown);
    else
        m_problem = QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden. %2")
                        .arg(shown, reasonFor(code, m_db ? sqlite3_system_errno(m_db) : 0));
    // Autocommit is off only between BEGIN and its end, so this closes the snapshot of
    // readOperation() and does nothing for the other readers.
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec("ROLLBACK");
    return false;
}

// On true, has tells whether the tables exist; on false it is unchanged and m_problem is set.
bool Journal::hasSchema(bool& has)
{
    // An archive that a first run made but did not fill yet holds no tables.
    Statement version(m_db, "PRAGMA user_version");
    const int rc = version ? sqlite3_step(version.get()) : version.result();
    if (rc != SQLITE_ROW)
        return readFailed(rc);
    has = sqlite3_column_int(version.get(), 0) > 0;
    return true;
}

// Lists the newest operation first. An archive without tables gives true and an empty list. If a
// step fails midway, the result is false and the list holds the records read so far.
bool Journal::readRecords(std::vector<Record>& records)
{
    records.clear();
    if (!m_db)
        return readFailed(SQLITE_MISUSE);
    bool has = false;
    if (!hasSchema(has))
        return false;
    if (!has)
        return true;
    Statement s(m_db, (QByteArray(RecordColumns) + " ORDER BY id DESC").constData());
    if (!s)
        return readFailed(s.result());
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        records.push_back(recordFrom(s.get()));
    return rc == SQLITE_DONE || readFailed(rc);
}

// An unknown id is no failure: the result is true and record stays empty. False means a read
// error, with the reason in m_problem.
bool Journal::readOperation(qint64 id, std::optional<Record>& record, std::vector<LogPiece>& pieces)
{
    record.reset();
    pieces.clear();
    if (!m_db)
        return readFailed(SQLITE_MISUSE);
    bool has = false;
    if (!hasSchema(has))
        return false;
    if (!has)
        return true;
    // One snapshot: a running instance commits its pieces and its record together.
    if (!exec("BEGIN"))
        return readFailed(sqlite3_extended_errcode(m_db));
    {
        // The inner block makes both statements go before the COMMIT that ends the snapshot.
        Statement r(m_db, (QByteArray(RecordColumns) + " WHERE id = ?").constData());
        if (!r)
            return readFailed(r.result());
        sqlite3_bind_int64(r.get(), 1, id);
        int rc = sqlite3_step(r.get());
        if (rc == SQLITE_ROW)
            record = recordFrom(r.get());
        else if (rc != SQLITE_DONE)
            return readFailed(rc);
        if (record) {
            Statement s(
                m_db, "SELECT text, paragraph_end, styles, size FROM piece WHERE operation = ? ORDER BY seq");
            if (!s)
                return readFailed(s.result());
            sqlite3_bind_int64(s.get(), 1, id);
            // The stored count only saves reallocations; the rows decide how many pieces there
            // are. A negative count becomes 0 before the cast, which would turn it into a huge
            // size.
            pieces.reserve(size_t(qMax<qint64>(0, record->pieces)));
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                LogPiece p;
                p.text = fromUtf16Bytes(sqlite3_column_blob(s.get(), 0), sqlite3_column_bytes(s.get(), 0));
                p.paragraphEnd = sqlite3_column_int(s.get(), 1) != 0;
                p.styles = sqlite3_column_int(s.get(), 2);
                p.size = sqlite3_column_int(s.get(), 3);
                pieces.push_back(std::move(p));
            }
            if (rc != SQLITE_DONE)
                return readFailed(rc);
        }
    }
    exec("COMMIT");
    return true;
}

// A running instance holds its record by a lock on the byte of the lock file at the
// record's number; the lock goes with the process, however it ends.
bool Journal::isHeld(qint64 id) const
{
    // Without a lock file nothing can be found out, and the record counts as free.
    if (m_lockFd < 0)
        return false;
    // Asks whether a write lock could be set on that byte: the kernel changes l_type to F_UNLCK if
    // nothing stands against it. Record 7 is byte 7, and as a lock may lie past the end of a file,
    // the file can stay empty. The structure is zeroed because these lock commands require l_pid
    // to be 0.
    struct flock fl { };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(id);
    fl.l_len = 1;
    if (::fcntl(m_lockFd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// Does not wait: if another instance has the byte, the result is false at once. A write lock needs
// a descriptor open for writing, so this works after open() but not after openForReading(). The
// lock lasts until close() or the end of the process.
bool Journal::hold(qint64 id)
{
    struct flock fl { };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(id);
    fl.l_len = 1;
    return m_lockFd >= 0 && ::fcntl(m_lockFd, F_OFD_SETLK, &fl) == 0;
}

// Newest first. Without a connection the list is empty, and unlike readRecords() no message is
// left.
std::vector<Journal::Record> Journal::records()
{
    std::vector<Record> result;
    Statement s(m_db, (QByteArray(RecordColumns) + " ORDER BY id DESC").constData());
    if (!s)
        return result;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        result.push_back(recordFrom(s.get()));
    return result;
}

// Gives nothing both for an unknown id and for a failed read.
std::optional<Journal::Record> Journal::record(qint64 id)
{
    Statement s(m_db, (QByteArray(RecordColumns) + " WHERE id = ?").constData());
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, id);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return recordFrom(s.get());
}

// Looks for the newest record that no instance is running, and that one alone decides. Say 9 is
// the current record, 8 is held elsewhere and 7 is free: 7 is returned if it was not declined, has
// more than 3 pieces and is not saved. Otherwise there is no result, even if 6 would qualify.
std::optional<Journal::Record> Journal::resumable()
{
    Statement s(m_db, (QByteArray(RecordColumns) + " ORDER BY id DESC").constData());
    if (!s)
        return std::nullopt;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(s.get(), 0);
        // The own record is tested by number, because a lock set through the same descriptor does
        // not show up as a conflict in isHeld().
        if (id == m_current || isHeld(id))
            continue;
        const Record r = recordFrom(s.get());
        if (!r.declined && r.pieces > 3 && !r.saved())
            return r;
        return std::nullopt;
    }
    return std::nullopt;
}

// The mark is stored in the record, so resumable() passes over the offer at later starts too.
void Journal::decline(qint64 id)
{
    Statement s(m_db, "UPDATE operation SET declined = 1 WHERE id = ?");
    if (!s)
        return;
    sqlite3_bind_int64(s.get(), 1, id);
    sqlite3_step(s.get());
}

// Adds the record of a new operation, makes it the current one and starts the counters at 0. It
// needs an open journal. After damage the connection stays open and m_damaged is set; any other
// failure closes the journal and leaves a message.
bool Journal::begin(const QString& begunText, const QString& baseFont)
{
    if (!m_db)
        return false;
    Statement s(m_db, "INSERT INTO operation (begun, begun_iso, base_font) VALUES (?, ?, ?)");
    if (!s)
        return false;
    bindText(s.get(), 1, begunText);
    bindText(s.get(), 2, QDateTime::currentDateTime().toString(Qt::ISODate));
    bindText(s.get(), 3, baseFont);
    // The record holds no entry yet: it need not be on the disk before the first commit,
    // which syncs it together with the entries (one sync less at every start).
    exec("PRAGMA synchronous=NORMAL");
    const int rc = sqlite3_step(s.get());
    exec("PRAGMA synchronous=FULL");
    // Kept before the result is looked at, since startAfresh() needs both to begin the operation
    // again in a new file when the insert meets damage.
    m_begun = begunText;
    m_baseFont = baseFont;
    if (rc != SQLITE_DONE) {
        if (isDamage(rc)) {
            m_damaged = true;
            return false;
        }
        m_problem = notKept(m_path, reasonFor(rc, sqlite3_system_errno(m_db)));
        close();
        return false;
    }
    // The id column is an INTEGER PRIMARY KEY, so the last rowid is the id of the new record.
    m_current = sqlite3_last_insert_rowid(m_db);
    m_pieces = 0;
    m_lines = 0;
    m_queue.clear();
    m_state = State();
    // From here on other instances see the record as running, and their resumable() skips it.
    hold(m_current);
    return true;
}

// Takes up an earlier record. The lock comes first: if two instances were offered the same one,
// only one gets past this test, and the other returns false with nothing changed.
bool Journal::resume(const Record& record)
{
    if (!m_db || !hold(record.id))
        return false;
    m_current = record.id;
    m_begun = record.begun;
    m_baseFont = record.baseFont;
    // The counting goes on where the record stopped. With 5 pieces stored as 0 to 4, the next one
    // added gets number 5.
    m_pieces = record.pieces;
    m_lines = record.lines;
    m_queue.clear();
    // The stored state is loaded so that setState() compares with what the file holds and writes
    // the blob only on a real change.
    m_state = state(record.id).value_or(State());
    // Running again: the end of the earlier run is no end of the operation.
    Statement s(m_db, "UPDATE operation SET ended_normally = 0, ended_iso = NULL WHERE id = ?");
    if (s) {
        sqlite3_bind_int64(s.get(), 1, record.id);
        sqlite3_step(s.get());
    }
    return true;
}

// Only queues the piece. m_pieces counts stored and waiting pieces together, and commit() works
// out the numbers from that. Without a current record the piece is ignored.
void Journal::add(const LogPiece& piece)
{
    if (!m_db || m_current == 0)
        return;
    m_queue.push_back(piece);
    ++m_pieces;
}

void Journal::setState(const State& state)
{
    if (!m_db || m_current == 0)
        return;
    // The line count changes with every append and has a column of its own: the
    // rest of the state is written only when it changed.
    m_lines = state.lines;
    if (state == m_state)
        return;
    m_state = state;
    m_stateDirty = true;
}

// Notes the count of this moment. With 10 pieces now and 2 more added before the commit, the
// record gets pieces 12 and saved_pieces 10, so the later two do not count as saved.
void Journal::markSaved()
{
    if (!m_db || m_current == 0)
        return;
    m_savedDirty = true;
    m_savedPieces = m_pieces;
}

// Only sets the mark; the end time stored is that of the commit which succeeds.
void Journal::markEnded()
{
    if (!m_db || m_current == 0)
        return;
    m_endDirty = true;
}

// Draws the line between trouble that passes, where commit() is simply tried again, and a file
// that must be replaced through startAfresh().
bool Journal::isDamage(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// The caller passes the whole log, because the pieces already committed are in the damaged file
// and no longer in m_queue. True means that the new file has a record for the operation.
bool Journal::startAfresh(const std::vector<LogPiece>& pieces, const State& state)
{
    // The damaged file is kept aside as it is; the operation goes on in a new one,
    // whole: every piece the log holds, not only those that waited.
    const QString begun = m_begun;
    const QString font = m_baseFont;
    close();
    putAside();
    // open() clears m_problem, so the message about the damaged file is held here and put back at
    // the end.
    const std::optional<QString> told = m_problem;
    // The marks belong to the old file. They are cleared before open() and begin(), so that the
    // new record starts with nothing pending.
    m_damaged = false;
    m_queue.clear();
    m_stateDirty = m_savedDirty = m_endDirty = false;
    m_current = 0;
    m_state = State();
    const bool ok = open() && begin(begun, font);
    if (ok) {
        for (const LogPiece& piece : pieces)
            add(piece);
        setState(state);
        // Writes all the pieces in one transaction. If that fails without damage, they stay queued
        // for the next commit().
        commit();
    }
    if (told)
        m_problem = told;
    return ok;
}

void Journal::report(int code)
{
    // Told once for each new kind of trouble, and again after it was over once.
    if (code == m_lastFailure)
        return;
    // With SQLITE_BUSY twice and then SQLITE_FULL, the operator gets two messages: the second BUSY
    // equals the last code and is passed over. A successful commit() sets the code back to 0.
    m_lastFailure = code;
    m_problem =
        QStringLiteral("Das Einsatzarchiv %1 kann zur Zeit nicht geschrieben werden. %2. Die "
                       "Einträge bleiben im Fenster und werden nachgetragen, sobald es wieder geht")
            .arg(QDir::toNativeSeparators(m_path), reasonFor(code, m_db ? sqlite3_system_errno(m_db) : 0));
}

// Writes the queued pieces and the record in one transaction, so the file never has a piece count
// without its pieces. True means that nothing is left to write, which includes having no current
// record. On false the queue and the marks are unchanged, and a later call writes the same data
// again.
bool Journal::commit()
{
    if (!m_db || m_current == 0 || !hasPending())
        return true;
    // Takes the write lock at the start, so a busy file shows here and not after some of the
    // pieces.
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && !m_queue.empty()) {
        // Prepared at the first need and kept until close(), as this runs again and again.
        if (!m_insert)
            rc = sqlite3_prepare_v3(m_db,
                "INSERT INTO piece (operation, seq, text, paragraph_end, styles, size) VALUES (?, ?, ?, ?, "
                "?, ?)",
                -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr);
        // The number of the first waiting piece: with m_pieces at 12 and 3 in the queue it is 9,
        // and the three get 9, 10 and 11. A retry gives the same numbers, since neither value
        // changes on failure.
        qint64 seq = m_pieces - qint64(m_queue.size());
        for (const LogPiece& piece : m_queue) {
            if (rc != SQLITE_OK)
                break;
            sqlite3_stmt* s = m_insert;
            sqlite3_bind_int64(s, 1, m_current);
            sqlite3_bind_int64(s, 2, seq++);
            const QByteArray bytes = utf16Bytes(piece.text);
            // SQLITE_STATIC means that SQLite keeps only the pointer, so bytes must live until the
            // step is done. Clearing the bindings below drops the pointer before bytes goes.
            sqlite3_bind_blob(s, 3, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 4, piece.paragraphEnd ? 1 : 0);
            sqlite3_bind_int(s, 5, piece.styles);
            sqlite3_bind_int(s, 6, piece.size);
            const int step = sqlite3_step(s);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            // A finished insert gives SQLITE_DONE, which is turned into SQLITE_OK; any other code
            // ends the loop and leads to the rollback.
            rc = step == SQLITE_DONE ? SQLITE_OK : step;
        }
    }
    if (rc == SQLITE_OK) {
        // The CASE terms let one prepared statement serve every commit: where the flag bound
        // before a value is 0, the column keeps what it has. The counts, the location and the
        // keyword are written each time.
        if (!m_update)
            rc = sqlite3_prepare_v3(m_db,
                "UPDATE operation SET pieces = ?, lines = ?, location = ?, keyword = ?, "
                "state = CASE WHEN ? THEN ? ELSE state END, "
                "saved_pieces = CASE WHEN ? THEN ? ELSE saved_pieces END, "
                "ended_normally = CASE WHEN ? THEN 1 ELSE ended_normally END, "
                "ended_iso = CASE WHEN ? THEN ? ELSE ended_iso END WHERE id = ?",
                -1, SQLITE_PREPARE_PERSISTENT, &m_update, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_stmt* s = m_update;
            // Must stay alive until the step, as it is bound without a copy. Without a change it
            // is empty, and the flag keeps it out of the column.
            const QByteArray state = m_stateDirty ? m_state.toBytes() : QByteArray();
            const QString ended = QDateTime::currentDateTime().toString(Qt::ISODate);
            sqlite3_bind_int64(s, 1, m_pieces);
            sqlite3_bind_int(s, 2, m_lines);
            bindText(s, 3, m_state.location);
            bindText(s, 4, m_state.keyword);
            sqlite3_bind_int(s, 5, m_stateDirty ? 1 : 0);
            sqlite3_bind_blob(s, 6, state.constData(), int(state.size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 7, m_savedDirty ? 1 : 0);
            sqlite3_bind_int64(s, 8, m_savedPieces);
            sqlite3_bind_int(s, 9, m_endDirty ? 1 : 0);
            sqlite3_bind_int(s, 10, m_endDirty ? 1 : 0);
            bindText(s, 11, ended);
            sqlite3_bind_int64(s, 12, m_current);
            const int step = sqlite3_step(s);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            rc = step == SQLITE_DONE ? SQLITE_OK : step;
        }
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Damage is left for startAfresh() and not reported here. Other trouble is reported before
        // the rollback, while the connection still has its error number.
        if (isDamage(rc))
            m_damaged = true;
        else
            report(rc);
        // After some errors, such as a full disk, SQLite may have rolled back by itself.
        // Autocommit is then on again, and a second ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // Reached only after COMMIT succeeded; clearing any earlier would lose the entries when the
    // disk refuses them.
    m_queue.clear();
    m_stateDirty = false;
    m_savedDirty = false;
    m_endDirty = false;
    m_lastFailure = 0;
    return true;
}

// Returns the pieces in the order they were added. Those of the current operation that still wait
// in m_queue are not among them.
std::vector<LogPiece> Journal::pieces(qint64 id)
{
    std::vector<LogPiece> result;
    Statement s(m_db, "SELECT text, paragraph_end, styles, size FROM piece WHERE operation = ? ORDER BY seq");
    if (!s)
        return result;
    sqlite3_bind_int64(s.get(), 1, id);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        LogPiece p;
        p.text = fromUtf16Bytes(sqlite3_column_blob(s.get(), 0), sqlite3_column_bytes(s.get(), 0));
        p.paragraphEnd = sqlite3_column_int(s.get(), 1) != 0;
        p.styles = sqlite3_column_int(s.get(), 2);
        p.size = sqlite3_column_int(s.get(), 3);
        result.push_back(std::move(p));
    }
    return result;
}

// Gives nothing if there is no such record or no state was ever written to it. A blob that
// fromBytes() can't read gives a default State instead.
std::optional<Journal::State> Journal::state(qint64 id)
{
    Statement s(m_db, "SELECT state FROM operation WHERE id = ?");
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, id);
    // The column is NULL until the first commit with a changed state, hence the test of the type.
    if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) != SQLITE_BLOB)
        return std::nullopt;
    // The pointer belongs to the statement and dies with it; the QByteArray takes a copy before
    // that.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(s.get(), 0));
    return State::fromBytes(QByteArray(data, sqlite3_column_bytes(s.get(), 0)));
}

} // namespace platform
