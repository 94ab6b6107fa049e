#include <gtest/gtest.h>

#include <climits>

#include "framework/kelvo_error.h"
#include "setup/day_of_year.h"
#include "setup/tables/landuse_entry.h"

namespace {
namespace landuse_day_of_year_test {

namespace {

TEST(DayOfYear, FollowsTheGregorianLeapYearRule)
{
    struct Case {
        long day, month, year;
        int expected;
    };
    const Case cases[] = {
        {1, 3, 2000, 61},  // divisible by 400: leap year
        {1, 3, 1900, 60},  // divisible by 100 only: common year
        {1, 3, 2100, 60},    {1, 3, 2004, 61},    {1, 3, 2023, 60},    {1, 1, 1999, 1},
        {31, 12, 2024, 366}, {31, 12, 2023, 365}, {32, 12, 2023, 366},  // only the result is
                                                                        // checked, not the day of
                                                                        // the month
        {1, 13, 2023, 335},  // a month above 12 adds the first eleven months
        {5, 0, 2023, 5},     // a month below 2 adds nothing
        {0, 1, 2023, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayOfYear(c.day, c.month, c.year), c.expected)
            << c.day << "." << c.month << "." << c.year;
        EXPECT_EQ(LanduseEntry::JulianDay(c.day, c.month, c.year), c.expected);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
}

TEST(DayOfYear, ResultsAbove366OrBelow0FailWith150)
{
    struct Case {
        long day, month, year;
    };
    const Case cases[] = {
        {32, 12, 2024}, {-1, 1, 2023}, {367, 1, 2023}, {LONG_MAX, 12, 2023}, {LONG_MIN, 3, 2023}};
    for (const Case& c : cases) {
        try {
            DayOfYear(c.day, c.month, c.year);
            ADD_FAILURE() << "no failure for " << c.day << "." << c.month << "." << c.year;
        } catch (const KelvoError& error) {
            EXPECT_EQ(error.code(), 150);
        }
    }
}

}  // namespace

}  // namespace landuse_day_of_year_test
}  // namespace
