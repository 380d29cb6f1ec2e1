/*
 * Joins fixed German wording and the caller's values into log entries, keeping no state and
 * checking nothing: an empty value leaves its label standing.
 */
#include "mainwindow/LogEntries.h"

namespace LogEntries {

QString heading()
{
    return QStringLiteral("   === Funkprotokoll ===");
}

QString blank()
{
    return QString();
}

// The padding is part of the literal, here 9 letters and 16 spaces, so a changed label needs its
// spaces recounted.
QString opening(const QString& timestamp)
{
    return QStringLiteral("Eröffnung                ") + timestamp;
}

QString activation(const QString& timestamp)
{
    return QStringLiteral("Aktivierung              ") + timestamp;
}

QString resumption(const QString& timestamp)
{
    return QStringLiteral("Wiederaufnahme           ") + timestamp;
}

QString location(const QString& ort)
{
    return QStringLiteral("Einsatzort               ") + ort;
}

QString keyword(const QString& st)
{
    return QStringLiteral("Stichwort                ") + st;
}

QString unitAssigned(const QString& timestamp, const QString& unit)
{
    return timestamp + u' ' + unit + QStringLiteral(" dem Einsatz zugeordnet");
}

QString unitRemoved(const QString& timestamp, const QString& unit)
{
    return timestamp + u' ' + unit + QStringLiteral(" aus dem Einsatz entfernt");
}

QString message(
    const QString& timestamp, const QString& type, const QString& von, const QString& an, const QString& text)
{
    // One string holds two lines: 12:00, Durchsage, A, B and Hallo give "12:00 Durchsage von A an
    // B : " with "Hallo" below it.
    return timestamp + u' ' + type + QStringLiteral(" von ") + von + QStringLiteral(" an ") + an
        + QStringLiteral(" : ") + u'\n' + text;
}

} // namespace LogEntries
