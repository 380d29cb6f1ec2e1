#include "viewer/Hub.h"

#include "server/Connection.h"
#include "server/Problem.h"
#include "server/Reading.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace viewer {

namespace {

enum Style { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };

// One piece as an event of the stream: its number as the event's id (a browser that
// comes back sends it as Last-Event-ID), its text with the window's line breaks and the
// attributes the page shows.
std::string eventOf(const server::Piece& piece)
{
    QString text = piece.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar::LineSeparator, u'\n');
    QJsonObject o;
    o.insert(QStringLiteral("t"), text);
    if (piece.paragraphEnd)
        o.insert(QStringLiteral("e"), true);
    if (piece.styles >= 0) {
        if (piece.styles & Bold)
            o.insert(QStringLiteral("b"), true);
        if (piece.styles & Italic)
            o.insert(QStringLiteral("i"), true);
        if (piece.styles & Underline)
            o.insert(QStringLiteral("u"), true);
        if (piece.styles & StrikeOut)
            o.insert(QStringLiteral("s"), true);
    }
    // Compact JSON has no line break of its own: the event is one data line.
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::string event = "id: " + std::to_string(piece.seq) + "\ndata: ";
    event.append(json.constData(), size_t(json.size()));
    event += "\n\n";
    return event;
}

} // namespace

Hub::Hub(const QByteArray& conninfo) : m_conninfo(conninfo)
{
}

Hub::~Hub()
{
    stop();
}

void Hub::start()
{
    m_thread = std::thread([this] { run(); });
}

void Hub::stop()
{
    if (!m_thread.joinable())
        return;
    m_interrupt.wake();
    m_thread.join();
    for (const auto& reader : snapshot()) {
        std::lock_guard<std::mutex> lock(reader->mutex);
        reader->closed = true;
        reader->changed.notify_all();
    }
}

std::string Hub::stateEvent(bool reachable)
{
    return reachable ? "event: zustand\ndata: verbunden\n\n" : "event: zustand\ndata: unterbrochen\n\n";
}

std::shared_ptr<Reader> Hub::add(const QUuid& operation, qint64 afterSeq)
{
    auto reader = std::make_shared<Reader>(operation, afterSeq);
    // A browser reconnects after two seconds when its stream breaks.
    reader->pending = "retry: 2000\n\n";
    if (!m_reachable)
        reader->pending += stateEvent(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readers.push_back(reader);
    }
    poke();
    return reader;
}

void Hub::remove(const std::shared_ptr<Reader>& reader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readers.erase(std::remove(m_readers.begin(), m_readers.end(), reader), m_readers.end());
}

std::vector<std::shared_ptr<Reader>> Hub::snapshot()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readers;
}

void Hub::tellAll(const std::string& event)
{
    for (const auto& reader : snapshot()) {
        std::lock_guard<std::mutex> lock(reader->mutex);
        reader->pending += event;
        reader->changed.notify_all();
    }
}

bool Hub::feed(server::Connection& connection)
{
    // Readers of one operation at the same place are read for once.
    std::map<std::pair<QUuid, qint64>, std::vector<std::shared_ptr<Reader>>> groups;
    for (const auto& reader : snapshot()) {
        std::lock_guard<std::mutex> lock(reader->mutex);
        if (reader->behind && reader->unsent() < LowWater)
            groups[{reader->operation, reader->last}].push_back(reader);
    }
    bool any = false;
    server::Reading reading(connection);
    for (const auto& [at, readers] : groups) {
        const std::vector<server::Piece> pieces = reading.piecesAfter(at.first, at.second, Batch);
        std::string events;
        for (const server::Piece& piece : pieces)
            events += eventOf(piece);
        for (const auto& reader : readers) {
            std::lock_guard<std::mutex> lock(reader->mutex);
            // Only what follows the reader's last piece, whatever happened meanwhile.
            if (reader->last != at.second)
                continue;
            if (!pieces.empty()) {
                reader->pending += events;
                reader->last = pieces.back().seq;
                reader->changed.notify_all();
            }
            reader->behind = pieces.size() == size_t(Batch);
        }
        any = any || !pieces.empty();
    }
    return any;
}

void Hub::run()
{
    int retry = 0;
    for (;;) {
        try {
            server::Connection connection(m_conninfo, &m_interrupt);
            // A server of another version is one the page cannot follow: shown as away.
            connection.checkSchema();
            // Listening first, then reading: what comes in between is told of and read.
            connection.exec("LISTEN funkprotokoll");
            retry = 0;
            for (const auto& reader : snapshot()) {
                std::lock_guard<std::mutex> lock(reader->mutex);
                reader->behind = true;
            }
            if (!m_reachable.exchange(true))
                tellAll(stateEvent(true));
            for (;;) {
                m_poked = false;
                while (feed(connection)) { }
                // What a notification says is not believed: it only wakes the hub.
                if (!connection.waitForNotifications(PollMs).empty()) {
                    for (const auto& reader : snapshot()) {
                        std::lock_guard<std::mutex> lock(reader->mutex);
                        reader->behind = true;
                    }
                }
            }
        } catch (const server::Problem& problem) {
            if (problem.kind() == server::Problem::Kind::Interrupted)
                return;
            if (m_reachable.exchange(false))
                tellAll(stateEvent(false));
        }
        retry = std::clamp(retry * 2, 250, 4000);
        if (m_interrupt.wait(-1, 0, retry) != server::Wakeup::Woken::Timeout)
            return;
    }
}

} // namespace viewer
