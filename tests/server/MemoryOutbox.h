#pragma once

#include "server/Outbox.h"

#include <QMutex>
#include <QStringList>

#include <map>

// An outbox in memory, as the journal will be one: what a station has logged, and how
// far the server has it.
class MemoryOutbox final : public server::Outbox {
public:
    // Appends pieces of the given texts, numbered on from the last.
    void append(const QStringList& texts);
    void append(const server::Piece& piece);
    void setState(const State& state);
    std::vector<server::Piece> all() const;
    qint64 last() const;

    std::vector<server::Piece> unsentPieces(const QUuid& record, qint64 afterSeq, int limit) override;
    void markSent(const QUuid& record, qint64 upToSeq) override;
    qint64 sentUpTo(const QUuid& record) override;
    std::optional<State> unsentState(const QUuid& record) override;
    void markStateSent(const QUuid& record, qint64 version) override;

private:
    mutable QMutex m_mutex;
    std::vector<server::Piece> m_pieces;
    qint64 m_sent = 0;
    std::optional<State> m_state;
    qint64 m_stateSent = 0;
};
