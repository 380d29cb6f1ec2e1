#include "journal/Schema.h"

#include "journal/Database.h"

#include <QUuid>

#include <sqlite3.h>

#include <vector>

namespace journal {

namespace {

const char* const Version1 = R"(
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
)";

// The count of pieces is the last piece's number and one; the line count moves to the
// last piece, so that appending touches the piece table alone. A record also tells
// whether its state changed after the last save (a unit added, a field typed into).
const char* const To2 = R"(
ALTER TABLE operation ADD COLUMN uuid TEXT;
ALTER TABLE operation ADD COLUMN unsaved_state INTEGER NOT NULL DEFAULT 0;
ALTER TABLE piece ADD COLUMN lines INTEGER;
UPDATE piece SET lines = (SELECT o.lines FROM operation o WHERE o.id = piece.operation)
    WHERE seq = (SELECT max(p.seq) FROM piece p WHERE p.operation = piece.operation);
ALTER TABLE operation DROP COLUMN pieces;
ALTER TABLE operation DROP COLUMN lines;
)";

// What another place already holds of each operation (the shared journal's server): the
// pieces up to a number and the state up to a version, which grows with every write of
// the record's state, so that whoever sends it reads what is unsent after a restart too.
const char* const To3 = R"(
ALTER TABLE operation ADD COLUMN state_version INTEGER NOT NULL DEFAULT 0;
CREATE TRIGGER operation_state_version AFTER UPDATE OF location, keyword, state, saved_pieces, ended_normally
    ON operation BEGIN
    UPDATE operation SET state_version = state_version + 1 WHERE id = NEW.id;
END;
CREATE TABLE sent (
    operation INTEGER PRIMARY KEY,
    pieces INTEGER NOT NULL DEFAULT 0,
    state_version INTEGER NOT NULL DEFAULT 0
);
)";

// The holder number by which this station holds each operation on the shared journal's
// server: a station that took an operation over goes on by the number it took it by, after
// a crash too. An operation this station took back after another station had it is a
// record of its own beside the first, under the same UUID.
const char* const To4 = R"(
ALTER TABLE operation ADD COLUMN holder INTEGER NOT NULL DEFAULT 1;
DROP INDEX operation_uuid;
CREATE UNIQUE INDEX operation_uuid ON operation (uuid, holder);
)";

// Whether a start has something to offer of a record: not when it was declined, holds
// three pieces or fewer (a start that wrote nothing), or all its pieces and state were
// saved. The triggers keep it so at every write of a piece or of the record's save marks;
// a piece makes a record unsettled only when it is the first past a save or past the
// third, so that a press of a running operation writes nothing more.
const char* const To5 = R"(
ALTER TABLE operation ADD COLUMN settled INTEGER NOT NULL DEFAULT 0;
UPDATE operation SET settled = declined <> 0
    OR coalesce((SELECT p.seq + 1 FROM piece p WHERE p.operation = operation.id ORDER BY p.seq DESC LIMIT 1), 0) <= 3
    OR (unsaved_state = 0 AND saved_pieces >= coalesce((SELECT p.seq + 1 FROM piece p
        WHERE p.operation = operation.id ORDER BY p.seq DESC LIMIT 1), 0));
CREATE INDEX operation_unsettled ON operation (id) WHERE settled = 0;
CREATE TRIGGER operation_settled AFTER UPDATE OF saved_pieces, unsaved_state, declined ON operation BEGIN
    UPDATE operation SET settled = NEW.declined <> 0
        OR coalesce((SELECT p.seq + 1 FROM piece p WHERE p.operation = NEW.id ORDER BY p.seq DESC LIMIT 1), 0) <= 3
        OR (NEW.unsaved_state = 0 AND NEW.saved_pieces >= coalesce((SELECT p.seq + 1 FROM piece p
            WHERE p.operation = NEW.id ORDER BY p.seq DESC LIMIT 1), 0))
    WHERE id = NEW.id;
END;
CREATE TRIGGER piece_unsettles AFTER INSERT ON piece BEGIN
    UPDATE operation SET settled = 0 WHERE id = NEW.operation AND settled <> 0 AND declined = 0
        AND NEW.seq >= 3 AND (unsaved_state <> 0 OR NEW.seq >= saved_pieces);
END;
)";

int giveUuids(Connection& db)
{
    std::vector<qint64> ids;
    {
        Statement s(db, "SELECT id FROM operation WHERE uuid IS NULL");
        int rc = SQLITE_ROW;
        while ((rc = s.step()) == SQLITE_ROW)
            ids.push_back(s.integer(0));
        if (rc != SQLITE_DONE)
            return rc;
    }
    Statement set(db, "UPDATE operation SET uuid = ? WHERE id = ?");
    for (const qint64 id : ids) {
        set.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
        set.bind(2, id);
        if (const int rc = set.run())
            return rc;
    }
    return db.exec("CREATE UNIQUE INDEX operation_uuid ON operation (uuid)");
}

} // namespace

int Schema::version(const Connection& db, int& code)
{
    Statement s(db, "PRAGMA user_version");
    code = s.step();
    if (code != SQLITE_ROW)
        return -1;
    code = SQLITE_OK;
    return int(s.integer(0));
}

int Schema::prepare(Connection& db)
{
    int rc = db.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    // Read again inside the transaction: another instance may have done it meanwhile.
    const int found = version(db, rc);
    if (found >= Version) {
        db.exec("COMMIT");
        return SQLITE_OK;
    }
    if (found == 0 && rc == SQLITE_OK)
        rc = db.exec(Version1);
    if (found >= 0 && found < 2 && rc == SQLITE_OK)
        rc = db.exec(To2);
    if (found < 2 && rc == SQLITE_OK)
        rc = giveUuids(db);
    if (found >= 0 && found < 3 && rc == SQLITE_OK)
        rc = db.exec(To3);
    if (found >= 0 && found < 4 && rc == SQLITE_OK)
        rc = db.exec(To4);
    if (found >= 0 && rc == SQLITE_OK)
        rc = db.exec(To5);
    if (rc == SQLITE_OK)
        rc = db.exec("PRAGMA user_version = 5");
    if (rc == SQLITE_OK)
        rc = db.exec("COMMIT");
    if (rc != SQLITE_OK)
        db.rollback();
    return rc;
}

} // namespace journal
