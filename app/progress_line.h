#pragma once
#include <climits>

// When the console's progress line of a run is due. The modules write their step lines into
// the diagnostics file only; the console gets one line "simulated up to <day>.<month>.<year>
// <hour>. h" when the progress interval of [output_interval] (hours) has passed since the last
// one, counted between the steps' dates, and at the first step of every simulated year, so
// that an interval of a day, a year or more shows the run going on alike.
class ProgressLine {
public:
    explicit ProgressLine(long intervalHours) : interval(intervalHours) {}
    // True when the step of this date gets the line; it then counts as the last one.
    bool Due(long hour, long day, long month, long year);

private:
    long interval;                 // h
    long lastHours = LONG_MIN;     // hours since 1970 of the last line's step
    long lastYear = LONG_MIN;
};
