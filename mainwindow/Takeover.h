#pragma once

#include "journal/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace journal {
class Writer;
}

// At start, when the shared journal's server holds an operation that another station of
// the command post left unsaved and no one holds: asks the operator whether it goes on
// here. "Ja" takes it over on the server first (of two stations answering at once one
// wins), then begins a local record of the same operation holding the server's log and
// state, which the window puts back. The server not answering within a few seconds, or
// no service at all, offers nothing.
class Takeover final {
public:
    // The local record of the operation taken over, or none.
    static std::optional<journal::Record> offer(journal::Writer& writer);

    // Seconds the question to the server may take at start: to connect, and for each
    // answer before the operator is asked.
    static constexpr int ConnectTimeout = 2;
    // Seconds each answer may take once the operator said "Ja" (the takeover, the log).
    static constexpr int TakeoverTimeout = 10;

    // When this station's own unsaved operation is held on the server by another station
    // now (taken over while this one was away), that station's name.
    static std::optional<QString> heldElsewhere(const QString& uuid);
    // "Nein" to resuming this station's own operation: no other station is offered it
    // either. Without the server, declined here alone.
    static void declineOwn(const QString& uuid);

    static QString question(const QString& begun, const QString& location, int lines, const QString& station,
        const QDateTime& heard);
    static QString staleQuestion(
        const QString& begun, const QString& location, int lines, const QString& station);
    static QString lostRaceText(const QString& station);
};
