#include "server/Listener.h"

#include "server/Connection.h"
#include "server/Mirror.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "server/Wakeup.h"

#include <algorithm>
#include <memory>

namespace server {

void Listener::follow(const QUuid& id, qint64 afterSeq, const Each& each, const Tell& tell)
{
    qint64 last = afterSeq;
    bool toldUnreachable = false;
    int retry = 0;
    for (;;) {
        std::unique_ptr<Connection> made;
        try {
            made = std::make_unique<Connection>(m_conninfo, &m_interrupt);
        } catch (const Problem& problem) {
            if (problem.kind() == Problem::Kind::Interrupted)
                return;
            if (!problem.connectionLost())
                throw;
            if (!toldUnreachable) {
                toldUnreachable = true;
                tell(unreachableText());
            }
            retry = std::clamp(retry * 2, Mirror::FirstRetry, Mirror::LastRetry);
            if (m_interrupt.wait(-1, 0, retry) != Wakeup::Woken::Timeout)
                return;
            continue;
        }
        if (toldUnreachable) {
            toldUnreachable = false;
            tell(reachableText());
        }
        Connection& connection = *made;
        try {
            Operations operations(connection);
            // Listening first, then reading: a piece that comes in between is told of
            // and read again, never missed.
            connection.exec("LISTEN funkprotokoll");
            if (!operations.summary(id))
                throw Problem(Problem::Kind::Refused,
                    QStringLiteral("Der Einsatz ist auf dem Server des gemeinsamen Einsatzprotokolls nicht "
                                   "verzeichnet"));
            retry = 0;
            bool news = true;
            for (;;) {
                if (news) {
                    for (const Piece& piece : operations.pieces(id, last)) {
                        each(piece);
                        last = piece.seq;
                    }
                }
                // A notification only wakes the follower to read the log again: any client
                // may notify, so what one says is never taken for true, and every
                // notification that came meanwhile costs this one read.
                news = false;
                for (const auto& n : connection.waitForNotifications(-1)) {
                    if (n.channel == Channel)
                        news = true;
                }
            }
        } catch (const Problem& problem) {
            if (problem.kind() == Problem::Kind::Interrupted)
                return;
            if (!problem.connectionLost())
                throw;
            // A cut connection is made again at once.
        }
    }
}

QString Listener::unreachableText()
{
    return QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls ist nicht erreichbar. Die Einträge "
                          "folgen, sobald er wieder erreichbar ist");
}

QString Listener::reachableText()
{
    return QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls ist wieder erreichbar");
}

} // namespace server
