#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What an operation holds in the main window besides its log: the phase, the fields,
// the message type, the lists of units and of the message's parties, and what is typed
// for the next message. The journal keeps it as bytes; only the window reads them.
struct OperationState {
    enum Type { Rueckmeldung = 0, Durchsage = 1, Alarmierung = 2 };

    bool active = false;
    QString location; // ort
    QString keyword;  // st
    QStringList station;
    QStringList operation;
    QStringList senders;
    QStringList addressees;
    int type = Rueckmeldung;
    QString fileName;  // datn
    QString sender;    // von, as typed
    QString addressee; // an, as typed
    QString message;   // text

    bool operator==(const OperationState& other) const;
    bool operator!=(const OperationState& other) const { return !(*this == other); }

    QByteArray toBytes() const;
    // Also what earlier versions wrote; the default state for bytes it cannot read.
    static OperationState fromBytes(const QByteArray& bytes);
};
