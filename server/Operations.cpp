/*
 * Turns each call into one SQL statement on the connection it was given and turns the answer back
 * into C++ values. Writes and lease calls go through functions in the server's schema, and the
 * holder number passed along is what the server's answer depends on. Lookups select rows, which
 * shared helpers read by column position, so a select list and its reader must change together. No
 * state is kept here between calls; the caller begins an operation first and compares the number
 * it gets with its own before it asks for the lease.
 */
#include "server/Operations.h"

#include "server/Connection.h"
#include "server/Problem.h"

#include <QtEndian>

namespace server {

namespace {

QByteArray uuid(const QUuid& id)
{
    return id.toByteArray(QUuid::WithoutBraces);
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

QByteArray boolean(bool b)
{
    return b ? QByteArrayLiteral("t") : QByteArrayLiteral("f");
}

// The batch's columns as arrays in the server's binary form: a header (one dimension,
// no NULLs, the element type, the length, the lower bound 1), then each element as its
// length and its bytes, all numbers big-endian.
class BinaryArray final {
public:
    // The count goes into the header before any element does, so exactly that many add calls must
    // follow. A boolean array with one element takes 25 bytes: 20 of header, 4 of length, 1 of
    // value.
    BinaryArray(quint32 elementType, size_t count)
    {
        put32(1);
        put32(0);
        put32(elementType);
        put32(quint32(count));
        put32(1);
    }
    void add(const char* data, qsizetype size)
    {
        put32(quint32(size));
        m_bytes.append(data, size);
    }
    void add(const QByteArray& bytes) { add(bytes.constData(), bytes.size()); }
    // The size is given explicitly because "\x00" taken as a C string would be empty.
    void addBool(bool b) { add(b ? "\x01" : "\x00", 1); }
    void addInt(qint32 n)
    {
        char big[4];
        qToBigEndian<qint32>(n, big);
        add(big, 4);
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    void put32(quint32 n)
    {
        char big[4];
        qToBigEndian<quint32>(n, big);
        m_bytes.append(big, 4);
    }
    QByteArray m_bytes;
};

// PostgreSQL's fixed ids for these built-in types. The server rejects a binary array whose element
// type does not match the parameter's, so they must agree with the casts in addPieces().
constexpr quint32 BoolType = 16;
constexpr quint32 ByteaType = 17;
constexpr quint32 Int4Type = 23;

// Only "differs" throws. Every answer other than that and "ok" counts as Lost, upon which the
// mirror treats the operation as taken over. firstSeq serves the message alone.
Operations::Write writeResult(const Result& r, qint64 firstSeq)
{
    const QByteArray answer = r.bytes(0, 0);
    if (answer == "differs")
        throw Problem(Problem::Kind::Refused, Operations::differsText(firstSeq));
    return answer == "ok" ? Operations::Write::Ok : Operations::Write::Lost;
}

// Reads five neighbouring columns in the order seq, text, paragraph_end, styles, size, beginning
// at column first: 0 in pieces(), 2 in addendum(), where station and holder come before them.
Piece pieceOf(const Result& r, int row, int first)
{
    Piece p;
    p.seq = r.number(row, first);
    p.text = Operations::textOf(r.binary(row, first + 1));
    p.paragraphEnd = r.boolean(row, first + 2);
    p.styles = int(r.number(row, first + 3));
    p.size = int(r.number(row, first + 4));
    return p;
}

// summaryOf() reads these by index, and unheld() spells out the same order with its own table
// prefixes: a column added or moved here must be changed in all three.
const char* const SummaryColumns =
    "id, station, begun, location, lines, holder, pieces, saved_pieces, ended, declined, "
    "extract(epoch FROM heard)::float8";

Operations::Summary summaryOf(const Result& r, int row)
{
    Operations::Summary s;
    s.id = QUuid::fromString(r.text(row, 0));
    s.station = r.text(row, 1);
    s.begun = r.text(row, 2);
    s.location = r.text(row, 3);
    s.lines = int(r.number(row, 4));
    s.holder = r.number(row, 5);
    s.pieces = r.number(row, 6);
    s.savedPieces = r.number(row, 7);
    s.ended = r.boolean(row, 8);
    s.declined = r.boolean(row, 9);
    // The server gives seconds with a fraction, the clock wants whole milliseconds: 12.5 becomes
    // 12500.
    s.heard = QDateTime::fromMSecsSinceEpoch(qint64(r.text(row, 10).toDouble() * 1000));
    return s;
}

} // namespace

// UTF-16 code units, low byte first whatever the machine: "AB" gives 41 00 42 00. Sent as bytea,
// the text keeps even what a PostgreSQL text column cannot hold, such as U+0000.
QByteArray Operations::textBytes(const QString& text)
{
    QByteArray bytes(text.size() * qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// The reverse of textBytes(). The length is rounded down to whole code units, so 5 bytes would
// give 2 characters.
QString Operations::textOf(const QByteArray& bytes)
{
    QString text(bytes.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.constData(), text.size(), text.data());
    return text;
}

QString Operations::differsText(qint64 seq)
{
    return QStringLiteral(
        "Der Server des gemeinsamen Einsatzprotokolls hat für diesen Einsatz schon einen "
        "anderen Eintrag mit der Nummer %1 oder danach und nimmt die Einträge dieses Platzes "
        "nicht an. Sie bleiben im Archiv dieses Platzes gespeichert")
        .arg(seq);
}

// The mirror calls this on each new connection, so also for an operation begun long before. It
// gets back a holder number; where that is not its own, it does not ask for the lease.
qint64 Operations::begin(const Begin& o)
{
    const Result r = m_connection.exec("SELECT funkprotokoll.begin_operation($1::uuid, $2, $3, $4)",
        {uuid(o.id), utf8(o.begun), utf8(o.begunIso), utf8(o.baseFont)});
    return r.number(0, 0);
}

Operations::Hold Operations::hold(const QUuid& id, qint64 holder)
{
    const Result r =
        m_connection.exec("SELECT funkprotokoll.hold($1::uuid, $2::bigint)", {uuid(id), number(holder)});
    return r.bytes(0, 0) == "held" ? Hold::Held : Hold::Lost;
}

// The mirror renews at a fifth of this, kept between 100 and 2000 ms: a lease of 5000 ms is
// renewed every 1000 ms.
qint64 Operations::leaseMs()
{
    return m_connection.exec("SELECT funkprotokoll.lease_ms()").number(0, 0);
}

// The answer is not looked at. The mirror calls this last, when the outbox has nothing more to
// send and the lease is still its own.
void Operations::release(const QUuid& id, qint64 holder)
{
    m_connection.exec("SELECT funkprotokoll.release($1::uuid, $2::bigint)", {uuid(id), number(holder)});
}

QString Operations::station()
{
    // session_user is the role that logged in; unlike current_user, it stays the same after SET
    // ROLE.
    return m_connection.exec("SELECT session_user").text(0, 0);
}

std::optional<qint64> Operations::takeOver(const QUuid& id, qint64 seenHolder)
{
    const Result r = m_connection.exec(
        "SELECT funkprotokoll.take_over($1::uuid, $2::bigint)", {uuid(id), number(seenHolder)});
    // NULL means no takeover and comes back as nullopt, distinct from any holder number.
    if (r.isNull(0, 0))
        return std::nullopt;
    return r.number(0, 0);
}

bool Operations::decline(const QUuid& id, qint64 seenHolder)
{
    const Result r = m_connection.exec(
        "SELECT funkprotokoll.decline($1::uuid, $2::bigint)", {uuid(id), number(seenHolder)});
    return r.boolean(0, 0);
}

Operations::Write Operations::addPieces(const QUuid& id, qint64 holder, const std::vector<Piece>& pieces)
{
    // Nothing to send counts as written. The front() calls below need at least one piece.
    if (pieces.empty())
        return Write::Ok;
    BinaryArray texts(ByteaType, pieces.size());
    BinaryArray ends(BoolType, pieces.size());
    BinaryArray styles(Int4Type, pieces.size());
    BinaryArray sizes(Int4Type, pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The server is told only the first number and infers the rest from the position: of 7, 8,
        // 10 the third piece would pass for 9. A gap therefore throws before anything is sent.
        if (i > 0 && pieces[i].seq != pieces[i - 1].seq + 1)
            throw Problem(Problem::Kind::Refused,
                QStringLiteral("Die Einträge des Einsatzes folgen nicht lückenlos aufeinander"));
        // The four arrays run in parallel: element i of each belongs to piece i, so every pass
        // must add to all of them.
        texts.add(textBytes(pieces[i].text));
        ends.addBool(pieces[i].paragraphEnd);
        styles.addInt(pieces[i].styles);
        sizes.addInt(pieces[i].size);
    }
    const Result r = m_connection.exec("SELECT funkprotokoll.add_pieces($1::uuid, $2::bigint, $3::bigint, "
                                       "$4::bytea[], $5::boolean[], $6::integer[], $7::integer[])",
        {uuid(id), number(holder), number(pieces.front().seq), Connection::Param::binary(texts.bytes()),
            Connection::Param::binary(ends.bytes()), Connection::Param::binary(styles.bytes()),
            Connection::Param::binary(sizes.bytes())});
    return writeResult(r, pieces.front().seq);
}

// The state's version is not sent. It matters to the outbox, which the mirror tells of it after
// this returns.
Operations::Write Operations::setState(const QUuid& id, qint64 holder, const Outbox::State& s)
{
    const Result r =
        m_connection.exec("SELECT funkprotokoll.set_state($1::uuid, $2::bigint, $3::integer, $4, $5, "
                          "$6::bytea, $7::bigint, $8::boolean)",
            {uuid(id), number(holder), number(s.lines), utf8(s.location), utf8(s.keyword),
                Connection::Param::binary(s.state), number(s.savedPieces), boolean(s.ended)});
    return writeResult(r, 0);
}

// nullopt when no row is visible under this id; the follower refuses the operation then. The
// mirror resends from the smaller of this piece count and its outbox's mark.
std::optional<Operations::Summary> Operations::summary(const QUuid& id)
{
    const QByteArray sql =
        QByteArray("SELECT ") + SummaryColumns + " FROM funkprotokoll.operation WHERE id = $1::uuid";
    const Result r = m_connection.exec(sql.constData(), {uuid(id)});
    if (r.rows() == 0)
        return std::nullopt;
    return summaryOf(r, 0);
}

std::optional<Operations::Content> Operations::content(const QUuid& id)
{
    const Result r = m_connection.exec("SELECT begun, begun_iso, base_font, location, keyword, lines, state "
                                       "FROM funkprotokoll.operation WHERE id = $1::uuid",
        {uuid(id)});
    if (r.rows() == 0)
        return std::nullopt;
    Content c;
    c.begun = r.text(0, 0);
    c.begunIso = r.text(0, 1);
    c.baseFont = r.text(0, 2);
    c.location = r.text(0, 3);
    c.keyword = r.text(0, 4);
    c.lines = int(r.number(0, 5));
    // An operation without a stored state leaves the field as it was constructed.
    if (!r.isNull(0, 6))
        c.state = r.binary(0, 6);
    return c;
}

std::vector<Operations::Summary> Operations::unheld()
{
    // The join fetches saved_pieces, ended and declined from the table. The newest operation comes
    // first, since ISO times of one format sort as text in time order.
    const Result r =
        m_connection.exec("SELECT u.id, u.station, u.begun, u.location, u.lines, u.holder, u.pieces, "
                          "o.saved_pieces, o.ended, o.declined, extract(epoch FROM u.heard)::float8 "
                          "FROM funkprotokoll.unheld() u JOIN funkprotokoll.operation o ON o.id = u.id "
                          "ORDER BY o.begun_iso DESC");
    std::vector<Summary> out;
    for (int row = 0; row < r.rows(); ++row)
        out.push_back(summaryOf(r, row));
    return out;
}

bool Operations::isHeld(const QUuid& id)
{
    return m_connection.exec("SELECT funkprotokoll.is_held($1::uuid)", {uuid(id)}).boolean(0, 0);
}

// Strictly after afterSeq: 5 begins with piece 6. The follower takes the last piece's seq as its
// next afterSeq, so it depends on the ascending order.
std::vector<Piece> Operations::pieces(const QUuid& id, qint64 afterSeq)
{
    const Result r =
        m_connection.exec("SELECT seq, text, paragraph_end, styles, size FROM funkprotokoll.piece "
                          "WHERE operation = $1::uuid AND seq > $2::bigint ORDER BY seq",
            {uuid(id), number(afterSeq)});
    std::vector<Piece> out;
    out.reserve(size_t(r.rows()));
    for (int row = 0; row < r.rows(); ++row)
        out.push_back(pieceOf(r, row, 0));
    return out;
}

// Rows are grouped by station and holder; seq ascends only within such a group, not over the whole
// list.
std::vector<Operations::Addendum> Operations::addendum(const QUuid& id)
{
    const Result r = m_connection.exec("SELECT station, holder, seq, text, paragraph_end, styles, size "
                                       "FROM funkprotokoll.addendum WHERE operation = $1::uuid "
                                       "ORDER BY station, holder, seq",
        {uuid(id)});
    std::vector<Addendum> out;
    for (int row = 0; row < r.rows(); ++row)
        out.push_back({r.text(row, 0), r.number(row, 1), pieceOf(r, row, 2)});
    return out;
}

} // namespace server
