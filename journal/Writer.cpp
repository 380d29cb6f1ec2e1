#include "journal/Writer.h"

#include "journal/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace journal {

namespace {

enum Opened { Ok, Failed, Damaged, Newer };

QByteArray utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

} // namespace

Writer::Writer(const QString& path) : m_file(path), m_reader(m_db, m_file)
{
}

Writer::~Writer()
{
    close();
}

void Writer::close()
{
    // A log deleted under this connection would go with it, unless the close takes it
    // into the file, which it does only when no other connection has the archive open.
    if (m_db.isOpen() && m_db.logReplaced())
        sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    m_insert.reset();
    m_update.reset();
    m_db.close();
    m_file.closeLock();
    m_syncFull = true;
}

std::optional<QString> Writer::takeProblem()
{
    std::optional<QString> p;
    p.swap(m_problem);
    return p;
}

void Writer::notKept(const QString& reason)
{
    const QString shown = path().isEmpty() ? QStringLiteral("einsaetze.sqlite") : path();
    m_problem = QStringLiteral("Das Einsatzarchiv %1 kann nicht geschrieben werden. %2. Die Einträge dieses "
                               "Einsatzes werden dort nicht aufbewahrt")
                    .arg(QDir::toNativeSeparators(shown), reason);
}

int Writer::openDatabase()
{
    m_openFailure = 0;
    // Whoever made the -wal and -shm (a reader, another instance), they are the user's
    // alone and writable by the user.
    m_file.privatizeCompanions();
    int rc = m_db.open(m_file.native(),
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) {
        m_openFailure = rc;
        if (isDamage(rc))
            return Damaged;
        notKept(reasonFor(rc, m_db.systemErrno()));
        return Failed;
    }
    auto failed = [this](int code) {
        m_openFailure = code;
        const int sysErrno = m_db.systemErrno();
        m_db.close();
        if (isDamage(code))
            return Damaged;
        notKept(reasonFor(code, sysErrno));
        return Failed;
    };
    // The first read tells whether the file is a database at all.
    const int version = Schema::version(m_db, rc);
    if (rc != SQLITE_OK)
        return failed(rc);
    if (version > Schema::Version) {
        m_db.close();
        return Newer;
    }
    // A commit of pieces is on the disk when it returns; WAL makes that one sync of the
    // log file.
    rc = m_db.exec("PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK)
        rc = m_db.exec("PRAGMA synchronous=FULL");
    if (rc == SQLITE_OK && version < Schema::Version)
        rc = Schema::prepare(m_db);
    if (rc != SQLITE_OK)
        return failed(rc);
    // A damaged file mostly shows at its first pages. Reading the whole file would take
    // longer with every operation kept; damage found later puts the file aside then.
    Statement last(m_db, "SELECT max(id) FROM operation");
    rc = last.step();
    if (rc != SQLITE_ROW) {
        // A file without the table is no archive of ours either.
        return failed((rc & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : rc);
    }
    last.reset();
    m_db.rememberLog();
    return Ok;
}

void Writer::putAside()
{
    const QString aside = m_file.putAside();
    if (aside.isEmpty()) {
        notKept(reasonFor(SQLITE_CORRUPT, 0));
        return;
    }
    m_problem = QStringLiteral("Das Einsatzarchiv war beschädigt. Es wurde als %1 beiseitegelegt, und ein "
                               "neues wurde begonnen")
                    .arg(QDir::toNativeSeparators(aside));
}

bool Writer::open()
{
    close();
    m_problem.reset();
    if (path().isEmpty()) {
        notKept(QStringLiteral("Es ist kein Benutzerverzeichnis bekannt (weder XDG_STATE_HOME noch HOME)"));
        return false;
    }
    if (const int e = m_file.prepare()) {
        notKept(m_file.refusal().isEmpty() ? reasonFor(0, e) : m_file.refusal());
        return false;
    }
    int opened = openDatabase();
    if (opened == Damaged) {
        putAside();
        if (!m_problem || QFileInfo::exists(path()))
            return false;
        const std::optional<QString> told = m_problem;
        m_file.prepare();
        opened = openDatabase();
        if (opened == Ok)
            m_problem = told;
    }
    if (opened == Newer) {
        m_problem = QStringLiteral("Das Einsatzarchiv %1 stammt von einer neueren Programmversion und bleibt "
                                   "unverändert. Die Einträge dieses Einsatzes werden dort nicht aufbewahrt")
                        .arg(QDir::toNativeSeparators(path()));
        return false;
    }
    if (opened != Ok) {
        close();
        return false;
    }
    if (const int e = m_file.openLock(true)) {
        notKept(reasonFor(0, e));
        close();
        return false;
    }
    return true;
}

std::optional<Record> Writer::resumable()
{
    std::vector<Record> records;
    if (!m_db.isOpen() || !m_reader.unsettledRecords(records)) {
        m_reader.takeProblem();
        return std::nullopt;
    }
    for (const Record& r : records) {
        if (r.id == m_current || r.declined || r.pieces <= 3 || r.saved())
            continue;
        if (std::find(m_passedOver.begin(), m_passedOver.end(), r.id) != m_passedOver.end())
            continue;
        // Taken before it is offered: a start at the same moment passes over it, as it
        // passes over the record of a running instance, and tells its operator when
        // another start took it to go on with it.
        if (!m_file.mark(r.id)) {
            m_passedOver.push_back(r.id);
            m_elsewhere.push_back(r);
            continue;
        }
        if (m_file.hold(r.id))
            return r;
        m_file.unmark(r.id);
    }
    return std::nullopt;
}

std::vector<Record> Writer::takeContinuedElsewhere()
{
    std::vector<Record> taken;
    taken.swap(m_elsewhere);
    return taken;
}

void Writer::decline(qint64 id)
{
    Statement s(m_db, "UPDATE operation SET declined = 1 WHERE id = ?");
    s.bind(1, id);
    s.run();
    release(id);
}

void Writer::release(qint64 id)
{
    m_passedOver.push_back(id);
    if (id != m_current) {
        m_file.unmark(id);
        m_file.release(id);
    }
}

int Writer::setSync(bool full)
{
    if (full == m_syncFull)
        return SQLITE_OK;
    const int rc = m_db.exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    if (rc == SQLITE_OK)
        m_syncFull = full;
    return rc;
}

bool Writer::begin(const QString& begunText, const QString& baseFont, const QString& givenUuid,
    const QString& givenBegunIso, qint64 holder)
{
    if (!m_db.isOpen())
        return false;
    const QString uuid = givenUuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : givenUuid;
    Statement s(
        m_db, "INSERT INTO operation (uuid, begun, begun_iso, base_font, holder) VALUES (?, ?, ?, ?, ?)");
    s.bind(1, uuid);
    s.bind(2, begunText);
    const QString begunIso =
        givenBegunIso.isEmpty() ? QDateTime::currentDateTime().toString(Qt::ISODate) : givenBegunIso;
    s.bind(3, begunIso);
    s.bind(4, baseFont);
    s.bind(5, holder);
    // The record holds no entry yet: it need not be on the disk before the first commit,
    // which syncs it together with the entries (one sync less at every start).
    setSync(false);
    const int rc = s.run();
    m_begun = begunText;
    m_begunIso = begunIso;
    m_baseFont = baseFont;
    if (rc != SQLITE_OK) {
        if (isDamage(rc)) {
            m_damaged = true;
            return false;
        }
        notKept(m_db.reason(rc));
        close();
        return false;
    }
    m_current = sqlite3_last_insert_rowid(m_db.get());
    m_uuid = uuid;
    m_holder = holder;
    m_pieces = 0;
    m_lines = 0;
    m_queue.clear();
    m_state.clear();
    m_location.clear();
    m_keyword.clear();
    m_file.hold(m_current);
    return true;
}

bool Writer::resume(const Record& record)
{
    // A hold taken again by the same writer succeeds.
    if (!m_db.isOpen() || !m_file.hold(record.id))
        return false;
    QByteArray state;
    m_reader.state(record.id, state);
    m_reader.takeProblem();
    qint64 holder = 1;
    {
        Statement h(m_db, "SELECT holder FROM operation WHERE id = ?");
        h.bind(1, record.id);
        if (h.step() == SQLITE_ROW)
            holder = h.integer(0);
    }
    m_current = record.id;
    m_uuid = record.uuid;
    m_holder = holder;
    m_begun = record.begun;
    m_begunIso = record.begunIso;
    m_baseFont = record.baseFont;
    m_pieces = record.pieces;
    m_lines = record.lines;
    m_queue.clear();
    m_state = state;
    m_location = record.location;
    m_keyword = record.keyword;
    m_savedPieces = record.savedPieces;
    // Whatever the earlier run saved, the resumption's entry follows it.
    m_savedState.clear();
    m_stateChangedAfterSave = record.stateChangedAfterSave;
    // Running again: the end of the earlier run is no end of the operation.
    Statement s(m_db, "UPDATE operation SET ended_normally = 0, ended_iso = NULL WHERE id = ?");
    s.bind(1, record.id);
    s.run();
    return true;
}

void Writer::add(const Piece& piece)
{
    if (m_current == 0)
        return;
    m_queue.push_back(piece);
    ++m_pieces;
}

void Writer::setState(const QByteArray& state, const QString& location, const QString& keyword)
{
    if (m_current == 0)
        return;
    if (state == m_state && location == m_location && keyword == m_keyword)
        return;
    m_state = state;
    m_location = location;
    m_keyword = keyword;
    m_stateDirty = true;
    m_stateChangedAfterSave = m_state != m_savedState;
}

void Writer::markSaved()
{
    if (m_current == 0)
        return;
    m_savedDirty = true;
    m_savedPieces = m_pieces;
    m_savedState = m_state;
    m_stateChangedAfterSave = false;
}

void Writer::markEnded()
{
    if (m_current == 0)
        return;
    m_endDirty = true;
}

bool Writer::startAfresh(const std::vector<Piece>& pieces, bool sameOperation)
{
    // The damaged file is kept aside as it is; the operation goes on in a new one,
    // whole: every piece the log holds, not only those that waited.
    const QString begun = m_begun;
    const QString font = m_baseFont;
    const QByteArray state = m_state;
    const QString location = m_location;
    const QString keyword = m_keyword;
    const int lines = m_lines;
    const QString uuid = sameOperation ? m_uuid : QString();
    const QString begunIso = sameOperation ? m_begunIso : QString();
    const qint64 holder = sameOperation ? m_holder : 1;
    const std::vector<Piece> waiting = sameOperation ? m_queue : std::vector<Piece>();
    close();
    putAside();
    const std::optional<QString> told = m_problem;
    m_damaged = false;
    m_queue.clear();
    m_stateDirty = m_savedDirty = m_endDirty = false;
    m_current = 0;
    const bool ok = open() && begin(begun, font, uuid, begunIso, holder);
    if (ok) {
        for (const Piece& piece : pieces)
            add(piece);
        for (const Piece& piece : waiting)
            add(piece);
        m_lines = lines;
        setState(state, location, keyword);
        commit();
    }
    if (told)
        m_problem = told;
    return ok;
}

void Writer::report(int code)
{
    // Told once for each new kind of trouble, and again after it was over once.
    if (code == m_lastFailure)
        return;
    m_lastFailure = code;
    m_problem = QStringLiteral("Das Einsatzarchiv %1 kann zur Zeit nicht geschrieben werden. %2. Die "
                               "Einträge bleiben im Fenster und werden nachgetragen, sobald es wieder geht")
                    .arg(QDir::toNativeSeparators(path()), m_db.reason(code));
}

bool Writer::reconnect()
{
    // A connection that failed to write may keep failing after the cause is gone (a
    // medium remounted writable, the -shm made read-only): the next commit goes on a
    // fresh one. The run's hold on its record stays with the lock file.
    m_insert.reset();
    m_update.reset();
    m_db.close();
    m_syncFull = true;
    const std::optional<QString> told = m_problem;
    const int opened = openDatabase();
    m_problem = told;
    if (opened == Damaged) {
        m_damaged = true;
        return false;
    }
    if (opened != Ok) {
        report(m_openFailure ? m_openFailure : SQLITE_CANTOPEN);
        return false;
    }
    m_reconnect = false;
    return true;
}

bool Writer::takeBackLog()
{
    // This connection still has the lost log open, and the -shm that every connection
    // shares still describes it: a checkpoint through this connection moves all the log
    // holds into the archive file (synced) and empties the -shm's index of it, so that a
    // fresh connection begins a new log under the name and nothing committed is lost. A
    // fresh connection alone would find frames in the index that the new file lacks.
    int rc = sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK)
        rc = sqlite3_extended_errcode(m_db.get());
    if (rc != SQLITE_OK) {
        // Tried again at the next commit, on this connection: a fresh one would lose it.
        if (isDamage(rc))
            m_damaged = true;
        else
            report(rc);
        return false;
    }
    if (!reconnect())
        return false;
    m_problem = QStringLiteral("Die Protokolldatei %1-wal des Einsatzarchivs wurde während des Einsatzes "
                               "gelöscht oder ersetzt. Was sie enthielt, ist ins Archiv übernommen; es "
                               "fehlt nichts")
                    .arg(QDir::toNativeSeparators(path()));
    return true;
}

bool Writer::commit()
{
    if (m_current == 0 || !hasPending())
        return true;
    // Noticed before anything more goes into a log file that nobody will read, and
    // before a fresh connection would let go of the one that still reads it.
    if (m_db.isOpen() && m_db.logReplaced() && !takeBackLog())
        return false;
    if ((m_reconnect || !m_db.isOpen()) && !reconnect())
        return false;
    // Entries are synced, the rest is not: a power cut may cost the last second of typed
    // text, never an entry that was shown. A killed process loses neither, as the kernel
    // has what was written.
    int rc = setSync(!m_queue.empty());
    if (rc == SQLITE_OK)
        rc = m_db.exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK && !m_queue.empty()) {
        if (!m_insert)
            m_insert.emplace(m_db,
                "INSERT INTO piece (operation, seq, text, paragraph_end, styles, size, lines) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                true);
        Statement& s = *m_insert;
        rc = s.prepared();
        qint64 seq = m_pieces - qint64(m_queue.size());
        for (size_t i = 0; i < m_queue.size() && rc == SQLITE_OK; ++i) {
            const Piece& piece = m_queue[i];
            s.bind(1, m_current);
            s.bind(2, seq++);
            s.bindBlob(3, utf16Bytes(piece.text));
            s.bind(4, piece.paragraphEnd ? 1 : 0);
            s.bind(5, piece.styles);
            s.bind(6, piece.size);
            // The record's line count rides on its last piece.
            if (i + 1 == m_queue.size())
                s.bind(7, m_lines);
            else
                s.bindNull(7);
            rc = s.run();
        }
    }
    if (rc == SQLITE_OK && (m_stateDirty || m_savedDirty || m_endDirty)) {
        if (!m_update)
            m_update.emplace(m_db,
                "UPDATE operation SET "
                "location = CASE WHEN ?1 THEN ?2 ELSE location END, "
                "keyword = CASE WHEN ?1 THEN ?3 ELSE keyword END, "
                "state = CASE WHEN ?1 THEN ?4 ELSE state END, "
                "saved_pieces = CASE WHEN ?5 THEN ?6 ELSE saved_pieces END, "
                "ended_normally = CASE WHEN ?7 THEN 1 ELSE ended_normally END, "
                "ended_iso = CASE WHEN ?7 THEN ?8 ELSE ended_iso END, "
                "unsaved_state = CASE WHEN ?1 OR ?5 THEN ?10 ELSE unsaved_state END WHERE id = ?9",
                true);
        Statement& s = *m_update;
        rc = s.prepared();
        if (rc == SQLITE_OK) {
            s.bind(1, m_stateDirty ? 1 : 0);
            s.bind(2, m_location);
            s.bind(3, m_keyword);
            s.bindBlob(4, m_state);
            s.bind(5, m_savedDirty ? 1 : 0);
            s.bind(6, m_savedPieces);
            s.bind(7, m_endDirty ? 1 : 0);
            s.bind(8, QDateTime::currentDateTime().toString(Qt::ISODate));
            s.bind(9, m_current);
            s.bind(10, m_stateChangedAfterSave ? 1 : 0);
            rc = s.run();
        }
    }
    if (rc == SQLITE_OK)
        rc = m_db.exec("COMMIT");
    if (rc != SQLITE_OK) {
        if (isDamage(rc)) {
            m_damaged = true;
        } else {
            report(rc);
            m_reconnect = true;
        }
        m_db.rollback();
        return false;
    }
    m_queue.clear();
    m_stateDirty = false;
    m_savedDirty = false;
    m_endDirty = false;
    m_lastFailure = 0;
    // A new archive has its log from its first commit on.
    if (!m_db.knowsLog())
        m_db.rememberLog();
    return true;
}

} // namespace journal
