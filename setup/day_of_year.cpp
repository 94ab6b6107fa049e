#include "setup/day_of_year.h"

#include <algorithm>

#include "framework/kelvo_error.h"

namespace {

constexpr int DayOfYearError = 150;

}  // namespace

int DayOfYear(long day, long month, long year)
{
    long before = 0;  // days of the months before the given one
    for (long m = 1; m < std::min(month, 12L); ++m) before += MonthLength(m, year);
    // Compared before adding, so that no day value can overflow the sum.
    if (day > 366 - before || day < -before) throw KelvoError(DayOfYearError);
    return static_cast<int>(day + before);
}
