#pragma once

#include "server/Piece.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>

namespace server {

class Wakeup;

// Follows an operation as it grows: every piece the server gets is handed over in order
// as soon as the server tells of it (LISTEN/NOTIFY: nothing is asked over and over).
// A lost connection is made again; the pieces in between come then.
class Listener final {
public:
    using Each = std::function<void(const Piece&)>;
    // What the follower should be told, in German: the server cannot be reached, or
    // can again.
    using Tell = std::function<void(const QString&)>;

    Listener(const QByteArray& conninfo, Wakeup& interrupt) : m_conninfo(conninfo), m_interrupt(interrupt) { }

    // Hands each piece after afterSeq to each, until interrupt is woken. Throws Problem
    // when the server refuses (the operation is not there, no right to read it).
    void follow(const QUuid& id, qint64 afterSeq, const Each& each, const Tell& tell);

    // The channel the server tells of new pieces on.
    static constexpr const char* Channel = "funkprotokoll";

    static QString unreachableText();
    static QString reachableText();

private:
    QByteArray m_conninfo;
    Wakeup& m_interrupt;
};

} // namespace server
