#pragma once

// Reading the log's text back as lines.

#include <QString>
#include <QStringList>

namespace support {

// The log as its lines: split at CR LF and at the line feed inside an entry.
QStringList linesOf(const QString& log);

// The entries added to a log that read `before` and now reads `after`, one per
// line; the log ends with a line break, and the empty rest behind it is no entry.
QStringList entriesAdded(const QString& before, const QString& after);

} // namespace support
