#pragma once

#include "server/Piece.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace server {

// What the mirror sends: the local journal, which holds every piece and state change
// first and durably, and which keeps what has not yet reached the server. Called on the
// mirror's thread, never on the one that writes the journal; implementations guard
// themselves.
class Outbox {
public:
    // The rest of an operation's state; version grows with every change.
    struct State {
        qint64 version = 0;
        int lines = 0;
        QString location;
        QString keyword;
        QByteArray state; // the window's state as the journal keeps it
        qint64 savedPieces = 0;
        bool ended = false;
    };

    virtual ~Outbox() = default;

    // The pieces of the record after afterSeq, in order, at most limit of them.
    virtual std::vector<Piece> unsentPieces(const QUuid& record, qint64 afterSeq, int limit) = 0;
    // The server has every piece of the record up to upToSeq (in the log, or in the
    // addendum once another station took the operation over).
    virtual void markSent(const QUuid& record, qint64 upToSeq) = 0;
    // The last markSent of the record, 0 before the first.
    virtual qint64 sentUpTo(const QUuid& record) = 0;
    // The record's state when it changed since markStateSent.
    virtual std::optional<State> unsentState(const QUuid& record) = 0;
    virtual void markStateSent(const QUuid& record, qint64 version) = 0;

protected:
    Outbox() = default;
    Outbox(const Outbox&) = default;
    Outbox& operator=(const Outbox&) = default;
};

} // namespace server
