/*
 * Drives a ZonalStatistic through its whole life, from construction and header to weighted cells
 * and Finish, and compares the text file it leaves character by character. The fixture holds what
 * a statistic works on: the zone table, the registry, the log, the error code and a temporary
 * directory. Make builds a statistic on these, and Feed takes cells through Reset, AddValue and
 * CompleteStep in that order. Lines stay in a buffer until it is full, is written explicitly or
 * the statistic finishes, so the tests read the file after one of these. Further tests cover
 * registration, refused input, file names and the Ctrl-C handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/signal_handling.h"
#include "framework/statistic_registry.h"
#include "framework/zonal_statistic.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace zonal_statistic_test {

namespace {

// The arguments of one AddValue call. The zone is an index into the zone table, not a zone code:
// index 1 is the zone with code 11, index 3 the zone with code 33.
struct Cell {
    int row, column, zone;
    double value;
    // The default lets a case write a cell as four values; a fifth is needed where the weight
    // differs from 1.
    double weight = 1.0;
};
using Call = std::vector<Cell>;

const std::string ThreeZoneLine1 = "YY\tMM\tDD\tHH\t\"11\"\t\"22\"\t\"33\"\ttot_average\n";
const std::string ThreeZoneLine3 = "--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000\t1.0000\n";
const std::string TotalOnlyLine1 = "YY\tMM\tDD\tHH\ttot_average\n";
const std::string TotalOnlyLine3 = "--\t--\t--\t--\t1.0000\n";
const std::string Caption = "grid_submodel:(default)";

// A signal handler belongs to the whole process, so one left by an earlier call would otherwise
// still be in place for the next check or test.
void RestoreDefaultSigint() { std::signal(SIGINT, SIG_DFL); }

// The statistic is given plain pointers to the members below, which therefore have to outlive
// Make. A second call of Make overwrites the list and the names of the first.
class ZonalStatisticTest : public ::testing::Test {
protected:
    // Makes a statistic on the three zones 11, 22, 33 (area fractions 0.2, 0.3, 0.5) that
    // writes dir/name; outputList holds the listed codes.
    std::unique_ptr<ZonalStatistic> Make(int code, const std::string& name,
                                         const std::vector<int>& outputList = {},
                                         int precision = 5, double** grid = nullptr, int rows = 0,
                                         int columns = 0)
    {
        // Element 0 holds the number of codes and the codes follow from element 1, so {11, 33}
        // becomes 2, 11, 33 and an empty list becomes a single 0.
        list.assign(1, static_cast<int>(outputList.size()));
        list.insert(list.end(), outputList.begin(), outputList.end());
        fileName = name;
        directory = dir.path() + "/";
        // The 3 is the highest zone index, not the length of the table, which has a fourth record
        // at index 0.
        return std::make_unique<ZonalStatistic>(
            errorCode, &log, &registry, StatisticRegistry::Capacity, grid, rows, columns, zones,
            3, code, precision, fileName.c_str(), directory.c_str(),
            static_cast<int>(outputList.size()), list.data());
    }

    // Each inner vector is one time step. The day starts at 1 again in every Feed and goes up by
    // one per call, so a line that closes after three calls carries day 3.
    static void Feed(ZonalStatistic& statistic, const std::vector<Call>& calls)
    {
        long day = 0;
        for (const Call& call : calls) {
            statistic.Reset();
            for (const Cell& cell : call)
                statistic.AddValue(cell.row, cell.column, cell.zone, cell.value, cell.weight);
            statistic.CompleteStep(2000, 1, ++day, 0, 0);
        }
    }

    void TearDown() override { RestoreDefaultSigint(); }

    kelvotest::TempDir dir;
    std::ostringstream console;
    // Messages also go to the string stream, where the tests look for them. It is declared before
    // the log because the log keeps writing to it.
    DiagnosticsLog log{dir.file("diag.xml"), 4, &console};
    StatisticRegistry registry;
    // Zones count from 1; the record at index 0 only fills the place, so that index and zone
    // number agree.
    ZoneRecord zones[4] = {
        {0, 0, 0, 0, 0}, {0, 0, 11, 0.2, 0}, {0, 0, 22, 0.3, 0}, {0, 0, 33, 0.5, 0}};
    // Starts at a value no test expects, so a 0 after the first Make shows that the constructor
    // has set it.
    int errorCode = -1;
    std::vector<int> list;
    std::string fileName, directory;
};

// The expected file is line1, the caption, line3 and data, in this order; the caption is the same
// for each case and is added in the comparison.
struct KindCase {
    const char* behaviour;
    int code;
    std::vector<int> outputList;
    int precision;
    std::vector<Call> calls;
    std::string line1, line3, data;
};

TEST_F(ZonalStatisticTest, EveryKindWritesItsColumnsAndLinesAsSpecified)
{
    // Zone 1 has the means 10, 20, 30 over two cells of equal weight.
    const std::vector<Call> meansTenTwentyThirty = {{{1, 1, 1, 5}, {1, 2, 1, 15}},
                                                    {{1, 1, 1, 15}, {1, 2, 1, 25}},
                                                    {{1, 1, 1, 25}, {1, 2, 1, 35}}};
    // The thousands of a code choose the kind and the rest is the number of calls per line, so
    // 2003 writes one line after three calls. In the case 6002 zone 11 gives 1 + 2 = 3 and zone 33
    // gives 3 + 5 = 8. The total still includes the unlisted zone 22: 104 / 3 + 107 / 3 =
    // 70.33333. With precision 99 the total is (1/3 + 2e-7) / 2, shown as 0.166667, and nodata
    // loses its decimals.
    const std::vector<KindCase> cases = {
        {"1001: a total line after every call", 1001, {}, 5,
         {{{1, 1, 1, 2}, {1, 2, 2, 4}}, {{1, 1, 3, 5}}}, TotalOnlyLine1, TotalOnlyLine3,
         "2000\t 1\t 1\t 0\t3.00000\n2000\t 1\t 2\t 0\t5.00000\n"},
        {"2003: mean over the calls; empty zones nodata and not in the total", 2003, {}, 5,
         meansTenTwentyThirty, ThreeZoneLine1, ThreeZoneLine3,
         "2000\t 1\t 3\t 0\t20.00000\t-9999.00000\t-9999.00000\t20.00000\n"},
        {"4003: sum of the per-call means", 4003, {}, 5, meansTenTwentyThirty, ThreeZoneLine1,
         ThreeZoneLine3, "2000\t 1\t 3\t 0\t60.00000\t-9999.00000\t-9999.00000\t60.00000\n"},
        {"5001 with an empty output list: the total alone", 5001, {}, 5,
         {{{1, 1, 1, 2}, {1, 2, 3, 4}}}, TotalOnlyLine1, TotalOnlyLine3,
         "2000\t 1\t 1\t 0\t3.00000\n"},
        {"6002: listed zones summed, then the total", 6002, {11, 33}, 5,
         {{{1, 1, 1, 1}, {1, 2, 2, 100}, {1, 3, 3, 3}},
          {{1, 1, 1, 2}, {1, 2, 2, 100}, {1, 3, 3, 5}}},
         "YY\tMM\tDD\tHH\t\"11\"\t\"33\"\ttot_average\n",
         "--\t--\t--\t--\t0.2000000\t0.5000000\t1.0000\n",
         "2000\t 1\t 2\t 0\t3.00000\t8.00000\t70.33333\n"},
        {"5001 with a list out of table order: values stay under their header codes", 5001,
         {33, 22}, 5, {{{1, 1, 2, 4}, {1, 2, 3, 6}}},
         "YY\tMM\tDD\tHH\t\"33\"\t\"22\"\ttot_average\n",
         "--\t--\t--\t--\t0.5000000\t0.3000000\t1.0000\n",
         "2000\t 1\t 1\t 0\t6.00000\t4.00000\t5.00000\n"},
        {"precision 99: %.6g", 2001, {}, 99, {{{1, 1, 1, 1.0 / 3.0}, {1, 2, 2, 2e-7}}},
         ThreeZoneLine1, ThreeZoneLine3, "2000\t 1\t 1\t 0\t0.333333\t2e-07\t-9999\t0.166667\n"},
    };
    int number = 0;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // A file of its own for each case, so no case reads lines left by the one before.
        const std::string name = "case" + std::to_string(++number) + ".txt";
        auto statistic = Make(c.code, name, c.outputList, c.precision);
        ASSERT_EQ(errorCode, 0);
        EXPECT_EQ(statistic->WriteHeader("grid", "(default)", &registry, 200), 0);
        Feed(*statistic, c.calls);
        statistic->Finish();
        EXPECT_EQ(kelvotest::ReadFile(dir.file(name)), c.line1 + Caption + "\n" + c.line3 + c.data);
        // Finish has to give the entry back; otherwise WriteHeader would not return index 0 again
        // in the next case.
        EXPECT_TRUE(registry[0].IsFree());
    }
}

TEST_F(ZonalStatisticTest, HeaderRegistersColumnsThatFollowTheLastCompletedLine)
{
    auto statistic = Make(2001, "zones.txt");
    EXPECT_EQ(statistic->WriteHeader("grid", "(default)", &registry, 200), 0);
    // No step has been fed yet, so the header must reach the file at once and not wait in the line
    // buffer.
    EXPECT_EQ(kelvotest::ReadFile(dir.file("zones.txt")),
              ThreeZoneLine1 + Caption + "\n" + ThreeZoneLine3);

    const StatisticRegistryEntry& entry = registry[0];
    ASSERT_FALSE(entry.IsFree());
    // Three zone columns and the total.
    EXPECT_EQ(entry.valueCount, 4);
    EXPECT_STREQ(entry.caption, Caption.c_str());
    // The columns of an entry count from 1. The total comes last, with code 0 and weight 1, as it
    // belongs to no zone.
    const std::uint64_t codes[] = {11, 22, 33, 0};
    const double weights[] = {0.2, 0.3, 0.5, 1.0};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(entry.columnCodes[k], codes[k - 1]) << k;
        EXPECT_DOUBLE_EQ(entry.columnWeights[k], weights[k - 1]) << k;
    }

    Feed(*statistic, {{{1, 1, 1, 4}, {1, 2, 2, 8}}});
    // The total is the mean over the cells, (4 + 8) / 2 = 6; the empty zone takes no part in it.
    const double expected[] = {4, 8, ZonalStatistic::Nodata, 6};  // zone 33 has no cell
    for (int k = 1; k <= 4; ++k) EXPECT_DOUBLE_EQ(entry.lastValues[k], expected[k - 1]) << k;

    // A second statistic takes the next entry.
    auto second = Make(1001, "total.txt");
    // Entry 0 is still held by the first statistic, so the return value is the index 1.
    EXPECT_EQ(second->WriteHeader("other", "(default)", &registry, 200), 1);
    // Finishing one statistic must free its own entry and leave that of the other alone.
    statistic->Finish();
    EXPECT_TRUE(registry[0].IsFree());
    EXPECT_FALSE(registry[1].IsFree());
    second->Finish();
    EXPECT_TRUE(registry[1].IsFree());
}

TEST_F(ZonalStatisticTest, FullRegistryLeavesTheStatisticUnregisteredButWriting)
{
    double elsewhere[2] = {};
    // A pointer in lastValues is enough to mark an entry as taken, so no real statistics are
    // needed to fill the registry.
    for (int i = 0; i < StatisticRegistry::Capacity; ++i) registry[i].lastValues = elsewhere;
    auto statistic = Make(1001, "total.txt");
    EXPECT_EQ(statistic->WriteHeader("grid", "(default)", &registry, 200), -1);
    Feed(*statistic, {{{1, 1, 1, 7}}});
    statistic->Finish();
    EXPECT_EQ(kelvotest::ReadFile(dir.file("total.txt")),
              TotalOnlyLine1 + Caption + "\n" + TotalOnlyLine3 + "2000\t 1\t 1\t 0\t7.00000\n");
    // The entry behind the last one that may be taken must stay free, which shows that a full
    // registry is not filled beyond its capacity.
    EXPECT_TRUE(registry[StatisticRegistry::Capacity].IsFree());
    // Finish of a statistic without an entry must not clear an entry that belongs to another.
    for (int i = 0; i < StatisticRegistry::Capacity; ++i)
        EXPECT_EQ(registry[i].lastValues, elsewhere);
}

TEST_F(ZonalStatisticTest, CodeOf1000OrLessSwitchesTheStatisticOff)
{
    // 1000 is the limit itself, and -2001 shows that the sign counts: its digits alone would be a
    // valid code.
    for (int code : {1000, 0, -2001}) {
        SCOPED_TRACE(code);
        auto statistic = Make(code, "off.txt");
        EXPECT_EQ(errorCode, 0);
        // Switched off is not a failure: Ready is 1 and the error code 0, while a refused output
        // list gives Ready 0. The calls that follow must all pass without effect.
        EXPECT_EQ(statistic->Ready(), 1);
        EXPECT_EQ(statistic->Kind(), -1);
        EXPECT_EQ(statistic->WriteHeader("grid", "(default)", &registry, 200), -1);
        Feed(*statistic, {{{1, 1, 1, 7}}});
        statistic->WriteBuffer();
        statistic->Finish();
        EXPECT_FALSE(kelvotest::FileExists(dir.file("off.txt")));
        EXPECT_TRUE(registry[0].IsFree());
    }
}

// A code above 1000 of no kind 1 to 6, or without steps per line, would write a file of no
// documented layout, or a header and never a line.
TEST_F(ZonalStatisticTest, CodesOfNoKindOrWithoutStepsFailConstructionWith17)
{
    // 2000 is kind 2 with 0 steps, 7001 and 9002 have the kinds 7 and 9, and 1000000 has neither a
    // kind from 1 to 6 nor steps.
    for (int code : {2000, 7001, 9002, 1000000}) {
        SCOPED_TRACE(code);
        auto statistic = Make(code, "wrong.txt");
        EXPECT_EQ(errorCode, 17);
        EXPECT_NE(console.str().find("statistics code " + std::to_string(code) + " of wrong.txt is out of range"),
                  std::string::npos);
        // Finish must also be harmless on a statistic whose construction failed, and must not
        // create the file.
        statistic->Finish();
        EXPECT_FALSE(kelvotest::FileExists(dir.file("wrong.txt")));
    }
}

// The search for the listed code at position k starts at zone k. For {22, 11} the first code is
// found at zone 2, but the second search covers zones 2 and 3 and misses 11 at zone 1. The list
// {33, 22} passes, since 22 stands at zone 2 itself.
TEST_F(ZonalStatisticTest, OutputListCodeWithoutZoneAtOrAfterItsPositionFailsConstruction)
{
    struct ListCase {
        std::vector<int> outputList;
        std::string missing;
    };
    // 11 exists, but only before the position of the second listed code.
    for (const ListCase& c : {ListCase{{22, 11}, "11"}, ListCase{{44}, "44"}}) {
        SCOPED_TRACE(c.missing);
        auto statistic = Make(5001, "listed.txt", c.outputList);
        EXPECT_EQ(errorCode, 97);
        EXPECT_EQ(statistic->Ready(), 0);
        const std::string message =
            "there is a code in the output list which no zone exists for (" + c.missing + ")";
        EXPECT_NE(console.str().find(message), std::string::npos);
        // A failed statistic takes no registry entry, and feeding it afterwards must neither fail
        // nor write.
        EXPECT_EQ(statistic->WriteHeader("grid", "(default)", &registry, 200), -1);
        Feed(*statistic, {{{1, 1, 1, 7}}});
        statistic->Finish();
        EXPECT_FALSE(kelvotest::FileExists(dir.file("listed.txt")));
    }
}

TEST_F(ZonalStatisticTest, WeightGridNodataAndCellsOutsideTheBoundsCountWithWeightOne)
{
    // Rows 1..3, columns 1..2; row 3 column 1 has no weight at all.
    double row1[] = {0, 0.5, -9999.0};
    // Not just -9999 itself counts as nodata: -10000 lies 1 below it and is replaced by weight 1
    // as well, so this cell adds 5 * 1.
    double row2[] = {0, -10000.0, 1.0};
    double row3[] = {0, 0.0, 1.0};
    // Rows and columns count from 1. Row 0 has no storage, so the cell in row 0 must get its
    // weight without a look into the grid.
    double* grid[] = {nullptr, row1, row2, row3};
    auto statistic = Make(2001, "weights.txt", {}, 5, grid, 3, 2);
    statistic->WriteHeader("grid", "(default)", &registry, 200);
    // Zone 1: 4*0.5*2 + 3*1 + 5*1 + 2*1 (row 0) + 3*1 over 0.5*2 + 1 + 1 + 1 + 1 = 17 / 5.
    // Zone 2: one cell of weight 0 gives nodata, not a division by zero, and nothing to the
    // total; zone 3 has no cell.
    Feed(*statistic, {{{1, 1, 1, 4, 2.0},
                       {1, 2, 1, 3},
                       {2, 1, 1, 5},
                       {0, 1, 1, 2},
                       {2, 2, 1, 3},
                       {3, 1, 2, 7}}});
    statistic->Finish();
    EXPECT_EQ(kelvotest::ReadFile(dir.file("weights.txt")),
              ThreeZoneLine1 + Caption + "\n" + ThreeZoneLine3 +
                  "2000\t 1\t 1\t 0\t3.40000\t-9999.00000\t-9999.00000\t3.40000\n");
}

TEST_F(ZonalStatisticTest, NodataCellsAreLeftOutAndAZoneWithoutAValidCellWritesNodata)
{
    struct NodataCase {
        const char* behaviour;
        int code;
        std::vector<Call> calls;
        std::string line1, line3, data;
    };
    // Zone 1: 4, nodata, 8: mean (4 + 8) / 2 = 6. Zone 2: nodata only. Zone 3: 1, a value
    // within 1 of nodata, 3: mean 2. Total (4 + 8 + 1 + 3) / 4 = 4.
    const Call mixed = {{1, 1, 1, 4},  {1, 2, 1, -9999}, {1, 3, 1, 8},      {2, 1, 2, -9999},
                        {2, 2, 3, 1}, {2, 3, 3, -9998.5}, {3, 1, 3, 3}};
    // In the case 2002 each call has one valid cell in zone 1, 2 and then 10, which gives (2 + 10)
    // / 2 = 6. A step without a valid cell still writes its line in the case 1001, so the dates
    // have no gap.
    const std::vector<NodataCase> cases = {
        {"2001: zone means and total without the nodata cells", 2001, {mixed}, ThreeZoneLine1, ThreeZoneLine3,
         "2000\t 1\t 1\t 0\t6.00000\t-9999.00000\t2.00000\t4.00000\n"},
        {"1001: a step whose every cell is nodata writes a nodata total", 1001,
         {{{1, 1, 1, -9999}, {1, 2, 2, -9999}}, {{1, 1, 1, 5}, {1, 2, 2, -9999}}}, TotalOnlyLine1, TotalOnlyLine3,
         "2000\t 1\t 1\t 0\t-9999.00000\n2000\t 1\t 2\t 0\t5.00000\n"},
        {"2002: the mean over two calls counts the valid cells of both", 2002,
         {{{1, 1, 1, -9999}, {1, 2, 1, 2}}, {{1, 1, 1, 10}, {1, 2, 1, -9999}}}, ThreeZoneLine1, ThreeZoneLine3,
         "2000\t 1\t 2\t 0\t6.00000\t-9999.00000\t-9999.00000\t6.00000\n"},
    };
    int number = 0;
    for (const NodataCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const std::string name = "nodata" + std::to_string(++number) + ".txt";
        auto statistic = Make(c.code, name);
        ASSERT_EQ(errorCode, 0);
        statistic->WriteHeader("grid", "(default)", &registry, 200);
        Feed(*statistic, c.calls);
        statistic->Finish();
        EXPECT_EQ(kelvotest::ReadFile(dir.file(name)), c.line1 + Caption + "\n" + c.line3 + c.data);
    }
}

TEST_F(ZonalStatisticTest, ZoneIndexOutsideTheTableIsAFatalEntryNotAWriteOutOfBounds)
{
    auto statistic = Make(2001, "index.txt");
    statistic->Reset();
    // The values just below and just above the valid range 0 to 3, and one far beyond it.
    for (int zone : {-1, 4, 70000}) {
        SCOPED_TRACE(zone);
        // Stays 0 when nothing is thrown, so a missing error fails the comparison with 103.
        int code = 0;
        try {
            statistic->AddValue(2, 3, zone, 1.0, 1.0);
        } catch (const KelvoError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, 103);
        EXPECT_NE(console.str().find("zone index " + std::to_string(zone) + " of cell (2, 3) lies outside 0 to 3"),
                  std::string::npos)
            << console.str();
    }
    // The refused cells must not have been counted in any record, including the one at index 0.
    for (const ZoneRecord& zone : zones) EXPECT_EQ(zone.n, 0.0);
    statistic->AddValue(2, 3, 3, 1.0, 1.0);  // the last zone is inside
    EXPECT_EQ(zones[3].n, 1.0);
}

TEST_F(ZonalStatisticTest, TotalOnlyStatisticWritesItsBufferAfter43690Lines)
{
    // Four columns take 64 bytes of the buffer per line, which gives 32768 lines. This statistic
    // never writes a header and is gone at the end of the statement.
    EXPECT_EQ(Make(2001, "zones.txt")->LineCapacity(), 2097152UL / (4 * 8 + 32));
    auto statistic = Make(1001, "total.txt");
    // 43690 is 2097152 / 48 without the remainder. The message checked below counts 40 bytes per
    // line, 43690 * 40 = 1747600, so the capacity does not follow from that figure.
    ASSERT_EQ(statistic->LineCapacity(), 43690UL);
    statistic->WriteHeader("grid", "(default)", &registry, 200);
    const auto lineCount = [&] {
        const std::string text = kelvotest::ReadFile(dir.file("total.txt"));
        return std::count(text.begin(), text.end(), '\n');
    };
    // Stops one call short of the capacity, so the file must still hold nothing but its 3 header
    // lines.
    for (int call = 1; call < 43690; ++call) {
        statistic->Reset();
        statistic->AddValue(1, 1, 1, call % 7, 1.0);
        statistic->CompleteStep(2000, 1, 1, call % 24, 0);
    }
    EXPECT_EQ(lineCount(), 3);
    EXPECT_EQ(statistic->LineCount(), 43689UL);
    // This line fills the buffer. CompleteStep itself has to write all 43690 lines and set the
    // count back to 0.
    statistic->Reset();
    statistic->AddValue(1, 1, 1, 1.0, 1.0);
    statistic->CompleteStep(2000, 1, 1, 0, 0);
    EXPECT_EQ(lineCount(), 3 + 43690);
    EXPECT_EQ(statistic->LineCount(), 0UL);
    // The buffer-write line goes to the diagnostics file, not to the console.
    EXPECT_NE(kelvotest::ReadFile(log.FileName()).find("(1747600 of 2097152 buffer-bytes)"), std::string::npos);
    EXPECT_EQ(console.str().find("buffer-bytes"), std::string::npos);

    // The next line goes into the emptied buffer and reaches the file only with Finish, which must
    // not write the earlier lines again.
    statistic->Reset();
    statistic->AddValue(1, 1, 1, 1.0, 1.0);
    statistic->CompleteStep(2000, 1, 2, 0, 0);
    EXPECT_EQ(lineCount(), 3 + 43690);
    statistic->Finish();
    EXPECT_EQ(lineCount(), 3 + 43691);
}

TEST_F(ZonalStatisticTest, RelativeFileNamesAreCompletedByTheDirectory)
{
    struct NameCase {
        std::string given, expected;
    };
    // A name that starts with "/" or "~" is kept as it is, and "~" is not expanded. No header is
    // written, so none of these directories has to exist.
    for (const NameCase& c : {NameCase{"sub/zones.txt", dir.path() + "/sub/zones.txt"},
                              NameCase{"/abs/zones.txt", "/abs/zones.txt"},
                              NameCase{"~/zones.txt", "~/zones.txt"}}) {
        EXPECT_EQ(Make(2001, c.given)->FileName(), c.expected);
    }
}

// Two statistics of a run written into one file would overwrite each other: the second is
// refused before it opens the file, naming both and the file.
TEST_F(ZonalStatisticTest, ASecondStatisticOfOneFileIsRefusedNamingBoth)
{
    auto first = Make(2001, "zones.txt");
    EXPECT_EQ(first->WriteHeader("grid", "(default)", &registry, 200), 0);
    // A second file between the two shows that the check looks at all registered statistics and
    // not just at the latest.
    auto other = Make(1001, "other.txt");
    EXPECT_EQ(other->WriteHeader("other", "(default)", &registry, 200), 1);
    auto second = Make(1001, "zones.txt");
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { second->WriteHeader("precipitation", "snow_model", &registry, 200); }), 17);
    EXPECT_NE(console.str().find("error in control file: the statistics grid_submodel:(default) and "
                                 "precipitation_submodel:snow_model are both written to " +
                                 dir.path() + "/zones.txt"),
              std::string::npos)
        << console.str();
    // The file of the first statistic must still hold its header, neither emptied nor extended by
    // the refused one.
    EXPECT_EQ(kelvotest::ReadFile(dir.file("zones.txt")), ThreeZoneLine1 + Caption + "\n" + ThreeZoneLine3);
    first->Finish();
    other->Finish();
}

TEST_F(ZonalStatisticTest, UnopenableFileEndsWithCode15)
{
    // The directory "missing" is never created, so opening the file has to fail.
    auto statistic = Make(2001, "missing/zones.txt");
    try {
        statistic->WriteHeader("grid", "(default)", &registry, 200);
        // Reached only when WriteHeader returns without an exception; FAIL then leaves the test.
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 15);
    }
    EXPECT_NE(console.str().find("error opening"), std::string::npos) << console.str();
    EXPECT_NE(console.str().find(dir.path() + "/missing/zones.txt"), std::string::npos);
}

TEST_F(ZonalStatisticTest, HeaderAndLineWritesLeaveTheCtrlCHandlerArmed)
{
    auto statistic = Make(2001, "zones.txt");
    struct sigaction old {};
    // With the default action in place beforehand, finding OnCtrlC afterwards proves that
    // WriteHeader itself installed it.
    RestoreDefaultSigint();
    statistic->WriteHeader("grid", "(default)", &registry, 200);
    // Without a new action sigaction changes nothing and just reports the current one.
    sigaction(SIGINT, nullptr, &old);
    EXPECT_EQ(old.sa_handler, &OnCtrlC);

    RestoreDefaultSigint();
    Feed(*statistic, {{{1, 1, 1, 7}}});
    // One line does not fill the buffer, so the write has to be asked for here.
    statistic->WriteBuffer();
    sigaction(SIGINT, nullptr, &old);
    EXPECT_EQ(old.sa_handler, &OnCtrlC);
}

}  // namespace

}  // namespace zonal_statistic_test
}  // namespace
