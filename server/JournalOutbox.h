#pragma once

#include "server/Outbox.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace journal {
class Connection;
}

namespace server {

// The outbox of one record of the station's own archive: what the journal committed is
// read through a connection of its own (never the writer's, which belongs to the window's
// thread), and how far it reached the server is kept in the archive, so that a new run
// goes on where the last one stopped. The archive opens at the first call, on the thread
// that asks. A failure of the archive throws platform::Error with its German reason.
class JournalOutbox final : public Outbox {
public:
    JournalOutbox(const QString& archivePath, qint64 record);
    ~JournalOutbox() override;
    JournalOutbox(const JournalOutbox&) = delete;
    JournalOutbox& operator=(const JournalOutbox&) = delete;

    // What the server is told of the record when it begins there. Asking for it marks
    // the record as one that goes to the server, whose rest a later run sends.
    struct Header {
        QUuid uuid;
        qint64 holder = 1;
        QString begun;
        QString begunIso;
        QString baseFont;
    };
    std::optional<Header> header();

    // The records of the archive, but `except`, that went to the server and whose pieces
    // or state did not all reach it: an earlier run ended before it had sent them.
    static std::vector<qint64> unfinished(const QString& archivePath, qint64 except);

    std::vector<Piece> unsentPieces(const QUuid& record, qint64 afterSeq, int limit) override;
    void markSent(const QUuid& record, qint64 upToSeq) override;
    qint64 sentUpTo(const QUuid& record) override;
    std::optional<State> unsentState(const QUuid& record) override;
    void markStateSent(const QUuid& record, qint64 version) override;

private:
    journal::Connection& db();
    // The record's number in the archive, 0 unless it is this outbox's.
    qint64 idOf(const QUuid& record);
    [[noreturn]] void fail(int code);
    // Marks reach the archive at most once a second (and when the outbox goes): each
    // write would take the archive's write lock that the window's commits need, and a
    // mark lost to a crash only sends again what the server keeps as it is.
    void flush(bool now);
    struct Marks {
        qint64 pieces = 0;
        qint64 stateVersion = 0;
    };
    Marks& pending();

    const QString m_path;
    const qint64 m_record;
    QMutex m_mutex;
    std::unique_ptr<journal::Connection> m_db;
    QUuid m_uuid; // read with the first call
    std::optional<Marks> m_pending;
    bool m_marksChanged = false;
    QElapsedTimer m_lastFlush;
};

} // namespace server
