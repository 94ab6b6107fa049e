/*
 * Checks the arithmetic that follows interpolation: a value is scaled and limited, then changed by
 * a scenario. Twelve monthly scenario values become one value for the day, which is stored in
 * column 15 of the row; the nearest-point lookup reads it from there, and the method number
 * decides whether it is added or multiplied. Each step is tested separately, with column 15 filled
 * by hand for the lookup.
 */
#include <gtest/gtest.h>

#include <vector>

#include "meteo/interpolation/interpolation_postprocessing.h"

namespace {
namespace interpolation_postprocessing_test {

namespace {

TEST(InterpolationPostprocessing, ScalingThenTheLowerLimitOrElseTheUpperLimit)
{
    struct Case {
        const char* name;
        double value;
        PostProcessing post;
        double expected;
    };
    // The braces hold the factor, the lower limit and its replacement, then the upper limit and
    // its replacement. Limits apply to the scaled value: 60 * 2 = 120 exceeds 100 and becomes 99,
    // while 50 * 2 = 100 stays.
    const std::vector<Case> cases = {
        {"-0.2 scaled by 2 falls below 0", -0.2, {2.0, 0.0, 0.0, 100.0, 100.0}, 0.0},
        {"a value equal to the lower limit stays", 0.5, {2.0, 1.0, -7.0, 100.0, 100.0}, 1.0},
        {"a value equal to the upper limit stays", 50.0, {2.0, 0.0, 0.0, 100.0, 99.0}, 100.0},
        {"above the upper limit", 60.0, {2.0, 0.0, 0.0, 100.0, 99.0}, 99.0},
        {"a replaced low value is not tested against the upper limit", -1.0, {1.0, 0.0, 500.0, 100.0, 99.0},
         500.0},
        {"a missing value below the lower limit takes the replacement", -9999.0, {1.0, 0.0, 0.0, 100.0, 100.0},
         0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ScaleAndLimit(c.value, c.post), c.expected) << c.name;
}

// Columns count from 1: x, y, then January to December in columns 3 to 14. The vector must hold at
// least twelve values, since the loop reads them without a check.
ScenarioRow Row(double x, double y, const std::vector<double>& months)
{
    ScenarioRow row;
    row.column[1] = x, row.column[2] = y;
    for (int m = 1; m <= 12; ++m) row.column[m + 2] = months[m - 1];
    return row;
}

TEST(InterpolationPostprocessing, ScenarioValuesLieBetweenTheMonthCentresOfGregorianMonths)
{
    std::vector<double> factors(12, 1.0);
    factors[0] = 1.1, factors[1] = 0.9;  // SzenMeth 3: +10 % in January, -10 % in February
    const ScenarioRow percent = Row(0, 0, factors);
    const ScenarioRow months = Row(0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    struct Case {
        const char* name;
        const ScenarioRow& row;
        long day, month, year;
        double expected;
    };
    // The divisor is the length of the month in which the interval between two centres begins. For
    // 15 March that is February, hence 28 or 29; for 16 January it is January, hence 31.
    const std::vector<Case> cases = {
        {"16 January", percent, 16, 1, 2023, (1.0 / 31) * 0.9 + (30.0 / 31) * 1.1},
        {"16 January, published figure", percent, 16, 1, 2023, 1.0935484},
        {"15 March of a common year", months, 15, 3, 2023, (27.0 / 28) * 3 + (1.0 / 28) * 2},
        {"15 March of a leap year", months, 15, 3, 2024, (28.0 / 29) * 3 + (1.0 / 29) * 2},
        {"15 March of 1900, not a leap year", months, 15, 3, 1900, (27.0 / 28) * 3 + (1.0 / 28) * 2},
        {"1 January after December", months, 1, 1, 2023, (16.0 / 31) * 1 + (15.0 / 31) * 12},
        {"31 December before January", months, 31, 12, 2023, (16.0 / 31) * 1 + (15.0 / 31) * 12},
        {"15 July is July's own value plus half a day back", months, 15, 7, 2023, (29.0 / 30) * 7 + (1.0 / 30) * 6},
    };
    // The tolerance has to admit the published figure, which is rounded to seven decimals: 1.1 -
    // 0.2 / 31 = 1.09354839 against 1.0935484.
    for (const Case& c : cases) EXPECT_NEAR(MonthCentreValue(c.row, c.day, c.month, c.year), c.expected, 5e-8) << c.name;

    // The vector holds copies, so the update fills their column 15 and leaves the original rows
    // usable for the direct call.
    std::vector<ScenarioRow> rows = {percent, months};
    UpdateScenarioValues(rows.data(), 2, 15, 3, 2024);
    EXPECT_EQ(rows[1].column[15], MonthCentreValue(months, 15, 3, 2024));
}

TEST(InterpolationPostprocessing, TheNearestScenarioPointGivesTheChange)
{
    std::vector<ScenarioRow> rows = {Row(0, 0, std::vector<double>(12, 0.0)), Row(100, 0, std::vector<double>(12, 0.0)),
                                     Row(-100, 0, std::vector<double>(12, 0.0))};
    // The monthly values are all 0, so a result other than 0 can only come from column 15.
    rows[0].column[15] = 1.0, rows[1].column[15] = 2.0, rows[2].column[15] = 3.0;
    ScenarioSource points;
    points.use = 1, points.method = 1, points.rows = rows.data(), points.rowCount = 3;
    EXPECT_EQ(ScenarioValue(points, 1, 1, 10, 0), 1.0);
    EXPECT_EQ(ScenarioValue(points, 1, 1, 90, 0), 2.0);
    EXPECT_EQ(ScenarioValue(points, 1, 1, 50, 0), 2.0);   // equal distances: the later point
    EXPECT_EQ(ScenarioValue(points, 1, 1, 0, 0), 1.0);
    EXPECT_EQ(ScenarioValue(points, 1, 1, 0, 1e8), 0.0);  // beyond 1e15 squared metres
    points.rowCount = 0;
    EXPECT_EQ(ScenarioValue(points, 1, 1, 10, 0), 0.0);

    // Row 0 and element 0 are padding, because the grid is indexed from 1. The far-off coordinates
    // must not matter when the value comes from the cell itself.
    std::vector<double> row0(3, 0.0), row1 = {0.0, 0.5, 0.7};
    double* grid[2] = {row0.data(), row1.data()};
    ScenarioSource onGrid;
    onGrid.use = 1, onGrid.method = 5, onGrid.grid = grid;
    EXPECT_EQ(ScenarioValue(onGrid, 1, 2, 1e9, 1e9), 0.7);

    struct Apply {
        int method;
        double expected;
    };
    // Methods 1 and 6 add (3 + 2 = 5); methods 0, 3 and 5 multiply (3 * 2 = 6).
    for (const Apply a : {Apply{1, 5.0}, Apply{6, 5.0}, Apply{0, 6.0}, Apply{3, 6.0}, Apply{5, 6.0}}) {
        ScenarioSource s;
        s.use = 1, s.method = a.method;
        EXPECT_EQ(ApplyScenario(3.0, 2.0, s), a.expected) << a.method;
    }
}

}  // namespace

}  // namespace interpolation_postprocessing_test
}  // namespace
