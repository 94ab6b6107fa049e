/*
 * Checks how the constructor of the interpolator reads its section of the control file: which
 * lines a method expects, how values are converted before they are stored, and which error code
 * and message a broken section gives. Each test starts from the fixture's default section,
 * replaces the lines of interest and has the fixture write the file and build the object. On
 * success the public fields are inspected. On failure the pointer is null, and the code and the
 * console text are checked instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "meteo_fixture.h"

namespace {
namespace meteo_interpolation_section_test {

namespace {

using meteotest::MeteoRun;
using meteotest::Section;
using meteotest::StationFile;

// Three stations with hourly records from 1.1.2000 0 h.
std::string ThreeStations(double thirdAltitude = 700.0)
{
    // The altitude of the third station can be changed, so that a second file differs from the
    // first in this one number.
    return StationFile({500, 600, thirdAltitude}, {1000, 1100, 1200}, {2000, 2100, 2200},
                       {"2000 1 1 0 1 2 3", "2000 1 1 1 4 5 6", "2000 1 1 2 7 8 9"});
}

// One parameter line with the method that reads it and the code the constructor must deliver.
struct SectionCase {
    const char* what;
    std::string method;
    std::string methodLine;
    int code;  // 0: built
};

}  // namespace

// An unknown method number does not stop the reading at once. The rest of the section is read
// first, so an error further down is reported in place of 53. This run writes no station file, and
// 53 still comes, so the method is rejected before that file is missed.
TEST(MeteoSection, MethodsOutsideOneToTwelveFailWith53OnlyAfterTheWholeSectionIsRead)
{
    for (const std::string method : {"0", "13"}) {
        MeteoRun run;
        Section section;
        section.method = method;
        int code = 0;
        EXPECT_EQ(run.Make(section, code), nullptr);
        EXPECT_EQ(code, 53) << method;
        EXPECT_NE(run.Console().find("interpolation method has to range from 1..12 (here: " + method + ")"),
                  std::string::npos);
        EXPECT_FALSE(run.table.entries()[7].identifier) << "the result grid's entry is given back";
        // A section broken before its end fails on the broken line, not on the method.
        section.scenario = "";
        // The empty scenario line leaves no value for the scenario switch. The method is still
        // invalid, yet the code must now be 17.
        run.Make(section, code);
        EXPECT_EQ(code, 17) << method;
    }
}

// The additional columns stand between the date and the station values and may hold text, such as
// a and b here. They have to be skipped without being counted as stations, and free text after the
// number is ignored.
TEST(MeteoSection, StationLineGivesFileAndAdditionalColumns)
{
    MeteoRun run;
    run.Write("extra.txt", StationFile({500, 600}, {1000, 1100}, {2000, 2100},
                                       {"2000 1 1 0 a b 1.5 2.5"}, 2));
    Section section;
    section.stationLines = {run.File("extra.txt") + " AdditionalColumns=2 two label columns"};
    int code = 0;
    const auto interpolator = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(interpolator->stations[0].fileName, run.File("extra.txt"));
    EXPECT_EQ(interpolator->stations[0].extraColumns, 2);
    EXPECT_EQ(interpolator->stations[0].count, 2);
    // Station values are indexed from 1, so index 2 is the second station with 2.5, the last
    // column of the record.
    EXPECT_EQ(interpolator->stations[0].values[2], 2.5);
    EXPECT_NE(interpolator->description.find("additional columns: 2"), std::string::npos);

    // An empty line gives no file name, which is error 49. The message counts the station files
    // from 0.
    section.stationLines = {""};
    EXPECT_EQ(run.Make(section, code), nullptr);
    EXPECT_EQ(code, 49);
    EXPECT_NE(run.Console().find("error reading station data file name nr. 0 for interpolation of temperature"),
              std::string::npos);
}

// Method 12 accepts either the lapse rate alone or the full set with the P-type flag. An inversion
// height without the values belonging to it is refused. Methods 10 and 11 need at least five
// numbers, and the sixth is optional.
TEST(MeteoSection, ParameterLinesOfMethodsTenToTwelve)
{
    const SectionCase cases[] = {
        {"lapse rate alone", "12", "-0.0065 lapse rate", 0},
        {"lapse rate and inversion height only", "12", "-0.0065 1500", 49},
        {"no lapse rate", "12", "lapse rate", 49},
        {"all four with the P-type flag", "12", "-0.0065 1500 -0.003 P-type", 0},
        {"regression with four values", "10", "800 1500 50 1", 49},
        {"regression with five values", "10", "800 1500 50 1 3000", 0},
        {"regression with six values", "11", "800 1500 50 1 3000 -0.004", 0},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoRun run;
        run.Write("stations.txt", ThreeStations());
        Section section;
        section.method = c.method;
        section.stationLines = {run.File("stations.txt")};
        section.methodLine = c.methodLine;
        int code = 0;
        const auto interpolator = run.Make(section, code);
        ASSERT_EQ(code, c.code) << run.Console();
        if (code != 0) {
            // Both kinds of failure share code 49, so the message has to tell which parameter line
            // was wrong.
            EXPECT_NE(run.Console().find(c.method == "12" ? "\"lapse rate\"" : "5 or 6 regression parameters"),
                      std::string::npos);
            // The pointer is null for a refused line, so the field checks below must be skipped.
            continue;
        }
        EXPECT_EQ(interpolator->regressionInputs[1].fileName, "") << "no regression line is read";
        if (c.method == "12") {
            EXPECT_EQ(interpolator->lapseRate, -0.0065);
            const bool all = c.methodLine.find("P-type") != std::string::npos;
            // -9999 marks a value the line did not give. With the lapse rate alone, height and
            // upper rate both stay at it and the flag is 0.
            EXPECT_EQ(interpolator->inversionHeight, all ? 1500.0 : -9999.0);
            EXPECT_EQ(interpolator->fixedUpperLapseRate, all ? -0.003 : -9999.0);
            EXPECT_EQ(interpolator->pType, all ? 1 : 0);
        } else {
            EXPECT_EQ(interpolator->lowerInversion, 800.0);
            EXPECT_EQ(interpolator->overlap, 1);
            EXPECT_EQ(interpolator->clusterRange, 3000.0);
            // Of the lines accepted here, the one with six numbers belongs to method 11, so the
            // method tells whether an upper lapse rate was given.
            EXPECT_EQ(interpolator->upperLapseRate, c.method == "11" ? -0.004 : -9999.0);
        }
    }
}

// For scenario method 3 the percentages are turned into factors while reading: 10 becomes 1 +
// 10/100 = 1.1, -5 becomes 0.95 and 100 becomes 2. Later steps can multiply by them directly.
TEST(MeteoSection, ScenarioRowsOfMethodThreeBecomeFactors)
{
    MeteoRun run;
    run.Write("stations.txt", ThreeStations());
    Section section;
    section.stationLines = {run.File("stations.txt")};
    // The row continues on the next line; the rest of the line of its 14th number is skipped.
    section.scenario = "1  SzenUse\n3  SzenMeth\n1  SzenNum\n600000 200000 10 -5 0 0 0 0\n0 0 0 0 0 100 rest";
    int code = 0;
    const auto interpolator = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    // Rows and columns are counted from 1, so one scenario row makes a table of size 2 with entry
    // 0 unused. Columns 1 and 2 are the coordinates, and 3 to 14 are January to December.
    ASSERT_EQ(interpolator->scenarioTable.size(), 2u);
    const auto& row = interpolator->scenarioTable[1];
    EXPECT_EQ(row.column[1], 600000.0);
    EXPECT_EQ(row.column[2], 200000.0);
    EXPECT_DOUBLE_EQ(row.column[3], 1.1);
    EXPECT_DOUBLE_EQ(row.column[4], 0.95);
    EXPECT_DOUBLE_EQ(row.column[14], 2.0);

    // Two rows are announced, but the second stops after three numbers. The message must name the
    // first number that could not be read, row 2, column 4.
    section.scenario = "1\n3\n2\n600000 200000 10 -5 0 0 0 0 0 0 0 0 0 0\n1 2 3";
    EXPECT_EQ(run.Make(section, code), nullptr);
    EXPECT_EQ(code, 48);
    EXPECT_NE(run.Console().find("scenario-data row 2, column 4 in temperature: read error!"), std::string::npos);
}

// Twelve names are required, one for each month. The empty last argument of Make drops the closing
// [end] line, so nothing at all follows the eleventh name.
TEST(MeteoSection, ScenarioMethodFiveNeedsTwelveGridNames)
{
    MeteoRun run;
    run.Write("stations.txt", ThreeStations());
    Section section;
    section.stationLines = {run.File("stations.txt")};
    section.scenario = "1\n5";
    for (int m = 1; m <= 11; ++m) section.scenario += "\nmonth" + std::to_string(m) + ".asc";
    int code = 0;
    EXPECT_EQ(run.Make(section, code, ""), nullptr) << "the control file ends before the twelfth";
    EXPECT_EQ(code, 17);
    EXPECT_NE(run.Console().find("scenario grid for month 12 in temperature not found!"), std::string::npos);
}

// With a weight of 2 the distance bound is stored squared, 50000 * 50000 = 2.5e9, and can be
// compared with squared distances without taking a root. With another exponent, such as 2.5, the
// bound stays 50000. The plain distance is kept beside it for the header of the statistic file.
TEST(MeteoSection, WeightTwoComparesSquaredDistancesAndTheHeaderShowsTheDistance)
{
    MeteoRun run;
    run.Write("stations.txt", ThreeStations());
    const std::string statistic = run.File("temperature_stat.txt");
    Section section;
    section.stationLines = {run.File("stations.txt")};
    section.statistic = statistic + " 2001";
    int code = 0;
    const auto interpolator = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(interpolator->maxDistance, 50000.0);
    EXPECT_EQ(interpolator->idw.bound, 2.5e9);
    // The file is read while the interpolator still exists, so the header must have reached the
    // disk by the time the constructor returns.
    EXPECT_NE(kelvotest::ReadFile(statistic).find("maxentf =    50000, control file"), std::string::npos)
        << kelvotest::ReadFile(statistic);
    // The section gives the anisotropy angle as 30 degrees. It is stored in radians, hence the
    // factor pi/180.
    EXPECT_DOUBLE_EQ(interpolator->anisotropySlope, 30.0 * 0.017453292519944444) << "read in degrees";

    section.idwWeight = "2.5";
    section.statistic = run.File("temperature_stat_2.txt") + " 2001";  // a file of its own
    const auto other = run.Make(section, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(other->maxDistance, 50000.0);
    EXPECT_EQ(other->idw.bound, 50000.0);
}

// Method 6 combines two station files value by value, which makes sense only if station i is the
// same place in both. The altitudes, the coordinates and the number of stations are therefore
// compared, and each difference ends in error 73.
TEST(MeteoSection, SecondStationFileOfMethodSixMustDescribeTheSameStations)
{
    MeteoRun run;
    run.Write("residuals.txt", ThreeStations());
    run.Write("gradients.txt", ThreeStations(701.0));
    Section section;
    section.method = "6";
    section.stationLines = {run.File("residuals.txt"), run.File("gradients.txt")};
    int code = 0;
    EXPECT_EQ(run.Make(section, code), nullptr);
    EXPECT_EQ(code, 73);
    EXPECT_NE(run.Console().find("Altitude and/or coordinates of station 3 are different in"), std::string::npos);
    // The message prints the data of the second file, recognisable by its altitude of 701 instead
    // of 700.
    EXPECT_NE(run.Console().find("H: 701,\tX: 1200\tY: 2200"), std::string::npos) << run.Console();

    run.Write("gradients.txt", StationFile({500, 600}, {1000, 1100}, {2000, 2100}, {"2000 1 1 0 1 2"}));
    EXPECT_EQ(run.Make(section, code), nullptr);
    EXPECT_EQ(code, 73);
    // The count of the second file comes first, then that of the first file.
    EXPECT_NE(run.Console().find("contain a different number of stations \n(2 and 3, resp.)"), std::string::npos);

    run.Write("gradients.txt", ThreeStations());
    const auto interpolator = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(interpolator->stationFileCount, 2);
    // The section names the regression file without a directory, so the directory part is cut off
    // the expected path. The test writes no such file, and building the object succeeds all the
    // same.
    EXPECT_EQ(interpolator->regressionInputs[1].fileName, run.File("regression.txt").substr(run.File("").size()))
        << "methods 1 to 8 read the regression line";
}

// The bound must be above 0 and at most 1000000000: 0 and -9999 are too low, 1e10 is too high.
// Infinity and nan are caught by an earlier check with a message of its own, while the code is 17
// in each case.
TEST(MeteoSection, TheNodataBoundMustBeAPositiveNumberWithinTheDateRange)
{
    for (const std::string bound : {"0", "-9999", "inf", "nan", "1e10"}) {
        SCOPED_TRACE(bound);
        MeteoRun run;
        // The station file is valid, which leaves the bound as the cause of the failure.
        run.Write("stations.txt", ThreeStations());
        Section section;
        section.stationLines = {run.File("stations.txt")};
        section.nodataBound = bound;
        int code = 0;
        EXPECT_EQ(run.Make(section, code), nullptr);
        EXPECT_EQ(code, 17);
        // Every value of a section must be a finite number before its own bounds are checked.
        const bool finite = bound != "inf" && bound != "nan";
        EXPECT_TRUE(run.FatalEntry(finite ? "is out of range for nodata value (above 0 up to 1000000000)"
                                          : bound + " is out of range for nodata value (a finite number)"));
    }
}

}  // namespace meteo_interpolation_section_test
}  // namespace
