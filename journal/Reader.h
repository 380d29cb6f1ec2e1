#pragma once

#include "journal/Piece.h"
#include "journal/Record.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace journal {

class ArchiveFile;
class Connection;

// Reads what the archive holds: the records, an operation's pieces, its state, and the
// pieces that followed a given one (what is still to be sent elsewhere). The archive tool
// reads through a reader of its own, read-only; the writer lends its connection to one.
//
// A failure to read is told by false and by a German message for takeProblem(): a
// damaged archive is never taken for an empty one.
class Reader final {
public:
    // Reads the archive file at path, read-only, once open() succeeded.
    explicit Reader(const QString& path);
    // Reads through a writer's connection and run lock.
    Reader(Connection& db, const ArchiveFile& file);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens an existing archive to read it only, leaving the file and its folder as they
    // are. False when it is missing, damaged, of a newer version or unreadable.
    bool open();

    // Every record, the newest first.
    bool records(std::vector<Record>& records);
    // The records a start may have to offer, the newest first: every record but those
    // the archive knows to be settled (saved, declined, too short). An archive of an
    // earlier version gives them all.
    bool unsettledRecords(std::vector<Record>& records);
    // A record and its pieces as one snapshot (a running instance may be writing). A
    // record that is not there is no failure: record stays empty.
    bool operation(qint64 id, std::optional<Record>& record, std::vector<Piece>& pieces);
    // The pieces of a record numbered above seq (-1: all), in order; the first is then
    // numbered seq + 1.
    bool piecesAfter(qint64 id, qint64 seq, std::vector<Piece>& pieces);
    // The bytes the window's side keeps as the operation's state (empty: none yet).
    bool state(qint64 id, QByteArray& bytes);
    // A running instance holds the record.
    bool isRunning(qint64 id) const;

    // The lines of the log that the last operation() could not read from a damaged
    // archive (every piece that could be read is in its pieces); 0 when it read them all.
    // At least that many when the damage reached the end of the log, whose length is
    // then not known.
    int unreadableLines() const { return m_unreadableLines; }
    bool unreadableLinesExact() const { return m_unreadableExact; }
    // The number of each piece the last operation() read, counted from 0: with gaps where
    // damaged pages lost pieces.
    const std::vector<qint64>& pieceNumbers() const { return m_numbers; }

    std::optional<QString> takeProblem();

private:
    bool failed(int code);
    bool readVersion();
    bool readPieces(qint64 id, qint64 after, std::vector<Piece>& pieces);
    std::optional<Record> readRecord(qint64 id, int& code);
    bool salvageRecords(std::vector<Record>& records);
    int salvagePieces(qint64 id, std::vector<Piece>& pieces, qint64& count, int& lines, int& unreadable,
        bool& exact, std::vector<qint64>* numbers = nullptr);

    QString m_path;
    std::unique_ptr<Connection> m_ownDb;
    std::unique_ptr<ArchiveFile> m_ownFile;
    Connection* m_db = nullptr;
    const ArchiveFile* m_file = nullptr;
    int m_version = 0;
    std::optional<QString> m_problem;
    int m_lastCode = 0;
    int m_unreadableLines = 0;
    bool m_unreadableExact = true;
    std::vector<qint64> m_numbers;
};

} // namespace journal
