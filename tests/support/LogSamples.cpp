/*
 * Builds a log view without a main window, and predictable entry texts that can be fed to it.
 */
#include "support/LogSamples.h"

#include <QFont>

namespace support {

std::unique_ptr<platform::LogView> makeLog(const QStringList& entries, bool emphasis)
{
    auto view = std::make_unique<platform::LogView>();
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    if (emphasis) {
        // Set before the first addLine(), so that the entries take on this style and size rather
        // than the base font's.
        view->setInsertionStyle(platform::LogView::Bold);
        view->setInsertionSize(12);
    }
    for (const QString& entry : entries)
        view->addLine(entry);
    view->flush();
    return view;
}

QStringList numberedEntries(int n, const QString& prefix)
{
    QStringList entries;
    // The number is padded to five digits: 7 gives "Zeile 00007 Eintrag", so a search for it does
    // not also hit 17 or 70.
    for (int i = 1; i <= n; ++i)
        entries << QStringLiteral("%1 %2 Eintrag").arg(prefix).arg(i, 5, 10, QLatin1Char('0'));
    return entries;
}

QString messageEntry(int i)
{
    // The first arg() fills the seconds, the second all three places of %2: i = 75 gives 14:30:15
    // and 00075. Entries 15 and 75 share their time but not their number.
    return QStringLiteral("17.12.2024 14:30:%1 Durchsage von ELW %2 an RTW %2 : \nNachricht %2 Ende")
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i, 5, 10, QLatin1Char('0'));
}

} // namespace support
