/*
 * Steps interpolators through hourly records and checks where they stand after opening, reading
 * on, shortening the period and rewinding. Most tests loop over a table of three input kinds whose
 * records all carry 10 + the hour, so date and content can be checked against each other. Opening
 * already loads the start record; each ReadNextRecord moves one hour on, and the read that would
 * pass the end date raises the end flag and leaves the last record in place. Rewind has to be
 * followed by a ReadNextRecord before the start record is current again. The last test checks that
 * interpolating refuses a record of another hour.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "meteo_fixture.h"

namespace {
namespace record_operations_test {

namespace {

using meteotest::MeteoRun;
using meteotest::Section;
using meteotest::StationFile;

// Eight hourly records from 1.1.2000 0 h whose value is 10 + the hour.
std::vector<std::string> HourlyRecords(const std::string& tail)
{
    std::vector<std::string> records;
    // The tail goes in front of the number: an empty one gives "2000 1 1 3 13" for hour 3, and
    // "grid_" gives "2000 1 1 3 grid_13".
    for (int h = 0; h < 8; ++h) records.push_back("2000 1 1 " + std::to_string(h) + " " + tail + std::to_string(10 + h));
    return records;
}

// An interpolator of each input kind over the eight records.
struct Input {
    // Names the input in the trace of a failing check, since the tests run the same checks for
    // every kind.
    const char* kind;
    std::function<std::unique_ptr<MeteoInterpolation>(MeteoRun&, int&)> make;
    // What the current record holds: the station value, A1 or the grid name's number.
    std::function<double(const MeteoInterpolation&)> value;
};

// The station file has to stay first, because the last test picks it by index 0.
const Input Inputs[] = {
    {"station file",
     [](MeteoRun& run, int& code) {
         run.Write("stations.txt", StationFile({1}, {2}, {3}, HourlyRecords("")));
         Section section;
         section.stationLines = {run.File("stations.txt")};
         return run.Make(section, code);
     },
     [](const MeteoInterpolation& m) { return m.stations[0].values[1]; }},
    {"regression file",
     [](MeteoRun& run, int& code) {
         // The value 10 + h goes into the first parameter column, which is read back as A[1] of
         // region 1; the other ten are constant filler.
         std::string text = "jr mo\n";
         for (int h = 0; h < 8; ++h)
             text += "2000 1 1 " + std::to_string(h) + " " + std::to_string(10 + h) + " 2 3 4 5 6 7 8 9 10 11\n";
         run.Write("regression.txt", text);
         Section section;
         section.method = "2";
         section.regressionLine = run.File("regression.txt");
         return run.Make(section, code);
     },
     [](const MeteoInterpolation& m) { return m.regression[1].A[1]; }},
    {"grid list",
     [](MeteoRun& run, int& code) {
         // The value column holds a name such as grid_12. The reader below skips its first five
         // characters and converts the rest, here to 12.
         run.Write("grids.txt", StationFile({100}, {1000}, {2000}, HourlyRecords("grid_")));
         Section section;
         section.method = "9";
         section.stationLines = {run.File("grids.txt")};
         section.methodLine = "8.9e-5 0.0767 127 6e-6 0.098";
         return run.Make(section, code);
     },
     [](const MeteoInterpolation& m) { return std::atof(m.gridName.c_str() + 5); }},
};

// The hour of the current record.
long Hour(MeteoInterpolation& interpolator)
{
    // GetDate fills its arguments in the order hour, day, month, year; only the hour varies in
    // these records.
    long h = 0, d = 0, m = 0, y = 0;
    interpolator.GetDate(h, d, m, y);
    return h;
}

}  // namespace

TEST(RecordOperations, AnEndDateEqualToTheStartDateRunsOneStep)
{
    for (const Input& input : Inputs) {
        SCOPED_TRACE(input.kind);
        MeteoRun run;
        // Start and end are each given as hour, day, month, year. The end belongs to the period,
        // so equal dates still leave one step, and the next read ends the data although the file
        // goes on to hour 7.
        run.SetPeriod(0, 1, 1, 2000, 0, 1, 1, 2000);
        int code = 0;
        const auto interpolator = input.make(run, code);
        ASSERT_EQ(code, 0) << run.Console();
        EXPECT_EQ(Hour(*interpolator), 0);
        EXPECT_EQ(input.value(*interpolator), 10.0) << "the start record is current after opening";
        interpolator->ReadNextRecord();
        EXPECT_EQ(interpolator->IsEndOfData(), 1);
        EXPECT_EQ(Hour(*interpolator), 0) << "the date stays at the end";
    }
}

TEST(RecordOperations, TheRecordInHandBecomesTheLastOne)
{
    for (const Input& input : Inputs) {
        SCOPED_TRACE(input.kind);
        MeteoRun run;
        int code = 0;
        const auto interpolator = input.make(run, code);
        ASSERT_EQ(code, 0) << run.Console();
        interpolator->ReadNextRecord();
        interpolator->ReadNextRecord();
        EXPECT_EQ(interpolator->IsEndOfData(), 0);
        // Two reads after opening lead to hour 2, which now becomes the end. The next read must
        // raise the flag without loading hour 3, so date and value stay at 2 and 12.
        interpolator->SetEndToCurrentDate();
        EXPECT_EQ(interpolator->endHour, 2);
        interpolator->ReadNextRecord();
        EXPECT_EQ(interpolator->IsEndOfData(), 1);
        EXPECT_EQ(Hour(*interpolator), 2);
        EXPECT_EQ(input.value(*interpolator), 12.0);
    }
}

TEST(RecordOperations, RewindGoesBackToTheStartRecord)
{
    for (const Input& input : Inputs) {
        SCOPED_TRACE(input.kind);
        MeteoRun run;
        run.SetPeriod(0, 1, 1, 2000, 6, 1, 1, 2000);
        int code = 0;
        const auto interpolator = input.make(run, code);
        ASSERT_EQ(code, 0) << run.Console();
        // Five reads stop at hour 5, one short of the end, so this rewinds from the middle of the
        // period. The second pass shows that a rewind leaves nothing behind that would shift the
        // next one.
        for (int repetition = 1; repetition <= 2; ++repetition) {
            for (int step = 1; step <= 5; ++step) interpolator->ReadNextRecord();
            EXPECT_EQ(Hour(*interpolator), 5);
            EXPECT_EQ(input.value(*interpolator), 15.0);
            interpolator->Rewind();
            interpolator->ReadNextRecord();
            EXPECT_EQ(interpolator->IsEndOfData(), 0);
            EXPECT_EQ(Hour(*interpolator), 0) << repetition;
            EXPECT_EQ(input.value(*interpolator), 10.0) << repetition;
        }
        // A whole period, then the rewind of a SpinUp repetition.
        int steps = 1;
        while (interpolator->ReadNextRecord(), !interpolator->IsEndOfData()) ++steps;
        // Hours 0 to 6 make seven steps: the count starts at 1 for the record already in hand, six
        // reads succeed and the seventh raises the flag.
        EXPECT_EQ(steps, 7);
        // This time the end flag is set, and the rewind has to undo it as well as the position.
        interpolator->Rewind();
        interpolator->ReadNextRecord();
        EXPECT_EQ(interpolator->IsEndOfData(), 0);
        EXPECT_EQ(Hour(*interpolator), 0);
        EXPECT_EQ(input.value(*interpolator), 10.0);
    }
}

TEST(RecordOperations, ARecordOfAnotherDateThanTheStepFailsWith52)
{
    MeteoRun run;
    int code = 0;
    const auto interpolator = Inputs[0].make(run, code);
    ASSERT_EQ(code, 0);
    // The record of hour 0 is current after opening, so this step matches. Without a
    // ReadNextRecord in between, the request for hour 1 then meets the same record and fails with
    // 52.
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { interpolator->InterpolateTimeStep(0, 1, 1, 2000); }), 0);
    EXPECT_NE(run.File().find("         temperature 1.1.2000 0. h"), std::string::npos) << run.File();
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { interpolator->InterpolateTimeStep(1, 1, 1, 2000); }), 52);
    EXPECT_TRUE(run.FatalEntry("error in date columns of temperature;;first Meteo data set (this is the set from "
                               "which data is get:;1.1.2000 1. h;;but in temperature:;1.1.2000 0. h"));
}

}  // namespace record_operations_test
}  // namespace
