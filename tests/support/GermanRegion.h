#pragma once

// German regional values and a fixed clock, so that every time stamp the program
// writes is "17.12.2024 14:30:09".

#include "platform/RegionalSettings.h"

#include <QDateTime>
#include <QString>

namespace support {

const QDateTime& fixedMoment();
const QString& germanStamp();

// The values that the LC_TIME of de_DE yields: what it does not say stays unset.
platform::RegionalValues germanValues();

// The German values, every one of them set, for the program's regional settings.
void useGermanRegionalValues();

void setClock(const QDateTime& moment);

// While it lives: the German values and the clock standing at fixedMoment(); the
// real clock again afterwards.
class GermanRegion final {
public:
    GermanRegion();
    ~GermanRegion();
    GermanRegion(const GermanRegion&) = delete;
    GermanRegion& operator=(const GermanRegion&) = delete;
};

} // namespace support
