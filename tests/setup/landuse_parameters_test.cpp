/*
 * Checks how a LanduseEntry turns its few fix points a year into a value for one day and one cell,
 * with interpolation across the year end, altitude shifts, fix point days or forcing sums held per
 * cell, monthly resistances and vegetation-period tests. Entry builds the object under test,
 * CellGrid and CellStack supply the layer-indexed arrays handed to its setters before a query, and
 * FailureCode turns a thrown KelvoError into a number to compare. The later tests send several
 * queries through one CellDay, or many through eight threads, and demand exactly the values of
 * separate or serial queries.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "setup/tables/landuse_entry.h"
#include "support/test_log.h"

namespace {
namespace landuse_parameters_test {

namespace {

// An entry of the method whose sample days are days and whose LAI takes values there, with
// the same altitude gradient at every fix point; element 0 holds the last sample a year
// earlier, and the start fix point is the first negative day.
LanduseEntry Entry(int method, const std::vector<int>& days, const std::vector<double>& values,
                   double gradient = 0.0)
{
    // Of the value lists only LAI is filled here. A test that queries another list has to assign
    // it first, as those for RootDepth, NFactor and the resistances do.
    LanduseEntry e;
    e.code = 3;
    e.method = method;
    e.FixPointCount = static_cast<int>(days.size());
    // With days ending at 300, element 0 becomes 300 - 366 = -66, so day 1 lies between elements 0
    // and 1 and can be interpolated. The offset is 366 in every year, leap or not.
    e.JulDays = {days.back() - 366};
    e.JulDays.insert(e.JulDays.end(), days.begin(), days.end());
    e.LAI = {values.back()};
    e.LAI.insert(e.LAI.end(), values.begin(), values.end());
    e.AltDep.assign(days.size() + 1, gradient);
    // Method 5 is left out, so its entries keep index 0: its fix points come from forcing
    // thresholds and not from a negative day.
    if (method == 3 || method == 4 || method == 6) {
        // The index counts in JulDays, where element 0 is the prepended one: for days {1, -1, 30,
        // 366} the negative value is days[1] and the result is 2. The loop stops at the first hit
        // and leaves the last day out.
        for (std::size_t i = 1; i < days.size() && e.StartFixPointIndex == 0; ++i)
            if (days[i - 1] < 0) e.StartFixPointIndex = static_cast<int>(i);
    }
    return e;
}

// One grid per layer (layer 1 only) of one row and one column holding value.
struct CellGrid {
    // The rows and layers arrays point into this same object, so a copy would still refer to the
    // cell of the original. The object has to stay where it is for as long as an entry reads it
    // through layers.
    explicit CellGrid(double value) : cell{value} {}
    double cell[1];
    double* rows[1] = {cell};
    double** layers[2] = {nullptr, rows};
};

// A MultipleStartTimes stack for layer 1 of one cell with the given levels.
struct CellStack {
    explicit CellStack(const std::vector<double>& q) : levels(q) {}
    // This member has to stay declared before columns: members are initialized in order of
    // declaration, and columns takes the data pointer of the finished vector. Resizing it later
    // could leave that pointer dangling.
    std::vector<double> levels;
    double* columns[1] = {levels.data()};
    double** rows[1] = {columns};
    double*** layers[2] = {nullptr, rows};
};

// Runs the action and returns the code of the KelvoError it throws, or -1 when it ends normally.
// The codes expected in these tests are positive, so -1 cannot be mistaken for one. An exception
// of another type passes through and fails the test.
int FailureCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KelvoError& error) {
        return error.code();
    }
    return -1;
}

const double Altitude400 = 400.0;  // m; no altitude shift

// Day 1 shows the wrap: it lies 67 days after day -66, on the way from 3 to 1 over 166 days, which
// gives 3 - 2 * 67 / 166 = 364 / 166.
TEST(LanduseParameters, ValuesBetweenFixPointsAreInterpolatedLinearlyAndAcrossTheYearEnd)
{
    // Days 100, 200, 300 with 1, 5, 3; the year before ends at 300 - 366 = -66 with 3.
    const LanduseEntry e = Entry(2, {100, 200, 300}, {1, 5, 3});
    struct Case {
        int day;
        double expected;
    };
    // Days 350 and 366 lie after the last fix point and head for day 100 of the next year, that is
    // 466: 50 and 66 of 166 days have passed, hence 398 / 166 and 366 / 166.
    const Case cases[] = {
        {100, 1.0},          {150, 3.0},           {200, 5.0},
        {250, 4.0},          {300, 3.0},           {1, 364.0 / 166.0},
        {50, 266.0 / 166.0}, {350, 398.0 / 166.0}, {366, 366.0 / 166.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(e.LeafAreaIndexByJulianDay(nullptr, c.day, 1, 0, 0, Altitude400),
                         c.expected)
            << c.day;
    // 30 May is day 150 in a common year, 29 May in a leap year.
    EXPECT_DOUBLE_EQ(e.LeafAreaIndexByDate(nullptr, 30, 5, 2001, 1, Altitude400, 0, 0), 3.0);
    EXPECT_DOUBLE_EQ(e.LeafAreaIndexByDate(nullptr, 29, 5, 2000, 1, Altitude400, 0, 0), 3.0);
}

// The shift is the gradient times the height above 400 m. At 1400 m, 1000 * 0.025 moves the days
// 100, 200, 300 to 125, 225, 325; at 0 m they move to 90, 190, 290.
TEST(LanduseParameters, AltitudeMovesEachFixPointByItsShiftTruncatedTowardZero)
{
    const LanduseEntry e = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.025);
    struct Case {
        double altitude;
        int day;
        double expected;
    };
    // The wrap uses the shifted days too. At 1400 m day 350 is 25 days past 325 and 141 days short
    // of 125 + 366 = 491, so the value is (3 * 141 + 1 * 25) / 166 = 448 / 166.
    const Case cases[] = {
        {1400.0, 125, 1.0},
        {1400.0, 175, 3.0},
        {1400.0, 225, 5.0},
        {1400.0, 325, 3.0},  // 25 days later
        {0.0, 90, 1.0},
        {0.0, 190, 5.0},                             // 10 days earlier
        {399.0, 100, 1.0},                           // -0.025 days truncate to none
        {1400.0, 350, 448.0 / 166.0},                // from (325 - 366, 3) toward (125, 1)
        {1400.0, 326, (3.0 * 165.0 + 1.0) / 166.0},  // continuous after the last fix point
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(e.LeafAreaIndexByJulianDay(nullptr, c.day, 1, 0, 0, c.altitude),
                         c.expected)
            << c.altitude << " m, day " << c.day;
    }
    // With a zero gradient even 3000 m must leave the days alone, so day 150 stays halfway between
    // 1 and 5.
    const LanduseEntry flat = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.0);
    EXPECT_DOUBLE_EQ(flat.LeafAreaIndexByJulianDay(nullptr, 150, 1, 0, 0, 3000.0), 3.0);
}

// An entry without a start grid and one whose cell holds -1 must behave alike: both keep the value
// 1 of fix point 1 on every day tested, day 365 included.
TEST(LanduseParameters, StartFixPointHoldsThePreviousValueUntilTheCellHasStarted)
{
    // Fix point 2 is the start; fix point 3 follows it by 30 days.
    const LanduseEntry noGrids = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    // The expectations below rest on fix point 2 being the start, so the test ends here if Entry
    // sets another index.
    ASSERT_EQ(noGrids.StartFixPointIndex, 2);
    CellGrid notStarted(-1.0);
    LanduseEntry waiting = noGrids;
    waiting.SetCellPhenologyStart(notStarted.layers);
    // The cast gives both list elements the type const LanduseEntry*, without which the type of
    // the braced list could not be deduced.
    for (const LanduseEntry* e : {&noGrids, static_cast<const LanduseEntry*>(&waiting)}) {
        for (int day : {1, 2, 100, 365})
            EXPECT_DOUBLE_EQ(e->LeafAreaIndexByJulianDay(nullptr, day, 1, 0, 0, Altitude400), 1.0)
                << day;
    }

    CellGrid started(120.7);  // truncated to day 120
    LanduseEntry e = noGrids;
    e.SetCellPhenologyStart(started.layers);
    struct Case {
        int day;
        double expected;
    };
    // The start day itself still gives the old value 1. From the next day on the line runs from 2
    // at day 120 to 6 at day 150, so day 121 gives 2 + 4 / 30. Day 200 is 50 of the 216 days on
    // the way from 6 to 1 at day 366: 6 - 5 * 50 / 216 = 1046 / 216.
    const Case cases[] = {
        {119, 1.0}, {120, 1.0}, {121, 2.0 + 4.0 / 30.0}, {150, 6.0}, {200, 1046.0 / 216.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(e.LeafAreaIndexByJulianDay(nullptr, c.day, 1, 0, 0, Altitude400),
                         c.expected)
            << c.day;

    // A start whose next fix point would fall after day 366 is refused, naming that fix point.
    kelvotest::LogCapture capture;
    CellGrid late(340.0);
    e.SetCellPhenologyStart(late.layers);
    // Day 200 comes well before the start on day 340, yet the query is refused: fix point 3 at 340
    // + 30 = 370 makes the cell's days invalid for it as well.
    EXPECT_EQ(
        FailureCode([&] { e.LeafAreaIndexByJulianDay(&capture.log, 200, 1, 0, 0, Altitude400); }),
        152);
    EXPECT_NE(capture.Console().find(
                  "altitude correction resulted in a Julian day of 370 for fix point 3 "
                  "(JD should be between 1 and 366)"),
              std::string::npos)
        << capture.Console();
}

// A failing root depth query has to log which cell it was and still let the code 152 of the day
// search reach the caller. The altitude of 500 m matters only for the log text here, because the
// gradient is 0; 10 April 2001 is day 100.
TEST(LanduseParameters, RootDepthFailureNamesTheCellAndPassesTheCodeOn)
{
    LanduseEntry e = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    e.RootDepth = e.LAI;
    CellGrid late(340.0);
    e.SetCellPhenologyStart(late.layers);
    kelvotest::LogCapture capture;
    EXPECT_EQ(FailureCode([&] { e.RootDepthByDate(&capture.log, 10, 4, 2001, 1, 500.0, 0, 0); }),
              152);
    EXPECT_NE(capture.Console().find(
                  "Coordinates: i=0, j=0\nLayer=1\nAltitude=500m\nJulday=100\nLanduse Code=3\n"
                  "TStart=0\n"),
              std::string::npos)
        << capture.Console();
}

// Methods 5 and 6 take their progress from the cell. In method 6 the levels 1 to 4 of the stack
// replace the days of the entry, while in method 5 the forcing sum sets how far the value has
// moved towards the next fix point.
TEST(LanduseParameters, PerCellFixPointDaysSetTheIntervalsAndForcingMovesMethodFive)
{
    CellStack reached({0, 10, 120, 250, 366});
    LanduseEntry perCell = Entry(6, {1, -1, 30, 366}, {1, 2, 6, 4});
    perCell.SetCellFixPointDays(reached.layers, 4);
    struct Case {
        int day;
        double expected;
    };
    // Day 5 is halfway between day 0, which is day 366 a year earlier with value 4, and day 10
    // with value 1. Day 65 is halfway from 10 to 120, and day 300 is 50 of 116 days past 250.
    const Case cases[] = {
        {5, 2.5}, {10, 1.0}, {65, 1.5}, {120, 2.0}, {300, 6.0 - 2.0 * 50.0 / 116.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(perCell.LeafAreaIndexByJulianDay(nullptr, c.day, 1, 0, 0, Altitude400),
                         c.expected)
            << c.day;

    // Fix point 2 reached on day 90 at the threshold 50; fix point 3 waits for 150 units.
    CellStack forcing({50, 1, 90, -1, -1});
    LanduseEntry byForcing = Entry(5, {1, 100, 200, 366}, {1, 2, 6, 4});
    // Element 0 belongs to the year before, as in the other lists, so 50 is the threshold of fix
    // point 2 and 150 that of fix point 3.
    byForcing.ForcingThreshold = {-1, -1, 50, 150, -1};
    byForcing.SetCellFixPointDays(forcing.layers, 4);
    // The sums 50, 100 and 150 give 2, 4 and 6. Days 95 and 300 must agree, since once fix point 2
    // is reached and fix point 3 is not, the sum alone moves the value.
    for (double sum : {50.0, 100.0, 150.0}) {
        CellGrid units(sum);
        // The grid lives for one pass of the loop, so each pass has to set its own before it
        // queries.
        byForcing.SetCellForcingSum(units.layers);
        const double expected = 2.0 + 4.0 * (sum - 50.0) / 100.0;
        for (int day : {95, 300})
            EXPECT_DOUBLE_EQ(byForcing.LeafAreaIndexByJulianDay(nullptr, day, 1, 0, 0, Altitude400),
                             expected)
                << sum << " units, day " << day;
    }
}

// Method 1 keeps 14 monthly values for each resistance instead of one per fix point. Each is valid
// on the 15th, and the days between two of them are interpolated over the true length of the gap.
TEST(LanduseParameters, MethodOneResistancesFollowMonthlyValuesHeldOnThe15th)
{
    LanduseEntry e = Entry(1, {90, 120, 270, 300}, {1, 2, 3, 4});
    // December before, January..December, January after.
    e.rsc = {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 7};
    // The outer elements 5 and 7 differ from December's 120 and January's 10, so a query that took
    // the month from the wrong end of the list would show. The interception values are doubled
    // below to tell that list from the other two.
    e.rs_interception = e.rsc;
    e.rs_evaporation = e.rsc;
    for (double& value : e.rs_interception) value *= 2.0;
    struct Case {
        long day, month, year;
        double expected;
    };
    // 1 January is 17 days after 15 December and 14 before 15 January, hence weights 14 and 17
    // over 31. In 2000 the gap from 15 February to 15 March is 29 days; in 2001 it is 28, and 1
    // March lies right in its middle at 25.
    const Case cases[] = {
        {15, 4, 2001, 40.0},
        {1, 1, 2001, (5.0 * 14.0 + 10.0 * 17.0) / 31.0},
        {20, 12, 2001, (120.0 * 26.0 + 7.0 * 5.0) / 31.0},
        {1, 3, 2000, (20.0 * 14.0 + 30.0 * 15.0) / 29.0},  // February of a leap year
        {1, 3, 2001, 25.0},
        {14, 3, 2001, (20.0 + 30.0 * 27.0) / 28.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(e.CanopyResistanceByDate(nullptr, c.day, c.month, c.year, 1, 0.0, 0, 0),
                         c.expected)
            << c.day << "." << c.month << "." << c.year;
        EXPECT_DOUBLE_EQ(
            e.EvaporationResistanceByDate(nullptr, c.day, c.month, c.year, 1, 0.0, 0, 0),
            c.expected);
        EXPECT_DOUBLE_EQ(
            e.InterceptionResistanceByDate(nullptr, c.day, c.month, c.year, 1, 0.0, 0, 0),
            2.0 * c.expected);
    }
    // A month beyond 12 has its own code, 154. In the leap year 2000 the 32nd of December is day
    // 367, which is refused with 150 as a day outside the year.
    EXPECT_EQ(FailureCode([&] { e.CanopyResistanceByDate(nullptr, 1, 13, 2001, 1, 0.0, 0, 0); }),
              154);
    EXPECT_EQ(FailureCode([&] { e.CanopyResistanceByDate(nullptr, 32, 12, 2000, 1, 0.0, 0, 0); }),
              150);
}

TEST(LanduseParameters, DateOperationsRefuseDaysOfYearOutsideTheYear)
{
    const LanduseEntry e = Entry(2, {100, 200, 300}, {1, 5, 3});
    EXPECT_EQ(FailureCode([&] { e.LeafAreaIndexByDate(nullptr, 32, 12, 2024, 1, 0.0, 0, 0); }),
              150);
    // Entry gives Albedo no values, so this call counts on the day being refused before the list
    // is read.
    EXPECT_EQ(FailureCode([&] { e.AlbedoByDate(nullptr, -1, 1, 2023, 1, 0.0, 0, 0); }), 150);
    // The last valid day: 31 December of a leap year is day 366 and gives the same value as a
    // query for day 366.
    EXPECT_DOUBLE_EQ(e.LeafAreaIndexByDate(nullptr, 31, 12, 2024, 1, 0.0, 0, 0), 366.0 / 166.0);
}

// Both tests answer with the day itself when it applies, with -1 when it does not, and with 0 when
// the entry has no balance period. Callers therefore have to tell three results apart.
TEST(LanduseParameters, VegetationPeriodRunsFromTheStartFixPointToTheOneBeforeTheStop)
{
    LanduseEntry e = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.025);
    e.StartVegetationPeriodForBalance = 2;
    e.StopVegetationPeriodForBalance = 3;
    struct Case {
        int day;
        double inPeriod, end;
    };
    // Start is fix point 2 on day 200 and stop is fix point 3 on day 300. The fix point before the
    // stop is the start itself, so day 200 is the whole period and day 201 is already outside; the
    // end is reported on day 300 alone.
    const Case cases[] = {{100, -1, -1}, {199, -1, -1},  {200, 200, -1}, {201, -1, -1},
                          {299, -1, -1}, {300, -1, 300}, {301, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(e.InVegetationPeriod(nullptr, c.day, 1, 0, 0, Altitude400), c.inPeriod) << c.day;
        EXPECT_EQ(e.IsVegetationPeriodEnd(nullptr, c.day, 1, 0, 0, Altitude400), c.end) << c.day;
    }
    // 1000 m higher the fix points come 25 days later; 19 July 2001 is day 200.
    EXPECT_EQ(e.InVegetationPeriod(nullptr, 225, 1, 0, 0, 1400.0), 225.0);
    // Day 200 was the start at 400 m, but at 1400 m the start has moved to 225 and the same day
    // lies before it.
    EXPECT_EQ(e.InVegetationPeriod(nullptr, 200, 1, 0, 0, 1400.0), -1.0);
    EXPECT_EQ(e.InVegetationPeriodByDate(nullptr, 19, 7, 2001, 1, Altitude400, 0, 0), 200.0);
    // 27 October 2001 is day 300, so the date form must give the same answer as the day form.
    EXPECT_EQ(e.IsVegetationPeriodEndByDate(nullptr, 27, 10, 2001, 1, Altitude400, 0, 0), 300.0);

    LanduseEntry wrapped = e;  // a stop before the start: the period runs on from the start
    wrapped.StopVegetationPeriodForBalance = 1;
    EXPECT_EQ(wrapped.InVegetationPeriod(nullptr, 300, 1, 0, 0, Altitude400), 300.0);
    LanduseEntry unset = e;
    unset.StartVegetationPeriodForBalance = 0;
    unset.StopVegetationPeriodForBalance = 0;
    for (int day : {1, 200, 366}) {
        EXPECT_EQ(unset.InVegetationPeriod(nullptr, day, 1, 0, 0, Altitude400), 0.0);
        EXPECT_EQ(unset.IsVegetationPeriodEnd(nullptr, day, 1, 0, 0, Altitude400), 0.0);
    }

    // Per cell: fix point 2 reached on day 120, fix point 3 on day 250.
    CellStack reached({0, 10, 120, 250, 366});
    LanduseEntry perCell = Entry(6, {1, -1, 30, 366}, {1, 2, 6, 4});
    perCell.StartVegetationPeriodForBalance = 2;
    perCell.StopVegetationPeriodForBalance = 3;
    perCell.SetCellFixPointDays(reached.layers, 4);
    // With days held per cell the period does last up to the day before the stop: 249 is still
    // inside, and 250 is reported as its end.
    const Case cellCases[] = {
        {119, -1, -1}, {120, 120, -1}, {249, 249, -1}, {250, -1, 250}, {251, -1, -1}};
    for (const Case& c : cellCases) {
        EXPECT_EQ(perCell.InVegetationPeriod(nullptr, c.day, 1, 0, 0, Altitude400), c.inPeriod)
            << c.day;
        EXPECT_EQ(perCell.IsVegetationPeriodEnd(nullptr, c.day, 1, 0, 0, Altitude400), c.end)
            << c.day;
    }
}

// The queries take no altitude, so the gradient of 0.025 must have no effect: day 150 is halfway
// between 0.6 on day 100 and 0.7 on day 200. Day 350 is 50 of 166 days past day 300, on the way
// from 0.9 back to 0.6.
TEST(LanduseParameters, NFactorUsesTheUncorrectedDaysAndIsNotGivenWithoutAList)
{
    LanduseEntry e = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.025);
    e.NFactor = {0.9, 0.6, 0.7, 0.9};
    EXPECT_DOUBLE_EQ(e.NFactorByJulianDay(nullptr, 150, 0, 0), 0.65);
    EXPECT_DOUBLE_EQ(e.NFactorByJulianDay(nullptr, 350, 0, 0), (0.9 * 116.0 + 0.6 * 50.0) / 166.0);
    EXPECT_DOUBLE_EQ(e.NFactorByDate(nullptr, 30, 5, 2001, 0, 0), 0.65);
    // A list filled with the marker must return exactly that marker, so the comparison is exact
    // and covers days before, between and after the fix points.
    e.NFactor.assign(4, LanduseEntry::NotGiven);
    for (int day : {1, 150, 250, 366}) EXPECT_EQ(e.NFactorByJulianDay(nullptr, day, 0, 0), -9999.9);
}

// Once the date passes maxStartJDforDP1 the start shift is set. Up to then only the flag is
// raised, and the shift of -1 stays as it was.
TEST(LanduseParameters, PhenologyStartIsLimitedOnlyForMethodsWithAStartFixPoint)
{
    LanduseEntry e = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    e.maxStartJDforDP1 = 150;
    e.StartShift = -1;
    // The 32nd of December 2024 would be day 367. The call has to fail before it changes anything,
    // which the flag checked next confirms.
    EXPECT_EQ(FailureCode([&] { e.LimitPhenologyStart(32, 12, 2024); }), 150);
    EXPECT_FALSE(e.StartLimitFlag);
    e.LimitPhenologyStart(1, 2, 2001);  // day 32: before the latest start
    EXPECT_TRUE(e.StartLimitFlag);
    EXPECT_EQ(e.StartShift, -1);
    e.LimitPhenologyStart(1, 7, 2001);  // day 182: after it
    EXPECT_EQ(e.StartShift, 120);

    // Method 2 has no start fix point, so the same late date leaves both the flag and the shift at
    // their initial values.
    LanduseEntry fixed = Entry(2, {1, 100, 200, 366}, {1, 2, 6, 1});
    fixed.LimitPhenologyStart(1, 7, 2001);
    EXPECT_FALSE(fixed.StartLimitFlag);
    EXPECT_EQ(fixed.StartShift, 0);
}

// The valid indices run from 0 to the number of fix points, here 4, with index 0 being the wrapped
// element: its day is 366 - 366 = 0.
TEST(LanduseParameters, IndexedAccessorsAnswerOnlyInsideTheFixPoints)
{
    const LanduseEntry e = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1}, 0.5);
    for (int i = -1; i <= 5; ++i) EXPECT_EQ(e.GetForcingThreshold(i), -1.0) << i;
    EXPECT_EQ(e.GetJulDay(0), 0);
    EXPECT_EQ(e.GetJulDay(4), 366);
    // Outside the range the answer is -1, which is also the day stored for the start fix point 2.
    // The value alone does not tell a caller that the index was wrong.
    EXPECT_EQ(e.GetJulDay(5), -1);
    EXPECT_EQ(e.GetAltitudeGradient(4), 0.5);
    EXPECT_EQ(e.GetAltitudeGradient(5), 0.0);
}

// Many cells of one entry queried at once from eight threads give exactly the serial values,
// on every path: altitude correction, per-cell start, per-cell fix points with forcing, the
// monthly values, and failures that write to the log.
TEST(LanduseParametersThreads, EightThreadsGetTheSerialValuesFromOneEntry)
{
    constexpr int Cells = 32;
    // The vector has its full size from the beginning, because startRows keeps pointers to its
    // elements and a reallocation would invalidate them.
    std::vector<double> starts(Cells);
    std::vector<double*> startRows(Cells);
    for (int r = 0; r < Cells; ++r) {
        // Rows 3 and 19 start on day 350, so their fix point 3 falls on 350 + 30 = 380. The other
        // rows start between 60 and 153, which keeps it within the year.
        starts[r] = r % 16 == 3 ? 350.0 : 60.0 + 3.0 * r;  // two cells fail with 152 on every day
        startRows[r] = &starts[r];
    }
    double** startLayers[2] = {nullptr, startRows.data()};
    LanduseEntry dynamic = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    dynamic.RootDepth = dynamic.LAI;
    dynamic.SetCellPhenologyStart(startLayers);

    CellStack reached({50, 1, 90, -1, -1});
    CellGrid units(80.0);
    LanduseEntry byForcing = Entry(5, {1, 100, 200, 366}, {1, 2, 6, 4});
    byForcing.ForcingThreshold = {-1, -1, 50, 150, -1};
    byForcing.SetCellFixPointDays(reached.layers, 4);
    // One cell is all that these two arrays hold, so byForcing has to be queried with row 0
    // whatever the row of the call.
    byForcing.SetCellForcingSum(units.layers);

    // The altitudes used below reach from 100 to 1247 m, which shifts these fix points by -7 to 21
    // days and leaves them inside the year.
    LanduseEntry monthly = Entry(1, {90, 120, 270, 300}, {1, 2, 3, 4}, 0.025);
    monthly.rsc = {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 7};
    monthly.StartVegetationPeriodForBalance = 2;
    monthly.StopVegetationPeriodForBalance = 4;

    kelvotest::LogCapture capture;
    const int calls = Cells * 366;
    // The sum of every value of one call, or -1e9 after a failure with 152.
    auto query = [&](int call) {
        // Consecutive calls walk through the 32 rows of one day before the day advances, so
        // neighbouring calls that run in different threads work on the same entry but on different
        // cells.
        const int row = call % Cells;
        const int day = call / Cells + 1;
        const double altitude = 100.0 + 37.0 * row;
        double sum = byForcing.LeafAreaIndexByJulianDay(&capture.log, day, 1, 0, 0, altitude);
        sum += monthly.LeafAreaIndexByJulianDay(&capture.log, day, 1, row, 0, altitude);
        sum += monthly.InVegetationPeriod(&capture.log, day, 1, row, 0, altitude);
        // The remainders give days 1 to 28 and months 1 to 12, which exist in every month, so no
        // call fails because of its date.
        sum += monthly.CanopyResistanceByDate(&capture.log, day % 28 + 1, day % 12 + 1, 2000, 1,
                                              altitude, row, 0);
        // The error is turned into a number here because an exception must not leave an OpenMP
        // region in which it was thrown.
        try {
            sum += dynamic.RootDepthByJulianDay(&capture.log, day, 1, row, 0, altitude);
        } catch (const KelvoError& error) {
            return error.code() == 152 ? -1e9 : 0.0;
        }
        return sum;
    };
    std::vector<double> serial(calls);
    for (int call = 0; call < calls; ++call) serial[call] = query(call);

    std::vector<double> parallel(calls);
    int threads = 0;
#pragma omp parallel num_threads(8)
    {
#pragma omp single
        threads = omp_get_num_threads();
#pragma omp for schedule(dynamic, 7)
        // Each call writes only its own element, so the results need no lock. Chunks of 7 do not
        // divide the 32 rows evenly, which moves the chunk borders across the rows from day to
        // day.
        for (int call = 0; call < calls; ++call) parallel[call] = query(call);
    }
    // Fewer threads than requested may be granted, and then the comparison would prove less than
    // the test promises.
    EXPECT_EQ(threads, 8);
    EXPECT_EQ(parallel, serial);

    // Every failing call, serial and parallel, wrote its two entries whole.
    const std::regex dayEntry(
        "\n---ERROR--\naltitude correction resulted in a Julian day of 380 for fix point 3 "
        "\\(JD should be between 1 and 366\\)");
    // The rows 3 and 19 have the altitudes 100 + 37 * 3 = 211 and 100 + 37 * 19 = 803. The day is
    // left open because both rows fail on each one.
    const std::regex cellEntry(
        "Coordinates: i=(3|19), j=0\nLayer=1\nAltitude=(211|803)m\nJulday=\\d+\n"
        "Landuse Code=3\nTStart=0");
    int dayEntries = 0, cellEntries = 0, others = 0;
    const std::string head = "\n(mpi-rank  0) ";
    const std::string console = capture.Console();
    // Splits the console text at the prefix that begins each entry. A piece has to match one
    // pattern from end to end, so two entries written into each other would land in others. The
    // empty piece before the first prefix is not counted.
    for (std::size_t at = 0, next; at < console.size(); at = next + head.size()) {
        next = console.find(head, at);
        if (next == std::string::npos) next = console.size();
        const std::string entry = console.substr(at, next - at);
        if (std::regex_match(entry, dayEntry))
            ++dayEntries;
        else if (std::regex_match(entry, cellEntry))
            ++cellEntries;
        else if (!entry.empty())
            ++others;
    }
    // Cells / 16 = 2 rows fail on each of 366 days, once in the serial and once in the parallel
    // pass: 2 * 32 / 16 * 366 = 1464.
    const int failures = 2 * Cells / 16 * 366;
    EXPECT_EQ(dayEntries, failures);
    EXPECT_EQ(cellEntries, failures);
    EXPECT_EQ(others, 0);
}

}  // namespace

// One CellDay is located once and then serves every list and the vegetation-period tests:
// each answer must equal that of a query with a CellDay of its own, whatever came before.
TEST(LanduseParameters, ACellDaySharedByTheQueriesAnswersAsSeparateQueries)
{
    LanduseEntry gradient = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.025);
    LanduseEntry started = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    CellGrid start(120.0);
    started.SetCellPhenologyStart(start.layers);
    LanduseEntry perCell = Entry(6, {1, -1, 30, 366}, {1, 2, 6, 4});
    CellStack reached({0, 10, 120, 250, 366});
    perCell.SetCellFixPointDays(reached.layers, 4);
    LanduseEntry byForcing = Entry(5, {1, 100, 200, 366}, {1, 2, 6, 4});
    byForcing.ForcingThreshold = {-1, -1, 50, 150, -1};
    CellStack forcing({50, 1, 90, -1, -1});
    CellGrid units(100.0);
    byForcing.SetCellFixPointDays(forcing.layers, 4);
    byForcing.SetCellForcingSum(units.layers);
    // The four entries stand for the different ways to find the days: shifted by altitude, started
    // per cell, fixed per cell, and driven by forcing. Each gets a second list and a balance
    // period so that the queries can alternate.
    for (LanduseEntry* e : {&gradient, &started, &perCell, &byForcing}) {
        e->Z0.clear();
        for (double value : e->LAI) e->Z0.push_back(10.0 - value);  // a second, different list
        e->StartVegetationPeriodForBalance = 2;
        e->StopVegetationPeriodForBalance = 3;
    }
    for (const LanduseEntry* e : {&gradient, &started, &perCell, &byForcing})
        for (int day : {1, 95, 120, 121, 200, 250, 325, 366})
            for (double altitude : {Altitude400, 1400.0}) {
                // Builds a new CellDay for every query, so nothing found by an earlier query can
                // influence the reference value.
                const auto separate = [&](auto query) {
                    CellDay own(*e, nullptr, day, 1, 0, 0, altitude);
                    return query(own);
                };
                // This one object serves all four queries below. Lists and period tests take
                // turns, so a query that left it in a changed state would spoil the next answer.
                CellDay cell(*e, nullptr, day, 1, 0, 0, altitude);
                const std::string where = "method " + std::to_string(e->method) + ", day " +
                                          std::to_string(day) + ", " + std::to_string(altitude) + " m";
                EXPECT_EQ(e->ValueOnDay(e->LAI, cell),
                          separate([&](CellDay& c) { return e->ValueOnDay(e->LAI, c); }))
                    << where;
                EXPECT_EQ(e->InVegetationPeriod(cell),
                          separate([&](CellDay& c) { return e->InVegetationPeriod(c); }))
                    << where;
                EXPECT_EQ(e->ValueOnDay(e->Z0, cell),
                          separate([&](CellDay& c) { return e->ValueOnDay(e->Z0, c); }))
                    << where;
                EXPECT_EQ(e->IsVegetationPeriodEnd(cell),
                          separate([&](CellDay& c) { return e->IsVegetationPeriodEnd(c); }))
                    << where;
            }
}

TEST(LanduseParameters, ACellDayWhoseSearchFailedFailsAgainOnTheNextQuery)
{
    LanduseEntry e = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    e.RootDepth = e.LAI;
    CellGrid late(340.0);  // fix point 3 would fall on day 370
    e.SetCellPhenologyStart(late.layers);
    // Creating the object does not fail although the cell's days are invalid. The search runs with
    // the first query that needs it.
    CellDay cell(e, nullptr, 200, 1, 0, 0, Altitude400);
    EXPECT_EQ(FailureCode([&] { e.ValueOnDay(e.LAI, cell); }), 152);
    EXPECT_EQ(FailureCode([&] { e.RootDepthOnDay(cell); }), 152);
    EXPECT_EQ(FailureCode([&] { e.InVegetationPeriod(cell); }), -1);  // no balance period: no search
    // The same CellDay now does need the search, since a balance period is set, and it must report
    // the earlier failure again.
    e.StartVegetationPeriodForBalance = 2;
    EXPECT_EQ(FailureCode([&] { e.InVegetationPeriod(cell); }), 152);
}

// A day can be shared when neither the altitude nor a grid can make two cells differ. The method
// alone does not decide it: methods 3 and 6 still share their day until a start grid or a level
// stack is set.
TEST(LanduseParameters, OnlyEntriesWithoutGradientOrPerCellPhenologyShareTheirDay)
{
    CellGrid start(120.0);
    CellStack reached({0, 10, 120, 250, 366});
    LanduseEntry flat = Entry(2, {100, 200, 300}, {1, 5, 3});
    LanduseEntry sloped = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.025);
    LanduseEntry oneSloped = flat;
    // A gradient at a single fix point is enough to make the days depend on the altitude.
    oneSloped.AltDep[3] = -0.01;
    LanduseEntry startWithoutGrid = Entry(3, {1, -1, 30, 366}, {1, 2, 6, 1});
    LanduseEntry startWithGrid = startWithoutGrid;
    startWithGrid.SetCellPhenologyStart(start.layers);
    LanduseEntry levelsWithoutGrid = Entry(6, {1, -1, 30, 366}, {1, 2, 6, 4});
    LanduseEntry levels = levelsWithoutGrid;
    levels.SetCellFixPointDays(reached.layers, 4);
    struct Case {
        const char* name;
        // The cases refer to the entries above without copying them, so the entries have to
        // outlive the array.
        const LanduseEntry& entry;
        bool shared;
    };
    const Case cases[] = {{"flat", flat, true},
                          {"sloped", sloped, false},
                          {"one fix point sloped", oneSloped, false},
                          {"start fix point without start grid", startWithoutGrid, true},
                          {"start fix point with start grid", startWithGrid, false},
                          {"method 6 without level stack", levelsWithoutGrid, true},
                          {"method 6 with level stack", levels, false}};
    for (const Case& c : cases) EXPECT_EQ(c.entry.SameDayForEveryCell(), c.shared) << c.name;
    // What a shared entry gives at any finite elevation is what it gives at 400 m.
    for (double altitude : {-500.0, 0.0, 399.0, 3000.0})
        EXPECT_EQ(flat.LeafAreaIndexByJulianDay(nullptr, 150, 1, 0, 0, altitude),
                  flat.LeafAreaIndexByJulianDay(nullptr, 150, 1, 0, 0, Altitude400));
}

TEST(LanduseParameters, ASharedDayValueIsEveryCellsValueOrNoneWhereCellsDifferOrTheSearchFails)
{
    const LanduseEntry flat = Entry(2, {100, 200, 300}, {1, 5, 3});
    const LanduseEntry sloped = Entry(2, {100, 200, 300}, {1, 5, 3}, 0.025);
    // Fix point 3 on day 400 lies beyond day 366. Day 150 falls between the valid days 100 and 200
    // and fails all the same.
    const LanduseEntry beyondTheYear = Entry(2, {100, 200, 400}, {1, 5, 3});
    // The returned function keeps a reference to its entry, so it may be used only while that
    // entry exists.
    auto leafArea = [](const LanduseEntry& e) { return [&e](CellDay& cell) { return e.ValueOnDay(e.LAI, cell); }; };
    EXPECT_EQ(flat.SharedDayValue(150, leafArea(flat)), std::optional<double>(3.0));
    EXPECT_EQ(sloped.SharedDayValue(150, leafArea(sloped)), std::nullopt);
    // A failing search gives none, and each cell then fails with the search's own code.
    EXPECT_EQ(beyondTheYear.SharedDayValue(150, leafArea(beyondTheYear)), std::nullopt);
    EXPECT_EQ(FailureCode([&] { beyondTheYear.LeafAreaIndexByJulianDay(nullptr, 150, 1, 0, 0, Altitude400); }), 152);
}

}  // namespace landuse_parameters_test
}  // namespace
