/*
 * Does Gregorian date arithmetic in whole numbers; MonthLength builds on IsLeapYear and
 * WeekdayDigit on DaysSince1970.
 */
#include "framework/calendar.h"

#include <algorithm>

namespace calendar {

namespace {
constexpr int CommonMonthLengths[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(long month, long year)
{
    if (month == 2 && IsLeapYear(year)) return 29;
    return CommonMonthLengths[std::clamp(month, 0L, 12L)];
}

long DaysSince1970(long year, long month, long day)
{
    // Civil date counted in March-based years of 400-year eras.
    const long y = year - (month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    // Months count from March as 0, which puts the leap day last in the year: April gives (153 * 1
    // + 2) / 5 = 31 days before it.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int WeekdayDigit(long year, long month, long day, long hour)
{
    // The day of hour - 1.
    long days = DaysSince1970(year, month, day);
    const long hours = hour - 1;
    // Integer division truncates toward zero, so negative hours are shifted to round down: hour 0
    // gives (-1 - 23) / 24 = -1, the day before.
    days += (hours >= 0 ? hours / 24 : (hours - 23) / 24);
    // 1970-01-01 was a Thursday (4).
    const long weekday = ((days % 7) + 7 + 3) % 7;  // 0 Monday
    return static_cast<int>(weekday) + 1;
}

}  // namespace calendar
