// Regional values and the timestamp made of them: the date and time texts, the
// translation of the C library's locale strings, and the two clock readings.

#include "platform/RegionalSettings.h"
#include "support/GermanRegion.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>

using platform::RegionalSettings;
using platform::RegionalValues;
using support::germanValues;

// Checks how regional values become a timestamp, and how C library locale strings become regional
// values. Table rows pair an input with the expected text or values, and the slot of the same name
// without "_data" runs once for each row. The formatting tests share the one RegionalSettings
// instance, so they hold a SettingsGuard while they change its values and clock. The translation
// test calls a static function and compares descriptions. The last test joins both halves: it
// compiles a locale, points the environment at it, reloads and formats a fixed moment. The
// metatype declaration lets RegionalValues travel through the test table columns.
Q_DECLARE_METATYPE(RegionalValues)

namespace {

// Builds a local date and time; months count from 1. The milliseconds default to 0, and rows pass
// them where the fraction matters.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Puts the settings back as they were, whatever the test did to them.
class SettingsGuard final {
public:
    SettingsGuard() : m_values(RegionalSettings::instance().values()) { }
    // Runs on a failed check too, since QCOMPARE and QVERIFY leave the test function by a plain
    // return. The values return to the saved copy, while the clock is handed an empty function,
    // not an earlier clock.
    ~SettingsGuard()
    {
        RegionalSettings::instance().setValues(m_values);
        RegionalSettings::instance().setClock({});
    }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    // A copy taken on construction, so the guard must exist before the first setValues or reload
    // of a test.
    RegionalValues m_values;
};

// The quotes keep an empty string, shown as "", apart from a value that is not set, shown as
// (none). A null QString and an empty one look the same here.
QString describe(const std::optional<QString>& v)
{
    return v ? QStringLiteral("\"%1\"").arg(*v) : QStringLiteral("(none)");
}

// Three states: the outer test asks whether there is a value, the inner one reads it. A false that
// was set therefore differs from a missing one.
QString describe(const std::optional<bool>& v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("(none)");
}

QString describe(const RegionalValues& v)
{
    // One arg() call with eight strings fills the places in a single pass. Chained calls would
    // search the inserted text again, and a value containing "%" and a digit would be altered.
    return QStringLiteral("date %1 sep %2 zero %3 24h %4 front %5 tsep %6 am %7 pm %8")
        .arg(describe(v.shortDateFormat), describe(v.dateSeparator), describe(v.leadingZeroInHours),
            describe(v.clock24), describe(v.designatorInFront), describe(v.timeSeparator),
            describe(v.amDesignator), describe(v.pmDesignator));
}

} // namespace

// Qt Test finds the cases through the private slots, so a test has to be declared here to run. A
// slot ending in "_data" fills the table for the slot named before that ending.
class TestRegional final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timestamp_data();
    void timestamp();
    void timestamp_valuesChanged_onlyLaterTimestampsChange();
    void timestamp_clockAdvancesBetweenReadings_dateFromFirstTimeFromSecond();
    void fromLangInfo_data();
    void fromLangInfo();
    void reload_readsLcTimeOfGeneratedLocales_data();
    void reload_readsLcTimeOfGeneratedLocales();
};

void TestRegional::timestamp_data()
{
    // The column names must match the QFETCH names in timestamp(), and the streamed values must
    // have these types in this order.
    QTest::addColumn<RegionalValues>("values");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");

    const QDateTime afternoon = at(2024, 12, 17, 14, 30, 9);
    QTest::newRow("german") << germanValues() << afternoon << QStringLiteral("17.12.2024 14:30:09");
    // 999 ms still gives second 09: the fraction is cut off, not rounded up to 10.
    QTest::newRow("german, fractions of a second dropped")
        << germanValues() << at(2024, 12, 17, 14, 30, 9, 999) << QStringLiteral("17.12.2024 14:30:09");
    QTest::newRow("german, early morning")
        << germanValues() << at(2025, 3, 4, 7, 5, 6) << QStringLiteral("04.03.2025 07:05:06");

    // Nothing yielded: "m/d/yy", "/", no leading zero, 12-hour clock, "am"/"pm" behind.
    const RegionalValues none;
    // Hour 0 is written as 12 with "am". Minutes and seconds keep two digits although the hour has
    // no leading zero.
    QTest::newRow("defaults, midnight hour")
        << none << at(2024, 1, 2, 0, 5, 7) << QStringLiteral("1/2/24 12:05:07 am");
    QTest::newRow("defaults, one in the afternoon")
        << none << at(2024, 1, 2, 13, 0, 0) << QStringLiteral("1/2/24 1:00:00 pm");
    // Hour 12 stays 12 but already counts as "pm"; subtracting 12 starts at hour 13, which gives
    // 1.
    QTest::newRow("defaults, noon") << none << at(2024, 1, 2, 12, 0, 0)
                                    << QStringLiteral("1/2/24 12:00:00 pm");
    QTest::newRow("defaults, before noon")
        << none << at(2024, 11, 30, 11, 59, 59) << QStringLiteral("11/30/24 11:59:59 am");
    QTest::newRow("defaults, late evening")
        << none << at(2024, 11, 30, 23, 0, 1) << QStringLiteral("11/30/24 11:00:01 pm");
    // The two-digit year keeps its zero, 2005 becoming 05, while "m" and "d" give a bare 6 and 7.
    QTest::newRow("defaults, year 2005")
        << none << at(2005, 6, 7, 8, 9, 10) << QStringLiteral("6/7/05 8:09:10 am");

    // Fields left unset take their defaults one by one, so the date and the 12-hour clock here are
    // those of the rows above. The designator moves between date and hour: 21 becomes "nachm. 9".
    RegionalValues front;
    front.designatorInFront = true;
    front.amDesignator = QStringLiteral("vorm.");
    front.pmDesignator = QStringLiteral("nachm.");
    QTest::newRow("designator in front, am")
        << front << at(2024, 1, 2, 9, 1, 2) << QStringLiteral("1/2/24 vorm. 9:01:02");
    QTest::newRow("designator in front, pm")
        << front << at(2024, 1, 2, 21, 1, 2) << QStringLiteral("1/2/24 nachm. 9:01:02");

    // The zero is added after the change to 12 hours: 14 becomes 2, then 02. Midnight becomes 12
    // first and needs no zero.
    RegionalValues twelveZero;
    twelveZero.leadingZeroInHours = true;
    twelveZero.clock24 = false;
    twelveZero.amDesignator = QStringLiteral("AM");
    twelveZero.pmDesignator = QStringLiteral("PM");
    QTest::newRow("12-hour with leading zero")
        << twelveZero << at(2024, 1, 2, 14, 3, 4) << QStringLiteral("1/2/24 02:03:04 PM");
    QTest::newRow("12-hour with leading zero, midnight")
        << twelveZero << at(2024, 1, 2, 0, 0, 0) << QStringLiteral("1/2/24 12:00:00 AM");

    // A 24-hour clock leaves out the designator even when one is set, along with the blank before
    // it. Hour 0 stays 0 here, not 12.
    RegionalValues clock24NoZero;
    clock24NoZero.clock24 = true;
    clock24NoZero.amDesignator = QStringLiteral("AM");
    QTest::newRow("24-hour without leading zero, no designator")
        << clock24NoZero << at(2024, 1, 2, 0, 5, 7) << QStringLiteral("1/2/24 0:05:07");
    QTest::newRow("24-hour without leading zero, two-digit hour")
        << clock24NoZero << at(2024, 1, 2, 23, 5, 7) << QStringLiteral("1/2/24 23:05:07");

    RegionalValues separators = germanValues();
    separators.dateSeparator = QStringLiteral("-");
    separators.timeSeparator = QStringLiteral(".");
    QTest::newRow("other separators") << separators << afternoon << QStringLiteral("17-12-2024 14.30.09");

    // The slash in a date pattern is a placeholder for the date separator: "yyyy/mm/dd" with "-"
    // gives 2024-02-03.
    RegionalValues iso;
    iso.shortDateFormat = QStringLiteral("yyyy/mm/dd");
    iso.dateSeparator = QStringLiteral("-");
    iso.clock24 = true;
    iso.leadingZeroInHours = true;
    QTest::newRow("year first") << iso << at(2024, 2, 3, 4, 5, 6) << QStringLiteral("2024-02-03 04:05:06");

    // "yy" takes the last two digits of the year with zeros kept: 2009 gives 09 and 2000 gives 00.
    RegionalValues shortYear = germanValues();
    shortYear.shortDateFormat = QStringLiteral("dd/mm/yy");
    QTest::newRow("two-digit year") << shortYear << at(2009, 2, 3, 4, 5, 6)
                                    << QStringLiteral("03.02.09 04:05:06");
    QTest::newRow("two-digit year 2000")
        << shortYear << at(2000, 2, 3, 4, 5, 6) << QStringLiteral("03.02.00 04:05:06");

    // A single letter asks for no padding but does not shorten the number: day 3 gives "3", day 17
    // gives "17".
    RegionalValues noZeros = germanValues();
    noZeros.shortDateFormat = QStringLiteral("d/m/yyyy");
    QTest::newRow("day and month without leading zeros")
        << noZeros << at(2024, 2, 3, 4, 5, 6) << QStringLiteral("3.2.2024 04:05:06");
    QTest::newRow("day and month of two digits, no zeros asked")
        << noZeros << afternoon << QStringLiteral("17.12.2024 14:30:09");

    // Field letters count in either case. "MM" is still the month, as the date pattern has no
    // minutes.
    RegionalValues upper = germanValues();
    upper.shortDateFormat = QStringLiteral("DD/MM/YYYY");
    QTest::newRow("fields in capitals") << upper << afternoon << QStringLiteral("17.12.2024 14:30:09");

    // Brackets, blank and comma pass through unchanged, and the slashes still become dots. The
    // blank before the time is added by the timestamp, not by the pattern.
    RegionalValues literals = germanValues();
    literals.shortDateFormat = QStringLiteral("[dd/mm/yyyy] ,");
    QTest::newRow("other characters copied")
        << literals << afternoon << QStringLiteral("[17.12.2024] , 14:30:09");

    // Setting the pattern implies nothing about the other fields: the separator stays "/" and the
    // clock stays at 12 hours, so 14:30:09 reads 2:30:09 pm.
    RegionalValues onlyDate;
    onlyDate.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QTest::newRow("pattern without separator falls back to slash")
        << onlyDate << afternoon << QStringLiteral("17/12/2024 2:30:09 pm");

    // An optional that holds an empty string counts as set, so it replaces the default "pm". The
    // blank in front of the designator remains, hence the one at the end of the expected text.
    RegionalValues emptyDesignators;
    emptyDesignators.amDesignator = QString();
    emptyDesignators.pmDesignator = QString();
    QTest::newRow("empty designators set by hand")
        << emptyDesignators << at(2024, 1, 2, 14, 3, 4) << QStringLiteral("1/2/24 2:03:04 ");
}

void TestRegional::timestamp()
{
    QFETCH(RegionalValues, values);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);

    // Must come before setValues, or it would save the values of this row as the ones to restore.
    SettingsGuard guard;
    RegionalSettings& settings = RegionalSettings::instance();
    settings.setValues(values);
    // The moment is captured by value, so both clock readings within one timestamp see the same
    // time.
    settings.setClock([now]() { return now; });
    QCOMPARE(settings.timestamp(), expected);
}

// A timestamp is finished text once returned. The first one is compared after the values have
// changed, to show that the change does not reach back into it.
void TestRegional::timestamp_valuesChanged_onlyLaterTimestampsChange()
{
    SettingsGuard guard;
    RegionalSettings& settings = RegionalSettings::instance();
    // With no field set, the defaults apply: "m/d/yy" and a 12-hour clock.
    settings.setValues({});
    settings.setClock([]() { return at(2024, 12, 17, 14, 30, 9); });

    const QString before = settings.timestamp();
    settings.setValues(germanValues());
    const QString after = settings.timestamp();

    QCOMPARE(before, QStringLiteral("12/17/24 2:30:09 pm"));
    QCOMPARE(after, QStringLiteral("17.12.2024 14:30:09"));
    QCOMPARE(settings.values().dateSeparator, std::optional<QString>(QStringLiteral(".")));
}

// Pins the order of the two readings across midnight: the date comes from the first, 31.12.2024,
// and the time from the second, 00:00:00. Reading once, or in the other order, would give another
// text.
void TestRegional::timestamp_clockAdvancesBetweenReadings_dateFromFirstTimeFromSecond()
{
    SettingsGuard guard;
    RegionalSettings& settings = RegionalSettings::instance();
    settings.setValues(germanValues());
    QList<QDateTime> readings {at(2024, 12, 31, 23, 59, 59, 999), at(2025, 1, 1, 0, 0, 0, 1)};
    int calls = 0;
    // The index runs 0, 1 and then stays at 1, so an extra reading repeats the last moment instead
    // of running past the list. The counter still goes up, and the check for two calls then fails.
    settings.setClock([&]() { return readings.at(qMin(calls++, int(readings.size()) - 1)); });

    QCOMPARE(settings.timestamp(), QStringLiteral("31.12.2024 00:00:00"));
    QCOMPARE(calls, 2);
}

// Rows hold strftime patterns for date and time, the two designators, and the values expected from
// them. A field missing from the expected values must come out unset, not filled with a default.
void TestRegional::fromLangInfo_data()
{
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("am");
    QTest::addColumn<QString>("pm");
    QTest::addColumn<RegionalValues>("expected");

    // The strings glibc gives for the three locales, measured.
    QTest::newRow("de_DE") << "%d.%m.%Y"
                           << "%T"
                           << ""
                           << "" << germanValues();

    // "%r" is the 12-hour time with its designator behind, so one conversion has to yield the
    // clock kind, leading zero, separator and designator place.
    RegionalValues us;
    us.shortDateFormat = QStringLiteral("mm/dd/yyyy");
    us.dateSeparator = QStringLiteral("/");
    us.leadingZeroInHours = true;
    us.clock24 = false;
    us.designatorInFront = false;
    us.timeSeparator = QStringLiteral(":");
    us.amDesignator = QStringLiteral("AM");
    us.pmDesignator = QStringLiteral("PM");
    QTest::newRow("en_US") << "%m/%d/%Y"
                           << "%r"
                           << "AM"
                           << "PM" << us;

    // The designators are passed on even for a 24-hour clock. Their place stays unset, because the
    // time pattern has no "%p" to show it.
    RegionalValues c;
    c.shortDateFormat = QStringLiteral("mm/dd/yy");
    c.dateSeparator = QStringLiteral("/");
    c.leadingZeroInHours = true;
    c.clock24 = true;
    c.timeSeparator = QStringLiteral(":");
    c.amDesignator = QStringLiteral("AM");
    c.pmDesignator = QStringLiteral("PM");
    QTest::newRow("C") << "%m/%d/%y"
                       << "%H:%M:%S"
                       << "AM"
                       << "PM" << c;
    // "%D" is short for "%m/%d/%y", so it must give the same values as the row before.
    QTest::newRow("C, composite %D") << "%D"
                                     << "%H:%M:%S"
                                     << "AM"
                                     << "PM" << c;

    // "%F" is short for "%Y-%m-%d". "%k" is the 24-hour hour padded with a blank, which counts as
    // no leading zero. Empty designator strings come out as unset.
    RegionalValues iso;
    iso.shortDateFormat = QStringLiteral("yyyy/mm/dd");
    iso.dateSeparator = QStringLiteral("-");
    iso.leadingZeroInHours = false;
    iso.clock24 = true;
    iso.timeSeparator = QStringLiteral(".");
    QTest::newRow("%F, %k with dots") << "%F"
                                      << "%k.%M.%S"
                                      << ""
                                      << "" << iso;

    // "%e" pads the day with a blank and so maps to a single "d", while "%m" keeps "mm". "%p"
    // before the hour sets the designator in front; "%l" means 12 hours without a leading zero.
    RegionalValues dayNoZero;
    dayNoZero.shortDateFormat = QStringLiteral("d/mm/yy");
    dayNoZero.dateSeparator = QStringLiteral("-");
    dayNoZero.leadingZeroInHours = false;
    dayNoZero.clock24 = false;
    dayNoZero.designatorInFront = true;
    dayNoZero.timeSeparator = QStringLiteral(":");
    dayNoZero.amDesignator = QStringLiteral("vm");
    dayNoZero.pmDesignator = QStringLiteral("nm");
    QTest::newRow("%e, %l with designator in front") << "%e-%m-%y"
                                                     << "%p %l:%M:%S"
                                                     << "vm"
                                                     << "nm" << dayNoZero;

    // Weekday and month names have no counterpart in the date pattern, so both date fields stay
    // unset. The time is translated independently of that.
    RegionalValues twelve;
    twelve.leadingZeroInHours = true;
    twelve.clock24 = false;
    twelve.designatorInFront = false;
    twelve.timeSeparator = QStringLiteral(":");
    QTest::newRow("%I with designator behind, unknown date") << "%A %d %B %Y"
                                                             << "%I:%M:%S %p"
                                                             << ""
                                                             << "" << twelve;

    // The flags "_" (pad with a blank) and "-" (no padding) take the zero away from
    // %H and %I; "0" puts it on %k and %l.
    RegionalValues hours24NoZero;
    hours24NoZero.leadingZeroInHours = false;
    hours24NoZero.clock24 = true;
    hours24NoZero.timeSeparator = QStringLiteral(":");
    QTest::newRow("%_H") << QString() << QStringLiteral("%_H:%M:%S") << QString() << QString()
                         << hours24NoZero;
    QTest::newRow("%-H") << QString() << QStringLiteral("%-H:%M:%S") << QString() << QString()
                         << hours24NoZero;
    // Starts from the values for "%I" and changes the zero alone; the clock kind and the
    // designator place do not depend on the flag.
    RegionalValues hours12NoZero = twelve;
    hours12NoZero.leadingZeroInHours = false;
    QTest::newRow("%_I") << QString() << QStringLiteral("%_I:%M:%S %p") << QString() << QString()
                         << hours12NoZero;
    QTest::newRow("%-I") << QString() << QStringLiteral("%-I:%M:%S %p") << QString() << QString()
                         << hours12NoZero;
    RegionalValues hours24Zero = hours24NoZero;
    hours24Zero.leadingZeroInHours = true;
    QTest::newRow("%0k") << QString() << QStringLiteral("%0k:%M:%S") << QString() << QString() << hours24Zero;
    QTest::newRow("%0l") << QString() << QStringLiteral("%0l:%M:%S %p") << QString() << QString() << twelve;

    // The text between fields, ". ", is the separator, while the dot after the last field stays in
    // the pattern as a literal. Formatting 17 December 2024 with these values gives "2024. 12.
    // 17.".
    RegionalValues trailing;
    trailing.shortDateFormat = QStringLiteral("yyyy/mm/dd.");
    trailing.dateSeparator = QStringLiteral(". ");
    QTest::newRow("separator of two characters, trailing dot") << "%Y. %m. %d."
                                                               << ""
                                                               << ""
                                                               << "" << trailing;

    // The pattern has one separator: mixed ones cannot be expressed.
    RegionalValues hoursOnly;
    // Differing separators drop the whole date, but from the time just the separator: "%H" still
    // tells the clock kind and the leading zero.
    hoursOnly.leadingZeroInHours = true;
    hoursOnly.clock24 = true;
    QTest::newRow("mixed separators stay empty") << "%Y年%m月%d日"
                                                 << "%H時%M分%S秒"
                                                 << ""
                                                 << "" << hoursOnly;
    // The "d" in " de " does no harm here, since the word goes into the separator field and not
    // into the pattern, where it would be read as a day.
    RegionalValues wordSeparator;
    wordSeparator.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    wordSeparator.dateSeparator = QStringLiteral(" de ");
    QTest::newRow("a word as separator") << "%d de %m de %Y"
                                         << ""
                                         << ""
                                         << "" << wordSeparator;
    // A leading literal would have to stand in the pattern itself, and the "m" of "am" would be
    // read there as a month. The date is given up, its separator included.
    QTest::newRow("field letters in a literal") << "am %d.%m.%Y"
                                                << ""
                                                << ""
                                                << "" << RegionalValues();
    // "%x" and "%X" mean the locale's own date and time forms and name no single fields, so
    // nothing can be taken from them.
    QTest::newRow("nothing recognised") << "%x"
                                        << "%X"
                                        << ""
                                        << "" << RegionalValues();
    QTest::newRow("empty strings") << ""
                                   << ""
                                   << ""
                                   << "" << RegionalValues();
    // A pattern ending in a bare "%" is rejected as a whole. Even the "%H" before it yields
    // nothing, unlike in the row with mixed separators.
    QTest::newRow("lone percent") << "%d.%m.%"
                                  << "%H:%"
                                  << ""
                                  << "" << RegionalValues();
}

void TestRegional::fromLangInfo()
{
    QFETCH(QString, dateFormat);
    QFETCH(QString, timeFormat);
    QFETCH(QString, am);
    QFETCH(QString, pm);
    QFETCH(RegionalValues, expected);

    // Comparing descriptions makes a failure print all eight fields of both sides, with unset ones
    // visible as (none).
    QCOMPARE(describe(RegionalSettings::fromLangInfo(dateFormat, timeFormat, am, pm)), describe(expected));
}

// The expected texts show which source was read: en_US gives a four-digit year and 02 PM, C gives
// a two-digit year and 24 hours.
void TestRegional::reload_readsLcTimeOfGeneratedLocales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << "17.12.2024 14:30:09";
    QTest::newRow("en_US") << "en_US.UTF-8"
                           << "12/17/2024 02:30:09 PM";
    QTest::newRow("C") << "C"
                       << "12/17/24 14:30:09";
}

// Environment and locale belong to the whole process, so the order matters: save, change, reload,
// collect the results, restore, and compare last. A comparison that failed before the restore
// would leave the changed state to later rows.
void TestRegional::reload_readsLcTimeOfGeneratedLocales()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    // The locales are compiled into a private folder; glibc looks there first
    // when LOCPATH names it, and reads LOCPATH at each setlocale.
    static QTemporaryDir localeDir;
    // The folder is static, so locales compiled for one row remain until the program ends.
    QVERIFY(localeDir.isValid());
    // "de_DE.UTF-8" splits at index 5 into the source "de_DE" and the charset "UTF-8". "C" has no
    // dot, gives -1 and skips the compilation, as it is built into the C library.
    const int dot = locale.indexOf(u'.');
    if (dot > 0 && !QFileInfo::exists(localeDir.filePath(locale))) {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        QVERIFY2(!localedef.isEmpty(), "localedef (libc-bin) is needed");
        QProcess p;
        p.start(localedef,
            {QStringLiteral("-i"), locale.left(dot), QStringLiteral("-f"), locale.mid(dot + 1),
                localeDir.filePath(locale)});
        // Compiling a locale can take a while, hence up to 60 seconds. The result is also false
        // when the process could not be started.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0 && QFileInfo::exists(localeDir.filePath(locale)),
            qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    }

    // Created after the compilation steps, which may leave early but do not touch the settings.
    SettingsGuard guard;
    const QByteArray oldLcAll = qgetenv("LC_ALL");
    const QByteArray oldLcTime = qgetenv("LC_TIME");
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is recorded separately.
    const bool hadLcAll = qEnvironmentVariableIsSet("LC_ALL");
    const bool hadLcTime = qEnvironmentVariableIsSet("LC_TIME");
    const bool hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
    // A null locale queries without changing anything. The result is copied at once, because later
    // setlocale calls may overwrite the returned string.
    const QByteArray oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray oldTime = std::setlocale(LC_TIME, nullptr);

    // LC_ALL takes precedence over LC_TIME and would hide the locale under test.
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", locale.toLatin1());
    qputenv("LOCPATH", QFile::encodeName(localeDir.path()));
    RegionalSettings& settings = RegionalSettings::instance();
    // Cleared first, so that values left from before cannot pass for ones read by reload().
    settings.setValues({});
    settings.reload();
    // Both categories are queried before the cleanup below, which sets LC_TIME again.
    const QByteArray numericAfter = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray timeAfter = std::setlocale(LC_TIME, nullptr);
    settings.setClock([]() { return at(2024, 12, 17, 14, 30, 9); });
    const QString stamp = settings.timestamp();

    // Removes a variable that was not set before, instead of leaving it behind with an empty
    // value.
    auto restore = [](const char* name, bool had, const QByteArray& value) {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    restore("LC_ALL", hadLcAll, oldLcAll);
    restore("LC_TIME", hadLcTime, oldLcTime);
    restore("LOCPATH", hadLocPath, oldLocPath);
    // Comes after LOCPATH is back, so the old locale is looked up where it was found before.
    std::setlocale(LC_TIME, oldTime.constData());

    // Checked before the timestamp: if the locale could not be loaded, this names the cause, where
    // the text would merely differ.
    QCOMPARE(QString::fromLatin1(timeAfter), locale);
    QCOMPARE(stamp, expected);
    QCOMPARE(numericAfter, oldNumeric); // only the time category was touched
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRegional)
#include "test_regional.moc"
