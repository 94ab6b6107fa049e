// The console's progress line: every interval hours and at the first step of every year.
#include "app/progress_line.h"

#include "framework/calendar.h"

bool ProgressLine::Due(long hour, long day, long month, long year)
{
    const long hours = calendar::DaysSince1970(year, month, day) * 24 + hour;
    const bool due = year != lastYear || lastHours == LONG_MIN || hours - lastHours >= interval;
    if (due) {
        lastHours = hours;
        lastYear = year;
    }
    return due;
}
