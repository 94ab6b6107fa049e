/*
 * Drives the meteo interpolator with small station files written by the tests and checks what it
 * takes from them or why it refuses them. A text goes through FromStationFile into stations.txt
 * and a Section, and the interpolator made from it already holds the start record. Steps or direct
 * calls of ReadNextRecord then move it on until IsEndOfData. Refusals are checked by their error
 * code, 49 for content, 51 for a missing start date and 73 for files that disagree on the date,
 * and by the text they leave.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <omp.h>

#include "meteo_fixture.h"

namespace {
namespace station_file_test {

namespace {

using meteotest::MeteoRun;
using meteotest::Section;
using meteotest::StationFile;

// The fields run from year to hour so that an expected step can be written in the order of a file
// line, such as {2000, 1, 1, 0, {1, 2}}. GetDate fills them the other way round, hour first.
struct Step {
    long year, month, day, hour;
    std::vector<double> values;  // stations 1..n
};

// The interpolator of one station file holding text, or null with code set.
std::unique_ptr<MeteoInterpolation> FromStationFile(MeteoRun& run, const std::string& text, int& code)
{
    // The file has to be there before Make, which already reads the head lines and the start
    // record; a fault in those gives null here and not at a later read.
    run.Write("stations.txt", text);
    Section section;
    section.name = "station_values";  // a variable without physical bounds: any value within the nodata bound
    section.stationLines = {run.File("stations.txt")};
    return run.Make(section, code);
}

// Dates and values of the current record and of every record after it up to the end.
std::vector<Step> Steps(MeteoInterpolation& interpolator)
{
    std::vector<Step> steps;
    while (true) {
        Step step;
        interpolator.GetDate(step.hour, step.day, step.month, step.year);
        const StationInput& input = interpolator.stations[0];
        // Element 0 of the station arrays is no station and is left out. The values are copied
        // because the next read replaces them.
        step.values.assign(input.values.begin() + 1, input.values.end());
        steps.push_back(step);
        interpolator.ReadNextRecord();
        // The end shows only after a read that found no further record. Testing it between that
        // read and the next push keeps the last record from being taken twice.
        if (interpolator.IsEndOfData()) return steps;
    }
}

}  // namespace

// The numbers differ by station and by line, so an index off by one or a swap of x and y shows:
// station 12 has altitude 1200 and y 2012.5, station 7 the value 7.
TEST(StationFile, HeadLinesGiveTheStationsAndTheirPositions)
{
    MeteoRun run;
    std::vector<double> altitudes, x, y;
    std::string record = "2000 1 1 0";
    for (int i = 1; i <= 12; ++i) {
        altitudes.push_back(100.0 * i);
        x.push_back(1000.0 + i);
        y.push_back(2000.5 + i);
        record += " " + std::to_string(i);
    }
    int code = 0;
    const auto interpolator = FromStationFile(run, StationFile(altitudes, x, y, {record}), code);
    ASSERT_EQ(code, 0) << run.Console();
    const StationInput& input = interpolator->stations[0];
    EXPECT_EQ(input.count, 12);
    EXPECT_EQ(input.altitude[12], 1200.0);
    EXPECT_EQ(input.x[1], 1001.0);
    EXPECT_EQ(input.y[12], 2012.5);
    EXPECT_EQ(input.values[7], 7.0);
    // One record takes 13 doubles of 8 bytes, as element 0 is stored too, and 32 more, 136
    // together; the integer division then gives 15420 records per block.
    EXPECT_EQ(input.blockSize, 2097152 / (13 * 8 + 32));
    EXPECT_NE(run.Console().find(" (12) Stationen "), std::string::npos);
}

// With the bound N = 9000 a missing value is held as -N - 1 = -9001 whatever stood in the file, so
// -9000.5, 9001 and -1e5 all become the same number. In the end marker case the record of hour 8
// behind 0 0 0 0 must not appear, hence two steps from four lines.
TEST(StationFile, RecordsAreTakenOneByOneWithBoundYearsAndEndMarker)
{
    struct Case {
        const char* what;
        std::vector<std::string> records;
        // The period is set with the full year: 1995 where the file says 95, and 1900 where it
        // says 0.
        long startYear;
        std::vector<Step> steps;
    };
    // Nodata bound 9000: -9000 is valid, beyond it a value is missing (-9001).
    const Case cases[] = {
        {"values beyond the bound are missing",
         {"2000 1 1 0 -9000 9000", "2000 1 1 1 -9000.5 9001", "2000 1 1 2 -1e5 3"},
         2000,
         {{2000, 1, 1, 0, {-9000, 9000}}, {2000, 1, 1, 1, {-9001, -9001}}, {2000, 1, 1, 2, {-9001, 3}}}},
        {"years below 100 are of the 1900s", {"95 1 1 0 1 2", "95 1 1 1 3 4"}, 1995,
         {{1995, 1, 1, 0, {1, 2}}, {1995, 1, 1, 1, {3, 4}}}},
        {"0 0 0 ends the data, year 0 with a month is 1900",
         {"0 5 12 6 1 2", "0 5 12 7 3 4", "0 0 0 0", "0 5 12 8 5 6"},
         1900,
         {{1900, 5, 12, 6, {1, 2}}, {1900, 5, 12, 7, {3, 4}}}},
        {"blank lines are skipped", {"2000 1 1 0 1 2", "", "  ", "2000 1 1 1 3 4"}, 2000,
         {{2000, 1, 1, 0, {1, 2}}, {2000, 1, 1, 1, {3, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoRun run;
        const Step& first = c.steps.front();
        // The period starts at the first expected step, since Make fails if the file lacks the
        // start date. It ends after the last record, so the records run out before the period
        // does.
        run.SetPeriod(first.hour, first.day, first.month, c.startYear, 24, 31, 12, c.startYear);
        int code = 0;
        const auto interpolator = FromStationFile(run, StationFile({1, 2}, {3, 4}, {5, 6}, c.records), code);
        ASSERT_EQ(code, 0) << run.Console();
        const std::vector<Step> steps = Steps(*interpolator);
        ASSERT_EQ(steps.size(), c.steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].year, c.steps[i].year) << i;
            EXPECT_EQ(steps[i].month, c.steps[i].month) << i;
            EXPECT_EQ(steps[i].day, c.steps[i].day) << i;
            EXPECT_EQ(steps[i].hour, c.steps[i].hour) << i;
            EXPECT_EQ(steps[i].values, c.steps[i].values) << i;
        }
    }
}

// Blocks are cut to two records so that the file ends at different places of a block. With 4
// records after the start the blocks hold hours 1 to 2 and 3 to 4, and the next one finds nothing;
// with 3 the second block holds hour 3 alone.
TEST(StationFile, AFileEndsWhereItsLastBlockEnds)
{
    // The records after the start record fill one block exactly, or two, or end inside one.
    for (const int records : {2, 4, 3}) {
        SCOPED_TRACE(records);
        MeteoRun run;
        std::vector<std::string> lines;
        // Hour 0 is the start record, so there is one line more than records. The value repeats
        // the hour.
        for (int h = 0; h <= records; ++h) lines.push_back("2000 1 1 " + std::to_string(h) + " " + std::to_string(h));
        int code = 0;
        const auto interpolator = FromStationFile(run, StationFile({1}, {2}, {3}, lines), code);
        ASSERT_EQ(code, 0) << run.Console();
        StationInput& input = interpolator->stations[0];
        // Make has set its own block size, so these fields are changed after it and before the
        // first read. A nextRecord of 3 lies behind the 2 records of the block, so the next read
        // has to fetch a new one.
        input.blockSize = 2;  // blocks of two records
        input.recordsInBlock = 2;
        input.nextRecord = 3;
        const std::vector<Step> steps = Steps(*interpolator);
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(records) + 1);
        EXPECT_EQ(steps.back().hour, records);
        EXPECT_EQ(steps.back().values, std::vector<double>{static_cast<double>(records)});
    }
}

// The five reads give in turn: 0 0 0 agrees; 0 0.5 0 does not; a record without a valid value
// counts as agreeing; then -9999 is left out of the comparison, so 2 2 agrees and 2 3 does not.
TEST(StationFile, FlagOfEqualValuesTellsWhetherTheValidValuesAgree)
{
    MeteoRun run;
    int code = 0;
    const auto interpolator = FromStationFile(
        run,
        StationFile({1, 2, 3}, {1, 2, 3}, {1, 2, 3},
                    {"2000 1 1 0 0 0 1", "2000 1 1 1 0 0 0", "2000 1 1 2 0 0.5 0", "2000 1 1 3 -9999 -9999 -9999",
                     "2000 1 1 4 -9999 2 2", "2000 1 1 5 -9999 2 3"}),
        code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(interpolator->stations[0].equalValues, 0) << "the start record has the flag cleared";
    for (const short expected : {1, 0, 1, 1, 0}) {
        interpolator->ReadNextRecord();
        EXPECT_EQ(interpolator->stations[0].equalValues, expected) << interpolator->hour;
    }
}

TEST(StationFile, ContentErrorsAreRefusedWith49NamingFileAndLine)
{
    // One character more than the 49 a head token may have.
    const std::string longToken(50, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::string head = "caption\nYY MM DD HH 1 2\nYY MM DD HH 3 4\nYY MM DD HH 5 6\nnames\n";
    const Case cases[] = {
        {"a head token of 50 characters", "caption\nYY MM DD " + longToken + " 1 2\nYY MM DD HH 3 4\nYY MM DD HH 5 6\n",
         "longer than 49 characters in file"},
        {"line 3 with another count", "caption\nYY MM DD HH 1 2\nYY MM DD HH 3\nYY MM DD HH 5 6\n",
         "1 numbers where line 2 has 2 in file"},
        {"line 4 with another count", "caption\nYY MM DD HH 1 2\nYY MM DD HH 3 4\nYY MM DD HH 5 6 7\n",
         "3 numbers where line 2 has 2 in file"},
        {"text after the numbers of line 2", "caption\nYY MM DD HH 1 2 x\nYY MM DD HH 3 4\nYY MM DD HH 5 6\n",
         "token 7 (x) after the station numbers"},
        {"a coordinate with a decimal comma", "caption\nYY MM DD HH 1 2\nYY MM DD HH 3,5 4\nYY MM DD HH 5 6\n",
         "token 5 is no number: 3,5 in file"},
        {"a record short of a value", head + "2000 1 1 0 1\n", "record 1.1.2000 0 h ends before column 6 (station 2 of 2)"},
        {"a value that is no number", head + "2000 1 1 0 1 2,5\n", "column 6 (station 2) is no number: 2,5"},
        {"a value that is not finite", head + "2000 1 1 0 nan 2\n", "column 5 (station 1) is no number: nan"},
        {"an infinite value", head + "2000 1 1 0 1 -inf\n", "column 6 (station 2) is no number: -inf"},
        // Hexadecimal numbers, which strtod takes, are no decimal numbers.
        {"a hexadecimal value", head + "2000 1 1 0 1 0x1A\n", "column 6 (station 2) is no number: 0x1A"},
        {"a hexadecimal coordinate", "caption\nYY MM DD HH 1 2\nYY MM DD HH 0x3 4\nYY MM DD HH 5 6\n",
         "token 5 is no number: 0x3 in file"},
        {"an hour beyond 24", head + "2000 1 1 25 1 2\n",
         "the hour of the record (25) does not exist (0 to 24)"},
        {"a date that is no integer", head + "2000 1 1.5 0 1 2\n", "the day of a record is no integer: 1.5"},
        {"a year beyond the date key", head + "2000 1 1 0 1 2\n99999999999999 1 1 1 3 4\n",
         "a date field of a record beyond 1e9"},
        {"a later record short of a value", head + "2000 1 1 0 1 2\n2000 1 1 1 3\n",
         "record 1.1.2000 1 h ends before column 6"},
        {"a record with a value too many", head + "2000 1 1 0 1 2 3\n",
         "record 1.1.2000 0 h has more than the 6 columns of its date, extra columns and 2 stations"},
        {"a record given twice", head + "2000 1 1 0 1 2\n2000 1 1 1 1 2\n2000 1 1 1 1 2\n",
         "record 1.1.2000 1 h given twice"},
        {"a record before the one before it", head + "2000 1 1 0 1 2\n2000 1 1 1 1 2\n2000 1 1 0 1 2\n",
         "record 1.1.2000 0 h stands after the record of 1.1.2000 1 h"},
        {"a record missing", head + "2000 1 1 0 1 2\n2000 1 1 1 1 2\n2000 1 1 3 1 2\n",
         "record 1.1.2000 3 h follows 2 h after the record of 1.1.2000 1 h (line 7), where the records before "
         "are 1 h apart"},
        {"a station altitude of -9999", "caption\nYY MM DD HH 1 -9999\nYY MM DD HH 3 4\nYY MM DD HH 5 6\nnames\n",
         "-9999 is out of range for the altitude of station 2 (m) (-500 to 9000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoRun run;
        int code = 0;
        auto interpolator = FromStationFile(run, c.text, code);
        if (interpolator) {
            // Where Make accepted the text, the refusal has to come from a later record, and its
            // code replaces the 0 of Make. Three reads reach it, as no text here holds more than
            // three records.
            code = kelvotest::ErrorCodeOf([&] {
                for (int k = 0; k < 3; ++k) interpolator->ReadNextRecord();
            });
        }
        EXPECT_EQ(code, 49);
        const std::string console = run.Console();
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        EXPECT_TRUE(run.FatalEntry(c.message)) << "an entry of level FATAL";
        EXPECT_NE(console.find(run.File("stations.txt") + ", line "), std::string::npos);
    }
}

// A block's lines are read on the threads: of several refused lines the first is refused, and
// the lines after the end marker are not read.
TEST(StationFile, TheFirstRefusedLineOfABlockIsRefusedAndNothingAfterTheEndMarker)
{
    const std::string head = "caption\nYY MM DD HH 1 2\nYY MM DD HH 3 4\nYY MM DD HH 5 6\nnames\n2000 1 1 0 1 2\n";
    struct Case {
        const char* what;
        std::string records;
        std::string message, notMessage;  // empty message: no refusal
    };
    const Case cases[] = {
        {"a value refused before a date", "2000 1 1 1 1 2\n2000 1 1 2 1 x\n2000 1 1 3 1 2\n2000 13 1 4 1 2\n",
         "column 6 (station 2) is no number: x in file", "does not exist"},
        {"a date refused before a value", "2000 1 1 1 1 2\n2000 1 32 2 1 2\n2000 1 1 3 1 x\n",
         "(day 32, month 1, year 2000) does not exist in file", "no number"},
        {"nothing after the end marker", "2000 1 1 1 1 2\n0 0 0 0\n2000 1 1 3 1 x\n2000 13 1 4 1 2\n", "", "FATAL"},
    };
    // With three threads a later faulty line may be parsed before the earlier one; the outcome
    // must be the same as with one thread.
    for (const int threads : {1, 3}) {
        omp_set_num_threads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            MeteoRun run;
            int code = 0;
            auto interpolator = FromStationFile(run, head + c.records, code);
            ASSERT_EQ(code, 0) << run.Console();
            code = kelvotest::ErrorCodeOf([&] {
                // The case without a refusal stops at the end of data; a refusal leaves the loop
                // by its exception.
                for (int k = 0; k < 3 && !interpolator->IsEndOfData(); ++k) interpolator->ReadNextRecord();
            });
            const std::string console = run.Console();
            // For a refusal this is the text of the fault further down, such as month 13 behind
            // the value x, which must not be reported as well. For the end marker case FATAL
            // stands for any refusal.
            EXPECT_EQ(console.find(c.notMessage), std::string::npos) << console;
            if (c.message.empty()) {
                EXPECT_EQ(code, 0) << console;
                EXPECT_TRUE(interpolator->IsEndOfData());
                // After the end marker the array still holds the last record before it.
                EXPECT_EQ(interpolator->stations[0].values, (std::vector<double>{0.0, 1.0, 2.0}));
                continue;
            }
            EXPECT_EQ(code, 49);
            EXPECT_TRUE(run.FatalEntry(c.message)) << console;
            EXPECT_NE(console.find(run.File("stations.txt") + ", line 8"), std::string::npos) << console;
        }
    }
    // The thread count outlasts the test, so it is set back for the tests that follow.
    omp_set_num_threads(omp_get_num_procs());
}

// RecordHours takes hour, day, month and year; differences are compared, so the origin of the
// count does not matter. 10957 days are 262968 h, which is 946684800 / 3600.
TEST(StationFile, RecordHoursCountGregorianDaysAndHour24IsTheNextDaysHour0)
{
    // 10957 days from 1.1.1970 to 1.1.2000 (as the Unix time 946684800 s says); 2000 is a leap
    // year, 1900 is not; 2100 is not either.
    EXPECT_EQ(RecordHours({0, 1, 1, 2000}) - RecordHours({0, 1, 1, 1970}), 946684800L / 3600);
    // From 28 February to 1 March it is two days, 48 h, where a 29 February lies between, and
    // otherwise 24 h.
    EXPECT_EQ(RecordHours({0, 1, 3, 2000}) - RecordHours({0, 28, 2, 2000}), 48);
    EXPECT_EQ(RecordHours({0, 1, 3, 1900}) - RecordHours({0, 28, 2, 1900}), 24);
    EXPECT_EQ(RecordHours({0, 1, 3, 2100}) - RecordHours({0, 28, 2, 2100}), 24);
    EXPECT_EQ(RecordHours({24, 31, 12, 1999}), RecordHours({0, 1, 1, 2000}));
}

// The period begins at hour 5 but the file has only hours 0 and 1, so the search for the start
// record runs into the end of the file.
TEST(StationFile, AMissingStartDateFailsWith51AsAFatalEntry)
{
    MeteoRun run;
    run.SetPeriod(5, 1, 1, 2000, 24, 31, 12, 2000);
    int code = 0;
    EXPECT_EQ(FromStationFile(run, StationFile({1}, {2}, {3}, {"2000 1 1 0 1", "2000 1 1 1 2"}), code), nullptr);
    EXPECT_EQ(code, 51);
    EXPECT_TRUE(run.FatalEntry(";file " + run.File("stations.txt") + " dosnt contain date 1.1.2000, hour 5(feof)!"))
        << "with its level prefix (and not behind the progress dots) the entry stays in a log "
           "filtered below DEBUG";
}

// Both files begin at hour 0, so Make accepts them. The first read then brings hour 1 from one
// file and hour 2 from the other, and that difference is refused.
TEST(StationFile, StationFilesOnDifferentDatesFailWith73ListingEveryFile)
{
    // Each file in itself regular, the second at another step.
    MeteoRun run;
    run.Write("residuals.txt", StationFile({1}, {2}, {3}, {"2000 1 1 0 1", "2000 1 1 1 2", "2000 1 1 2 3"}));
    run.Write("gradients.txt", StationFile({1}, {2}, {3}, {"2000 1 1 0 1", "2000 1 1 2 2", "2000 1 1 4 3"}));
    Section section;
    section.method = "6";
    section.stationLines = {run.File("residuals.txt"), run.File("gradients.txt")};
    int code = 0;
    const auto interpolator = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { interpolator->ReadNextRecord(); }), 73);
    const std::string console = run.Console();
    EXPECT_TRUE(run.FatalEntry("error reading date from stationfiles:"));
    const std::size_t entry = console.find("error reading date from stationfiles:");
    ASSERT_NE(entry, std::string::npos) << console;
    // Each search starts at the previous hit, so the files must be listed below the heading and in
    // the order of their station lines.
    const std::size_t first = console.find("file " + run.File("residuals.txt") + ": YYYY=2000, MM=1, DD=1, HH=1", entry);
    EXPECT_NE(first, std::string::npos) << console;
    EXPECT_NE(console.find("file " + run.File("gradients.txt") + ": YYYY=2000, MM=1, DD=1, HH=2", first),
              std::string::npos);
}

}  // namespace station_file_test
}  // namespace
