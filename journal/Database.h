#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace journal {

// Why SQLite or the system refused, as the operator reads it.
QString reasonFor(int code, int sysErrno);
// The file is no database or a damaged one.
bool isDamage(int code);

// One connection to an archive file, closed when it goes.
class Connection final {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // SQLite's result code; 0 (SQLITE_OK) on success. A connection that failed to open
    // is closed again, its system error kept for reason().
    int open(const QByteArray& name, int flags);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* get() const { return m_db; }

    int exec(const char* sql);
    // Rolls an open transaction back, if there is one.
    void rollback();
    int systemErrno() const;
    // The German reason for a result code of this connection.
    QString reason(int code) const { return reasonFor(code, systemErrno()); }

    // The -wal of the archive as this connection has it open (read at once, which opens
    // it). A connection whose -wal was deleted or replaced under it (a cleanup script, a
    // file manager) keeps reading and writing the file it has open, which nobody else
    // reads and which goes with the process, while the -shm it shares with every other
    // connection describes the log under the name: it must not be used any more.
    bool rememberLog();
    bool knowsLog() const { return m_logKnown; }
    bool logReplaced() const;

private:
    sqlite3* m_db = nullptr;
    int m_openErrno = 0;
    bool m_logKnown = false;
    quint64 m_logDevice = 0;
    quint64 m_logInode = 0;
};

// A prepared statement, finalized when it goes. Its steps answer SQLite's codes; a
// statement that failed to prepare answers the preparation's code at its first step.
class Statement final {
public:
    Statement(const Connection& db, const char* sql, bool persistent = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    int prepared() const { return m_prepared; }

    void bind(int index, qint64 value);
    void bind(int index, const QString& text);
    void bindBlob(int index, const QByteArray& bytes);
    void bindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or a failure.
    int step();
    // Ready for the next step with new bindings.
    void reset();
    // One step that must finish the statement: SQLITE_OK or the failure.
    int run();

    qint64 integer(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // A blob column that holds UTF-16 text.
    QString utf16(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepared = 0;
};

} // namespace journal
