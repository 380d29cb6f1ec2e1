#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace server {
class Connection;
}

namespace viewer {

class Hub;

// The HTTP side of the live view, on libmicrohttpd: one thread for each connection, at
// most Connections of them, so that a reader that blocks blocks only itself. Only GET;
// every answer forbids the page anything from elsewhere. Every request but the exchange
// of the key for the cookie needs the cookie.
class WebServer final {
public:
    struct Options {
        QByteArray host = "127.0.0.1";
        int port = 8480;
        QByteArray certificate; // PEM; TLS when both are there
        QByteArray privateKey;
        QByteArray accessKey; // hex
    };

    WebServer(const Options& options, Hub& hub, const QByteArray& conninfo);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens; the German reason when it cannot.
    bool start(QString& problem);
    void stop();
    int port() const;

    static constexpr unsigned Readers = 64;
    // Readers, and room for the page's other requests and for refusing more readers.
    static constexpr unsigned Connections = Readers + 32;
    // A connection on which nothing moved for so long is closed: a client that sends
    // nothing, or a reader that takes nothing.
    static constexpr unsigned IdleSeconds = 20;
    // The request line and headers together.
    static constexpr size_t RequestLimit = 16 * 1024;
    // A stream with nothing new says so this often, so that it does not count as idle.
    static constexpr int HeartbeatMs = 5000;
    static constexpr const char* Cookie = "funkprotokoll_anzeige";

    // Called by libmicrohttpd.
    int answer(
        MHD_Connection* connection, const char* url, const char* method, size_t* uploadSize, void** context);

private:
    int send(MHD_Connection* connection, unsigned status, const QByteArray& body, const char* type,
        const std::map<std::string, std::string>& headers = {});
    int page(MHD_Connection* connection, const QString& resource, const char* type);
    int operationList(MHD_Connection* connection);
    int stream(MHD_Connection* connection, const QByteArray& number);
    bool admitted(MHD_Connection* connection) const;
    QByteArray query(const std::function<QByteArray(server::Connection&)>& ask, bool& ok);

    Options m_options;
    Hub& m_hub;
    QByteArray m_conninfo;
    MHD_Daemon* m_daemon = nullptr;
    std::atomic<unsigned> m_readers {0};
    // The page's requests share one connection to the server, made when first needed.
    std::mutex m_queryMutex;
    std::unique_ptr<server::Connection> m_query;
};

} // namespace viewer
