/*
 * Feeds interpolators with regression parameters from text and binary files and checks what each
 * step holds. Method 2 takes its records from the regression file alone; method 3 reads a station
 * file alongside, and both must show the same date. Files that fit neither form, or lack
 * parameters, are refused at construction with 49, while dates that drift apart show up only when
 * reading on, with 52. The parameters of a region can also be copied out and replaced, which the
 * last test checks together with the values given when there is no regression.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "meteo_fixture.h"

namespace {
namespace regression_file_test {

namespace {

using meteotest::MeteoRun;
using meteotest::Section;
using meteotest::StationFile;

// The directory comes from the environment variable; without it the path is relative, so the tests
// then have to be started from the directory that contains tests.
std::string Fixture(const std::string& name)
{
    const char* tools = std::getenv("KELVO_TEST_TOOLS");
    return std::string(tools ? tools : "tests") + "/meteo/fixtures/" + name;
}

// Method 2 needs no station lines. On failure the result is null and the code tells why.
std::unique_ptr<MeteoInterpolation> FromRegressionFile(MeteoRun& run, const std::string& file, int& code)
{
    Section section;
    section.method = "2";
    section.regressionLine = file;
    return run.Make(section, code);
}

// The parameters of region 1 in file order A1 B1 L1 A2 B2 L2 A3 B3 C0 CX CY.
std::vector<double> Parameters(const MeteoInterpolation& interpolator)
{
    const RegressionParameters& p = interpolator.regression[1];
    return {p.A[1], p.B[1], p.L1, p.A[2], p.B[2], p.L2, p.A[3], p.B[3], p.C0, p.CX, p.CY};
}

// Writes one binary record: four 8-byte integers for year, month, day and hour, then eleven 8-byte
// parameters, 32 + 88 = 120 bytes in the machine's own byte order. The extra bytes spoil that
// length.
void WriteBytes(const std::string& path, const std::vector<std::int64_t>& dates, std::size_t extraBytes)
{
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t field : dates) out.write(reinterpret_cast<const char*>(&field), 8);
    const double zero = 0.0;
    for (int k = 0; k < 11; ++k) out.write(reinterpret_cast<const char*>(&zero), 8);
    out.write(std::string(extraBytes, '\0').data(), static_cast<std::streamsize>(extraBytes));
}

}  // namespace

// The fixtures were written by make_regression_files.py: record r holds r + k/16 as
// parameter k, in the text form and, through Python's struct module, in the binary form.
TEST(RegressionFile, TextAndBinaryFormGiveTheSameParametersAtEveryStep)
{
    for (const std::string name : {"regression.txt", "regression.bin"}) {
        SCOPED_TRACE(name);
        MeteoRun run;
        run.SetPeriod(0, 1, 1, 2000, 7, 1, 1, 2000);
        int code = 0;
        const auto interpolator = FromRegressionFile(run, Fixture(name), code);
        ASSERT_EQ(code, 0) << run.Console();
        // The form is recognised on opening; nothing in the section states it.
        EXPECT_EQ(interpolator->regressionInputs[1].textForm, name == "regression.txt");
        int steps = 0;
        do {
            long h = 0, d = 0, m = 0, y = 0;
            interpolator->GetDate(h, d, m, y);
            // Packs the date into one number, year first and hour last, so hour 3 reads 2000010103
            // and a single comparison covers all four fields.
            EXPECT_EQ(y * 1000000 + m * 10000 + d * 100 + h, 2000010100 + steps);
            std::vector<double> expected;
            // Parameter 4 of step 3 is 3 + 4/16 = 3.25. Sixteenths are exact in binary, which is
            // why whole vectors can be compared for equality, even those read from text.
            for (int k = 1; k <= 11; ++k) expected.push_back(steps + k / 16.0);
            EXPECT_EQ(Parameters(*interpolator), expected) << steps;
            ++steps;
            interpolator->ReadNextRecord();
        } while (!interpolator->IsEndOfData());
        EXPECT_EQ(steps, 8);
    }
}

TEST(RegressionFile, YearsBelowThousandAreOfTheNineteenHundreds)
{
    for (const long year : {999L, 1000L}) {
        MeteoRun run;
        // The rule adds 1900 to a year below 1000: 999 becomes 2899, while 1000 stays. The period
        // has to be given in the converted year to match the records.
        const long inFile = year < 1000 ? year + 1900 : year;
        run.SetPeriod(0, 1, 1, inFile, 1, 1, 1, inFile);
        run.Write("years.txt", "jr mo\n" + std::to_string(year) + " 1 1 0 1 2 3 4 5 6 7 8 9 10 11\n" +
                                   std::to_string(year) + " 1 1 1 2 2 3 4 5 6 7 8 9 10 11\n");
        int code = 0;
        const auto interpolator = FromRegressionFile(run, run.File("years.txt"), code);
        ASSERT_EQ(code, 0) << run.Console();
        interpolator->ReadNextRecord();
        EXPECT_EQ(interpolator->year, inFile);
        EXPECT_EQ(interpolator->hour, 1);
        EXPECT_EQ(interpolator->regression[1].A[1], 2.0);
    }
}

TEST(RegressionFile, MethodThreeRefusesARegressionRecordBehindTheStations)
{
    MeteoRun run;
    run.Write("stations.txt", StationFile({1}, {2}, {3}, {"2000 1 1 0 1", "2000 1 1 1 2"}));
    // The second regression record repeats hour 0 while the stations go on to hour 1. The first
    // records agree, so construction succeeds and the mismatch appears only on the next read.
    run.Write("behind.txt", "jr mo\n2000 1 1 0 1 2 3 4 5 6 7 8 9 10 11\n2000 1 1 0 1 2 3 4 5 6 7 8 9 10 11\n");
    Section section;
    section.method = "3";
    section.stationLines = {run.File("stations.txt")};
    section.regressionLine = run.File("behind.txt");
    int code = 0;
    const auto interpolator = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { interpolator->ReadNextRecord(); }), 52);
    EXPECT_TRUE(run.FatalEntry("error in date column of temperature for IDW*Regress ;;Date from station/regress file " +
                               run.File("stations.txt") + ":;1.1.2000 1 h;;but date from regres file " +
                               run.File("behind.txt") + ":;1.1.2000 0 h"))
        << run.Console();
}

TEST(RegressionFile, FilesThatAreNeitherFormAreRefusedWith49)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> date;
        std::size_t extraBytes;
    };
    // Seven extra bytes make 127, which isn't a multiple of 120. The other two files have the
    // right length and are refused for the date in their first record.
    const Case cases[] = {
        {"a length that is no whole number of records", {2000, 1, 1, 0}, 7},
        {"a first record in month 13", {2000, 13, 1, 0}, 0},
        {"a first record on day 0", {2000, 1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoRun run;
        WriteBytes(run.File("odd.bin"), c.date, c.extraBytes);
        int code = 0;
        EXPECT_EQ(FromRegressionFile(run, run.File("odd.bin"), code), nullptr);
        EXPECT_EQ(code, 49);
        EXPECT_TRUE(run.FatalEntry("regression file " + run.File("odd.bin") + " is neither text"));
    }
    MeteoRun run;
    // The line holds the date and three parameters, so the fourth is the first one missing.
    // Parameters are counted after the date columns, lines including the header.
    run.Write("short.txt", "jr mo\n2000 1 1 0 1 2 3\n");
    int code = 0;
    EXPECT_EQ(FromRegressionFile(run, run.File("short.txt"), code), nullptr);
    EXPECT_EQ(code, 49);
    EXPECT_TRUE(run.FatalEntry("regression parameter 4 missing or no number in file " + run.File("short.txt") + ", line 2"));
}

TEST(RegressionFile, RegionParametersAreCopiedOutAndIn)
{
    MeteoRun run;
    int code = 0;
    const auto interpolator = FromRegressionFile(run, Fixture("regression.txt"), code);
    ASSERT_EQ(code, 0) << run.Console();
    double L1 = 0, L2 = 0, A[4] = {}, B[4] = {};
    interpolator->GetRegressionParameters(1, L1, L2, A, B);
    // The start record is step 0, so each parameter is just its file position over 16: L1 is
    // third, L2 sixth, A3 seventh and B1 second.
    EXPECT_EQ(L1, 3 / 16.0);
    EXPECT_EQ(L2, 6 / 16.0);
    EXPECT_EQ(A[3], 7 / 16.0);
    EXPECT_EQ(B[1], 2 / 16.0);
    const double newA[4] = {9, 8, 7, 6}, newB[4] = {5, 4, 3, 2};
    // The call takes a new L2 but no L1, so the lower limit keeps its value. All four elements are
    // copied, including element 0.
    interpolator->SetRegressionParameters(1, newA, newB, 1500.0);
    interpolator->GetRegressionParameters(1, L1, L2, A, B);
    EXPECT_EQ(L1, 3 / 16.0) << "L1 stays";
    EXPECT_EQ(L2, 1500.0);
    EXPECT_EQ(A[0], 9.0);
    EXPECT_EQ(B[3], 2.0);

    // Without a regression every parameter is missing: -N - 1.
    run.Write("stations.txt", StationFile({1}, {2}, {3}, {"2000 1 1 0 1"}));
    Section section;
    section.stationLines = {run.File("stations.txt")};
    const auto idw = run.Make(section, code);
    ASSERT_EQ(code, 0);
    idw->GetRegressionParameters(1, L1, L2, A, B);
    EXPECT_EQ(L1, -9001.0);
    EXPECT_EQ(B[2], -9001.0);
}

}  // namespace regression_file_test
}  // namespace
