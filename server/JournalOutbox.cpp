#include "server/JournalOutbox.h"

#include "journal/ArchiveFile.h"
#include "journal/Database.h"
#include "platform/Error.h"

#include <QDir>
#include <QMutexLocker>

#include <sqlite3.h>

#include <algorithm>

namespace server {

JournalOutbox::JournalOutbox(const QString& archivePath) : m_path(archivePath)
{
}

JournalOutbox::~JournalOutbox()
{
    QMutexLocker lock(&m_mutex);
    try {
        flush(true);
    } catch (const platform::Error&) {
        // Sent again by the next run: the server keeps what it has as it is.
    }
}

void JournalOutbox::fail(int code)
{
    const QString reason = m_db ? m_db->reason(code) : journal::reasonFor(code, 0);
    throw platform::Error(
        QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden, um seine Einträge an "
                       "den Server des gemeinsamen Einsatzprotokolls zu senden. %2")
            .arg(QDir::toNativeSeparators(m_path), reason));
}

journal::Connection& JournalOutbox::db()
{
    if (m_db)
        return *m_db;
    journal::ArchiveFile file(m_path);
    file.resolve();
    auto db = std::make_unique<journal::Connection>();
    // Made by the writer, never here; its links are refused as the writer refuses them.
    const int rc =
        db->open(file.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK)
        fail(rc);
    // The marks need not reach the disk before the next sync: one lost to a power cut
    // only sends again what the server keeps as it is. The write lock is held for
    // microseconds, so that the writer's commits do not wait for it.
    db->exec("PRAGMA synchronous=NORMAL");
    m_db = std::move(db);
    return *m_db;
}

qint64 JournalOutbox::idOf(const QUuid& record)
{
    if (const auto found = m_ids.constFind(record); found != m_ids.constEnd())
        return *found;
    journal::Statement s(db(), "SELECT id FROM operation WHERE uuid = ?");
    s.bind(1, record.toString(QUuid::WithoutBraces));
    const int rc = s.step();
    if (rc == SQLITE_DONE)
        return 0;
    if (rc != SQLITE_ROW)
        fail(rc);
    const qint64 id = s.integer(0);
    m_ids.insert(record, id);
    return id;
}

std::optional<JournalOutbox::Header> JournalOutbox::header(const QUuid& record)
{
    QMutexLocker lock(&m_mutex);
    journal::Statement s(db(), "SELECT id, begun, begun_iso, base_font FROM operation WHERE uuid = ?");
    s.bind(1, record.toString(QUuid::WithoutBraces));
    const int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(rc);
    m_ids.insert(record, s.integer(0));
    return Header {s.text(1), s.text(2), s.text(3)};
}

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
    if (rc != SQLITE_DONE)
        fail(rc);
    return pieces;
}

JournalOutbox::Marks& JournalOutbox::pending(qint64 id)
{
    auto found = m_pending.find(id);
    if (found != m_pending.end())
        return *found;
    Marks marks;
    journal::Statement s(db(), "SELECT pieces, state_version FROM sent WHERE operation = ?");
    s.bind(1, id);
    const int rc = s.step();
    if (rc == SQLITE_ROW) {
        marks.pieces = s.integer(0);
        marks.stateVersion = s.integer(1);
    } else if (rc != SQLITE_DONE) {
        fail(rc);
    }
    return *m_pending.insert(id, marks);
}

void JournalOutbox::flush(bool now)
{
    if (!m_db || m_pending.isEmpty() || (!now && m_lastFlush.isValid() && m_lastFlush.elapsed() < 1000))
        return;
    m_lastFlush.start();
    journal::Statement s(*m_db,
        "INSERT INTO sent (operation, pieces, state_version) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (operation) DO UPDATE SET pieces = max(pieces, excluded.pieces), "
        "state_version = max(state_version, excluded.state_version)");
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        s.bind(1, it.key());
        s.bind(2, it->pieces);
        s.bind(3, it->stateVersion);
        if (const int rc = s.run())
            fail(rc);
    }
}

void JournalOutbox::markSent(const QUuid& record, qint64 upToSeq)
{
    QMutexLocker lock(&m_mutex);
    if (const qint64 id = idOf(record)) {
        Marks& marks = pending(id);
        marks.pieces = std::max(marks.pieces, upToSeq);
        flush(false);
    }
}

qint64 JournalOutbox::sentUpTo(const QUuid& record)
{
    QMutexLocker lock(&m_mutex);
    const qint64 id = idOf(record);
    return id == 0 ? 0 : pending(id).pieces;
}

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
    s.bind(2, pending(id).stateVersion);
    const int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(rc);
    State state;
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
    if (const qint64 id = idOf(record)) {
        Marks& marks = pending(id);
        marks.stateVersion = std::max(marks.stateVersion, version);
        flush(false);
    }
}

} // namespace server
