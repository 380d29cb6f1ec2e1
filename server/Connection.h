#pragma once

#include "server/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct pg_conn;

namespace server {

class Wakeup;

// One connection to the server, closed when it goes. Every statement has its values
// bound as parameters, never written into its text. Each wait for the server can be cut
// short by a Wakeup (the program ends): then, and on every failure, a Problem with the
// German text is thrown; the server's own (English) words are never shown.
class Connection final {
public:
    // A value bound to a statement: text as libpq writes it, or the type's binary form
    // (which spares the server the parsing of long arrays).
    struct Param {
        Param(const QByteArray& text) : value(text) { }
        Param(std::nullopt_t) : null(true) { }
        static Param binary(const QByteArray& bytes)
        {
            Param p(bytes);
            p.isBinary = true;
            return p;
        }
        QByteArray value;
        bool null = false;
        bool isBinary = false;
    };
    using Params = std::vector<Param>;

    // conninfo as libpq reads it; the program passes "service=funkprotokoll" and nothing
    // else, so that all of the configuration is libpq's.
    explicit Connection(const QByteArray& conninfo, Wakeup* interrupt = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static QByteArray serviceConninfo();
    // What a server that cannot be reached is called.
    static QString unreachableText();

    // The version of the shared journal's schema that this program writes and reads, as
    // scripts/funkprotokoll-server.sql records it on the server.
    static constexpr int SchemaVersion = 2;
    // Throws Problem (NotSetUp, OtherVersion) unless the database holds the shared
    // journal in SchemaVersion: asked first on every connection of a station or a tool,
    // so that another version is named as such instead of as a missing function.
    void checkSchema();

    Result exec(const char* sql, const Params& params = {});
    // Seconds a statement may wait for the server from now on (AnswerTimeout unless set).
    void setAnswerTimeout(int seconds) { m_answerTimeout = seconds; }
    // The server's process for this connection (to be found in pg_stat_activity).
    int backendPid() const;

    struct Notification {
        QByteArray channel;
        QByteArray payload;
    };
    // Waits until a notification arrives (or timeoutMs pass, -1: no limit), and returns
    // what came; empty after a timeout.
    std::vector<Notification> waitForNotifications(int timeoutMs);

    // Seconds to connect when the service sets no connect_timeout.
    static constexpr int DefaultConnectTimeout = 10;
    // Seconds a statement may wait for the server without a byte from it before the
    // connection counts as lost (a cable pulled, packets dropped): none of ours runs
    // nearly as long.
    static constexpr int AnswerTimeout = 30;
    // TCP keepalive, when the service sets none: seconds of quiet before the first probe,
    // between probes, and the probes unanswered before the connection counts as lost.
    static constexpr int KeepAliveIdle = 10;
    static constexpr int KeepAliveInterval = 5;
    static constexpr int KeepAliveCount = 3;

private:
    struct ProbeOnly { };
    Connection(Wakeup* interrupt, ProbeOnly) : m_interrupt(interrupt) { }
    // How far an attempt to connect came: connected, failed before the server's end took
    // the connection (nobody there, no route, no answer in time), or failed after (the
    // server or libpq turned it down).
    enum class Reach { Connected, NotReached, TurnedDown };
    Reach attempt(const QByteArray& conninfo);
    // What the same service with another sslmode meets: whether it got as far as the
    // login, and whether it was encrypted then.
    struct Probe {
        bool login = false;
        bool encrypted = false;
    };
    Probe probe(const QByteArray& conninfo);
    // False when timeoutMs passed first.
    bool wait(bool forWriting, int timeoutMs = -1);
    void waitForAnswer(bool forWriting);
    int connectTimeout() const;
    QByteArray option(const char* keyword) const;
    void keepAlive();
    [[noreturn]] void failConnection();
    // Why the attempt was turned down, named once and truly; m_conn is gone after it.
    [[noreturn]] void failAttempt(const QByteArray& conninfo, Reach reach);
    [[noreturn]] void failResult(const pg_result* result);
    std::vector<Notification> takeNotifications();

    pg_conn* m_conn = nullptr;
    Wakeup* m_interrupt;
    int m_answerTimeout = AnswerTimeout;
};

} // namespace server
