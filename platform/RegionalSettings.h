#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

namespace platform {

// The user's regional values that the timestamp is made of. A value the settings
// do not yield stays empty and its default applies.
struct RegionalValues {
    std::optional<QString> shortDateFormat; // e.g. "dd/mm/yyyy"; "/" stands for the date separator
    std::optional<QString> dateSeparator;
    std::optional<bool> leadingZeroInHours;
    std::optional<bool> clock24;
    std::optional<bool> designatorInFront; // 12-hour clock only
    std::optional<QString> timeSeparator;
    std::optional<QString> amDesignator;
    std::optional<QString> pmDesignator;
};

// Regional settings with date and time text. Read from the process's POSIX locale
// (LC_TIME) at start and again on Qt's locale-change event; a test sets the values
// and the clock through this interface.
class RegionalSettings final {
public:
    static RegionalSettings& instance();

    // Reads the values from the POSIX locale of the process.
    void reload();
    void setValues(const RegionalValues& values);
    const RegionalValues& values() const { return m_values; }

    // Translates glibc's D_FMT, T_FMT, AM_STR and PM_STR into regional values.
    static RegionalValues fromLangInfo(
        const QString& dateFormat, const QString& timeFormat, const QString& am, const QString& pm);

    // The short date pattern filled with the date, and the long time pattern
    // assembled from the values, filled with the time.
    QString dateText(const QDate& date) const;
    QString timeText(const QTime& time) const;

    // The date text, one blank and the time text, from two readings of the
    // clock, the date first.
    QString timestamp() const;

    // Replaces the system clock (tests); an empty function restores it.
    void setClock(std::function<QDateTime()> clock);

private:
    RegionalSettings() = default;
    QDateTime now() const;

    RegionalValues m_values;
    std::function<QDateTime()> m_clock;
};

} // namespace platform
