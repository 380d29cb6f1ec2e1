#include "mainwindow/Takeover.h"

#include "journal/Writer.h"
#include "mainwindow/StationLink.h"
#include "platform/Application.h"
#include "server/Connection.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "server/Service.h"

#include <QThread>
#include <QWidget>

namespace {

// The station that holds the operation now. The other station's takeover may hold the
// lock a moment before its new holder number is committed: it is waited for a little.
// When the number stays, the operation's own station took it up again.
QString winner(server::Operations& operations, const server::Operations::Summary& offered)
{
    QString station = offered.station;
    for (int i = 0; i < 20; ++i) {
        const auto now = operations.summary(offered.id);
        if (!now)
            break;
        station = now->station;
        if (now->holder != offered.holder)
            break;
        QThread::msleep(50);
    }
    return station;
}

} // namespace

QString Takeover::question(const QString& begun, const QString& location, int lines, const QString& station)
{
    return QStringLiteral("Das Protokoll des Einsatzes vom %1 (%2, %3 Zeilen) am Platz %4 wurde nicht "
                          "gespeichert. Einsatz hier fortsetzen?")
        .arg(begun, location)
        .arg(lines)
        .arg(station);
}

QString Takeover::lostRaceText(const QString& station)
{
    return QStringLiteral("Der Einsatz wird jetzt am Platz %1 fortgesetzt. Auf diesem Platz beginnt ein "
                          "neuer Einsatz")
        .arg(station);
}

std::optional<journal::Record> Takeover::offer(journal::Writer& writer)
{
    if (!writer.isOpen() || !server::Service::isDefined())
        return std::nullopt;
    platform::Application* app = platform::Application::instance();
    try {
        // A start never waits long for a server that does not answer: the mirror tells
        // the operator of it once the window is there.
        server::Connection connection(
            server::Connection::serviceConninfo() + " connect_timeout=" + QByteArray::number(ConnectTimeout));
        connection.setAnswerTimeout(ConnectTimeout);
        server::Operations operations(connection);
        const QString own = StationLink::stationName();
        for (const server::Operations::Summary& offered : operations.unheld()) {
            // This station's own operations are offered by its own archive.
            if (offered.station == own)
                continue;
            if (!app->ask(question(offered.begun, offered.location, offered.lines, offered.station))) {
                operations.decline(offered.id, offered.holder);
                continue;
            }
            connection.setAnswerTimeout(TakeoverTimeout);
            const auto holder = operations.takeOver(offered.id, own, offered.holder);
            if (!holder) {
                app->showError(lostRaceText(winner(operations, offered)));
                return std::nullopt;
            }
            const auto content = operations.content(offered.id);
            const std::vector<server::Piece> pieces = operations.pieces(offered.id);
            const QString uuid = offered.id.toString(QUuid::WithoutBraces);
            if (!content
                || !writer.begin(content->begun, content->baseFont, uuid, content->begunIso, *holder)) {
                app->showError(QStringLiteral("Der Einsatz vom %1 kann auf diesem Platz nicht fortgesetzt "
                                              "werden: das Archiv dieses Platzes nimmt ihn nicht auf")
                                   .arg(offered.begun));
                return std::nullopt;
            }
            for (const server::Piece& piece : pieces)
                writer.add(journal::Piece {piece.text, piece.paragraphEnd, piece.styles, piece.size});
            writer.setState(content->state, content->location, content->keyword);
            writer.setLines(content->lines);
            writer.commit();
            journal::Record record;
            record.id = writer.currentId();
            record.uuid = uuid;
            record.begun = content->begun;
            record.begunIso = content->begunIso;
            record.baseFont = content->baseFont;
            record.pieces = qint64(pieces.size());
            record.lines = content->lines;
            record.location = content->location;
            record.keyword = content->keyword;
            // The lock goes with this connection; the mirror takes it again at once by
            // the new holder number.
            return record;
        }
    } catch (const server::Problem&) {
        // Unreachable or refusing: the operation begins here as without a server.
    }
    return std::nullopt;
}
