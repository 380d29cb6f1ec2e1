#pragma once

// The floors of the shared journal's benchmarks, measured in the same run against the
// same server: what libpq and PostgreSQL alone take for the same work, with nothing of
// the program's between them.
//
// - copyRows: a connection made as the stations make theirs (the service), and one
//   binary COPY of the rows into a table of the piece table's shape, committed.
// - NotifyChain: an insert of one row with its NOTIFY in one statement (one commit),
//   its notification at a second connection that LISTENs, and that connection's SELECT
//   of the new row; with `sync`, first 8 KB written over in place in a file and synced,
//   as a station's journal commits an entry before its mirror sends it.
//
// The table (public.funk_floor_piece) is made by the cluster's superuser (FUNK_PG_ADMIN)
// and written by the stations' role.

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QtEndian>

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

inline bool prepareFloors(const QByteArray& admin)
{
    PGconn* c = PQconnectdb(admin.constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c,
            "CREATE TABLE IF NOT EXISTS public.funk_floor_piece (LIKE funkprotokoll.piece INCLUDING ALL); "
            "GRANT SELECT, INSERT ON public.funk_floor_piece TO PUBLIC");
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(c);
    return ok;
}

namespace floors {

inline void put16(QByteArray& b, quint16 v)
{
    const char x[2] = {char(v >> 8), char(v)};
    b.append(x, 2);
}

inline void put32(QByteArray& b, quint32 v)
{
    const char x[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    b.append(x, 4);
}

inline void put64(QByteArray& b, quint64 v)
{
    put32(b, quint32(v >> 32));
    put32(b, quint32(v));
}

inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace floors

// Milliseconds for connecting and copying `texts` (UTF-16 bytes, as the pieces are kept)
// as the pieces 1..n of a new operation; -1 on failure.
inline double copyRows(const QByteArray& conninfo, const std::vector<QByteArray>& texts)
{
    using namespace floors;
    const auto start = std::chrono::steady_clock::now();
    PGconn* c = PQconnectdb(conninfo.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        PQfinish(c);
        return -1;
    }
    PGresult* r = PQexec(c,
        "COPY public.funk_floor_piece (operation, seq, text, paragraph_end, styles, size, holder) FROM "
        "STDIN (FORMAT binary)");
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    const QByteArray id = QUuid::createUuid().toRfc4122();
    QByteArray b("PGCOPY\n\377\r\n\0", 11);
    put32(b, 0);
    put32(b, 0);
    for (size_t i = 0; ok && i < texts.size(); ++i) {
        put16(b, 7);
        put32(b, 16);
        b += id;
        put32(b, 8);
        put64(b, i + 1);
        put32(b, quint32(texts[i].size()));
        b += texts[i];
        put32(b, 1);
        b.append(char(1));
        put32(b, 4);
        put32(b, quint32(-1));
        put32(b, 4);
        put32(b, 0);
        put32(b, 8);
        put64(b, 1);
        if (b.size() > 1 << 16) {
            ok = PQputCopyData(c, b.constData(), int(b.size())) == 1;
            b.clear();
        }
    }
    put16(b, quint16(-1));
    ok = ok && PQputCopyData(c, b.constData(), int(b.size())) == 1 && PQputCopyEnd(c, nullptr) == 1;
    while ((r = PQgetResult(c))) {
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(c);
    return ok ? msSince(start) : -1;
}

class NotifyChain final {
public:
    // `syncFile`: where the synced writes go (a file of its own, beside the journal).
    NotifyChain(const QByteArray& conninfo, const QString& syncFile)
        : m_writer(PQconnectdb(conninfo.constData())),
          m_listener(PQconnectdb(conninfo.constData())),
          m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1())
    {
        m_fd = ::open(syncFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static const QByteArray block(8192, 'x');
        if (m_fd >= 0 && ::write(m_fd, block.constData(), size_t(block.size())) != block.size()) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_path = syncFile.toLocal8Bit();
        if (!ok())
            return;
        PQclear(PQexec(m_listener, "LISTEN funk_floor"));
        m_thread = std::thread([this] { listen(); });
    }
    ~NotifyChain()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            // A last notification wakes the listener to see the stop.
            PQclear(PQexec(m_writer, "NOTIFY funk_floor"));
            m_thread.join();
        }
        PQfinish(m_writer);
        PQfinish(m_listener);
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.constData());
        }
    }
    bool ok() const
    {
        return PQstatus(m_writer) == CONNECTION_OK && PQstatus(m_listener) == CONNECTION_OK && m_fd >= 0;
    }

    // One link of the chain: milliseconds from its start until the listener has read the
    // row back; -1 on failure.
    double once(const QByteArray& text, bool sync)
    {
        using namespace floors;
        const qint64 seq = ++m_seq;
        const auto start = std::chrono::steady_clock::now();
        static const QByteArray block(8192, 'y');
        if (sync
            && (::pwrite(m_fd, block.constData(), size_t(block.size()), 0) != block.size()
                || ::fdatasync(m_fd) != 0))
            return -1;
        const QByteArray seqText = QByteArray::number(seq);
        const char* values[3] = {m_id.constData(), seqText.constData(), text.constData()};
        const int lengths[3] = {0, 0, int(text.size())};
        const int formats[3] = {0, 0, 1};
        PGresult* r = PQexecParams(m_writer,
            "WITH i AS (INSERT INTO public.funk_floor_piece (operation, seq, text, paragraph_end, styles, "
            "size, holder) VALUES ($1::uuid, $2::bigint, $3::bytea, true, -1, 0, 1) RETURNING seq) "
            "SELECT pg_notify('funk_floor', $1 || ' ' || (SELECT seq FROM i))",
            3, nullptr, values, lengths, formats, 0);
        const bool sent = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!sent)
            return -1;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_read.wait_for(lock, std::chrono::seconds(10), [&] { return m_readSeq >= seq || m_failed; })
            || m_failed)
            return -1;
        return std::chrono::duration<double, std::milli>(m_readAt - start).count();
    }

private:
    void listen()
    {
        const int socket = PQsocket(m_listener);
        qint64 after = 0;
        for (;;) {
            pollfd p {socket, POLLIN, 0};
            ::poll(&p, 1, 1000);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
            }
            if (!PQconsumeInput(m_listener)) {
                fail();
                return;
            }
            bool notified = false;
            while (PGnotify* n = PQnotifies(m_listener)) {
                notified = true;
                PQfreemem(n);
            }
            if (!notified)
                continue;
            const QByteArray afterText = QByteArray::number(after);
            const char* values[2] = {m_id.constData(), afterText.constData()};
            PGresult* r = PQexecParams(m_listener,
                "SELECT seq, text FROM public.funk_floor_piece WHERE operation = $1::uuid AND seq > "
                "$2::bigint ORDER BY seq",
                2, nullptr, values, nullptr, nullptr, 1);
            const auto at = std::chrono::steady_clock::now();
            if (PQresultStatus(r) != PGRES_TUPLES_OK) {
                PQclear(r);
                fail();
                return;
            }
            for (int row = 0; row < PQntuples(r); ++row) {
                quint64 v = 0;
                std::memcpy(&v, PQgetvalue(r, row, 0), 8);
                after = qint64(qFromBigEndian(v));
            }
            PQclear(r);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_readSeq = after;
            m_readAt = at;
            m_read.notify_all();
        }
    }
    void fail()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = true;
        m_read.notify_all();
    }

    PGconn* m_writer;
    PGconn* m_listener;
    QByteArray m_id;
    QByteArray m_path;
    int m_fd = -1;
    qint64 m_seq = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_read;
    qint64 m_readSeq = 0;
    std::chrono::steady_clock::time_point m_readAt;
    bool m_failed = false;
    bool m_stop = false;
};

} // namespace bench
