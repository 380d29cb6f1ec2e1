#pragma once

#include "server/Outbox.h"
#include "server/Piece.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace server {

class Connection;

// The shared journal's calls, as the server's functions offer them: begin an operation,
// hold it, take it over, write into it (fenced by the holder number) and read it back.
// The server knows the calling station by its login role, never by what it says.
// Throws Problem.
class Operations final {
public:
    explicit Operations(Connection& connection) : m_connection(connection) { }

    struct Begin {
        QUuid id;
        QString begun;
        QString begunIso;
        QString baseFont;
    };
    // Makes the operation known to the server (again: no harm). The holder number the
    // server knows for it.
    qint64 begin(const Begin& operation);

    // Takes or renews this station's lease on the operation. Lost: another station has
    // taken it over.
    enum class Hold { Held, Lost };
    Hold hold(const QUuid& id, qint64 holder);
    // How long a lease lasts, in milliseconds: it is renewed well within that.
    qint64 leaseMs();
    // The end of the run: the lease goes, and another station may take the operation
    // over at once.
    void release(const QUuid& id, qint64 holder);
    // The new holder number, or none when another station took the operation meanwhile
    // (its holder number is no longer seenHolder). Refused (Problem) while its lease runs.
    std::optional<qint64> takeOver(const QUuid& id, qint64 seenHolder);
    // "Nein" to the operation: its holder's station declines it for every station,
    // another station for itself.
    bool decline(const QUuid& id, qint64 seenHolder);

    enum class Write { Ok, Lost };
    // Consecutive pieces; those the server has already stay as they are. Lost: another
    // station holds the operation now, and the pieces were kept as its addendum. A piece
    // the server holds with other bytes is refused with all of the call (Problem).
    Write addPieces(const QUuid& id, qint64 holder, const std::vector<Piece>& pieces);
    Write setState(const QUuid& id, qint64 holder, const Outbox::State& state);
    // The name the server knows this station by (its login role).
    QString station();
    static QString differsText(qint64 seq);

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
        QDateTime heard; // when its station was last heard from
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
    // What this station may take over: another station's, unsaved, not declined, its
    // lease run out.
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
