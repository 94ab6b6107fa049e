#pragma once

// Gregorian calendar rules, shared by the per-step output, the settings object and the tables.
namespace calendar {

// True for years divisible by 4, except those divisible by 100 and not by 400.
bool IsLeapYear(long year);

// Length of month 1..12 in the given year (February 29 days in leap years); 31 for month 0,
// the December of the year before; months above 12 count as December.
int MonthLength(long month, long year);

// Days from 1 January 1970 to the date (negative before it), Gregorian, without the machine's
// time zone.
long DaysSince1970(long year, long month, long day);

// Weekday of the date at hour - 1 (hour 0 belongs to the day before): 1 Monday .. 7 Sunday.
// Gregorian, computed without the machine's time zone.
int WeekdayDigit(long year, long month, long day, long hour);

}  // namespace calendar
