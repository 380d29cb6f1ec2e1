/*
 * Reads fields out of a libpq result and frees it afterwards: a move takes the pointer and leaves
 * null behind, so the result is cleared once. Without a result there are no rows and a field
 * counts as null.
 */
#include "server/Result.h"

#include <libpq-fe.h>

namespace server {

Result::~Result()
{
    PQclear(m_result);
}

Result& Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int Result::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

bool Result::isNull(int row, int column) const
{
    return !m_result || PQgetisnull(m_result, row, column);
}

QByteArray Result::bytes(int row, int column) const
{
    // NULL and an empty value both come back empty; only isNull tells them apart.
    if (isNull(row, column))
        return {};
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QByteArray Result::binary(int row, int column) const
{
    const QByteArray hex = bytes(row, column);
    // The server's bytea_output is hex unless someone set it to escape for everyone.
    if (hex.startsWith("\\x"))
        return QByteArray::fromHex(hex.mid(2));
    size_t length = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(hex.constData()), &length);
    // The copy has to be made before PQfreemem releases libpq's buffer.
    QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(length));
    PQfreemem(raw);
    return out;
}

} // namespace server
