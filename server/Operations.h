#pragma once

#include "server/Outbox.h"
#include "server/Piece.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace server {

class Connection;

// The shared journal's calls, as the server's functions offer them: begin an operation,
// hold it, take it over, write into it (fenced by the holder number) and read it back.
// Throws Problem.
class Operations final {
public:
    explicit Operations(Connection& connection) : m_connection(connection) { }

    struct Begin {
        QUuid id;
        QString station;
        QString begun;
        QString begunIso;
        QString baseFont;
    };
    // Makes the operation known to the server (again: no harm). The holder number the
    // server knows for it.
    qint64 begin(const Begin& operation);

    enum class Hold { Held, Busy, Lost };
    Hold hold(const QUuid& id, qint64 holder);
    // The new holder number, or none when another session holds the operation or its
    // holder number is no longer seenHolder.
    std::optional<qint64> takeOver(const QUuid& id, const QString& station, qint64 seenHolder);
    bool decline(const QUuid& id, qint64 seenHolder);

    enum class Write { Ok, Lost };
    // Consecutive pieces; those the server has already stay as they are. Lost: another
    // station holds the operation now, and the pieces were kept as its addendum.
    Write addPieces(const QUuid& id, const QString& station, qint64 holder, const std::vector<Piece>& pieces);
    Write setState(const QUuid& id, const QString& station, qint64 holder, const Outbox::State& state);

    struct Summary {
        QUuid id;
        QString station;
        QString begun;
        QString location;
        int lines = 0;
        qint64 holder = 0;
        qint64 pieces = 0;
        qint64 savedPieces = 0;
        bool ended = false;
        bool declined = false;
    };
    std::optional<Summary> summary(const QUuid& id);
    // What a station taking the operation over puts back into its window besides the log.
    struct Content {
        QString begun;
        QString begunIso;
        QString baseFont;
        QString location;
        QString keyword;
        int lines = 0;
        QByteArray state; // the window's state as the station's journal keeps it
    };
    std::optional<Content> content(const QUuid& id);
    // What another station may take over: unsaved, not declined, held by no one.
    std::vector<Summary> unheld();
    bool isHeld(const QUuid& id);

    std::vector<Piece> pieces(const QUuid& id, qint64 afterSeq = 0);
    struct Addendum {
        QString station;
        qint64 holder = 0;
        Piece piece;
    };
    std::vector<Addendum> addendum(const QUuid& id);

    // A piece's text as the server keeps it (UTF-16, little-endian), and back.
    static QByteArray textBytes(const QString& text);
    static QString textOf(const QByteArray& bytes);

private:
    Connection& m_connection;
};

} // namespace server
