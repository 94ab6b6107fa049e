/*
 * Runs a whole interpolator, built from a control file and station files in a temporary directory,
 * through single time steps and compares the six cells of its result grid with values worked out
 * by hand. Each test fills a section, lets the fixture build the object and checks the code before
 * using the pointer, which is null after a failure. The constructor has already loaded the first
 * record, so the first step needs no read. Later steps call ReadNextRecord first, because a step
 * fails when its date differs from that of the loaded record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meteo_fixture.h"

namespace {
namespace interpolation_step_test {

namespace {

using meteotest::Columns;
using meteotest::MeteoRun;
using meteotest::Rows;
using meteotest::Section;
using meteotest::StationFile;

// Flattens the result grid row by row, left to right. The grid is indexed from 1, so the loops run
// to Rows and Columns inclusive, and the order is the one in which the expected lists below are
// written.
std::vector<double> Cells(const MeteoInterpolation& m)
{
    std::vector<double> cells;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) cells.push_back(m.resultGrid[r][c]);
    return cells;
}

// Puts a space before each of the twelve monthly values, so the text can be appended directly to
// the two coordinates of a scenario row.
std::string Twelve(const std::string& value)
{
    std::string text;
    for (int m = 0; m < 12; ++m) text += " " + value;
    return text;
}

// The three cases fix the order of the steps with a raw value of -0.2. Scaling by 2 gives -0.4,
// the lower limit 0 turns this into its replacement 0, and the scenario then adds 1.5. Adding the
// scenario before the limits would give 1.1 instead of 1.5.
TEST(InterpolationStep, ComputedValueIsScaledLimitedAndChangedByTheScenario)
{
    struct Case {
        const char* what;
        std::string limits, scenario;
        double expected;
    } cases[] = {
        {"scaled", "-100\n-100\n100\n100", "0", -0.4},
        {"then limited", "0\n0\n100\n100", "0", 0.0},
        {"then the scenario added", "0\n0\n100\n100", "1\n1\n1\n1000 2000" + Twelve("1.5"), 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoRun run;
        // Both stations carry the same value, so the distance weights drop out and every cell has
        // the same expected result.
        run.Write("stations.txt", StationFile({500, 600}, {0, 300}, {0, 0}, {"2000 1 1 0 -0.2 -0.2"}));
        Section section;
        section.stationLines = {run.File("stations.txt")};
        section.scaling = "2";
        section.limits = c.limits;
        section.scenario = c.scenario;
        int code = 0;
        const auto m = run.Make(section, code);
        ASSERT_EQ(code, 0) << run.Console();
        m->InterpolateTimeStep(0, 1, 1, 2000);
        for (double v : Cells(*m)) EXPECT_DOUBLE_EQ(v, c.expected);
        // The scratch buffer has one element more than there are stations, here 2 + 1.
        std::vector<double> scratch(3);
        EXPECT_DOUBLE_EQ(m->ValueAtPoint(scratch.data(), 1000, 2000, 500), c.expected) << "the same at a point";
    }
}

// Monthly scenario values count for the middle of their month, and a day in between mixes two
// neighbours. 10 and -10 percent become the factors 1.1 and 0.9. On 16 January, 30/31 of the
// weight is on January and 1/31 on February: 1.1 - 0.2/31 = 1.0935484.
TEST(InterpolationStep, MultiplyingScenarioOnTheSixteenthOfJanuaryLiesBetweenTheMonthCentres)
{
    MeteoRun run;
    // The period begins on the date of the first record, since that is the record the first step
    // works with.
    run.SetPeriod(0, 16, 1, 2000, 24, 31, 12, 2000);
    run.Write("stations.txt", StationFile({500, 600}, {0, 300}, {0, 0}, {"2000 1 16 0 1 1"}));
    Section section;
    section.stationLines = {run.File("stations.txt")};
    section.scenario = "1\n3\n1\n1000 2000 10 -10 0 0 0 0 0 0 0 0 0 0";
    int code = 0;
    const auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    m->InterpolateTimeStep(0, 16, 1, 2000);
    const double expected = (1.0 / 31.0) * 0.9 + (30.0 / 31.0) * 1.1;
    // The station value is 1, so each cell shows the bare factor. The rounded constant guards
    // against an error in the formula for expected itself.
    for (double v : Cells(*m)) {
        EXPECT_DOUBLE_EQ(v, expected);
        EXPECT_NEAR(v, 1.0935484, 1e-7);
    }
}

// In the second record both values lie beyond the nodata bound of 9000, one on each side, so no
// station is left. The cells must then keep the finished result of the hour before.
TEST(InterpolationStep, RecordWithoutValidValueLeavesTheCellsAsTheyWere)
{
    MeteoRun run;
    run.Write("stations.txt", StationFile({500, 600}, {0, 3000}, {0, 0},
                                          {"2000 1 1 0 5 7", "2000 1 1 1 99999 -99999", "2000 1 1 2 4 4"}));
    Section section;
    section.stationLines = {run.File("stations.txt")};
    section.scaling = "2";
    int code = 0;
    const auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    m->InterpolateTimeStep(0, 1, 1, 2000);
    const std::vector<double> first = Cells(*m);
    // 5 and 7 scaled by 2 are 10 and 14. An inverse distance mean of two stations away from the
    // cell lies strictly between them.
    EXPECT_GT(first[0], 10.0);
    EXPECT_LT(first[0], 14.0);
    m->ReadNextRecord();
    m->InterpolateTimeStep(1, 1, 1, 2000);
    // Scaling the kept cells a second time would double them to more than 20, so exact equality is
    // required here.
    EXPECT_EQ(Cells(*m), first) << "not scaled again";
    m->ReadNextRecord();
    m->InterpolateTimeStep(2, 1, 1, 2000);
    // A valid record ends the carrying over: 4 at both stations, scaled by 2, is 8 in each cell.
    for (double v : Cells(*m)) EXPECT_EQ(v, 8.0);
}

// The step does not search for a fitting record. It compares the requested date with the loaded
// one and throws, and the log has to hold both dates so that a user can see the gap.
TEST(InterpolationStep, DateOfAnotherRecordFailsWith52NamingBothDates)
{
    MeteoRun run;
    run.Write("stations.txt", StationFile({500}, {0}, {0}, {"2000 1 1 6 1"}));
    run.SetPeriod(6, 1, 1, 2000, 24, 31, 12, 2000);
    Section section;
    section.stationLines = {run.File("stations.txt")};
    int code = 0;
    const auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    // The arguments are hour, day, month and year. Hour 7 is requested while the record of hour 6
    // is loaded.
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m->InterpolateTimeStep(7, 1, 1, 2000); }), 52);
    EXPECT_TRUE(run.FatalEntry("1.1.2000 7. h")) << run.Console();
    EXPECT_TRUE(run.FatalEntry("1.1.2000 6. h"));
}

// Builds a grid text whose cells hold value, value + 1 and value + 2 from left to right, the same
// in both rows. AsciiGrid(10) is thus read as 10, 11, 12, 10, 11, 12, which would reveal swapped
// columns.
std::string AsciiGrid(double value)
{
    std::string text = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Columns; ++c) text += std::to_string(value + c) + " ";
        text += "\n";
    }
    return text;
}

// With method 9 a record holds a grid file name in place of a station value, and -9999 stands for
// the name used last. That needs an earlier name: as the very first entry, -9999 ends in error
// 1050.
TEST(InterpolationStep, GridListNameMinus9999ReadsTheLastGridAgainAndFailsWith1050WithoutOne)
{
    MeteoRun run;
    run.Write("g1.asc", AsciiGrid(10));
    run.Write("g2.asc", AsciiGrid(20));
    const std::string g1 = run.File("g1.asc"), g2 = run.File("g2.asc");
    Section section;
    section.method = "9";
    section.methodLine = "8.9e-5 0.0767 127 6e-6 0.098";

    run.Write("first.txt", StationFile({100}, {0}, {0}, {"2000 1 1 0 -9999", "2000 1 1 1 " + g1}));
    section.stationLines = {run.File("first.txt")};
    int code = 0;
    auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m->InterpolateTimeStep(0, 1, 1, 2000); }), 1050);
    EXPECT_TRUE(run.FatalEntry("no valid grid name was found (-9999 as input) and no last valid grid name present"));

    run.Write("later.txt", StationFile({100}, {0}, {0}, {"2000 1 1 0 " + g1, "2000 1 1 1 -9999", "2000 1 1 2 " + g2}));
    section.stationLines = {run.File("later.txt")};
    // The new interpolator is built before the assignment destroys the old one, so for a moment
    // both exist on the same run.
    m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    m->InterpolateTimeStep(0, 1, 1, 2000);
    EXPECT_EQ(Cells(*m), (std::vector<double>{10, 11, 12, 10, 11, 12}));
    // Changing the file between two steps shows what is remembered. The step with -9999 must
    // deliver 30, 31, 32, so the name is kept and the file opened again, not the values read
    // before.
    run.Write("g1.asc", AsciiGrid(30));
    m->ReadNextRecord();
    m->InterpolateTimeStep(1, 1, 1, 2000);
    EXPECT_EQ(Cells(*m), (std::vector<double>{30, 31, 32, 30, 31, 32})) << "the last grid is read again";
    m->ReadNextRecord();
    m->InterpolateTimeStep(2, 1, 1, 2000);
    EXPECT_EQ(Cells(*m), (std::vector<double>{20, 21, 22, 20, 21, 22}));
}

}  // namespace

namespace {

// Scenario method 5 takes one factor grid per month. The stations hold 1, so the cells equal the
// factors, and moving from 31 January to 1 February must exchange the grid.
TEST(InterpolationStep, ScenarioGridOfTheRecordsMonthIsReadAtTheChangeOfMonth)
{
    MeteoRun run;
    run.SetPeriod(0, 31, 1, 2000, 24, 31, 12, 2000);
    std::string names;
    for (int m = 1; m <= 12; ++m) {
        const std::string name = "month" + std::to_string(m) + ".asc";
        // January, February and the remaining months start from different values, so a grid of the
        // wrong month would show up in the results.
        run.Write(name, AsciiGrid(m == 1 ? 2.0 : m == 2 ? 3.0 : 1.0));
        names += "\n" + run.File(name);
    }
    run.Write("stations.txt", StationFile({500, 600}, {0, 300}, {0, 0}, {"2000 1 31 0 1 1", "2000 2 1 0 1 1"}));
    Section section;
    section.stationLines = {run.File("stations.txt")};
    // Use 1 and method 5 are followed directly by the twelve names, with no row count between
    // them. Each name brings its own leading line break.
    section.scenario = "1\n5" + names;
    int code = 0;
    const auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    m->InterpolateTimeStep(0, 31, 1, 2000);
    EXPECT_EQ(Cells(*m), (std::vector<double>{2, 3, 4, 2, 3, 4})) << "January's factors";
    m->ReadNextRecord();
    m->InterpolateTimeStep(0, 1, 2, 2000);
    EXPECT_EQ(Cells(*m), (std::vector<double>{3, 4, 5, 3, 4, 5})) << "February's factors";
    std::vector<double> scratch(3);
    // x = 150 lies in the second column of cells 100 wide, whose February factor is 3 + 1 = 4.
    EXPECT_EQ(m->ValueAtPoint(scratch.data(), 150.0, 50.0, 500.0), 4.0) << "the factor of the point's cell";
}

}  // namespace

}  // namespace interpolation_step_test
}  // namespace
