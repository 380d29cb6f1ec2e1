#pragma once

// Reading the log's text back as lines.

#include <QString>
#include <QStringList>

namespace support {

// The log as its lines: split at CR LF and at the line feed inside an entry.
inline QStringList linesOf(const QString& log)
{
    QString t = log;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(u'\n');
}

// The entries added to a log that read `before` and now reads `after`, one per
// line; the log ends with a line break, and the empty rest behind it is no entry.
inline QStringList entriesAdded(const QString& before, const QString& after)
{
    if (!after.startsWith(before))
        return {QStringLiteral("<the log before the press changed>")};
    QStringList lines = after.mid(before.size()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace support
