#include "platform/RegionalSettings.h"

#include <QStringDecoder>

#include <clocale>
#include <ctime>
#include <langinfo.h>

namespace platform {

namespace {

// The strings of nl_langinfo are in the codeset of the LC_TIME locale; nearly
// every locale in use is UTF-8, an old single-byte one is taken as Latin-1.
QString fromLocaleBytes(const char* bytes)
{
    if (!bytes)
        return QString();
    const QByteArray raw(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(raw);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(raw);
}

// One piece of a strftime format: a conversion ("%d" without the "%", flags and
// E/O modifiers dropped) or a run of literal text.
struct FormatPiece {
    bool conversion = false;
    QChar letter; // the conversion letter
    QChar flag;   // '-', '_', '0' or '^' / '#' when given, otherwise null
    QString text; // the literal text
};

// Splits a strftime format into conversions and literal runs. Returns false on a
// format it cannot read (a lone "%" at the end). The composite conversions that
// date and time formats use (%D, %F, %T, %r, %R) are expanded in place.
QString expansion(QChar letter)
{
    switch (letter.unicode()) {
    case u'D':
        return QStringLiteral("%m/%d/%y");
    case u'F':
        return QStringLiteral("%Y-%m-%d");
    case u'T':
        return QStringLiteral("%H:%M:%S");
    case u'r':
        return QStringLiteral("%I:%M:%S %p");
    case u'R':
        return QStringLiteral("%H:%M");
    default:
        return QString();
    }
}

bool splitFormat(const QString& format, QList<FormatPiece>& pieces, QString& literal)
{
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            literal += c;
            continue;
        }
        if (++i >= format.size())
            return false;
        QChar flag;
        if (QStringView(u"-_0^#").contains(format.at(i))) {
            flag = format.at(i);
            if (++i >= format.size())
                return false;
        }
        while (i < format.size() && format.at(i).isDigit()) // field width
            ++i;
        if (i < format.size() && (format.at(i) == u'E' || format.at(i) == u'O'))
            ++i; // alternative era or digits: the field stays the same
        if (i >= format.size())
            return false;
        const QChar letter = format.at(i);
        if (letter == u'%') {
            literal += u'%';
            continue;
        }
        if (letter == u'n' || letter == u't') {
            literal += letter == u'n' ? u'\n' : u'\t';
            continue;
        }
        const QString composite = expansion(letter);
        if (!composite.isEmpty()) {
            splitFormat(composite, pieces, literal);
            continue;
        }
        if (!literal.isEmpty()) {
            pieces.append({false, QChar(), QChar(), literal});
            literal.clear();
        }
        pieces.append({true, letter, flag, QString()});
    }
    return true;
}

bool splitFormat(const QString& format, QList<FormatPiece>& pieces)
{
    QString literal;
    if (!splitFormat(format, pieces, literal))
        return false;
    if (!literal.isEmpty())
        pieces.append({false, QChar(), QChar(), literal});
    return true;
}

// A literal that the date text would copy unchanged: it must hold no letter that
// the short date pattern reads as a field.
bool isPlainDateLiteral(const QString& text)
{
    for (const QChar c : text) {
        const QChar l = c.toLower();
        if (l == u'd' || l == u'm' || l == u'y' || c == u'/')
            return false;
    }
    return true;
}

// D_FMT into the short date pattern and the date separator. Both stay empty when
// the format uses anything the pattern cannot express.
void readDateFormat(const QString& format, RegionalValues& values)
{
    QList<FormatPiece> pieces;
    if (!splitFormat(format, pieces))
        return;

    QString pattern;
    std::optional<QString> separator;
    bool seenField = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const FormatPiece& piece = pieces.at(i);
        if (piece.conversion) {
            const bool padded = piece.flag != u'-' && piece.flag != u'_';
            switch (piece.letter.unicode()) {
            case u'd':
                pattern += padded ? QStringLiteral("dd") : QStringLiteral("d");
                break;
            case u'e':
                pattern += QStringLiteral("d");
                break;
            case u'm':
                pattern += padded ? QStringLiteral("mm") : QStringLiteral("m");
                break;
            case u'y':
                pattern += QStringLiteral("yy");
                break;
            case u'Y':
                pattern += QStringLiteral("yyyy");
                break;
            default:
                return; // weekday or month names, week numbers, ...
            }
            seenField = true;
            continue;
        }
        // A literal between two fields is the date separator; all of them must be
        // the same, since the pattern has one separator only.
        const bool betweenFields = seenField && i + 1 < pieces.size() && pieces.at(i + 1).conversion;
        if (betweenFields) {
            if (!separator)
                separator = piece.text;
            else if (*separator != piece.text)
                return;
            pattern += u'/';
        } else {
            if (!isPlainDateLiteral(piece.text))
                return;
            pattern += piece.text;
        }
    }
    if (!seenField)
        return;
    values.shortDateFormat = pattern;
    // With a single field nothing says what the separator is.
    values.dateSeparator = separator;
}

// T_FMT into the clock, the leading zero, the designator's place and the time
// separator. A value the format does not show stays empty.
void readTimeFormat(const QString& format, RegionalValues& values)
{
    QList<FormatPiece> pieces;
    if (!splitFormat(format, pieces))
        return;

    qsizetype hourAt = -1;
    qsizetype designatorAt = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const FormatPiece& piece = pieces.at(i);
        if (!piece.conversion)
            continue;
        const char16_t letter = piece.letter.unicode();
        if (hourAt < 0 && (letter == u'H' || letter == u'k' || letter == u'I' || letter == u'l')) {
            hourAt = i;
            values.clock24 = letter == u'H' || letter == u'k';
            const bool padded = letter == u'H' || letter == u'I';
            values.leadingZeroInHours =
                padded ? piece.flag != u'-' && piece.flag != u'_' : piece.flag == u'0';
        } else if (designatorAt < 0 && (letter == u'p' || letter == u'P')) {
            designatorAt = i;
        }
    }
    if (hourAt < 0)
        return;

    // The separator stands between hours and minutes, and the same again between
    // minutes and seconds when the format shows seconds.
    if (hourAt + 2 < pieces.size() && !pieces.at(hourAt + 1).conversion && pieces.at(hourAt + 2).conversion
        && pieces.at(hourAt + 2).letter == u'M') {
        const QString separator = pieces.at(hourAt + 1).text;
        const qsizetype after = hourAt + 3;
        const bool secondsFollow = after + 1 < pieces.size() && !pieces.at(after).conversion
            && pieces.at(after + 1).conversion && pieces.at(after + 1).letter == u'S';
        if (!secondsFollow || pieces.at(after).text == separator)
            values.timeSeparator = separator;
    }

    if (designatorAt >= 0 && !*values.clock24)
        values.designatorInFront = designatorAt < hourAt;
}

} // namespace

RegionalSettings& RegionalSettings::instance()
{
    static RegionalSettings settings;
    return settings;
}

void RegionalSettings::reload()
{
    // Only the time category: the number format of the C library must stay "C",
    // or reading and writing numbers elsewhere would change with the locale.
    std::setlocale(LC_TIME, "");
    tzset();
    m_values = fromLangInfo(fromLocaleBytes(nl_langinfo(D_FMT)), fromLocaleBytes(nl_langinfo(T_FMT)),
        fromLocaleBytes(nl_langinfo(AM_STR)), fromLocaleBytes(nl_langinfo(PM_STR)));
}

void RegionalSettings::setValues(const RegionalValues& values)
{
    m_values = values;
}

RegionalValues RegionalSettings::fromLangInfo(
    const QString& dateFormat, const QString& timeFormat, const QString& am, const QString& pm)
{
    RegionalValues values;
    readDateFormat(dateFormat, values);
    readTimeFormat(timeFormat, values);
    // glibc gives empty designators for locales that do not use them (de_DE).
    if (!am.isEmpty())
        values.amDesignator = am;
    if (!pm.isEmpty())
        values.pmDesignator = pm;
    return values;
}

namespace {

// A number with at least the given count of digits, zeros in front. Written by
// hand: every log entry takes a timestamp, and QString::arg is slow for this.
void appendNumber(QString& text, int value, int digits)
{
    char16_t buffer[12];
    int n = 0;
    unsigned v = unsigned(value < 0 ? -value : value);
    do {
        buffer[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < digits)
        buffer[n++] = u'0';
    if (value < 0)
        text += u'-';
    while (n > 0)
        text += QChar(buffer[--n]);
}

} // namespace

QString RegionalSettings::dateText(const QDate& date) const
{
    const QString pattern = m_values.shortDateFormat.value_or(QStringLiteral("m/d/yy"));
    const QString separator = m_values.dateSeparator.value_or(QStringLiteral("/"));

    QString text;
    text.reserve(pattern.size() + 8);
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        const QChar letter = c.toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run).toLower() == letter)
            ++run;
        if (letter == u'd' || letter == u'm') {
            const int value = letter == u'd' ? date.day() : date.month();
            appendNumber(text, value, run >= 2 ? 2 : 1);
            i += run >= 2 ? 2 : 1;
        } else if (letter == u'y' && run >= 2) {
            if (run >= 4) {
                appendNumber(text, date.year(), 4);
                i += 4;
            } else {
                appendNumber(text, date.year() % 100, 2);
                i += 2;
            }
        } else if (c == u'/') {
            text += separator;
            i += 1;
        } else {
            text += c;
            i += 1;
        }
    }
    return text;
}

QString RegionalSettings::timeText(const QTime& time) const
{
    const bool leadingZero = m_values.leadingZeroInHours.value_or(false);
    const bool clock24 = m_values.clock24.value_or(false);
    const bool designatorInFront = m_values.designatorInFront.value_or(false);
    const QString separator = m_values.timeSeparator.value_or(QStringLiteral(":"));

    int hours = time.hour();
    QString designator;
    if (!clock24) {
        designator = hours < 12 ? m_values.amDesignator.value_or(QStringLiteral("am"))
                                : m_values.pmDesignator.value_or(QStringLiteral("pm"));
        hours %= 12;
        if (hours == 0)
            hours = 12;
    }

    QString text;
    text.reserve(16 + designator.size());
    if (!clock24 && designatorInFront)
        text += designator + u' ';
    appendNumber(text, hours, leadingZero ? 2 : 1);
    text += separator;
    appendNumber(text, time.minute(), 2);
    text += separator;
    appendNumber(text, time.second(), 2);
    if (!clock24 && !designatorInFront)
        text += u' ' + designator;
    return text;
}

QDateTime RegionalSettings::now() const
{
    if (m_clock)
        return m_clock();
    // QDateTime::currentDateTime() asks the C library to re-read the time zone on
    // every call (a file check each time); the zone read at start is enough for
    // the wall-clock fields. Built as UTC so that Qt converts nothing back.
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    localtime_r(&ts.tv_sec, &local);
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
        QTime(local.tm_hour, local.tm_min, qMin(local.tm_sec, 59)), Qt::UTC);
}

QString RegionalSettings::timestamp() const
{
    // Two readings, as the date and the time are taken one after the other; a
    // timestamp taken across midnight may carry the old date with the new time.
    const QDate date = now().date();
    const QTime time = now().time();
    return dateText(date) + u' ' + timeText(time);
}

void RegionalSettings::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

} // namespace platform
