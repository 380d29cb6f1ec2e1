#pragma once

// What the benchmarks measure with: medians, the peak memory of the process, the
// paints of a widget, and the roster file of a working folder.

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double peakResidentMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Notes every paint of the widget it watches (the log view's viewport).
class PaintWatch final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A roster of three units in the folder, as the window reads it at its first show.
inline void writeRoster(const QString& folder)
{
    QFile roster(folder + QStringLiteral("/fahrzeuge.dat"));
    if (roster.open(QIODevice::WriteOnly))
        roster.write("HLF 1\r\nDLK 23\r\nELW 1\r\n");
}

} // namespace bench
