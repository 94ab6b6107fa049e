#include "setup/day_of_year.h"

#include <algorithm>

#include "framework/kelvo_error.h"

namespace {

constexpr int DayOfYearError = 150;
constexpr int CommonMonthLengths[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(long month, long year)
{
    if (month == 2 && IsLeapYear(year)) return 29;
    return CommonMonthLengths[std::clamp(month, 0L, 12L)];
}

int DayOfYear(long day, long month, long year)
{
    long before = 0;  // days of the months before the given one
    for (long m = 1; m < std::min(month, 12L); ++m) before += MonthLength(m, year);
    // Compared before adding, so that no day value can overflow the sum.
    if (day > 366 - before || day < -before) throw KelvoError(DayOfYearError);
    return static_cast<int>(day + before);
}
