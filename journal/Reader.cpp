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
    return rc == SQLITE_DONE || failed(rc);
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
    bool ok = rc == SQLITE_OK || failed(rc);
    if (ok && record) {
        pieces.reserve(size_t(qMax<qint64>(0, record->pieces)));
        ok = readPieces(id, -1, pieces);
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
