/*
 * Wraps the SQLite C interface in two owning classes and turns result codes into German sentences
 * for the operator. A Connection is opened first; a Statement prepared on it is bound, stepped,
 * read column by column and then reset for its next use. Failures travel as plain SQLite codes,
 * and the system errno kept by the connection sharpens the sentence made from them. The connection
 * can also remember the identity of its log file, against which later checks compare the file
 * under that name.
 */
#include "journal/Database.h"

#include <sqlite3.h>

#include <cerrno>
#include <sys/stat.h>

namespace journal {

QString reasonFor(int code, int sysErrno)
{
    // The low byte is the primary code: an extended 266 (a failed read) gives 10, SQLITE_IOERR.
    // The symbolic link is compared in full, as its low byte is that of every failure to open.
    const int primary = code & 0xff;
    if (code == SQLITE_CANTOPEN_SYMLINK || sysErrno == ELOOP)
        return QStringLiteral(
            "Die Datei ist eine symbolische Verknüpfung, durch die das Programm nicht schreibt");
    // The order decides where two causes meet: an I/O error with ENOSPC is reported as a full
    // disk, since the general I/O case is asked last.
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

bool isDamage(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

int Connection::open(const QByteArray& name, int flags)
{
    close();
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Even a failed open usually leaves a handle, and the errno lives in it, so it is fetched
        // before close() gives the handle up.
        m_openErrno = m_db ? sqlite3_system_errno(m_db) : 0;
        close();
        return rc;
    }
    m_openErrno = 0;
    sqlite3_extended_result_codes(m_db, 1);
    // A lock held elsewhere is waited for up to two seconds before SQLITE_BUSY comes back.
    sqlite3_busy_timeout(m_db, 2000);
    return SQLITE_OK;
}

bool Connection::rememberLog()
{
    m_logKnown = false;
    if (!m_db)
        return false;
    const char* name = sqlite3_db_filename(m_db, "main");
    if (!name || !*name)
        return false;
    const QByteArray log = QByteArray(name) + "-wal";
    // The file under the name before and after the read that opens the log: only when
    // both are one file is it the one the connection holds open. A log deleted or
    // replaced in between would otherwise be remembered as the new file, and the
    // connection would read the old one unnoticed for as long as it lives.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat before { };
        const bool there = ::lstat(log.constData(), &before) == 0;
        if (exec("PRAGMA schema_version") != SQLITE_OK)
            return false;
        struct stat after { };
        if (::lstat(log.constData(), &after) != 0)
            continue;
        // With no log at first, the read of pass one makes it and the pass repeats; pass two finds
        // the same device and inode before and after, and keeps them.
        if (there && before.st_dev == after.st_dev && before.st_ino == after.st_ino) {
            m_logKnown = true;
            m_logDevice = quint64(after.st_dev);
            m_logInode = quint64(after.st_ino);
            return true;
        }
        // Opened by this very read, or replaced meanwhile: look again now that the
        // connection holds one open.
        if (!there)
            continue;
        return false;
    }
    return false;
}

bool Connection::logReplaced() const
{
    if (!m_logKnown || !m_db)
        return false;
    const char* name = sqlite3_db_filename(m_db, "main");
    struct stat st { };
    // A log that is gone counts as replaced. Device and inode are compared together, as an inode
    // number is unique only within its file system.
    return !name || ::lstat((QByteArray(name) + "-wal").constData(), &st) != 0
        || quint64(st.st_dev) != m_logDevice || quint64(st.st_ino) != m_logInode;
}

void Connection::close()
{
    m_logKnown = false;
    if (m_db) {
        // With statements still unfinalized, SQLite puts off the real closing until the last of
        // them is finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

int Connection::exec(const char* sql)
{
    if (!m_db)
        return SQLITE_MISUSE;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? rc : sqlite3_extended_errcode(m_db);
}

void Connection::rollback()
{
    // Autocommit is off only inside a transaction. After some errors SQLite has already rolled
    // back by itself, and nothing is left to do.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

int Connection::systemErrno() const
{
    return m_db ? sqlite3_system_errno(m_db) : m_openErrno;
}

Statement::Statement(const Connection& db, const char* sql, bool persistent)
{
    if (!db.isOpen()) {
        m_prepared = SQLITE_MISUSE;
        return;
    }
    m_prepared =
        sqlite3_prepare_v3(db.get(), sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
    if (m_prepared != SQLITE_OK)
        m_prepared = sqlite3_extended_errcode(db.get());
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, const QString& text)
{
    // The length is in bytes, 10 for five UTF-16 units; SQLITE_TRANSIENT makes SQLite copy them,
    // so the string may go before the step.
    sqlite3_bind_text16(
        m_stmt, index, text.utf16(), int(text.size() * qsizetype(sizeof(char16_t))), SQLITE_TRANSIENT);
}

void Statement::bindBlob(int index, const QByteArray& bytes)
{
    sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

int Statement::step()
{
    if (!m_stmt)
        return m_prepared != SQLITE_OK ? m_prepared : SQLITE_MISUSE;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return rc;
    return sqlite3_extended_errcode(sqlite3_db_handle(m_stmt));
}

void Statement::reset()
{
    // A statement that failed to prepare has nothing to reset (SQLite would crash on it).
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    // A reset alone keeps the old values; cleared, a parameter not bound again is NULL.
    sqlite3_clear_bindings(m_stmt);
}

int Statement::run()
{
    // The code is taken before the reset; a returned row counts as success, and further rows are
    // dropped.
    const int rc = step();
    reset();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    const void* data = sqlite3_column_text16(m_stmt, column);
    // Asked after the text, because that call may convert the value to UTF-16 and so change its
    // size.
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    return data ? QString(static_cast<const QChar*>(data), bytes / int(sizeof(char16_t))) : QString();
}

QByteArray Statement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

QString Statement::utf16(int column) const
{
    // Fetched as a blob, the bytes come without any conversion of encoding; 12 bytes make six
    // UTF-16 units.
    const void* data = sqlite3_column_blob(m_stmt, column);
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    return data ? QString(static_cast<const QChar*>(data), bytes / int(sizeof(char16_t))) : QString();
}

} // namespace journal
