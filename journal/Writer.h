#pragma once

#include "journal/ArchiveFile.h"
#include "journal/Database.h"
#include "journal/Piece.h"
#include "journal/Reader.h"
#include "journal/Record.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace journal {

// Writes one operation's record into the user's archive, which mirrors its log as it
// grows, so that no crash, power cut or unsaved end loses an entry: when it began, every
// piece of text that entered its log in order, the state the window's side keeps for it
// (bytes the journal does not read), how far the log was saved, and whether the run
// ended normally.
//
// What is handed to it waits until commit(). A commit that holds pieces is on the disk
// when it returns (one sync); one that holds only the rest (state, saved, ended) is
// written without a sync of its own and reaches the disk with the next one that does.
//
// The writer never throws and never stops the program: what cannot be written waits in
// memory and is tried again at the next commit; takeProblem() says, in German, what went
// wrong, once for each new kind of trouble.
class Writer final {
public:
    explicit Writer(const QString& path = ArchiveFile::defaultPath());
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    QString path() const { return m_file.path(); }

    // Opens the archive, making its folder (0700) and file (0600) when they are not there
    // and bringing an earlier version up to this one. A damaged file is put aside as
    // einsaetze.sqlite.defekt-<Zeitpunkt> and a new one begun. False when there is no
    // archive to write to; takeProblem() says why.
    bool open();
    bool isOpen() const { return m_db.isOpen(); }
    // A record is begun or resumed: what is handed over is kept, now or once the archive
    // can be written again.
    bool isKeeping() const { return m_current != 0; }

    // A German message for the operator about the last trouble, taken once.
    std::optional<QString> takeProblem();
    bool hasProblem() const { return m_problem.has_value(); }

    // The newest record worth resuming that no running instance holds, taken (held) so
    // that no other start offers it meanwhile: it has more than the first show's three
    // pieces, something after its last save, and was not declined. Records passed over
    // by an earlier call (declined or released) are not offered again by this writer.
    std::optional<Record> resumable();
    // The records that resumable() found being offered or continued by another start,
    // newest first, taken once.
    std::vector<Record> takeContinuedElsewhere();
    // The operator does not want it: never offered again; the hold is given up.
    void decline(qint64 id);
    // Gives up the hold on a record that resumable() or hold() took and that is not resumed.
    void release(qint64 id);
    // Holds a record besides the current one while this run works on it (sends what an
    // earlier run left of it to the shared journal's server): no other start offers it
    // meanwhile. False when a running instance holds it.
    bool hold(qint64 id) { return m_db.isOpen() && id != m_current && m_file.hold(id); }

    // A new record for this run, held (locked) until the writer closes. An operation
    // another station began keeps its UUID and its beginning, and this station goes on
    // with it by the holder number it took it over by on the shared journal's server.
    bool begin(const QString& begunText, const QString& baseFont, const QString& uuid = {},
        const QString& begunIso = {}, qint64 holder = 1);
    // Goes on with an earlier record (which must not be held by another instance; one
    // that resumable() took is held by this one).
    bool resume(const Record& record);
    qint64 currentId() const { return m_current; }
    QString currentUuid() const { return m_uuid; }
    qint64 currentHolder() const { return m_holder; }
    // The pieces of the current record, written or waiting.
    qint64 pieceCount() const { return m_pieces; }

    // Waiting until the next commit.
    void add(const Piece& piece);
    // The log's line count once the pieces added so far are in it.
    void setLines(int lines) { m_lines = lines; }
    void setState(const QByteArray& state, const QString& location, const QString& keyword);
    void markSaved();
    void markEnded();
    bool hasPendingPieces() const { return !m_queue.empty(); }
    bool hasPending() const { return !m_queue.empty() || m_stateDirty || m_savedDirty || m_endDirty; }

    // Writes what waits in one transaction. False when it failed (it goes on waiting).
    bool commit();
    // A -wal deleted or replaced under the connection (noticed by a commit too) has what
    // it holds taken into the archive file now: the process's end would take it along.
    // False when that failed (the next commit tries again).
    bool keepReplacedLog() { return !m_db.isOpen() || !m_db.logReplaced() || takeBackLog(); }

    // The file turned out damaged (a commit or the beginning of a record found it).
    bool isDamaged() const { return m_damaged; }
    // Puts the damaged file aside and goes on in a new one with the current record begun
    // again, holding these pieces and the state last given. The same operation (its UUID,
    // its beginning and its holder number) when the pieces are those appended, as the
    // shared journal's server holds them, and then followed by those still waiting; else
    // a record of its own.
    bool startAfresh(const std::vector<Piece>& pieces, bool sameOperation = false);

    // Reads the archive through this writer's connection.
    Reader& reader() { return m_reader; }

private:
    int openDatabase();
    bool reconnect();
    void close();
    void notKept(const QString& reason);
    void report(int code);
    void putAside();
    int setSync(bool full);
    // The -wal was deleted or replaced under the connection: what it holds goes into
    // the archive file, and the next commit on a fresh connection.
    bool takeBackLog();

    ArchiveFile m_file;
    Connection m_db;
    Reader m_reader;
    std::optional<Statement> m_insert;
    std::optional<Statement> m_update;
    bool m_syncFull = true;
    bool m_reconnect = false;
    int m_openFailure = 0;
    bool m_damaged = false;
    QString m_begun;
    QString m_begunIso;
    QString m_baseFont;
    qint64 m_current = 0;
    QString m_uuid;
    qint64 m_holder = 1;
    qint64 m_pieces = 0; // pieces of the current record, written or waiting
    std::vector<Piece> m_queue;
    int m_lines = 0;
    QByteArray m_state;
    QString m_location;
    QString m_keyword;
    bool m_stateDirty = false;
    bool m_savedDirty = false;
    qint64 m_savedPieces = 0;
    bool m_endDirty = false;
    QByteArray m_savedState; // the state as the last save found it
    bool m_stateChangedAfterSave = false;
    std::vector<qint64> m_passedOver;
    std::vector<Record> m_elsewhere;
    std::optional<QString> m_problem;
    int m_lastFailure = 0; // the SQLite result of the last failed commit, 0 after a success
};

} // namespace journal
