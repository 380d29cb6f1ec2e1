#pragma once

#include "server/Connection.h"
#include "server/Outbox.h"
#include "server/Wakeup.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <thread>

namespace server {

class Operations;

// Sends an operation's pieces and state from the outbox to the server, in order and
// idempotently, on a thread of its own with a connection of its own: whoever writes the
// journal only calls wake() and never waits for the network. When the server is gone it
// tries again and again, a little longer apart each time, and the entries wait in the
// outbox. While it runs it keeps this station's lease on the operation, renewed every few
// seconds whether or not there is anything to send, so that no other station is offered
// the operation while this one is merely away; at the end of its run (finish()) it lets
// go of it. What it has to tell comes as signals, queued to the thread the mirror belongs
// to: that the server cannot be reached (once, until it can again), that it can again,
// that another station has taken the operation over (once), and what else the server
// refused.
class Mirror final : public QObject {
    Q_OBJECT
public:
    struct Operation {
        QUuid id;
        QString station; // the name this station goes by; the server knows it by its login role
        QString begun;
        QString begunIso;
        QString baseFont;
        qint64 holder = 1; // the holder number this station holds the operation by
    };

    Mirror(Outbox& outbox, const Operation& operation,
        const QByteArray& conninfo = Connection::serviceConninfo(), QObject* parent = nullptr);
    ~Mirror() override;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    void start();
    // Ends the thread without waiting for the server: a statement under way is left.
    void stop();
    // From now on the thread ends by itself once the server has every piece and the last
    // state, and says so by finished(): for a record whose run is over.
    void finish();
    // Waits at most that long for finish() to be done; true when it is. Gives up at once
    // while the server cannot be reached: what is left is sent by the next run.
    bool waitFinished(int milliseconds);
    // The outbox has something new.
    void wake() { m_data.wake(); }
    // How far the server holds the pieces (or, once the operation was taken over, keeps
    // them as its addendum): any thread may ask.
    qint64 confirmed() const { return m_confirmed.load(std::memory_order_relaxed); }

    // The pieces one call to the server carries at the most.
    static constexpr int Batch = 2000;
    // The waits between two tries to connect, in milliseconds: short enough at the last
    // that the entries are caught up within a second of the server answering again.
    static constexpr int FirstRetry = 100;
    static constexpr int LastRetry = 500;
    // The wait while the server refuses for a reason that its administrator mends (the
    // encryption, the schema): no sooner, since each try may take two connections.
    static constexpr int RefusedRetry = 5000;
    // How often the service and password files are looked at after a login refused:
    // the login is tried again only once one of them changed.
    static constexpr int LoginWatch = 1000;

    // The station that took the operation over, once takenOver() was sent: the thread
    // that receives the signal may ask.
    QString takenBy() const { return m_takenBy; }

    static QString unreachableText();
    static QString reachableText();
    static QString takenOverText(const QString& station);

Q_SIGNALS:
    void unreachable(const QString& message);
    void reachable(const QString& message);
    // Another station holds the operation now; this station's pieces from firstSeq on are
    // kept on the server as its addendum.
    void takenOver(qint64 firstSeq, const QString& message);
    void refused(const QString& message);
    // How the link is now, whenever that changes: connected (reason -1, no message), or
    // the reason (a Problem::Reason) and the German text of what keeps the entries back.
    void linkChanged(int reason, const QString& message);
    // The server holds every piece up to seq.
    void sent(qint64 seq);
    // After finish(): everything is on the server, the thread has ended.
    void finished();

private:
    void run();
    // Works on one connection until it fails or the mirror stops.
    void serve(Connection& connection);
    void lose(Operations& operations, qint64 firstSeq);
    bool pause(int milliseconds);
    // Tells what the link is now, once for each change.
    void tellLink(int reason, const QString& message);
    // Waits until one of the files changed; false when the mirror stops meanwhile.
    bool waitForChange(const QStringList& files);
    // What was sent went through: a refusal told is over.
    void refusalOver();

    Outbox& m_outbox;
    const Operation m_operation;
    const QByteArray m_conninfo;
    Wakeup m_data;      // new pieces or state, or the end
    Wakeup m_interrupt; // the end, cutting a wait for the server short
    Wakeup m_done;      // a connection ended: finish() done, or the server gone
    std::atomic<bool> m_stopping {false};
    std::atomic<bool> m_finishing {false};
    std::atomic<bool> m_finished {false};
    std::atomic<bool> m_connected {false};
    std::atomic<qint64> m_confirmed {0};
    std::thread m_thread;
    // The worker's alone.
    bool m_lost = false;
    QString m_takenBy; // written once, before takenOver() is sent
    bool m_toldUnreachable = false;
    QString m_lastRefusal;
    bool m_serveRefused = false;
    int m_linkReason = -2; // nothing told yet
    QString m_linkMessage;
};

} // namespace server
