#pragma once

#include <QString>

// The layouts of the log's entries, as pure functions of their variable parts.
// The labels are 25 characters wide, so that in the view's fixed-pitch font the
// values of the labelled entries begin in column 26 and stand in one column.
namespace LogEntries {

QString heading();
QString blank();
QString opening(const QString& timestamp);
QString activation(const QString& timestamp);
// Written when an operation that a run left unsaved goes on in a new run.
QString resumption(const QString& timestamp);
QString location(const QString& ort);
QString keyword(const QString& st);
QString unitAssigned(const QString& timestamp, const QString& unit);
QString unitRemoved(const QString& timestamp, const QString& unit);
QString message(const QString& timestamp, const QString& type, const QString& von, const QString& an,
    const QString& text);

} // namespace LogEntries
