#pragma once

#include "server/Piece.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace server {

class Connection;

// What the live view reads of the shared journal, and all it reads: the operations and
// their pieces, by SELECT alone, so that the read-only role suffices. Throws Problem.
class Reading final {
public:
    explicit Reading(Connection& connection) : m_connection(connection) { }

    struct Operation {
        qint64 number = 0;
        QUuid id;
        QString station;
        QString begun;    // as the station wrote it
        QString begunIso; // ISO 8601, the station's local time
        QString location;
        QString keyword;
        int lines = 0;
        bool ended = false;
    };
    // The running operations first, then the ended ones, the newest first in each.
    std::vector<Operation> operations();
    std::optional<Operation> operation(qint64 number);
    // At most limit pieces after afterSeq, in order.
    std::vector<Piece> piecesAfter(const QUuid& id, qint64 afterSeq, int limit);

private:
    Connection& m_connection;
};

} // namespace server
