/*
 * Puts the program's shared regional settings into a known state: first the values, then a clock
 * that returns one fixed moment. When the guard ends, only the clock is put back; the German
 * values stay in force.
 */
#include "support/GermanRegion.h"

namespace support {

const QDateTime& fixedMoment()
{
    static const QDateTime moment(QDate(2024, 12, 17), QTime(14, 30, 9));
    return moment;
}

const QString& germanStamp()
{
    // Goes with fixedMoment() and the formats of germanValues(): a change to one needs the others
    // changed too.
    static const QString stamp = QStringLiteral("17.12.2024 14:30:09");
    return stamp;
}

platform::RegionalValues germanValues()
{
    platform::RegionalValues v;
    v.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    v.dateSeparator = QStringLiteral(".");
    v.leadingZeroInHours = true;
    v.clock24 = true;
    v.timeSeparator = QStringLiteral(":");
    return v;
}

void useGermanRegionalValues()
{
    platform::RegionalValues v = germanValues();
    v.designatorInFront = false;
    v.amDesignator = QString();
    v.pmDesignator = QString();
    platform::RegionalSettings::instance().setValues(v);
}

void setClock(const QDateTime& moment)
{
    // The lambda holds its own copy, so the caller's moment need not live on.
    platform::RegionalSettings::instance().setClock([moment] { return moment; });
}

GermanRegion::GermanRegion()
{
    useGermanRegionalValues();
    setClock(fixedMoment());
}

GermanRegion::~GermanRegion()
{
    platform::RegionalSettings::instance().setClock({});
}

} // namespace support
