/*
 * Runs the live view's SELECT statements on the shared journal through the connection and turns
 * each row into a plain value. The two operation queries share one column list and one row
 * converter, so those two must change together. Pieces come in batches: a caller goes on by
 * passing the last seq it received as the next afterSeq.
 */
#include "server/Reading.h"

#include "server/Connection.h"
#include "server/Operations.h"

namespace server {

namespace {

// operationOf() reads these by position, 0 to 8. The space at the end lets WHERE or ORDER BY
// follow directly.
constexpr const char* Columns =
    "SELECT number, id, station, begun, begun_iso, location, keyword, lines, ended "
    "FROM funkprotokoll.operation ";

Reading::Operation operationOf(const Result& r, int row)
{
    Reading::Operation o;
    o.number = r.number(row, 0);
    o.id = QUuid::fromString(r.text(row, 1));
    o.station = r.text(row, 2);
    o.begun = r.text(row, 3);
    o.begunIso = r.text(row, 4);
    o.location = r.text(row, 5);
    o.keyword = r.text(row, 6);
    o.lines = int(r.number(row, 7));
    o.ended = r.boolean(row, 8);
    return o;
}

} // namespace

std::vector<Reading::Operation> Reading::operations()
{
    // PostgreSQL sorts false before true, so running operations lead; number settles equal
    // begun_iso values.
    const Result r =
        m_connection.exec((QByteArray(Columns) + "ORDER BY ended, begun_iso DESC, number DESC").constData());
    std::vector<Operation> out;
    out.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(operationOf(r, i));
    return out;
}

std::optional<Reading::Operation> Reading::operation(qint64 number)
{
    const Result r = m_connection.exec(
        (QByteArray(Columns) + "WHERE number = $1::bigint").constData(), {QByteArray::number(number)});
    if (r.rows() == 0)
        return std::nullopt;
    return operationOf(r, 0);
}

std::vector<Piece> Reading::piecesAfter(const QUuid& id, qint64 afterSeq, int limit)
{
    // The bound is exclusive: afterSeq 0 starts at piece 1.
    const Result r =
        m_connection.exec("SELECT seq, text, paragraph_end, styles, size FROM funkprotokoll.piece "
                          "WHERE operation = $1::uuid AND seq > $2::bigint ORDER BY seq LIMIT $3::integer",
            {id.toByteArray(QUuid::WithoutBraces), QByteArray::number(afterSeq), QByteArray::number(limit)});
    std::vector<Piece> out;
    out.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(Piece {r.number(i, 0), Operations::textOf(r.binary(i, 1)), r.boolean(i, 2),
            int(r.number(i, 3)), int(r.number(i, 4))});
    return out;
}

} // namespace server
