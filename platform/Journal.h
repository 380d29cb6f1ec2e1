#pragma once

#include "platform/LogPiece.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// The journal of every operation: the user's SQLite archive, which mirrors each log as
// it grows, so that no crash, power cut or unsaved end loses an entry. One record per
// operation: when it began, every piece of text that entered its log in order, the
// state of the window that the operation has, how far the log was saved, and whether
// the run ended normally.
//
// The journal never throws and never stops the program: what cannot be written waits in
// memory and is tried again at the next commit; problem() says, in German, what went
// wrong, once for each new kind of trouble.
class Journal final {
public:
    // What an operation holds besides its log.
    struct State {
        bool active = false;
        QString location; // ort
        QString keyword;  // st
        QStringList station;
        QStringList operation;
        QStringList senders;
        QStringList addressees;
        int type = 0;     // 0 Rückmeldung, 1 Durchsage, 2 Alarmierung
        QString fileName; // datn
        int lines = 0;

        bool operator==(const State& other) const;
        bool operator!=(const State& other) const { return !(*this == other); }
        QByteArray toBytes() const;
        static State fromBytes(const QByteArray& bytes);
    };

    struct Record {
        qint64 id = 0;
        QString begun;    // the timestamp text of its first start
        QString begunIso; // the same moment, ISO 8601, local time
        QString endedIso; // empty unless the run ended normally
        bool endedNormally = false;
        qint64 pieces = 0;
        qint64 savedPieces = 0; // the pieces that the last successful save held
        int lines = 0;
        QString location;
        QString keyword;
        QString baseFont; // the log view's font, QFont::toString()
        bool declined = false;
        bool saved() const { return savedPieces >= pieces; }
    };

    // $XDG_STATE_HOME/funkprotokoll/einsaetze.sqlite, $HOME/.local/state/... by default.
    static QString defaultPath();

    explicit Journal(const QString& path = defaultPath());
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    QString path() const { return m_path; }

    // Opens the archive, making its folder (0700) and file (0600) when they are not there.
    // A damaged file is put aside as einsaetze.sqlite.defekt-<timestamp> and a new one
    // begun. False when there is no archive to write to; problem() says why.
    bool open();
    // Opens an existing archive to read it only (the archive tool), leaving the file and
    // its folder as they are. False when it is missing, damaged, of a newer version or
    // unreadable; takeProblem() says which.
    bool openForReading();
    bool isOpen() const { return m_db != nullptr; }

    // A German message for the operator about the last trouble, taken once.
    std::optional<QString> takeProblem();

    // The latest record that no running instance holds, when it is worth resuming: it has
    // more than the first show's three pieces, something after its last save, and was not
    // declined.
    std::optional<Record> resumable();
    void decline(qint64 id);

    // A new record for this run, held (locked) until the journal closes.
    bool begin(const QString& begunText, const QString& baseFont);
    // Goes on with an earlier record (which must not be held by another instance).
    bool resume(const Record& record);
    qint64 currentId() const { return m_current; }

    // Queued until the next commit.
    void add(const LogPiece& piece);
    void setState(const State& state);
    void markSaved();
    void markEnded();
    bool hasPending() const { return !m_queue.empty() || m_stateDirty || m_savedDirty || m_endDirty; }

    // Writes what is queued in one transaction. False when it failed (the queue stays).
    bool commit();

    // The file turned out damaged (a commit or the beginning of a record found it).
    bool isDamaged() const { return m_damaged; }
    // Puts the damaged file aside and goes on in a new one with the current record begun
    // again and holding these pieces and this state.
    bool startAfresh(const std::vector<LogPiece>& pieces, const State& state);

    // Reading.
    std::vector<Record> records();
    std::optional<Record> record(qint64 id);
    std::vector<LogPiece> pieces(qint64 id);
    std::optional<State> state(qint64 id);

    // Reading for the archive tool, which must tell a damaged archive from an empty one:
    // false, with a message for takeProblem(), when the archive cannot be read to the end.
    bool readRecords(std::vector<Record>& records);
    // A record and its pieces as one snapshot (a running instance may be writing). A
    // record that is not there is no failure: record stays empty.
    bool readOperation(qint64 id, std::optional<Record>& record, std::vector<LogPiece>& pieces);
    // A running instance holds the record.
    bool isRunning(qint64 id) const { return isHeld(id); }

private:
    enum class Opened { Ok, Failed, Damaged, Newer };
    Opened openDatabase(bool create);
    // Closes the database after a failed step of opening it and says what that means.
    Opened failedOpen(int code, bool missingTableIsDamage);
    bool prepareSchema();
    void close();
    bool exec(const char* sql);
    void report(int code);
    static bool isDamage(int code);
    bool isHeld(qint64 id) const;
    bool hold(qint64 id);
    void putAside();
    bool readFailed(int code);
    bool hasSchema(bool& has);

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_update = nullptr;
    int m_lockFd = -1;
    bool m_damaged = false;
    QString m_begun;
    QString m_baseFont;
    qint64 m_current = 0;
    qint64 m_pieces = 0; // pieces of the current record, written or queued
    std::vector<LogPiece> m_queue;
    State m_state;
    int m_lines = 0;
    bool m_stateDirty = false;
    bool m_savedDirty = false;
    qint64 m_savedPieces = 0;
    bool m_endDirty = false;
    std::optional<QString> m_problem;
    int m_lastFailure = 0; // the SQLite result of the last failed commit, 0 after a success
};

} // namespace platform
