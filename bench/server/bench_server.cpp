// The shared journal's costs, against a private PostgreSQL (this benchmark starts one
// through scripts/pg when it is not started under it):
//
//   bench_server [entries] [runs] [follows]
//
// Each is printed with its floor, measured in the same run against the same server, and
// the ratio to it (bench/support/ServerFloors.h):
//
// 1. Catching up after an outage: `entries` entries wait in the outbox; the time from
//    the mirror's start (its connection made, the operation begun and held) until the
//    server has the last of them. Median of `runs`, each on an operation of its own:
//    once from an outbox in memory (the network and the server alone), once from a
//    station's archive as the journal wrote it (what the program does). Floor: a
//    connection made the same way and one binary COPY of the same rows, in turn with
//    them.
// 2. What the thread that writes the journal pays per press: the mirror's wake().
// 3. From an entry in the outbox to the same entry at a follower (LISTEN/NOTIFY): the
//    mirror's call, the server's notification, the follower's read. `follows` entries,
//    one at a time. Floor: one statement inserting the row with its NOTIFY, a LISTENing
//    connection's wake and its SELECT of the row, in turn with them.

#include "journal/Writer.h"
#include "server/Connection.h"
#include "server/JournalOutbox.h"
#include "server/Listener.h"
#include "server/Mirror.h"
#include "server/Outbox.h"
#include "server/Wakeup.h"
#include "support/Measure.h"
#include "support/PrivateServer.h"
#include "support/ServerFloors.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Queue final : public server::Outbox {
public:
    void append(const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        server::Piece p;
        p.seq = qint64(m_pieces.size()) + 1;
        p.text = text;
        p.paragraphEnd = true;
        m_pieces.push_back(p);
    }
    std::vector<server::Piece> unsentPieces(const QUuid&, qint64 afterSeq, int limit) override
    {
        QMutexLocker lock(&m_mutex);
        std::vector<server::Piece> out;
        for (qint64 i = afterSeq; i < qint64(m_pieces.size()) && qint64(out.size()) < limit; ++i)
            out.push_back(m_pieces[size_t(i)]);
        return out;
    }
    void markSent(const QUuid&, qint64 upToSeq) override { m_sent = upToSeq; }
    qint64 sentUpTo(const QUuid&) override { return m_sent; }
    std::optional<State> unsentState(const QUuid&) override { return std::nullopt; }
    void markStateSent(const QUuid&, qint64) override { }

private:
    QMutex m_mutex;
    std::vector<server::Piece> m_pieces;
    std::atomic<qint64> m_sent {0};
};

server::Mirror::Operation operation()
{
    server::Mirror::Operation o;
    o.id = QUuid::createUuid();
    o.station = QStringLiteral("platz-bench");
    o.begun = QStringLiteral("19.12.2026 02:00:00");
    o.begunIso = QStringLiteral("2026-12-19T02:00:00");
    return o;
}

QString entry(int i)
{
    return QStringLiteral("19.12.2026 02:%1:%2 Rückmeldung von Florian Kreis 1/44-%3 an Leitstelle: Lage "
                          "unverändert, zwei Trupps unter Atemschutz im Einsatz")
        .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 9 + 1);
}

// Waits (on the mirror's own thread's report) until the server has seq.
class SentWatch final {
public:
    explicit SentWatch(server::Mirror& mirror)
    {
        QObject::connect(
            &mirror, &server::Mirror::sent, &mirror,
            [this](qint64 seq) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seq = seq;
                m_changed.notify_all();
            },
            Qt::DirectConnection);
    }
    bool waitFor(qint64 seq, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_seq >= seq; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_seq = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (const auto code =
            bench::runUnderPrivateServer(argc, argv, QStringLiteral(FUNK_SOURCE_DIR "/scripts/pg")))
        return *code;
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const int follows = argc > 3 ? std::atoi(argv[3]) : 200;

    std::printf("bench_server: PostgreSQL 15 of scripts/pg on 127.0.0.1, %d entries queued, %d runs\n",
        entries, runs);

    // Milliseconds from the mirror's start until the server has the outbox's `entries`,
    // or -1 when they do not arrive.
    auto catchUp = [entries](server::Outbox& outbox, const server::Mirror::Operation& op) {
        server::Mirror mirror(outbox, op);
        SentWatch watch(mirror);
        const auto start = Clock::now();
        mirror.start();
        return watch.waitFor(entries, 60000) ? msSince(start) : -1.0;
    };
    if (!bench::prepareFloors(qgetenv("FUNK_PG_ADMIN"))) {
        std::fprintf(stderr, "Die Vergleichstabelle lässt sich nicht anlegen.\n");
        return 1;
    }
    std::vector<QByteArray> texts;
    for (int i = 0; i < entries; ++i) {
        const QString text = entry(i);
        texts.emplace_back(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    auto report = [](const char* what, const std::vector<double>& ms, const std::vector<double>& floor) {
        const double m = bench::median(ms);
        std::printf("  %s: median %.1f ms (min %.1f, max %.1f); / floor %.2f\n", what, m,
            *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
            m / bench::median(floor));
    };

    std::vector<double> fromMemory;
    std::vector<double> fromArchive;
    std::vector<double> copies;
    for (int r = 0; r < runs; ++r) {
        copies.push_back(bench::copyRows(server::Connection::serviceConninfo(), texts));
        if (copies.back() < 0) {
            std::fprintf(stderr, "Das COPY der Vergleichszeilen ist misslungen.\n");
            return 1;
        }
        Queue queue;
        for (int i = 0; i < entries; ++i)
            queue.append(entry(i));
        fromMemory.push_back(catchUp(queue, operation()));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("einsaetze.sqlite"));
        journal::Writer writer(path);
        const bool written = writer.open() && writer.begin(QStringLiteral("19.12.2026 02:00:00"), QString());
        for (int i = 0; written && i < entries; ++i)
            writer.add(journal::Piece {entry(i), true, -1, 0});
        writer.setLines(entries);
        if (!written || !writer.commit()) {
            std::fprintf(stderr, "Das Archiv kann nicht geschrieben werden.\n");
            return 1;
        }
        server::JournalOutbox outbox(path, writer.currentId());
        auto op = operation();
        op.id = QUuid::fromString(writer.currentUuid());
        fromArchive.push_back(catchUp(outbox, op));
        if (fromMemory.back() < 0 || fromArchive.back() < 0) {
            std::fprintf(stderr, "Die Einträge sind nicht auf dem Server angekommen.\n");
            return 1;
        }
    }
    const QByteArray memoryTitle =
        "catching up " + QByteArray::number(entries) + " queued entries (connect, begin, hold, send)";
    std::printf(
        "  floor: connect and one binary COPY of the same %d rows: median %.1f ms (min %.1f, max %.1f)\n",
        entries, bench::median(copies), *std::min_element(copies.begin(), copies.end()),
        *std::max_element(copies.begin(), copies.end()));
    report(memoryTitle.constData(), fromMemory, copies);
    report("the same from a station's archive", fromArchive, copies);

    Queue queue;
    const auto op = operation();
    server::Mirror mirror(queue, op);
    SentWatch watch(mirror);
    queue.append(entry(0));
    mirror.start();
    if (!watch.waitFor(1, 30000)) {
        std::fprintf(stderr, "Der Server antwortet nicht.\n");
        return 1;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    qint64 seen = 0;
    Clock::time_point seenAt;
    server::Wakeup interrupt;
    std::thread follower([&] {
        server::Listener(server::Connection::serviceConninfo(), interrupt)
            .follow(
                op.id, 0,
                [&](const server::Piece& p) {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen = p.seq;
                    seenAt = Clock::now();
                    arrived.notify_all();
                },
                [](const QString&) {});
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return seen >= 1; });
    }
    QTemporaryDir floorDir;
    bench::NotifyChain chain(
        server::Connection::serviceConninfo(), floorDir.filePath(QStringLiteral("sync")));
    if (!chain.ok()) {
        std::fprintf(stderr, "Die Vergleichskette kommt nicht zustande.\n");
        interrupt.wake();
        follower.join();
        return 1;
    }
    std::vector<double> latency;
    std::vector<double> wakeCost;
    std::vector<double> chainMs;
    for (int i = 1; i <= follows; ++i) {
        const QString text = entry(i);
        chainMs.push_back(
            chain.once(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), false));
        if (chainMs.back() < 0) {
            std::fprintf(stderr, "Die Vergleichskette ist abgerissen.\n");
            interrupt.wake();
            follower.join();
            return 1;
        }
        queue.append(entry(i));
        const auto start = Clock::now();
        mirror.wake();
        wakeCost.push_back(msSince(start));
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return seen >= i + 1; })) {
            std::fprintf(stderr, "Der Folgende hat den Eintrag nicht bekommen.\n");
            interrupt.wake();
            lock.unlock();
            follower.join();
            return 1;
        }
        latency.push_back(std::chrono::duration<double, std::milli>(seenAt - start).count());
    }
    interrupt.wake();
    follower.join();
    std::printf(
        "  the mirror's wake() on the journal's thread: median %.4f ms (goal at most 0.05 ms: %.2f of "
        "the limit)\n",
        bench::median(wakeCost), bench::median(wakeCost) / 0.05);
    const double followMs = bench::median(latency);
    std::printf(
        "  floor: insert with NOTIFY in one statement, LISTEN, SELECT of the row: median %.2f ms (max "
        "%.2f)\n",
        bench::median(chainMs), *std::max_element(chainMs.begin(), chainMs.end()));
    std::printf(
        "  from the outbox to a follower, %d entries one at a time: median %.2f ms (max %.2f); / floor "
        "%.2f\n",
        follows, followMs, *std::max_element(latency.begin(), latency.end()),
        followMs / bench::median(chainMs));
    mirror.stop();
    return 0;
}
