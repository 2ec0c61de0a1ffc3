// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmltvTime.h"

#include <array>

namespace {
// Converts between the written times of a guide and seconds since 1970 in UTC, by integer
// arithmetic alone. Parsing counts the leading digits first, because readDigits does no bounds
// check of its own, then checks the fields' ranges and last subtracts the zone's offset from the
// day count and time of day. Writing undoes the same day count and fills a fixed template with
// digits.
bool readDigits(QByteArrayView text, qsizetype at, int count, int* value)
{
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
qint64 daysFromCivil(int year, int month, int day)
{
    // The year is counted from March, so that a leap day falls at its end: 1970-01-01 becomes day
    // 306 of 1969, which is day 719468 in all, hence the constant subtracted below.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month indexes the table, so it must already lie in 1 to 12.
    return month == 2 && isLeapYear(year) ? 29 : days[size_t(month - 1)];
}
}

std::optional<qint64> parseXmltvTime(QByteArrayView text)
{
    text = text.trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits != 8 && digits != 10 && digits != 12 && digits != 14)
        return std::nullopt;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The results go unchecked because the count above has shown these places to be digits.
    readDigits(text, 0, 4, &year);
    readDigits(text, 4, 2, &month);
    readDigits(text, 6, 2, &day);
    if (digits >= 10)
        readDigits(text, 8, 2, &hour);
    if (digits >= 12)
        readDigits(text, 10, 2, &minute);
    if (digits >= 14)
        readDigits(text, 12, 2, &second);
    // The month is tested before daysInMonth uses it. Second 60, a leap second, passes and counts
    // as the first second of the next minute.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 60)
        return std::nullopt;
    QByteArrayView zone = text.sliced(digits).trimmed();
    int offsetSeconds = 0;
    if (!zone.isEmpty()) {
        int hours = 0;
        int minutes = 0;
        if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') || !readDigits(zone, 1, 2, &hours)
            || !readDigits(zone, 3, 2, &minutes) || hours > 14 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    // The offset of a zone ahead of UTC is taken away: 06:30 +0130 gives 05:00 UTC.
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
}

QByteArray xmltvTime(qint64 secondsSinceEpoch)
{
    // civil_from_days, the inverse of the above.
    qint64 days = secondsSinceEpoch / 86400;
    qint64 rest = secondsSinceEpoch % 86400;
    // Division truncates toward zero, so a time before 1970 is moved to the day below: -1 becomes
    // day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // Index 0 is March, so 10 and 11 are January and February, which belong to the next calendar
    // year.
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char out[] = "00000000000000 +0000";
    const auto put = [&out](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    put(4, month, 2);
    put(6, day, 2);
    put(8, rest / 3600, 2);
    put(10, rest / 60 % 60, 2);
    put(12, rest % 60, 2);
    return QByteArray(out);
}
