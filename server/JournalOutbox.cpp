#include "server/JournalOutbox.h"

#include "journal/ArchiveFile.h"
#include "journal/Database.h"
#include "platform/Error.h"

#include <QDir>
#include <QMutexLocker>

#include <sqlite3.h>

#include <algorithm>

namespace server {

JournalOutbox::JournalOutbox(const QString& archivePath, qint64 record)
    : m_path(archivePath), m_record(record)
{
}

JournalOutbox::~JournalOutbox()
{
    QMutexLocker lock(&m_mutex);
    // An exception that left the destructor would end the program, so an archive failure stops
    // here.
    try {
        flush(true);
    } catch (const platform::Error&) {
        // Sent again by the next run: the server keeps what it has as it is.
    }
}

void JournalOutbox::fail(int code)
{
    // While db() is still opening the archive m_db is empty, and the reason is made from the code
    // alone.
    const QString reason = m_db ? m_db->reason(code) : journal::reasonFor(code, 0);
    throw platform::Error(
        QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden, um seine Einträge an "
                       "den Server des gemeinsamen Einsatzprotokolls zu senden. %2")
            .arg(QDir::toNativeSeparators(m_path), reason));
}

namespace {

// The connection comes back even when opening failed, so the caller must look at rc before using
// it. Without SQLITE_OPEN_CREATE a missing archive is an error, not a new empty file. NOMUTEX
// turns off SQLite's own locking: one thread at a time may use the connection, which m_mutex sees
// to for m_db.
std::unique_ptr<journal::Connection> openArchive(const QString& path, int& rc)
{
    journal::ArchiveFile file(path);
    file.resolve();
    auto db = std::make_unique<journal::Connection>();
    // Made by the writer, never here; its links are refused as the writer refuses them.
    rc = db->open(file.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
    return db;
}

} // namespace

journal::Connection& JournalOutbox::db()
{
    // A connection whose -wal was deleted or replaced would read, and write its marks
    // into, a file that nobody else reads: the writer takes what it held into the
    // archive file, and a fresh connection reads the log under the name. One that could
    // not tell which log it opened is not kept either.
    if (m_db && (!m_db->knowsLog() || m_db->logReplaced()))
        m_db.reset();
    if (m_db)
        return *m_db;
    int rc = SQLITE_OK;
    auto db = openArchive(m_path, rc);
    if (rc != SQLITE_OK)
        fail(rc);
    // The marks need not reach the disk before the next sync: one lost to a power cut
    // only sends again what the server keeps as it is. The write lock is held for
    // microseconds, so that the writer's commits do not wait for it.
    db->exec("PRAGMA synchronous=NORMAL");
    db->rememberLog();
    m_db = std::move(db);
    return *m_db;
}

// The uuid is read once and then compared in memory. A record missing from the archive gives 0 and
// nothing is remembered, so the next call looks again.
qint64 JournalOutbox::idOf(const QUuid& record)
{
    if (m_uuid.isNull()) {
        journal::Statement s(db(), "SELECT uuid FROM operation WHERE id = ?");
        s.bind(1, m_record);
        const int rc = s.step();
        if (rc == SQLITE_DONE)
            return 0;
        if (rc != SQLITE_ROW)
            fail(rc);
        m_uuid = QUuid::fromString(s.text(0));
    }
    return record == m_uuid ? m_record : 0;
}

std::optional<JournalOutbox::Header> JournalOutbox::header()
{
    QMutexLocker lock(&m_mutex);
    journal::Statement s(
        db(), "SELECT uuid, holder, begun, begun_iso, base_font FROM operation WHERE id = ?");
    s.bind(1, m_record);
    const int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(rc);
    m_uuid = QUuid::fromString(s.text(0));
    Header header {m_uuid, s.integer(1), s.text(2), s.text(3), s.text(4)};
    // A row left by an earlier run stays untouched, so its marks are not set back. unfinished()
    // joins on this row and passes over records that lack it.
    journal::Statement mark(db(), "INSERT OR IGNORE INTO sent (operation) VALUES (?)");
    mark.bind(1, m_record);
    if (const int failed = mark.run())
        fail(failed);
    return header;
}

// An archive that cannot be opened gives an empty list here, not an error.
std::vector<qint64> JournalOutbox::unfinished(const QString& archivePath, qint64 except)
{
    std::vector<qint64> ids;
    int rc = SQLITE_OK;
    const auto db = openArchive(archivePath, rc);
    if (rc != SQLITE_OK)
        return ids;
    // Pieces count from 0, so the last seq + 1 is their number: with seq 0 to 4 it is 5, and a
    // mark of 3 lists the record while a mark of 5 does not. A record without pieces compares with
    // 0.
    journal::Statement s(*db,
        "SELECT o.id FROM operation o JOIN sent t ON t.operation = o.id WHERE o.id <> ? AND "
        "(t.state_version < o.state_version OR t.pieces < coalesce((SELECT p.seq + 1 FROM piece p "
        "WHERE p.operation = o.id ORDER BY p.seq DESC LIMIT 1), 0)) ORDER BY o.id");
    s.bind(1, except);
    while (s.step() == SQLITE_ROW)
        ids.push_back(s.integer(0));
    return ids;
}

// Starts from the caller's afterSeq, not from the stored mark, because the server may be known to
// hold more than was marked. An empty result means nothing is left, or that the record is not this
// outbox's.
std::vector<Piece> JournalOutbox::unsentPieces(const QUuid& record, qint64 afterSeq, int limit)
{
    QMutexLocker lock(&m_mutex);
    std::vector<Piece> pieces;
    const qint64 id = idOf(record);
    if (id == 0)
        return pieces;
    // The archive counts an operation's pieces from 0, the server from 1.
    journal::Statement s(db(),
        "SELECT seq, text, paragraph_end, styles, size FROM piece WHERE operation = ? AND seq >= ? "
        "ORDER BY seq LIMIT ?");
    s.bind(1, id);
    // The two counts cancel out: with afterSeq 3 the server has 1 to 3, which are 0 to 2 here, so
    // reading starts at seq 3 and hands it over as 4.
    s.bind(2, afterSeq);
    s.bind(3, qint64(limit));
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        Piece piece;
        piece.seq = s.integer(0) + 1;
        piece.text = s.utf16(1);
        piece.paragraphEnd = s.integer(2) != 0;
        piece.styles = int(s.integer(3));
        piece.size = int(s.integer(4));
        pieces.push_back(piece);
    }
    // The loop also ends on an error; throwing keeps a partly read batch from passing for a whole
    // one.
    if (rc != SQLITE_DONE)
        fail(rc);
    return pieces;
}

// Reads the marks once and works on the copy from then on. Without a row in `sent` both start at
// 0.
JournalOutbox::Marks& JournalOutbox::pending()
{
    if (m_pending)
        return *m_pending;
    Marks marks;
    journal::Statement s(db(), "SELECT pieces, state_version FROM sent WHERE operation = ?");
    s.bind(1, m_record);
    const int rc = s.step();
    if (rc == SQLITE_ROW) {
        marks.pieces = s.integer(0);
        marks.stateVersion = s.integer(1);
    } else if (rc != SQLITE_DONE) {
        fail(rc);
    }
    m_pending = marks;
    return *m_pending;
}

void JournalOutbox::flush(bool now)
{
    if (!m_db || !m_marksChanged || (!now && m_lastFlush.isValid() && m_lastFlush.elapsed() < 1000))
        return;
    m_lastFlush.start();
    journal::Statement s(db(),
        "INSERT INTO sent (operation, pieces, state_version) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (operation) DO UPDATE SET pieces = max(pieces, excluded.pieces), "
        "state_version = max(state_version, excluded.state_version)");
    s.bind(1, m_record);
    s.bind(2, m_pending->pieces);
    s.bind(3, m_pending->stateVersion);
    if (const int rc = s.run())
        fail(rc);
    m_marksChanged = false;
}

void JournalOutbox::markSent(const QUuid& record, qint64 upToSeq)
{
    QMutexLocker lock(&m_mutex);
    if (idOf(record)) {
        Marks& marks = pending();
        // upToSeq is in the server's count from 1, so it equals the number of pieces sent, which
        // is what unfinished() compares.
        marks.pieces = std::max(marks.pieces, upToSeq);
        m_marksChanged = true;
        flush(false);
    }
}

qint64 JournalOutbox::sentUpTo(const QUuid& record)
{
    QMutexLocker lock(&m_mutex);
    // Answers from memory, which may be ahead of the archive by the marks not yet flushed.
    return idOf(record) == 0 ? 0 : pending().pieces;
}

// nullopt means either that the record is not this outbox's or that its state is no newer than the
// mark.
std::optional<Outbox::State> JournalOutbox::unsentState(const QUuid& record)
{
    QMutexLocker lock(&m_mutex);
    const qint64 id = idOf(record);
    if (id == 0)
        return std::nullopt;
    // The line count rides on the last piece of each commit.
    journal::Statement s(db(),
        "SELECT o.state_version, o.location, o.keyword, o.state, o.saved_pieces, o.ended_normally, "
        "(SELECT p.lines FROM piece p WHERE p.operation = o.id AND p.lines IS NOT NULL "
        "ORDER BY p.seq DESC LIMIT 1) "
        "FROM operation o WHERE o.id = ? AND o.state_version > ?");
    s.bind(1, id);
    s.bind(2, pending().stateVersion);
    const int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(rc);
    State state;
    // Goes back to markStateSent(). If version 7 is read and 8 is committed while it is being
    // sent, the mark becomes 7 and the next call still finds 8.
    state.version = s.integer(0);
    state.location = s.text(1);
    state.keyword = s.text(2);
    state.state = s.blob(3);
    state.savedPieces = s.integer(4);
    state.ended = s.integer(5) != 0;
    state.lines = int(s.integer(6));
    return state;
}

void JournalOutbox::markStateSent(const QUuid& record, qint64 version)
{
    QMutexLocker lock(&m_mutex);
    if (idOf(record)) {
        Marks& marks = pending();
        marks.stateVersion = std::max(marks.stateVersion, version);
        m_marksChanged = true;
        flush(false);
    }
}

} // namespace server
