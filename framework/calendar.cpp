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

}  // namespace calendar
