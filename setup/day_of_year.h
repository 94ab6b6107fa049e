#pragma once

// Calendar arithmetic shared by the parameter tables and the modules that work by day of year.

// True for years divisible by 4, except those divisible by 100 and not by 400.
bool IsLeapYear(long year);

// Length of month 1..12 in the given year (February 29 days in leap years); 31 for month 0,
// the December of the year before.
int MonthLength(long month, long year);

// Day of the month plus the lengths of the months before it: nothing for months below 2, the
// first eleven months for months above 12. A result above 366 or below 0 throws
// KelvoError(150) without a log entry.
int DayOfYear(long day, long month, long year);
