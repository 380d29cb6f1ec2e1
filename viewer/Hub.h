#pragma once

#include "server/Wakeup.h"

#include <QByteArray>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {
class Connection;
}

namespace viewer {

// One browser following one operation: the events not yet sent to it, in a buffer of
// bounded size. The hub fills it, the reader's connection empties it.
struct Reader {
    Reader(const QUuid& operation, qint64 afterSeq) : operation(operation), last(afterSeq) { }

    const QUuid operation;
    std::mutex mutex;
    std::condition_variable changed;
    std::string pending; // events, from offset on not yet sent
    size_t offset = 0;
    qint64 last;         // the last piece put into pending
    bool behind = true;  // the server may have more after last
    bool closed = false; // the stream ends (the program ends)

    size_t unsent() const { return pending.size() - offset; }
};

// Feeds every reader from one connection to the server. A notification only wakes it
// (whatever it says): it then reads, for each reader, what the server has after the last
// piece that reader got, by sequence number, so nothing is sent twice or left out. A
// reader gets more only while its buffer has room: a slow one lags behind alone and
// never holds up the others or the stations.
class Hub final {
public:
    explicit Hub(const QByteArray& conninfo);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    void start();
    // Ends every reader's stream.
    void stop();

    std::shared_ptr<Reader> add(const QUuid& operation, qint64 afterSeq);
    void remove(const std::shared_ptr<Reader>& reader);
    // A reader made room in its buffer.
    void poke() { m_poked = true; }

    // A reader is given more while less than this waits to be sent.
    static constexpr size_t LowWater = 256 * 1024;
    // Pieces read for a reader at a time.
    static constexpr int Batch = 500;
    // How long the hub waits for the server before it looks for readers with room.
    static constexpr int PollMs = 50;

    // The event that tells a reader whether the server is reachable.
    static std::string stateEvent(bool reachable);

private:
    void run();
    // Reads for every reader that is behind and has room; false when nothing came.
    bool feed(server::Connection& connection);
    void tellAll(const std::string& event);
    std::vector<std::shared_ptr<Reader>> snapshot();

    QByteArray m_conninfo;
    server::Wakeup m_interrupt;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Reader>> m_readers;
    std::atomic<bool> m_poked {false};
    std::atomic<bool> m_reachable {true};
};

} // namespace viewer
