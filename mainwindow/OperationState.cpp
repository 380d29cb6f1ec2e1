/*
 * Packs an operation's state into bytes and back, as a QDataStream that begins with a format
 * number. The fields carry no names, so writing and reading must keep one order and the same
 * widths.
 */
#include "mainwindow/OperationState.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// 1: without the typed texts of the next message. The second field of format 1 after
// the file name, the line count, is now the journal's own and is read past.
constexpr qint32 Format = 2;

} // namespace

bool OperationState::operator==(const OperationState& o) const
{
    return active == o.active && location == o.location && keyword == o.keyword && station == o.station
        && operation == o.operation && senders == o.senders && addressees == o.addressees && type == o.type
        && fileName == o.fileName && sender == o.sender && addressee == o.addressee && message == o.message;
}

QByteArray OperationState::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned here and in fromBytes(), so that a newer Qt still reads bytes written earlier.
    out.setVersion(QDataStream::Qt_6_0);
    out << Format << active << location << keyword << station << operation << senders << addressees
        << qint32(type) << fileName << sender << addressee << message;
    return bytes;
}

OperationState OperationState::fromBytes(const QByteArray& bytes)
{
    OperationState s;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    qint32 format = 0;
    qint32 type = 0;
    in >> format;
    // Empty bytes end here too, since a read past the end yields 0.
    if (format != 1 && format != Format)
        return OperationState();
    in >> s.active >> s.location >> s.keyword >> s.station >> s.operation >> s.senders >> s.addressees >> type
        >> s.fileName;
    if (format == 1) {
        qint32 lines = 0;
        in >> lines;
    } else {
        in >> s.sender >> s.addressee >> s.message;
    }
    // The status keeps the first error, so one check covers the reads above: cut-off bytes give a
    // default state, not a half-filled one.
    if (in.status() != QDataStream::Ok)
        return OperationState();
    s.type = type;
    return s;
}
