/*
 * Drives one libpq connection through the library's asynchronous calls, so that waiting for the
 * socket happens in wait(), where a Wakeup can cut it short with a thrown Problem. The constructor
 * runs attempt() and hands a failure to failAttempt(), which may try the service again through
 * probe() to learn the cause. Then exec() sends statements and collects their results, while
 * waitForNotifications() hands out what libpq has read, including notifications that came in
 * during exec(). Both first check the shared m_conn, which is null after failConnection(). Failed
 * statements pass through failResult(), which tells a lost connection from a refusal.
 */
#include "server/Connection.h"

#include "server/Problem.h"
#include "server/Service.h"
#include "server/Wakeup.h"

#include <QFile>

#include <libpq-fe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

const char* const Unreachable = "Der Server des gemeinsamen Einsatzprotokolls ist nicht erreichbar";

// Builds the Problem but does not throw it; failResult() and checkSchema() do. It sorts by
// SQLSTATE alone: whole codes for missing rights or missing schema objects, the class 53 by its
// first two characters, and the rest as Reason::Other with the code in the text.
Problem refusal(const QByteArray& state)
{
    using Reason = Problem::Reason;
    if (state == "42501")
        return Problem(Problem::Kind::Refused, Reason::NotSetUp,
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls verweigert diesem Platz das "
                           "Recht dazu. Bitte prüfen, ob die Rolle dieses Platzes zur Gruppe "
                           "»funkprotokoll_platz« gehört"));
    if (state == "3F000" || state == "42883" || state == "42P01")
        return Problem(Problem::Kind::Refused, Reason::NotSetUp,
            QStringLiteral("Die Datenbank des Dienstes »funkprotokoll« ist nicht für das gemeinsame "
                           "Einsatzprotokoll eingerichtet"));
    if (state.startsWith("53"))
        return Problem(Problem::Kind::Refused, Reason::ServerFull,
            QStringLiteral("Dem Server des gemeinsamen Einsatzprotokolls fehlen Mittel (Speicher, "
                           "Platz oder Verbindungen)"));
    return Problem(Problem::Kind::Refused, Reason::Other,
        QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls weist die Anfrage zurück (Fehler %1)")
            .arg(QString::fromLatin1(state)));
}

// The SQLSTATE of the server's answer to a failed start. libpq keeps that answer to itself
// but, told to be terse (PQERRORS_SQLSTATE), writes the code alone behind the severity,
// "FATAL:  28P01": the code is never translated, the words around it are not read.
QByteArray sqlstateIn(const char* errorMessage)
{
    // Read from the last line back, so that the newest code wins when libpq has gathered several
    // messages. In "FATAL:  28P01" the separator is at 5, so the code starts at 8. The test for
    // five digits or capitals passes over lines that end in ordinary words; an empty result means
    // that no code was found.
    const QList<QByteArray> lines = QByteArray(errorMessage).split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray l = line->trimmed();
        const int colon = l.lastIndexOf(":  ");
        if (colon < 0)
            continue;
        const QByteArray code = l.mid(colon + 3);
        if (code.size() == 5 && std::all_of(code.begin(), code.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
            }))
            return code;
    }
    return {};
}

// With "prefer", "allow" or no value libpq may go on unencrypted, so a failure then is not put
// down to the demand for encryption.
bool demandsEncryption(const QByteArray& sslmode)
{
    return sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full";
}

} // namespace

QString Connection::unreachableText()
{
    return QString::fromUtf8(Unreachable);
}

QByteArray Connection::serviceConninfo()
{
    return QByteArrayLiteral("service=funkprotokoll");
}

Connection::Connection(const QByteArray& conninfo, Wakeup* interrupt) : m_interrupt(interrupt)
{
    // The destructor does not run for an object whose constructor throws, so the connection is
    // closed here. After failAttempt() or failConnection() m_conn is already null, which PQfinish
    // accepts.
    try {
        const Reach reach = attempt(conninfo);
        if (reach != Reach::Connected)
            failAttempt(conninfo, reach);
        // Without this, PQflush in exec() could block inside libpq while sending large parameters,
        // where neither the answer timeout nor the Wakeup reaches.
        if (PQsetnonblocking(m_conn, 1) != 0)
            failConnection();
        keepAlive();
    } catch (...) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

Connection::Reach Connection::attempt(const QByteArray& conninfo)
{
    // Without a wait of its own, so that ending the program never waits for a server
    // that does not answer.
    m_conn = PQconnectStart(conninfo.constData());
    // A connection that is bad from the start, for instance because libpq cannot parse the
    // conninfo, ends here before any polling.
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        return Reach::NotReached;
    // Set before the first poll, because libpq applies the verbosity when it builds the message,
    // and sqlstateIn() depends on the short form. Success sets the default back.
    PQsetErrorVerbosity(m_conn, PQERRORS_SQLSTATE);
    // libpq keeps connect_timeout only when it waits itself; here it is kept by this
    // loop, with a limit of its own when the service sets none (a dropped packet is
    // otherwise tried again for minutes).
    const auto deadline = Clock::now() + std::chrono::seconds(connectTimeout());
    bool reached = false;
    for (;;) {
        const PostgresPollingStatusType polled = PQconnectPoll(m_conn);
        if (polled == PGRES_POLLING_OK) {
            PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
            return Reach::Connected;
        }
        // What counts is whether an earlier round got beyond the socket's connect: a refused port
        // gives NotReached, a rejected login TurnedDown.
        if (polled == PGRES_POLLING_FAILED)
            return reached ? Reach::TurnedDown : Reach::NotReached;
        // Beyond the socket's connect, libpq waits for the server's words: someone took
        // the connection.
        if (PQstatus(m_conn) != CONNECTION_STARTED)
            reached = true;
        // One deadline covers the whole attempt, so each round waits only for what is left: with
        // 10 seconds and 4 used, at most 6000 ms. Running out gives NotReached even if the server
        // had taken the connection, so that silence is reported as unreachable and not as a
        // refusal.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !wait(polled == PGRES_POLLING_WRITING, int(left.count())))
            return Reach::NotReached;
    }
}

Connection::Probe Connection::probe(const QByteArray& conninfo)
{
    // The second connection shares the Wakeup, so ending the program interrupts a probe too, and
    // it is closed when this method returns. The ProbeOnly constructor connects nothing itself; a
    // probe that fails therefore returns its findings and never enters failAttempt(), which would
    // probe again.
    Connection other(m_interrupt, ProbeOnly {});
    const Reach reach = other.attempt(conninfo);
    Probe p;
    // A password asked for or used shows that the server got as far as the login, even if it then
    // failed. That suffices here, since only the encryption is in question.
    p.login = reach == Reach::Connected
        || (other.m_conn
            && (PQconnectionNeedsPassword(other.m_conn) || PQconnectionUsedPassword(other.m_conn)));
    p.encrypted = other.m_conn && PQsslInUse(other.m_conn);
    return p;
}

void Connection::failAttempt(const QByteArray& conninfo, Reach reach)
{
    // libpq's own words are translated (LANG) and the server's come in its language, so
    // neither is read: the server's SQLSTATE, what libpq says of the password, where the
    // attempt came to, and, for the encryption, what the same service meets with the other
    // choice.
    using Reason = Problem::Reason;
    // Everything needed from m_conn is copied before PQfinish frees it. Without a connection
    // object the values stay empty or false, and the checks below still work.
    const QByteArray state = m_conn ? sqlstateIn(PQerrorMessage(m_conn)) : QByteArray();
    const bool needsPassword = m_conn && PQconnectionNeedsPassword(m_conn);
    const bool usedPassword = m_conn && PQconnectionUsedPassword(m_conn);
    const QByteArray sslmode = m_conn ? option("sslmode") : QByteArray();
    const QString passfile = m_conn ? QFile::decodeName(option("passfile")) : QString();
    const QString user = m_conn ? QString::fromUtf8(PQuser(m_conn)) : QString();
    PQfinish(m_conn);
    m_conn = nullptr;
    const QStringList mendedBy = {Service::userFile(), Service::systemFile(), passfile};
    const QString shownPassfile = passfile.isEmpty() ? QStringLiteral("~/.pgpass") : passfile;
    // Checked before the SQLSTATE, because libpq gives up by itself when it has no password to
    // send, and the server then reports no code.
    if (needsPassword)
        throw Problem(Problem::Kind::Refused, Reason::LoginRefused,
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls verlangt ein Kennwort, "
                           "aber für den Dienst »funkprotokoll« ist keines hinterlegt (%1)")
                .arg(shownPassfile),
            mendedBy);
    // Without a code, the fact that a password was used is taken as the sign that it was the
    // password that failed.
    if (state == "28P01" || (state.isEmpty() && usedPassword))
        throw Problem(Problem::Kind::Refused, Reason::LoginRefused,
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls weist die Anmeldung als »%1« ab: "
                           "Das Kennwort für den Dienst »funkprotokoll« (%2) wird nicht anerkannt")
                .arg(user, shownPassfile),
            mendedBy);
    if (state.startsWith("53"))
        throw Problem(Problem::Kind::Refused, Reason::ServerFull,
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls hat keine Verbindung mehr frei "
                           "(Fehler %1)")
                .arg(QString::fromLatin1(state)));
    if (state == "3D000")
        throw Problem(Problem::Kind::Refused, Reason::NotSetUp,
            QStringLiteral("Die Datenbank des Dienstes »funkprotokoll« gibt es auf dem Server des "
                           "gemeinsamen Einsatzprotokolls nicht"));
    // Starting or shutting down (57P03): there in a moment, or not at all.
    if (reach == Reach::NotReached || state == "57P03")
        throw Problem(Problem::Kind::ConnectionLost, QString::fromUtf8(Unreachable));
    // A key=value string takes a later keyword over the service's; a URI takes none. The
    // server turns down an unencrypted start without a word of why (28000), libpq one it
    // cannot encrypt in its own words: either way, the other choice tells.
    const bool keywords = !conninfo.startsWith("postgres");
    if (keywords && (state.isEmpty() || state == "28000") && demandsEncryption(sslmode)) {
        // The leading space separates the added keyword from the conninfo: "service=funkprotokoll"
        // becomes "service=funkprotokoll sslmode=prefer". The probe has a connect timeout of its
        // own, so this path can take about twice as long as a single attempt.
        const Probe plain = probe(conninfo + " sslmode=prefer");
        // Example: sslmode=verify-full fails without a code. If the probe reaches the login
        // unencrypted, the server offers no encryption. If it gets there encrypted, encryption
        // works and the next check blames the certificate, but only without a code: a 28000 came
        // from the server itself, after the certificate had been accepted.
        if (plain.login && !plain.encrypted)
            throw Problem(Problem::Kind::Refused, Reason::EncryptionNotOffered,
                QStringLiteral("Der Dienst »funkprotokoll« verlangt eine verschlüsselte Verbindung "
                               "(sslmode=%1), aber der Server des gemeinsamen Einsatzprotokolls bietet "
                               "keine Verschlüsselung an")
                    .arg(QString::fromLatin1(sslmode)));
        if (plain.login && state.isEmpty())
            throw Problem(Problem::Kind::Refused, Reason::CertificateRefused,
                QStringLiteral("Das Zertifikat des Servers des gemeinsamen Einsatzprotokolls wird nicht "
                               "anerkannt (sslmode=%1)")
                    .arg(QString::fromLatin1(sslmode)));
    } else if (keywords && (state.isEmpty() || state == "28000") && sslmode == "disable") {
        // The reverse case: the service forbids encryption, and the same login gets further once
        // it is encrypted.
        if (probe(conninfo + " sslmode=require").login)
            throw Problem(Problem::Kind::Refused, Reason::EncryptionDemanded,
                QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls nimmt nur verschlüsselte "
                               "Verbindungen an, aber der Dienst »funkprotokoll« schließt "
                               "Verschlüsselung aus (sslmode=disable)"));
    }
    // Only after the probes, since a 28000 they can explain by the encryption gets the more
    // precise text above.
    if (state == "28000")
        throw Problem(Problem::Kind::Refused, Reason::LoginRefused,
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls lässt die Anmeldung als »%1« "
                           "von diesem Platz nicht zu")
                .arg(user),
            mendedBy);
    throw Problem(Problem::Kind::Refused, Reason::Other,
        state.isEmpty()
            ? QStringLiteral(
                "Der Server des gemeinsamen Einsatzprotokolls weist die Verbindung dieses Platzes ab")
            : QStringLiteral(
                "Der Server des gemeinsamen Einsatzprotokolls weist die Verbindung dieses Platzes "
                "ab (Fehler %1)")
                  .arg(QString::fromLatin1(state)));
}

QByteArray Connection::option(const char* keyword) const
{
    QByteArray value;
    // PQconninfo lists the values in effect, with the service file, the environment and the
    // defaults merged in, so callers see what libpq really uses. The value is copied before the
    // list is freed; an unset option comes back empty.
    if (PQconninfoOption* options = PQconninfo(m_conn)) {
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (qstrcmp(o->keyword, keyword) == 0 && o->val)
                value = QByteArray(o->val).trimmed();
        }
        PQconninfoFree(options);
    }
    return value;
}

int Connection::connectTimeout() const
{
    // Missing, zero, negative or unreadable values all give the default of 10 seconds. A 1 is
    // raised to 2, and 5 stays 5.
    const int seconds = option("connect_timeout").toInt();
    return seconds > 0 ? std::max(seconds, 2) : DefaultConnectTimeout;
}

void Connection::keepAlive()
{
    // A connection whose packets go nowhere (a cable, a firewall, a sleeping laptop)
    // is otherwise found dead only after hours: probes after a quiet while, and a
    // limit for unanswered data, unless the service says otherwise. Over TCP only.
    const int socket = PQsocket(m_conn);
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return;
    // The service has turned keepalives off, so none of the limits below is set, the one for
    // unanswered data included.
    if (option("keepalives") == "0")
        return;
    // Each option is set only where the service leaves it empty, since libpq has already applied
    // the service's own values to the socket. TCP_USER_TIMEOUT counts in milliseconds, hence 30 *
    // 1000, while the keepalive times are in seconds.
    auto set = [socket](int name, int value) { setsockopt(socket, IPPROTO_TCP, name, &value, sizeof value); };
    if (option("keepalives_idle").isEmpty())
        set(TCP_KEEPIDLE, KeepAliveIdle);
    if (option("keepalives_interval").isEmpty())
        set(TCP_KEEPINTVL, KeepAliveInterval);
    if (option("keepalives_count").isEmpty())
        set(TCP_KEEPCNT, KeepAliveCount);
    if (option("tcp_user_timeout").isEmpty())
        set(TCP_USER_TIMEOUT, AnswerTimeout * 1000);
}

Connection::~Connection()
{
    PQfinish(m_conn);
}

bool Connection::wait(bool forWriting, int timeoutMs)
{
    const int socket = PQsocket(m_conn);
    if (socket < 0)
        failConnection();
    // poll also reports errors and hang-ups that were not asked for. These count as ready, so that
    // the libpq call after the wait finds the broken connection.
    const short events = forWriting ? POLLOUT : POLLIN;
    if (!m_interrupt) {
        pollfd fd = {socket, events, 0};
        for (;;) {
            const int ready = poll(&fd, 1, timeoutMs);
            if (ready >= 0)
                return ready > 0;
        }
    }
    const Wakeup::Woken woken = m_interrupt->wait(socket, events, timeoutMs);
    if (woken == Wakeup::Woken::Wakeup)
        throw Problem(Problem::Kind::Interrupted, QStringLiteral("Die Verbindung wurde beendet"));
    return woken == Wakeup::Woken::Socket;
}

void Connection::waitForAnswer(bool forWriting)
{
    // The limit applies to each wait, not to the whole statement: a long result may take more than
    // 30 seconds as long as data keeps coming.
    if (!wait(forWriting, m_answerTimeout * 1000))
        throw Problem(Problem::Kind::ConnectionLost,
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls antwortet nicht"));
}

void Connection::failConnection()
{
    PQfinish(m_conn);
    m_conn = nullptr;
    throw Problem(Problem::Kind::ConnectionLost, QString::fromUtf8(Unreachable));
}

void Connection::failResult(const pg_result* result)
{
    // Checked before the SQLSTATE, because a connection that broke off often leaves no code, and
    // would otherwise be reported as a refusal.
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        throw Problem(Problem::Kind::ConnectionLost,
            QStringLiteral("Die Verbindung zum Server des gemeinsamen Einsatzprotokolls ist abgebrochen"));
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    // The server ends the session (shutdown, a terminated backend): the next
    // connection may well succeed.
    if (code.startsWith("08") || code.startsWith("57P"))
        throw Problem(Problem::Kind::ConnectionLost,
            QStringLiteral("Die Verbindung zum Server des gemeinsamen Einsatzprotokolls ist abgebrochen"));
    throw refusal(code);
}

Result Connection::exec(const char* sql, const Params& params)
{
    if (!m_conn)
        failConnection();
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    lengths.reserve(params.size());
    formats.reserve(params.size());
    for (const auto& p : params) {
        // A null pointer makes SQL NULL, whereas an empty text stays an empty string. The pointers
        // lead into params, which must stay unchanged until PQsendQueryParams has copied them. The
        // lengths matter only for binary values; libpq reads text up to its terminating zero.
        values.push_back(p.null ? nullptr : p.value.constData());
        lengths.push_back(p.null ? 0 : int(p.value.size()));
        formats.push_back(p.isBinary ? 1 : 0);
    }
    if (!PQsendQueryParams(
            m_conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(), 0))
        failResult(nullptr);
    for (;;) {
        // A positive result means that part of the statement is still queued, as happens when long
        // arrays do not fit into the socket's buffer.
        const int flushed = PQflush(m_conn);
        if (flushed < 0)
            failResult(nullptr);
        if (flushed == 0)
            break;
        waitForAnswer(true);
        if (!PQconsumeInput(m_conn))
            failResult(nullptr);
    }
    Result last;
    bool failed = false;
    Result failure;
    for (;;) {
        while (PQisBusy(m_conn)) {
            waitForAnswer(false);
            if (!PQconsumeInput(m_conn))
                failResult(nullptr);
        }
        // Read until null even after an error, because libpq accepts no new statement before that.
        // The error is kept and thrown after the loop, so the connection can still take a
        // ROLLBACK, for example.
        pg_result* r = PQgetResult(m_conn);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            last = Result(r);
        } else {
            failed = true;
            failure = Result(r);
        }
        // On a broken connection there is nothing more to collect; the check after the loop
        // reports it even if an earlier result was good.
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    if (failed || PQstatus(m_conn) == CONNECTION_BAD)
        failResult(failure.handle());
    return last;
}

void Connection::checkSchema()
{
    // Asked of the catalog first, which every role may read: the first version keeps no
    // version, and reading what is not there would fail the transaction.
    const Result found = exec("SELECT to_regnamespace('funkprotokoll') IS NOT NULL, EXISTS (SELECT FROM "
                              "pg_catalog.pg_attribute WHERE attrelid = to_regclass('funkprotokoll.setting') "
                              "AND attname = 'schema_version' AND NOT attisdropped)");
    if (!found.boolean(0, 0))
        throw refusal("3F000");
    // Stays 1 when the column is missing or the table has no rows, since max() then gives NULL.
    // Such a database gets the message to update the server.
    qint64 version = 1;
    if (found.boolean(0, 1)) {
        const Result r = exec("SELECT max(schema_version) FROM funkprotokoll.setting");
        if (!r.isNull(0, 0))
            version = r.number(0, 0);
    }
    if (version == SchemaVersion)
        return;
    if (version < SchemaVersion)
        throw Problem(Problem::Kind::Refused, Problem::Reason::OtherVersion,
            QStringLiteral("Der Server hat das gemeinsame Einsatzprotokoll in Fassung %1, dieses Programm "
                           "braucht Fassung %2; bitte scripts/funkprotokoll-server.sql auf dem Server "
                           "einspielen")
                .arg(version)
                .arg(SchemaVersion));
    throw Problem(Problem::Kind::Refused, Problem::Reason::OtherVersion,
        QStringLiteral("Der Server hat das gemeinsame Einsatzprotokoll in Fassung %1, dieses Programm kennt "
                       "nur Fassung %2; bitte das Programm erneuern")
            .arg(version)
            .arg(SchemaVersion));
}

int Connection::backendPid() const
{
    return m_conn ? PQbackendPID(m_conn) : 0;
}

std::vector<Connection::Notification> Connection::takeNotifications()
{
    std::vector<Notification> out;
    // Takes only what libpq has already read and does not wait. The strings are copied because
    // PQfreemem frees them with the notification.
    while (PGnotify* n = PQnotifies(m_conn)) {
        out.push_back({QByteArray(n->relname), QByteArray(n->extra)});
        PQfreemem(n);
    }
    return out;
}

std::vector<Connection::Notification> Connection::waitForNotifications(int timeoutMs)
{
    if (!m_conn)
        failConnection();
    // Notifications read along with an earlier exec() no longer make the socket readable; waiting
    // first would leave them lying until something else arrives.
    std::vector<Notification> out = takeNotifications();
    if (!out.empty())
        return out;
    // The result is not needed: after a timeout PQconsumeInput finds nothing and the list is
    // empty. It can also be empty before the timeout, when the server sent something other than a
    // notification, so callers must not take empty to mean that the time has passed.
    wait(false, timeoutMs);
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD)
        failResult(nullptr);
    return takeNotifications();
}

} // namespace server
