#pragma once

namespace journal {

class Connection;

// The archive's tables and their versions (PRAGMA user_version). An archive of an
// earlier version is brought up to this one when a writer opens it; a reader reads
// every version up to this one as it is.
//
// 1: operation (with the count of its pieces and lines), piece.
// 2: every operation has a UUID, made at its begin, and says whether its state changed
//    after its last save; a piece carries the log's line count when the commit that
//    wrote it was the last, so that a commit of pieces writes the piece table alone.
// 3: a record's state has a version that grows with every write of it, and the archive
//    keeps how far each record was sent to the shared journal's server.
// 4: a record keeps the holder number by which this station holds its operation on that
//    server; the UUID is unique together with it.
// 5: a record tells whether a start has nothing to offer of it (saved, declined, or too
//    short to be offered), kept so by triggers, and the others are indexed: a start
//    looks at those alone, however many operations the archive holds.
class Schema final {
public:
    static constexpr int Version = 5;

    // SQLITE_OK, or what failed. Makes the tables in an empty archive, or brings an
    // earlier version up to this one, in one transaction; another instance may do the
    // same at the same time.
    static int prepare(Connection& db);
    // The archive's version (0: no tables yet), or -1 with the failure in code.
    static int version(const Connection& db, int& code);
};

} // namespace journal
