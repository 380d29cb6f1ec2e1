#include "journal/Reader.h"

#include "journal/ArchiveFile.h"
#include "journal/Database.h"
#include "journal/Schema.h"

#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace journal {

namespace {

// Version 1 counted pieces and lines in the record; later versions take both from the
// last piece.
const char* const RecordColumns1 =
    "SELECT id, '', begun, begun_iso, ended_iso, ended_normally, pieces, saved_pieces, lines, location, "
    "keyword, base_font, declined, 0 FROM operation o";
// The record alone, when its pieces cannot be counted by the query above (damaged pages).
const char* const RecordOnlyColumns =
    "SELECT id, uuid, begun, begun_iso, ended_iso, ended_normally, 0, saved_pieces, 0, "
    "location, keyword, base_font, declined, unsaved_state FROM operation o";
const char* const RecordColumns =
    "SELECT id, uuid, begun, begun_iso, ended_iso, ended_normally, "
    "coalesce((SELECT p.seq + 1 FROM piece p WHERE p.operation = o.id ORDER BY p.seq DESC LIMIT 1), 0), "
    "saved_pieces, "
    "coalesce((SELECT p.lines FROM piece p WHERE p.operation = o.id AND p.lines IS NOT NULL "
    "ORDER BY p.seq DESC LIMIT 1), 0), "
    "location, keyword, base_font, declined, unsaved_state FROM operation o";

Record recordFrom(const Statement& s)
{
    Record r;
    r.id = s.integer(0);
    r.uuid = s.text(1);
    r.begun = s.text(2);
    r.begunIso = s.text(3);
    r.endedIso = s.text(4);
    r.endedNormally = s.integer(5) != 0;
    r.pieces = s.integer(6);
    r.savedPieces = s.integer(7);
    r.lines = int(s.integer(8));
    r.location = s.text(9);
    r.keyword = s.text(10);
    r.baseFont = s.text(11);
    r.declined = s.integer(12) != 0;
    r.stateChangedAfterSave = s.integer(13) != 0;
    return r;
}

} // namespace

Reader::Reader(const QString& path) : m_path(path)
{
}

Reader::Reader(Connection& db, const ArchiveFile& file) : m_path(file.path()), m_db(&db), m_file(&file)
{
}

Reader::~Reader() = default;

std::optional<QString> Reader::takeProblem()
{
    std::optional<QString> p;
    p.swap(m_problem);
    return p;
}

bool Reader::open()
{
    m_problem.reset();
    m_ownDb.reset();
    m_ownFile.reset();
    m_db = nullptr;
    m_file = nullptr;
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
    auto file = std::make_unique<ArchiveFile>(m_path);
    file->resolve();
    if (const QString linked = file->linkedFile(); !linked.isEmpty()) {
        m_problem = QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden. %2").arg(shown, linked);
        return false;
    }
    auto db = std::make_unique<Connection>();
    int rc = db->open(file->readOnlyUri(),
        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
    int version = -1;
    if (rc == SQLITE_OK)
        version = Schema::version(*db, rc);
    if (version > Schema::Version) {
        m_problem =
            QStringLiteral("Das Einsatzarchiv %1 stammt von einer neueren Programmversion").arg(shown);
        return false;
    }
    if (rc != SQLITE_OK) {
        m_problem = isDamage(rc)
            ? QStringLiteral("Das Einsatzarchiv %1 ist beschädigt").arg(shown)
            : QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden").arg(shown);
        return false;
    }
    m_version = version;
    if (m_version > 0) {
        // A file without the table is no archive of ours either.
        Statement last(*db, "SELECT max(id) FROM operation");
        rc = last.step();
        if (rc != SQLITE_ROW) {
            m_problem = QStringLiteral("Das Einsatzarchiv %1 ist beschädigt").arg(shown);
            return false;
        }
    }
    file->openLock(false);
    m_ownDb = std::move(db);
    m_ownFile = std::move(file);
    m_db = m_ownDb.get();
    m_file = m_ownFile.get();
    return true;
}

bool Reader::failed(int code)
{
    m_lastCode = code;
    const QString shown = QDir::toNativeSeparators(m_path);
    if (isDamage(code))
        m_problem = QStringLiteral("Das Einsatzarchiv %1 ist beschädigt").arg(shown);
    else
        m_problem = QStringLiteral("Das Einsatzarchiv %1 kann nicht gelesen werden. %2")
                        .arg(shown, m_db ? m_db->reason(code) : reasonFor(code, 0));
    return false;
}

bool Reader::readVersion()
{
    if (!m_db || !m_db->isOpen())
        return failed(SQLITE_MISUSE);
    // An archive that a first run made but did not fill yet holds no tables; the writer's
    // connection may have brought the archive to the newest version meanwhile.
    int rc = SQLITE_OK;
    m_version = Schema::version(*m_db, rc);
    return rc == SQLITE_OK || failed(rc);
}

bool Reader::records(std::vector<Record>& records)
{
    records.clear();
    if (!readVersion())
        return false;
    if (m_version == 0)
        return true;
    const QByteArray sql = QByteArray(m_version == 1 ? RecordColumns1 : RecordColumns) + " ORDER BY id DESC";
    Statement s(*m_db, sql.constData());
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        records.push_back(recordFrom(s));
    if (rc == SQLITE_DONE)
        return true;
    records.clear();
    if (m_version >= 2 && isDamage(rc))
        return salvageRecords(records);
    return failed(rc);
}

bool Reader::unsettledRecords(std::vector<Record>& records)
{
    records.clear();
    if (!readVersion())
        return false;
    if (m_version < 5)
        return Reader::records(records);
    // Through the index of the unsettled records: the settled, however many, are not read.
    Statement s(*m_db, (QByteArray(RecordColumns) + " WHERE settled = 0 ORDER BY id DESC").constData());
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        records.push_back(recordFrom(s));
    if (rc == SQLITE_DONE)
        return true;
    records.clear();
    if (isDamage(rc))
        return salvageRecords(records);
    return failed(rc);
}

bool Reader::salvageRecords(std::vector<Record>& records)
{
    // A damaged page of the pieces hides no record: each is counted by probing its pieces.
    Statement s(*m_db, (QByteArray(RecordOnlyColumns) + " ORDER BY id DESC").constData());
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        records.push_back(recordFrom(s));
    if (rc != SQLITE_DONE) {
        records.clear();
        return failed(rc);
    }
    for (Record& r : records) {
        std::vector<Piece> pieces;
        int unreadable = 0;
        bool exact = true;
        if (const int code = salvagePieces(r.id, pieces, r.pieces, r.lines, unreadable, exact)) {
            records.clear();
            return failed(code);
        }
    }
    return true;
}

int Reader::salvagePieces(qint64 id, std::vector<Piece>& pieces, qint64& count, int& lines, int& unreadable,
    bool& exact, std::vector<qint64>* numbers)
{
    // Piece by piece by its key: SQLite reaches each through the tree's inner pages, so
    // that a damaged leaf costs only the pieces on it. Past the end of the log the keys
    // are absent, unless the damaged leaf is the last one: then every key beyond falls
    // on it, and the probing stops after more keys than a page can hold.
    pieces.clear();
    count = 0;
    lines = 0;
    unreadable = 0;
    exact = true;
    qint64 pageSize = 4096;
    {
        Statement ps(*m_db, "PRAGMA page_size");
        if (ps.step() == SQLITE_ROW)
            pageSize = qMax<qint64>(512, ps.integer(0));
    }
    const qint64 perPage = pageSize / 4;
    Statement one(
        *m_db, "SELECT text, paragraph_end, styles, size, lines FROM piece WHERE operation = ? AND seq = ?");
    Statement next(*m_db, "SELECT seq FROM piece WHERE operation = ? AND seq > ? ORDER BY seq LIMIT 1");
    // A key that the tree keeps in an inner page is found from above, not past the
    // damaged leaf before it.
    Statement above(*m_db,
        "SELECT text, paragraph_end, styles, size, lines, seq FROM piece WHERE operation = ? AND seq <= ? "
        "ORDER BY seq DESC LIMIT 1");
    qint64 seq = 0;
    qint64 damagedRun = 0;   // damaged keys since the last one read
    int linesRead = 0;       // lines the pieces read so far make
    bool openLine = false;   // the last piece read ends no paragraph
    int linesAtMark = 0;     // the line count the last piece read that carried one gave
    int linesReadAtMark = 0; // what had been read up to that piece
    bool damageSinceMark = false;
    for (;;) {
        one.reset();
        one.bind(1, id);
        one.bind(2, seq);
        int rc = one.step();
        Statement* found = &one;
        if (isDamage(rc)) {
            above.reset();
            above.bind(1, id);
            above.bind(2, seq);
            if (above.step() == SQLITE_ROW && above.integer(5) == seq) {
                found = &above;
                rc = SQLITE_ROW;
            }
        }
        if (rc == SQLITE_ROW) {
            const Statement& row = *found;
            const Piece piece {row.utf16(0), row.integer(1) != 0, int(row.integer(2)), int(row.integer(3))};
            pieces.push_back(piece);
            if (numbers)
                numbers->push_back(seq);
            if (piece.paragraphEnd) {
                ++linesRead;
                openLine = false;
            } else if (!piece.text.isEmpty()) {
                openLine = true;
            }
            if (!row.isNull(4)) {
                linesAtMark = int(row.integer(4));
                linesReadAtMark = linesRead + (openLine ? 1 : 0);
                damageSinceMark = false;
            }
            count = seq + 1;
            damagedRun = 0;
            ++seq;
            continue;
        }
        if (isDamage(rc)) {
            damageSinceMark = true;
            if (++damagedRun > perPage) {
                // The rest of the log lies on a damaged last leaf: its length is unknown.
                exact = false;
                break;
            }
            ++seq;
            continue;
        }
        if (rc != SQLITE_DONE)
            return rc;
        // Not there: the end, unless pieces follow after a gap that damage left.
        next.reset();
        next.bind(1, id);
        next.bind(2, seq);
        const int after = next.step();
        if (after == SQLITE_ROW) {
            damageSinceMark = true;
            seq = next.integer(0);
            continue;
        }
        if (isDamage(after))
            exact = false;
        else if (after != SQLITE_DONE)
            return after;
        break;
    }
    const int readLines = linesRead + (openLine ? 1 : 0);
    lines = qMax(linesAtMark, readLines);
    unreadable = qMax(0, linesAtMark - linesReadAtMark);
    if (damageSinceMark && !exact)
        unreadable = qMax(unreadable, 1);
    else if (damageSinceMark)
        exact = false;
    if (unreadable > 0)
        lines = qMax(lines, readLines + unreadable);
    return SQLITE_OK;
}

std::optional<Record> Reader::readRecord(qint64 id, int& code)
{
    const QByteArray sql = QByteArray(m_version == 1 ? RecordColumns1 : RecordColumns) + " WHERE id = ?";
    Statement s(*m_db, sql.constData());
    s.bind(1, id);
    code = s.step();
    if (code == SQLITE_ROW) {
        code = SQLITE_OK;
        return recordFrom(s);
    }
    if (code == SQLITE_DONE)
        code = SQLITE_OK;
    return std::nullopt;
}

bool Reader::readPieces(qint64 id, qint64 after, std::vector<Piece>& pieces)
{
    Statement s(*m_db,
        "SELECT text, paragraph_end, styles, size FROM piece WHERE operation = ? AND seq > ? ORDER BY seq");
    s.bind(1, id);
    s.bind(2, after);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        pieces.push_back(Piece {s.utf16(0), s.integer(1) != 0, int(s.integer(2)), int(s.integer(3))});
    return rc == SQLITE_DONE || failed(rc);
}

bool Reader::operation(qint64 id, std::optional<Record>& record, std::vector<Piece>& pieces)
{
    record.reset();
    pieces.clear();
    m_numbers.clear();
    m_unreadableLines = 0;
    m_unreadableExact = true;
    if (!readVersion())
        return false;
    if (m_version == 0)
        return true;
    // One snapshot: a running instance commits its pieces and its record together. The
    // writer's own connection may be in no transaction of its own then, as reads are
    // between its commits.
    Connection& db = *m_db;
    const bool snapshot = sqlite3_get_autocommit(db.get()) != 0;
    if (snapshot) {
        if (const int rc = db.exec("BEGIN"))
            return failed(rc);
    }
    int rc = SQLITE_OK;
    record = readRecord(id, rc);
    if (isDamage(rc) && m_version >= 2) {
        // The pieces could not be counted: the record alone, its count probed.
        Statement s(db, (QByteArray(RecordOnlyColumns) + " WHERE id = ?").constData());
        s.bind(1, id);
        rc = s.step();
        if (rc == SQLITE_ROW) {
            record = recordFrom(s);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    bool ok = rc == SQLITE_OK || failed(rc);
    if (ok && record) {
        pieces.reserve(size_t(qMax<qint64>(0, record->pieces)));
        ok = readPieces(id, -1, pieces);
        if (ok) {
            for (qint64 i = 0; i < qint64(pieces.size()); ++i)
                m_numbers.push_back(i);
        }
        if (!ok && m_version >= 2 && m_problem && isDamage(m_lastCode)) {
            // Every piece that can still be read, past the damaged pages.
            int unreadable = 0;
            bool exact = true;
            m_numbers.clear();
            rc = salvagePieces(id, pieces, record->pieces, record->lines, unreadable, exact, &m_numbers);
            ok = rc == SQLITE_OK || failed(rc);
            if (ok) {
                m_problem.reset();
                m_unreadableLines = unreadable;
                m_unreadableExact = exact;
            }
        }
    }
    if (snapshot && ok)
        db.exec("COMMIT");
    else if (snapshot)
        db.rollback();
    return ok;
}

bool Reader::piecesAfter(qint64 id, qint64 seq, std::vector<Piece>& pieces)
{
    pieces.clear();
    if (!readVersion())
        return false;
    return m_version == 0 || readPieces(id, seq, pieces);
}

bool Reader::state(qint64 id, QByteArray& bytes)
{
    bytes.clear();
    if (!readVersion())
        return false;
    if (m_version == 0)
        return true;
    Statement s(*m_db, "SELECT state FROM operation WHERE id = ?");
    s.bind(1, id);
    const int rc = s.step();
    if (rc == SQLITE_ROW && !s.isNull(0))
        bytes = s.blob(0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || failed(rc);
}

bool Reader::isRunning(qint64 id) const
{
    return m_file && m_file->isHeld(id);
}

} // namespace journal
