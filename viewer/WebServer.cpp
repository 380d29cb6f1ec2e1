/*
 * Serves the live view over HTTP, running each connection on its own thread so that a stream may
 * block while it waits for news. A request enters through answerThunk into answer, which checks
 * method and key and then hands over to a page, the list of operations or a stream. Pages and
 * lists are finished answers; a stream registers a Reader with the hub, and readStream then
 * empties the buffer that the hub fills, both under the reader's mutex. Short database questions
 * share one connection behind query. The hub must outlive the server, because ending streams still
 * call into it.
 */
#include "viewer/WebServer.h"

#include "server/Connection.h"
#include "server/Problem.h"
#include "server/Reading.h"
#include "viewer/Hub.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>

namespace viewer {

namespace {

// What every answer carries: nothing but our own page may run in it, no other site may
// frame it, the key never leaves in a Referer, nothing is kept in a cache.
const std::pair<const char*, const char*> Always[] = {
    {"Content-Security-Policy",
        "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// Compares in a time that does not depend on where the two differ.
bool sameKey(const QByteArray& given, const QByteArray& key)
{
    // An empty key matches nothing, so a server without an access key admits nobody. Equal sizes
    // also keep at(i) in range in the loop below.
    if (given.size() != key.size() || key.isEmpty())
        return false;
    // Collects the differing bits of every byte without leaving early: 'a' against 'c' gives 0x61
    // ^ 0x63 = 0x02, and no later byte can clear that again.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < key.size(); ++i)
        difference |= static_cast<unsigned char>(given.at(i) ^ key.at(i));
    return difference == 0;
}

// The digits of a number, nothing else; -1 otherwise.
qint64 numberOf(const char* text)
{
    // Eighteen digits stay below 10^18 and so fit a qint64; the sum below needs no overflow check
    // of its own.
    if (!text || !*text || std::strlen(text) > 18)
        return -1;
    qint64 n = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        // "42" goes 0, 4, 42. A sign, a blank or a slash has already ended in -1, so a result of 0
        // or more means digits only.
        n = n * 10 + (*c - '0');
    }
    return n;
}

// libmicrohttpd wants a plain function; self is the WebServer that start handed over. MHD_NO makes
// the library close the connection without an answer.
enum MHD_Result answerThunk(void* self, MHD_Connection* connection, const char* url, const char* method,
    const char*, const char*, size_t* uploadSize, void** context)
{
    return static_cast<WebServer*>(self)->answer(connection, url, method, uploadSize, context) ? MHD_YES
                                                                                               : MHD_NO;
}

// What one open stream needs, owned by its response and deleted in endStream. Hub and counter are
// borrowed, while the shared pointer keeps the Reader alive even if the hub drops it from its list
// first.
struct Stream {
    Hub* hub;
    std::shared_ptr<Reader> reader;
    std::atomic<unsigned>* readers;
    int socket;
};

// Whether the browser has gone: a connection's thread waits for news, not for its
// socket, and would hold its place until its next write otherwise.
bool gone(int socket)
{
    // The timeout of 0 only asks and never waits. A stream without a known socket (-1) counts as
    // still there.
    pollfd p {socket, POLLRDHUP, 0};
    return socket >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// How often a waiting stream looks whether its browser has gone.
constexpr int LookMs = 500;

// Called by the library whenever it can send more of a stream; the return value is the number of
// bytes put into buffer. The position it passes is ignored, since the reader's own offset says
// what has been sent.
ssize_t readStream(void* cls, uint64_t, char* buffer, size_t max)
{
    auto* stream = static_cast<Stream*>(cls);
    Reader& r = *stream->reader;
    std::unique_lock<std::mutex> lock(r.mutex);
    // Waits in steps of 500 ms, at most ten of them up to HeartbeatMs. wait_for gives up the mutex
    // meanwhile, otherwise the hub could not add anything.
    for (int waited = 0; waited < WebServer::HeartbeatMs && r.unsent() == 0 && !r.closed; waited += LookMs) {
        if (r.changed.wait_for(
                lock, std::chrono::milliseconds(LookMs), [&r] { return r.unsent() > 0 || r.closed; }))
            break;
        // Ending here runs endStream and frees the reader's place after about half a second,
        // instead of at the next heartbeat.
        if (gone(stream->socket))
            return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    if (r.unsent() == 0) {
        // Looked at only once the buffer is empty, so a closed reader still gets what was pending.
        if (r.closed)
            return MHD_CONTENT_READER_END_OF_STREAM;
        // A line starting with a colon is a comment in an event stream, which the browser skips.
        // It must come more often than IdleSeconds, or a quiet stream would be closed as idle.
        static const char heartbeat[] = ":\n\n";
        const size_t n = std::min(max, sizeof heartbeat - 1);
        std::memcpy(buffer, heartbeat, n);
        return ssize_t(n);
    }
    const size_t n = std::min(max, r.unsent());
    // Copied under the lock: the hub appends to the same string and may move its memory.
    std::memcpy(buffer, r.pending.data() + r.offset, n);
    r.offset += n;
    if (r.offset == r.pending.size()) {
        r.pending.clear();
        r.offset = 0;
    } else if (r.offset >= 64 * 1024) {
        // Sent bytes are cut off only from 64 KiB on, since each cut moves the whole rest. With
        // 300 KiB waiting and 16 KiB taken per call, the first three calls only advance offset and
        // the fourth cuts.
        r.pending.erase(0, r.offset);
        r.offset = 0;
    }
    if (r.behind && r.unsent() < Hub::LowWater)
        stream->hub->poke();
    return ssize_t(n);
}

// Gives back all that stream took: the place in the hub, the count in m_readers and the Stream
// itself. The library calls it when the response's last reference goes, so it must run once for
// each Stream.
void endStream(void* cls)
{
    auto* stream = static_cast<Stream*>(cls);
    stream->hub->remove(stream->reader);
    --*stream->readers;
    delete stream;
}

QByteArray resource(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shows the time as the ISO text gives it, without converting between time zones; a text that does
// not parse is replaced by fallback.
QString moment(const QString& iso, const QString& fallback)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : fallback;
}

QString unreachable()
{
    return QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls ist nicht erreichbar.");
}

} // namespace

WebServer::WebServer(const Options& options, Hub& hub, const QByteArray& conninfo)
    : m_options(options), m_hub(hub), m_conninfo(conninfo)
{
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start(QString& problem)
{
    sockaddr_in v4 {};
    sockaddr_in6 v6 {};
    const sockaddr* address = nullptr;
    // A thread for each connection is a precondition of readStream, which blocks for seconds; on a
    // shared thread one quiet stream would hold up everybody.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
    // inet_pton takes literal addresses only and looks up no names: "::1" lands in the second
    // branch, "localhost" in the refusal.
    if (inet_pton(AF_INET, m_options.host.constData(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(uint16_t(m_options.port));
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, m_options.host.constData(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(uint16_t(m_options.port));
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        problem = QStringLiteral("»%1« ist keine IP-Adresse").arg(QString::fromUtf8(m_options.host));
        return false;
    }
    // Numbers go into the middle field, pointers into the last. 96 connections with 256 KiB of
    // stack each come to 24 MiB at most.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address)},
        {MHD_OPTION_CONNECTION_LIMIT, Connections, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(RequestLimit), nullptr},
        {MHD_OPTION_THREAD_STACK_SIZE, 256 * 1024, nullptr},
    };
    if (!m_options.certificate.isEmpty()) {
        flags |= MHD_USE_TLS;
        // The daemon gets pointers into m_options, the server's own copy, so these must not change
        // while it runs.
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_options.certificate.constData())});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_options.privateKey.constData())});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    // The port argument is 0 because the socket address above already carries the port and takes
    // precedence.
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &answerThunk, this, MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!m_daemon) {
        problem = m_options.certificate.isEmpty()
            ? QStringLiteral("Auf %1:%2 kann nicht gelauscht werden (belegt oder nicht erlaubt)")
                  .arg(QString::fromUtf8(m_options.host))
                  .arg(m_options.port)
            : QStringLiteral("Auf %1:%2 kann nicht gelauscht werden, oder Zertifikat und Schlüssel "
                             "passen nicht zusammen")
                  .arg(QString::fromUtf8(m_options.host))
                  .arg(m_options.port);
        return false;
    }
    return true;
}

void WebServer::stop()
{
    if (m_daemon) {
        // Waits for the connection threads, whose streams end through endStream and use m_hub and
        // m_readers, so both must still exist. Clearing the pointer lets the destructor call stop
        // again without effect.
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

int WebServer::port() const
{
    // Asks the daemon for the port really bound, which matters when the options say 0 and the
    // system picks one. 0 means not listening.
    const MHD_DaemonInfo* info =
        m_daemon ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info ? info->port : 0;
}

int WebServer::send(MHD_Connection* connection, unsigned status, const QByteArray& body, const char* type,
    const std::map<std::string, std::string>& headers)
{
    // The library copies the body, because callers pass temporaries that are gone before the
    // answer is sent.
    MHD_Response* response = MHD_create_response_from_buffer(
        size_t(body.size()), const_cast<char*>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return false;
    for (const auto& [name, value] : Always)
        MHD_add_response_header(response, name, value);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    for (const auto& [name, value] : headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Drops only our own reference; a queued response lives on until it is sent.
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

bool WebServer::admitted(MHD_Connection* connection) const
{
    const char* cookie = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, Cookie);
    return cookie && sameKey(QByteArray(cookie), m_options.accessKey);
}

int WebServer::answer(
    MHD_Connection* connection, const char* url, const char* method, size_t* uploadSize, void** context)
{
    // Only the address of seen is used, as a mark that this request has been here before. Its
    // value is never touched, so all threads can share it.
    static int seen;
    const bool first = *context == nullptr;
    *context = &seen;
    const char* text = "text/plain; charset=utf-8";
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Diese Anzeige kann nur gelesen werden.\n", text,
            {{MHD_HTTP_HEADER_ALLOW, "GET"}, {MHD_HTTP_HEADER_CONNECTION, "close"}});
    // A GET carries nothing; one that does is answered once and its body dropped.
    if (!first) {
        *uploadSize = 0;
        return true;
    }
    const std::string path = url;
    if (path == "/") {
        // Must come before the cookie check, since a browser on its first visit has only the key.
        // A wrong key is refused even if the cookie would do.
        if (const char* key = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "schluessel")) {
            if (!sameKey(QByteArray(key), m_options.accessKey))
                return send(
                    connection, MHD_HTTP_FORBIDDEN, "Zugang verweigert: der Schlüssel ist falsch.\n", text);
            // The key leaves the address bar at once; the browser keeps it where no
            // script of any page reads it and sends it to this server alone.
            const std::string cookie = std::string(Cookie) + "=" + m_options.accessKey.toStdString()
                + "; Path=/; HttpOnly; Secure; SameSite=Strict";
            // The browser follows with a plain GET of "/", now with the cookie and without the
            // key, and gets the page.
            return send(connection, MHD_HTTP_SEE_OTHER, "", text,
                {{MHD_HTTP_HEADER_LOCATION, "/"}, {MHD_HTTP_HEADER_SET_COOKIE, cookie}});
        }
    }
    if (!admitted(connection))
        return send(connection, MHD_HTTP_FORBIDDEN,
            "Zugang verweigert: Bitte die Adresse mit dem Schlüssel öffnen, die das Programm beim Start "
            "genannt hat.\n",
            text);
    if (path == "/")
        return page(connection, QStringLiteral(":/anzeige/index.html"), "text/html; charset=utf-8");
    if (path == "/anzeige.js")
        return page(connection, QStringLiteral(":/anzeige/anzeige.js"), "text/javascript; charset=utf-8");
    if (path == "/anzeige.css")
        return page(connection, QStringLiteral(":/anzeige/anzeige.css"), "text/css; charset=utf-8");
    if (path == "/einsaetze")
        return operationList(connection);
    // rfind at position 0 tests for the prefix: "/strom/17" hands "17" to stream, where anything
    // but digits is turned away.
    if (path.rfind("/strom/", 0) == 0)
        return stream(connection, QByteArray::fromStdString(path.substr(7)));
    return send(connection, MHD_HTTP_NOT_FOUND, "Diese Seite gibt es nicht.\n", text);
}

int WebServer::page(MHD_Connection* connection, const QString& name, const char* type)
{
    // Shared by all connection threads, hence the mutex. A page is read at its first request and
    // kept until the program ends; the lock is released before sending.
    static std::mutex mutex;
    static std::map<QString, QByteArray> pages;
    QByteArray body;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = pages.find(name);
        if (it == pages.end())
            it = pages.emplace(name, resource(name)).first;
        body = it->second;
    }
    return send(connection, MHD_HTTP_OK, body, type);
}

// Runs ask on the shared connection, one request at a time. ok tells a failure from an empty
// result. As ask may run twice, it must do nothing that cannot be repeated.
QByteArray WebServer::query(const std::function<QByteArray(server::Connection&)>& ask, bool& ok)
{
    std::lock_guard<std::mutex> lock(m_queryMutex);
    // A connection lost since the last request is made again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!m_query) {
                auto made = std::make_unique<server::Connection>(m_conninfo);
                made->checkSchema();
                // Kept only after the schema check; if that throws, m_query stays empty and the
                // next request starts afresh.
                m_query = std::move(made);
            }
            ok = true;
            return ask(*m_query);
        } catch (const server::Problem& problem) {
            // Any problem discards the connection, but only a lost one is worth the second
            // attempt; other errors would just come again.
            m_query.reset();
            if (!problem.connectionLost())
                break;
        }
    }
    ok = false;
    return {};
}

int WebServer::operationList(MHD_Connection* connection)
{
    bool ok = false;
    const QByteArray json = query(
        [](server::Connection& c) {
            QJsonArray list;
            for (const server::Reading::Operation& o : server::Reading(c).operations()) {
                QJsonObject row;
                row.insert(QStringLiteral("nummer"), o.number);
                row.insert(QStringLiteral("platz"), o.station);
                row.insert(QStringLiteral("einsatzort"), o.location);
                row.insert(QStringLiteral("stichwort"), o.keyword);
                row.insert(QStringLiteral("beginn"), moment(o.begunIso, o.begun));
                row.insert(QStringLiteral("zeilen"), o.lines);
                row.insert(QStringLiteral("laeuft"), !o.ended);
                list.append(row);
            }
            return QJsonDocument(list).toJson(QJsonDocument::Compact);
        },
        ok);
    if (!ok)
        return send(
            connection, MHD_HTTP_SERVICE_UNAVAILABLE, unreachable().toUtf8(), "text/plain; charset=utf-8");
    return send(connection, MHD_HTTP_OK, json, "application/json");
}

int WebServer::stream(MHD_Connection* connection, const QByteArray& number)
{
    const char* text = "text/plain; charset=utf-8";
    const qint64 n = numberOf(number.constData());
    if (n < 0)
        return send(connection, MHD_HTTP_NOT_FOUND, "Diese Seite gibt es nicht.\n", text);
    // A browser that comes back says which entry it had last.
    qint64 after = 0;
    if (const char* from = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "ab")) {
        after = numberOf(from);
        if (after < 0)
            return send(connection, MHD_HTTP_BAD_REQUEST, "ab ist keine Nummer.\n", text);
    }
    // Read after "ab" so that it wins: a reconnecting browser repeats the old address. With ab=100
    // and Last-Event-ID 250 the stream goes on after 250.
    if (const char* last = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID")) {
        after = numberOf(last);
        if (after < 0)
            return send(connection, MHD_HTTP_BAD_REQUEST, "Last-Event-ID ist keine Nummer.\n", text);
    }
    bool ok = false;
    QUuid id;
    const QByteArray found = query(
        [n](server::Connection& c) {
            const auto o = server::Reading(c).operation(n);
            return o ? o->id.toByteArray() : QByteArray();
        },
        ok);
    if (!ok)
        return send(connection, MHD_HTTP_SERVICE_UNAVAILABLE, unreachable().toUtf8(), text);
    // The query worked but found no operation, which is a 404 rather than the 503 above.
    if (found.isEmpty())
        return send(connection, MHD_HTTP_NOT_FOUND, "Diesen Einsatz gibt es auf dem Server nicht.\n", text);
    // Counting first and checking the result keeps two threads from both taking the last place:
    // the 65th reader sees 65 and takes its count back.
    if (++m_readers > Readers) {
        --m_readers;
        return send(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
            "Es lesen schon so viele mit, wie die Anzeige bedient.\n", text,
            {{MHD_HTTP_HEADER_RETRY_AFTER, "30"}});
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto* s = new Stream {&m_hub, m_hub.add(QUuid::fromString(QString::fromLatin1(found)), after), &m_readers,
        info ? info->connect_fd : -1};
    // The length is unknown, so the body goes out as readStream delivers it. From here the
    // response owns s and calls endStream for it.
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &readStream, s, &endStream);
    if (!response) {
        // Without a response nobody else would call it, and the reader's place would stay taken.
        endStream(s);
        return false;
    }
    for (const auto& [name, value] : Always)
        MHD_add_response_header(response, name, value);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    // If queueing failed, this was the last reference and endStream runs here, so the failure
    // needs no cleanup of its own.
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

} // namespace viewer
