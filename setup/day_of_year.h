#pragma once

// Calendar arithmetic shared by the parameter tables and the modules that work by day of year.

// The Gregorian rules of the framework: IsLeapYear and MonthLength (31 for month 0, the
// December of the year before).
#include "framework/calendar.h"
using calendar::IsLeapYear;
using calendar::MonthLength;

// Day of the month plus the lengths of the months before it: nothing for months below 2, the
// first eleven months for months above 12. A result above 366 or below 0 throws
// KelvoError(150) without a log entry.
int DayOfYear(long day, long month, long year);
