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

// The station that holds the operation now. The other station's takeover is committed
// by the time this one is refused; should the number still be the same, the operation's
// own station took it up again.
QString winner(server::Operations& operations, const server::Operations::Summary& offered)
{
    QString station = offered.station;
    for (int i = 0; i < 5; ++i) {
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

QString Takeover::question(
    const QString& begun, const QString& location, int lines, const QString& station, const QDateTime& heard)
{
    return QStringLiteral("Das Protokoll des Einsatzes vom %1 (%2, %3 Zeilen) am Platz %4 wurde nicht "
                          "gespeichert. Der Platz %4 hat sich zuletzt am %5 um %6 Uhr gemeldet. Einsatz hier "
                          "fortsetzen?")
        .arg(begun, location)
        .arg(lines)
        .arg(station, heard.toString(QStringLiteral("dd.MM.yyyy")),
            heard.toString(QStringLiteral("HH:mm:ss")));
}

QString Takeover::staleQuestion(
    const QString& begun, const QString& location, int lines, const QString& station)
{
    return QStringLiteral(
        "Das Protokoll des Einsatzes vom %1 (%2, %3 Zeilen) wurde nicht gespeichert. Der "
        "Einsatz wird inzwischen am Platz %4 fortgesetzt; was hier weiter eingetragen wird, "
        "bewahrt der Server nur als Nachtrag auf. Diese Kopie hier trotzdem fortsetzen?")
        .arg(begun, location)
        .arg(lines)
        .arg(station);
}

namespace {

// A connection for a question at start, which never waits long for a server that does
// not answer: the mirror tells the operator of it once the window is there.
std::unique_ptr<server::Connection> startConnection()
{
    auto connection = std::make_unique<server::Connection>(server::Connection::serviceConninfo()
        + " connect_timeout=" + QByteArray::number(Takeover::ConnectTimeout));
    connection->setAnswerTimeout(Takeover::ConnectTimeout);
    // A server of another version is asked nothing; the mirror names the versions.
    connection->checkSchema();
    return connection;
}

} // namespace

std::optional<QString> Takeover::heldElsewhere(const QString& uuid)
{
    if (!server::Service::isDefined())
        return std::nullopt;
    try {
        const auto connection = startConnection();
        server::Operations operations(*connection);
        const auto summary = operations.summary(QUuid::fromString(uuid));
        if (summary && summary->station != operations.station())
            return summary->station;
    } catch (const server::Problem&) {
        // Unreachable or refusing: the station's own archive is all it knows.
    }
    return std::nullopt;
}

void Takeover::declineOwn(const QString& uuid)
{
    if (!server::Service::isDefined())
        return;
    try {
        const auto connection = startConnection();
        server::Operations operations(*connection);
        const QUuid id = QUuid::fromString(uuid);
        const auto summary = operations.summary(id);
        if (summary && summary->station == operations.station())
            operations.decline(id, summary->holder);
    } catch (const server::Problem&) {
        // Unreachable: declined here only; its lease runs out, and another station may
        // be asked for it.
    }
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
        const auto made = startConnection();
        server::Connection& connection = *made;
        server::Operations operations(connection);
        // The server leaves out this station's own operations (its own archive offers
        // them) and those whose station still holds them.
        for (const server::Operations::Summary& offered : operations.unheld()) {
            if (!app->ask(question(
                    offered.begun, offered.location, offered.lines, offered.station, offered.heard))) {
                // Not asked again at this station, until another takeover.
                operations.decline(offered.id, offered.holder);
                continue;
            }
            connection.setAnswerTimeout(TakeoverTimeout);
            std::optional<qint64> holder;
            try {
                holder = operations.takeOver(offered.id, offered.holder);
            } catch (const server::Problem& problem) {
                // Held again by its station meanwhile: as good as a race lost.
                if (problem.connectionLost())
                    throw;
            }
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
            // The lease is this station's now; the mirror renews it by the new holder
            // number.
            return record;
        }
    } catch (const server::Problem&) {
        // Unreachable or refusing: the operation begins here as without a server.
    }
    return std::nullopt;
}
