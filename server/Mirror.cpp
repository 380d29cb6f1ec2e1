#include "server/Mirror.h"

#include "server/Operations.h"
#include "server/Problem.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace server {

namespace {

// A lease is renewed this many times within its length: one renewal lost with a
// connection, or late on a busy machine, leaves it running.
constexpr qint64 RenewalsPerLease = 5;
// And at least this often (milliseconds): a renewal is also how an idle mirror finds its
// connection gone, and makes it again.
constexpr qint64 MaxRenewal = 2000;

} // namespace

QString Mirror::unreachableText()
{
    return QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls ist nicht erreichbar. Die Einträge "
                          "bleiben auf diesem Platz gespeichert und werden nachgereicht, sobald er wieder "
                          "erreichbar ist");
}

QString Mirror::reachableText()
{
    return QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls ist wieder erreichbar. Die Einträge "
                          "dieses Platzes werden nachgereicht");
}

QString Mirror::takenOverText(const QString& station)
{
    return QStringLiteral(
        "Der Einsatz wird jetzt am Platz %1 fortgesetzt. Die Einträge dieses Platzes seitdem "
        "bleiben hier gespeichert und werden auf dem Server als Nachtrag aufbewahrt")
        .arg(station);
}

Mirror::Mirror(Outbox& outbox, const Operation& operation, const QByteArray& conninfo, QObject* parent)
    : QObject(parent), m_outbox(outbox), m_operation(operation), m_conninfo(conninfo)
{
}

Mirror::~Mirror()
{
    stop();
}

void Mirror::start()
{
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void Mirror::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    m_interrupt.wake();
    m_data.wake();
    m_thread.join();
    m_interrupt.take();
    m_data.take();
}

void Mirror::finish()
{
    m_finishing = true;
    m_data.wake();
}

bool Mirror::waitFinished(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!m_finished && m_connected && m_thread.joinable()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        m_done.wait(-1, 0, int(left.count()));
        m_done.take();
    }
    return m_finished;
}

bool Mirror::pause(int milliseconds)
{
    return m_interrupt.wait(-1, 0, milliseconds) == Wakeup::Woken::Timeout && !m_stopping;
}

void Mirror::lose(Operations& operations, qint64 firstSeq)
{
    if (m_lost)
        return;
    m_lost = true;
    const auto summary = operations.summary(m_operation.id);
    m_takenBy = summary ? summary->station : QString();
    Q_EMIT takenOver(firstSeq, takenOverText(m_takenBy));
}

void Mirror::tellLink(int reason, const QString& message)
{
    if (reason == m_linkReason && message == m_linkMessage)
        return;
    m_linkReason = reason;
    m_linkMessage = message;
    Q_EMIT linkChanged(reason, message);
}

namespace {

// What tells a file's change: where it is, its size and its time of change.
QByteArray stampOf(const QStringList& files)
{
    QByteArray stamp;
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        const QFileInfo info(file);
        stamp += QFile::encodeName(file) + '\0';
        if (info.exists())
            stamp += QByteArray::number(info.size()) + ' '
                + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' '
                + QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch());
        stamp += '\0';
    }
    return stamp;
}

} // namespace

bool Mirror::waitForChange(const QStringList& files)
{
    const QByteArray before = stampOf(files);
    while (pause(LoginWatch)) {
        if (stampOf(files) != before)
            return true;
    }
    return false;
}

void Mirror::run()
{
    int retry = 0;
    while (!m_stopping) {
        std::unique_ptr<Connection> connection;
        try {
            connection = std::make_unique<Connection>(m_conninfo, &m_interrupt);
            connection->checkSchema();
        } catch (const Problem& problem) {
            if (problem.kind() == Problem::Kind::Interrupted)
                return;
            tellLink(int(problem.reason()), problem.message());
            if (problem.connectionLost()) {
                if (!m_toldUnreachable) {
                    m_toldUnreachable = true;
                    Q_EMIT unreachable(unreachableText());
                }
            } else if (problem.message() != m_lastRefusal) {
                m_lastRefusal = problem.message();
                Q_EMIT refused(problem.message());
            }
            // A login refused stays refused until its files say otherwise (or the next
            // start): tried again, it would only be refused again.
            if (problem.reason() == Problem::Reason::LoginRefused) {
                if (!waitForChange(problem.mendedBy()))
                    return;
                retry = 0;
                continue;
            }
            if (problem.connectionLost() || problem.reason() == Problem::Reason::ServerFull)
                retry = std::clamp(retry * 2, FirstRetry, LastRetry);
            else
                retry = RefusedRetry;
            if (!pause(retry))
                return;
            continue;
        }
        // A refusal of what was sent stands until something goes through again.
        if (!m_serveRefused)
            tellLink(-1, QString());
        if (m_toldUnreachable) {
            m_toldUnreachable = false;
            Q_EMIT reachable(reachableText());
        }
        const auto connected = std::chrono::steady_clock::now();
        m_connected = true;
        struct Unconnected {
            Mirror& mirror;
            ~Unconnected()
            {
                mirror.m_connected = false;
                mirror.m_done.wake();
            }
        } unconnected {*this};
        try {
            serve(*connection);
            if (m_finished) {
                Q_EMIT finished();
                return;
            }
            retry = 0;
            continue;
        } catch (const Problem& problem) {
            if (problem.kind() == Problem::Kind::Interrupted)
                return;
            if (problem.connectionLost()) {
                // A connection cut after it had served a while is made again at once:
                // often the server is there, and the operator need not hear of it. One
                // cut again and again right away waits longer each time.
                if (std::chrono::steady_clock::now() - connected >= std::chrono::milliseconds(LastRetry))
                    retry = 0;
                if (retry == 0) {
                    retry = FirstRetry / 2;
                    continue;
                }
            } else {
                m_serveRefused = true;
                tellLink(int(problem.reason()), problem.message());
                if (problem.message() != m_lastRefusal) {
                    m_lastRefusal = problem.message();
                    Q_EMIT refused(problem.message());
                }
            }
        } catch (const platform::Error& error) {
            // The outbox could not be read: its own words, German as all of ours.
            m_serveRefused = true;
            tellLink(int(Problem::Reason::Other), error.message());
            if (error.message() != m_lastRefusal) {
                m_lastRefusal = error.message();
                Q_EMIT refused(error.message());
            }
        } catch (const std::exception&) {
            const QString text = QStringLiteral("Die Einträge können nicht an den Server des gemeinsamen "
                                                "Einsatzprotokolls gesendet werden");
            m_serveRefused = true;
            tellLink(int(Problem::Reason::Other), text);
            if (text != m_lastRefusal) {
                m_lastRefusal = text;
                Q_EMIT refused(text);
            }
        }
        retry = m_serveRefused ? RefusedRetry : std::clamp(retry * 2, FirstRetry, LastRetry);
        if (!pause(retry))
            return;
    }
}

void Mirror::refusalOver()
{
    m_lastRefusal.clear();
    m_serveRefused = false;
    tellLink(-1, QString());
}

void Mirror::serve(Connection& connection)
{
    using Clock = std::chrono::steady_clock;
    Operations operations(connection);
    const qint64 known =
        operations.begin({m_operation.id, m_operation.begun, m_operation.begunIso, m_operation.baseFont});
    // The lease at once on every connection, before anything is sent: after a lost
    // connection or a restart of the server this station holds its operation again as
    // soon as the server answers.
    Operations::Hold hold = Operations::Hold::Lost;
    if (known == m_operation.holder)
        hold = operations.hold(m_operation.id, m_operation.holder);
    const auto renewal = std::chrono::milliseconds(
        std::clamp<qint64>(operations.leaseMs() / RenewalsPerLease, 100, MaxRenewal));
    auto renewed = Clock::now();
    // While this station holds the operation, what the server lacks goes again: from
    // where the outbox knows it arrived, or from the server's end should the server have
    // less (restored from a backup). An answer lost with a connection leaves the outbox
    // behind the server: those pieces go again too, and the server checks that they are
    // the ones it has. Once the operation is lost, the server's log is another
    // station's, and the outbox says what went where.
    qint64 upTo = m_outbox.sentUpTo(m_operation.id);
    if (hold == Operations::Hold::Held) {
        if (const auto summary = operations.summary(m_operation.id))
            upTo = std::min(upTo, summary->pieces);
    }
    m_confirmed.store(upTo, std::memory_order_relaxed);
    // Taken over while this station was away: told at once, not only at its next entry.
    if (hold == Operations::Hold::Lost)
        lose(operations, upTo + 1);

    while (!m_stopping) {
        // Renewed on time whether or not there is anything to send.
        if (hold == Operations::Hold::Held && Clock::now() - renewed >= renewal) {
            hold = operations.hold(m_operation.id, m_operation.holder);
            renewed = Clock::now();
            if (hold == Operations::Hold::Lost)
                lose(operations, upTo + 1);
        }
        // Taken before the outbox is read, so that a wake-up for what comes meanwhile
        // is not lost; and finish() too, so that what the journal committed before it
        // was asked for is in what is read.
        m_data.take();
        const bool finishing = m_finishing;
        const std::vector<Piece> batch = m_outbox.unsentPieces(m_operation.id, upTo, Batch);
        if (!batch.empty()) {
            const auto written = operations.addPieces(m_operation.id, m_operation.holder, batch);
            if (written == Operations::Write::Lost) {
                hold = Operations::Hold::Lost;
                lose(operations, batch.front().seq);
            }
            upTo = batch.back().seq;
            m_outbox.markSent(m_operation.id, upTo);
            m_confirmed.store(upTo, std::memory_order_relaxed);
            // A refusal told before is told again should it come back.
            refusalOver();
            Q_EMIT sent(upTo);
            continue;
        }
        if (const auto state = m_outbox.unsentState(m_operation.id)) {
            const auto written = operations.setState(m_operation.id, m_operation.holder, *state);
            if (written == Operations::Write::Lost) {
                hold = Operations::Hold::Lost;
                lose(operations, upTo + 1);
            }
            m_outbox.markStateSent(m_operation.id, state->version);
            continue;
        }
        if (finishing) {
            // The run is over: another station may take the operation over at once.
            if (hold == Operations::Hold::Held)
                operations.release(m_operation.id, m_operation.holder);
            m_finished = true;
            return;
        }
        int wait = -1;
        if (hold == Operations::Hold::Held) {
            const auto due =
                std::chrono::duration_cast<std::chrono::milliseconds>(renewed + renewal - Clock::now());
            wait = int(std::max<qint64>(0, due.count()));
        }
        m_data.wait(-1, 0, wait);
    }
}

} // namespace server
