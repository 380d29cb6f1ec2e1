/*
 * Splits log text for comparison: linesOf() also breaks inside an entry, entriesAdded() only
 * between entries.
 */
#include "support/LogLines.h"

namespace support {

QStringList linesOf(const QString& log)
{
    QString t = log;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(u'\n');
}

QStringList entriesAdded(const QString& before, const QString& after)
{
    // The old text must still be the beginning; otherwise the marker comes back in place of
    // entries.
    if (!after.startsWith(before))
        return {QStringLiteral("<the log before the press changed>")};
    // "A\r\nB\nC\r\n" gives "A", "B\nC" and an empty rest. An unchanged log gives just the empty
    // rest, so the result is an empty list.
    QStringList lines = after.mid(before.size()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace support
