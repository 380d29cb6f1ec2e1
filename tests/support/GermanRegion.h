#pragma once

// German regional values and a fixed clock, so that every time stamp the program
// writes is "17.12.2024 14:30:09".

#include "platform/RegionalSettings.h"

#include <QDateTime>
#include <QString>

namespace support {

inline const QDateTime& fixedMoment()
{
    static const QDateTime moment(QDate(2024, 12, 17), QTime(14, 30, 9));
    return moment;
}

inline const QString& germanStamp()
{
    static const QString stamp = QStringLiteral("17.12.2024 14:30:09");
    return stamp;
}

inline void useGermanRegionalValues()
{
    platform::RegionalValues v;
    v.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    v.dateSeparator = QStringLiteral(".");
    v.leadingZeroInHours = true;
    v.clock24 = true;
    v.designatorInFront = false;
    v.timeSeparator = QStringLiteral(":");
    v.amDesignator = QString();
    v.pmDesignator = QString();
    platform::RegionalSettings::instance().setValues(v);
}

inline void setClock(const QDateTime& moment)
{
    platform::RegionalSettings::instance().setClock([moment] { return moment; });
}

// While it lives: the German values and the clock standing at fixedMoment(); the
// real clock again afterwards.
class GermanRegion final {
public:
    GermanRegion()
    {
        useGermanRegionalValues();
        setClock(fixedMoment());
    }
    ~GermanRegion() { platform::RegionalSettings::instance().setClock({}); }
    GermanRegion(const GermanRegion&) = delete;
    GermanRegion& operator=(const GermanRegion&) = delete;
};

} // namespace support
