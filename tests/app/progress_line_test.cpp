#include <gtest/gtest.h>

#include <vector>

#include "app/progress_line.h"

namespace {
namespace progress_line_test {

namespace {

struct Step {
    long hour, day, month, year;
};

// The steps of a run from 30.12.1990 on, every stepHours hours, count of days given.
std::vector<Step> Steps(long stepHours, long days)
{
    std::vector<Step> steps;
    const long monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long day = 30, month = 12, year = 1990;
    for (long d = 0; d < days; ++d) {
        for (long hour = stepHours; hour <= 24; hour += stepHours) steps.push_back({hour, day, month, year});
        if (++day > monthLength[month - 1]) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    return steps;
}

TEST(ProgressLine, ComesEveryIntervalAndAtTheFirstStepOfEveryYear)
{
    struct Case {
        long stepHours, intervalHours, days;
        int lines;
    };
    const Case cases[] = {
        {24, 24, 10, 10},       // daily steps, a line a day
        {1, 24, 3, 3},          // hourly steps: the first step, then every 24 h
        {1, 1, 2, 48},          // every hourly step
        {24, 48, 10, 5},        // 30.12., 1.1. (a new year), 3.1., 5.1., 7.1.
        {24, 8760, 700, 3},     // 30.12.1990, 1.1.1991 and 1.1.1992: no year without a line
        {24, 100000, 10, 2},    // longer than the run: the first step and the new year
    };
    for (const Case& c : cases) {
        ProgressLine progress(c.intervalHours);
        int lines = 0;
        for (const Step& s : Steps(c.stepHours, c.days)) lines += progress.Due(s.hour, s.day, s.month, s.year);
        EXPECT_EQ(lines, c.lines) << "steps of " << c.stepHours << " h, interval " << c.intervalHours << " h";
    }
}

}  // namespace

}  // namespace progress_line_test
}  // namespace
