/*
 * Checks the table that DischargeStatistic writes to routing.txt for three subbasins, together
 * with its entries in the statistic registry. A typical test builds the statistic through the
 * fixture, writes the header, feeds routing steps, may add the efficiency blocks, and calls Finish
 * before it compares the text. The fixture owns the zone records, registry, log and header values
 * that the statistic works on, so several statistics in one test share them. The last test checks
 * that the writes leave the Ctrl-C handler armed.
 */
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/discharge_statistic.h"
#include "framework/signal_handling.h"
#include "framework/statistic_registry.h"
#include "support/test_files.h"

namespace {
namespace discharge_statistic_test {

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Efficiency sums of simulated against observed values, formed from the pairs.
EfficiencySums SumsOf(const std::vector<double>& observed, const std::vector<double>& simulated)
{
    // Starts from zero sums; simulated must be at least as long as observed. For observed 1, 2, 3,
    // 4 and simulated 1, 2, 3, 5 the result has 4 pairs, difference sums 1 and 1, an observed sum
    // of 10 and a squared observed sum of 30.
    EfficiencySums s{};
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const double difference = simulated[i] - observed[i];
        s.pairs += 1;
        s.differenceSum += difference;
        s.squaredDifferenceSum += difference * difference;
        s.observedCount += 1;
        s.observedSum += observed[i];
        s.squaredObservedSum += observed[i] * observed[i];
    }
    return s;
}

// The trailing blank matters: the caption is this name followed directly by _submodel: and the
// submodel name.
const char* const Name = "routed discharge [ m3 per sec ] ";
const std::string Caption = "routed discharge [ m3 per sec ] _submodel:routing_model";
const std::string Hyphens = "----------------------";

class DischargeStatisticTest : public ::testing::Test {
protected:
    // Subbasins 101, 102, 103 with header values 0.1, 0.3, 0.6 (entry 0: catchment area).
    std::unique_ptr<DischargeStatistic> Make(int code, const std::vector<int>& outputList = {})
    {
        // Entry 0 holds the number of codes and the codes follow from entry 1, so a list of only
        // 103 is passed as 1, 103.
        list.assign(1, static_cast<int>(outputList.size()));
        list.insert(list.end(), outputList.begin(), outputList.end());
        // Kept in a member, like list, so that the pointers handed over stay valid after Make
        // returns, until another Make rewrites both.
        directory = dir.path() + "/";
        return std::make_unique<DischargeStatistic>(errorCode, &log, &registry, 200, nullptr, 1, 1,
                                                    zones, headerValues, 3, code, 5, "routing.txt",
                                                    directory.c_str(),
                                                    static_cast<int>(outputList.size()), list.data());
    }

    // One routing step: every subbasin gets its discharge (m3/s) as the routing model adds it.
    static void Step(DischargeStatistic& statistic, ZoneRecord* zones, long hour,
                     const std::array<double, 3>& discharge)
    {
        // Reset comes before the discharges are added and CompleteRoutingStep after them, so the
        // zones hold the whole step when it is completed. Zones count from 1, discharge from 0.
        statistic.Reset();
        for (int z = 1; z <= 3; ++z) {
            zones[z].n += 1;
            zones[z].RelCellSum += 1;
            zones[z].sx += discharge[z - 1];
        }
        statistic.CompleteRoutingStep(2001, 5, 6, hour);
    }

    std::string File() const { return kelvotest::ReadFile(dir.file("routing.txt")); }

    // Writing the table arms a Ctrl-C handler for the whole process, so the default is put back
    // for the tests that follow.
    void TearDown() override { std::signal(SIGINT, SIG_DFL); }

    kelvotest::TempDir dir;
    std::ostringstream console;
    DiagnosticsLog log{dir.file("diag.xml"), 4, &console};
    StatisticRegistry registry;
    ZoneRecord zones[4] = {
        {0, 0, 0, 0, 0}, {0, 0, 101, 0.5, 0}, {0, 0, 102, 0.25, 0}, {0, 0, 103, 0.25, 0}};
    double headerValues[4] = {1234.5, 0.1, 0.3, 0.6};
    int errorCode = -1;
    std::vector<int> list;
    std::string directory;
};

TEST_F(DischargeStatisticTest, HeaderHasNoTotalColumnAndRegistersSimulatedAndObservedRecords)
{
    auto statistic = Make(2001);
    ASSERT_EQ(errorCode, 0);
    EXPECT_EQ(statistic->ValueCount(), 3);
    EXPECT_EQ(statistic->WriteHeader(Name, "routing_model", &registry, 200), 1);
    EXPECT_EQ(File(), "YY\tMM\tDD\tHH\t\"101\"\t\"102\"\t\"103\"\n" + Caption +
                          "\n--\t--\t--\t--\t0.1000000\t0.3000000\t0.6000000\n");

    // The two records land in neighbouring entries. The references stay bound to them, so the
    // values checked after Step come through the registry itself.
    const StatisticRegistryEntry& simulated = registry[0];
    const StatisticRegistryEntry& observed = registry[1];
    EXPECT_STREQ(simulated.caption, Caption.c_str());
    EXPECT_STREQ(observed.caption, "observed Runoff");
    for (const StatisticRegistryEntry* entry : {&simulated, &observed}) {
        EXPECT_EQ(entry->valueCount, 3);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(entry->columnCodes[k], static_cast<std::uint64_t>(100 + k));
            EXPECT_DOUBLE_EQ(entry->columnWeights[k], headerValues[k]);
        }
    }
    EXPECT_NE(simulated.lastValues, observed.lastValues);

    Step(*statistic, zones, 7, {1.5, 2, 0});
    EXPECT_DOUBLE_EQ(simulated.lastValues[1], 1.5);
    EXPECT_DOUBLE_EQ(simulated.lastValues[2], 2.0);

    statistic->Finish();
    EXPECT_TRUE(registry[0].IsFree());
    EXPECT_TRUE(registry[1].IsFree());
    EXPECT_EQ(File(), "YY\tMM\tDD\tHH\t\"101\"\t\"102\"\t\"103\"\n" + Caption +
                          "\n--\t--\t--\t--\t0.1000000\t0.3000000\t0.6000000\n"
                          "2001\t 5\t 6\t 7\t1.50000\t2.00000\t0.00000\n");
}

TEST_F(DischargeStatisticTest, ObservedRecordNeedsAFreeEntryRightAfterTheSimulatedOne)
{
    // A non-null lastValues is enough to make an entry count as taken.
    double elsewhere[2] = {};
    // Only entry 199 is free: the simulated record takes it, the observed one finds none.
    for (int i = 0; i < 199; ++i) registry[i].lastValues = elsewhere;
    auto statistic = Make(2001);
    // The result is -1 although the simulated record was registered. Entry 200 lies just past the
    // 200 entries announced and must stay untouched.
    EXPECT_EQ(statistic->WriteHeader(Name, "routing_model", &registry, 200), -1);
    EXPECT_FALSE(registry[199].IsFree());
    EXPECT_TRUE(registry[200].IsFree());
    statistic->Finish();
    EXPECT_TRUE(registry[199].IsFree());

    // No free entry at all: neither record.
    registry[199].lastValues = elsewhere;
    auto full = Make(2001);
    EXPECT_EQ(full->WriteHeader(Name, "routing_model", &registry, 200), -1);
    EXPECT_TRUE(registry[200].IsFree());
}

TEST_F(DischargeStatisticTest, LinesCarryTheSubbasinColumnsOfTheKind)
{
    // The code selects the kind: 2002 prints the mean, 4002 the sum, 6002 the sum for the listed
    // subbasins, and 1002 no subbasin column. Two steps make one line; for subbasin 101 the values
    // 1 and 3 give the mean 2 or the sum 4.
    struct LineCase {
        int code;
        std::vector<int> outputList;
        std::string line1, line3, data;
    };
    const std::string allCodes = "YY\tMM\tDD\tHH\t\"101\"\t\"102\"\t\"103\"\n";
    const std::string allValues = "--\t--\t--\t--\t0.1000000\t0.3000000\t0.6000000\n";
    const std::vector<LineCase> cases = {
        {2002, {}, allCodes, allValues, "2001\t 5\t 6\t 2\t2.00000\t5.00000\t0.50000\n"},
        {4002, {}, allCodes, allValues, "2001\t 5\t 6\t 2\t4.00000\t10.00000\t1.00000\n"},
        {6002, {103}, "YY\tMM\tDD\tHH\t\"103\"\n", "--\t--\t--\t--\t0.6000000\n",
         "2001\t 5\t 6\t 2\t1.00000\n"},
        {1002, {}, "YY\tMM\tDD\tHH\n", "--\t--\t--\t--\n", "2001\t 5\t 6\t 2\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.code);
        auto statistic = Make(c.code, c.outputList);
        statistic->WriteHeader(Name, "routing_model", &registry, 200);
        Step(*statistic, zones, 1, {1, 4, 0});
        Step(*statistic, zones, 2, {3, 6, 1});
        statistic->Finish();
        // The zone records are shared by all cases, so these totals also show that sums of an
        // earlier case do not carry over. The line bears the hour of the second step.
        EXPECT_EQ(File(), c.line1 + Caption + "\n" + c.line3 + c.data);
    }
}

class EfficiencyTable : public DischargeStatisticTest {
protected:
    // Linear sums: subbasin 101 compares obs 1,2,3,4 with sim 1,2,3,5 at every shift but
    // shift index 0, where it matches exactly; 102 has two pairs; 103 matches exactly.
    // Logarithmic sums: every subbasin has two pairs or fewer.
    EfficiencyTable()
    {
        const EfficiencySums offByOne = SumsOf({1, 2, 3, 4}, {1, 2, 3, 5});
        const EfficiencySums exact = SumsOf({1, 2, 3, 4}, {1, 2, 3, 4});
        const EfficiencySums twoPairs = SumsOf({1, 3}, {2, 5});
        for (int s = 0; s < DischargeStatistic::ShiftCount; ++s) {
            // Entry 0 is left empty because subbasins count from 1. Index 0 stands for shift -10,
            // which is why the exact match appears in the first row of a block.
            linear[s] = {EfficiencySums{}, s == 0 ? exact : offByOne, twoPairs, exact};
            logarithmic[s] = {EfficiencySums{}, twoPairs, twoPairs, EfficiencySums{}};
            linearShifts[s] = linear[s].data();
            logarithmicShifts[s] = logarithmic[s].data();
        }
    }

    std::array<std::array<EfficiencySums, 4>, DischargeStatistic::ShiftCount> linear{}, logarithmic{};
    const EfficiencySums* linearShifts[DischargeStatistic::ShiftCount] = {};
    const EfficiencySums* logarithmicShifts[DischargeStatistic::ShiftCount] = {};
};

TEST_F(EfficiencyTable, FourBlocksOf21ShiftsGiveRSquareAndCoefficientOfVariation)
{
    auto statistic = Make(2001);
    statistic->WriteHeader(Name, "routing_model", &registry, 200);
    Step(*statistic, zones, 1, {1, 2, 3});
    statistic->WriteEfficiency(linearShifts, logarithmicShifts);
    statistic->Finish();

    const std::vector<std::string> lines = Lines(File());
    // Three header lines, one data line, four blocks of a separator and 21 shifts, and a closing
    // separator: 93 lines. Shift k of block b, counted from 0, stands at index 4 + 22 b + 11 + k.
    ASSERT_EQ(lines.size(), 3u + 1u + 4u * 22u + 1u);
    EXPECT_EQ(lines[3], "2001\t 5\t 6\t 1\t1.00000\t2.00000\t3.00000");
    // Subbasin 102 (two pairs) and every logarithmic column (two pairs or none) have no
    // efficiency: nodata, never 1.
    const std::string exactRow = "\t1.0000\t-9999.0000\t1.0000";
    const std::string none = "\t-9999.0000\t-9999.0000\t-9999.0000";
    // First line of each block: the separator; then shifts -10 .. 10 (index 10 in capitals).
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {4, Hyphens},
        {5, "lin. R-square\t-10" + exactRow},
        {6, "lin. R-square\t-9\t0.8000\t-9999.0000\t1.0000"},
        {15, "LIN. R-SQUARE\t0\t0.8000\t-9999.0000\t1.0000"},
        {25, "lin. R-square\t10\t0.8000\t-9999.0000\t1.0000"},
        {26, Hyphens},
        {27, "log. R-square\t-10" + none},
        {37, "LOG. R-SQUARE\t0" + none},
        {47, "log. R-square\t10" + none},
        {48, Hyphens},
        {49, "coeff.var.lin\t-10" + exactRow},
        {59, "COEFF.VAR.LIN\t0\t0.8500\t-9999.0000\t1.0000"},
        {69, "coeff.var.lin\t10\t0.8500\t-9999.0000\t1.0000"},
        {70, Hyphens},
        {81, "COEFF.VAR.LOG\t0" + none},
        {91, "coeff.var.log\t10" + none},
        {92, Hyphens},
    };
    for (const auto& [index, text] : expected) EXPECT_EQ(lines[index], text) << "line " << index;
}

TEST_F(EfficiencyTable, TotalOnlyKindsPrintTheLabelsAlone)
{
    auto statistic = Make(1001);
    statistic->WriteHeader(Name, "routing_model", &registry, 200);
    statistic->WriteEfficiency(linearShifts, logarithmicShifts);
    const std::vector<std::string> lines = Lines(File());
    // No step was run, so there is no data line and each index is one lower than in the test
    // above. Without subbasin columns a row ends after its shift.
    ASSERT_EQ(lines.size(), 3u + 4u * 22u + 1u);
    EXPECT_EQ(lines[4], "lin. R-square\t-10");
    EXPECT_EQ(lines[14], "LIN. R-SQUARE\t0");
    EXPECT_EQ(lines[90], "coeff.var.log\t10");
}

TEST_F(EfficiencyTable, HeaderAndEfficiencyWritesLeaveTheCtrlCHandlerArmed)
{
    auto statistic = Make(2001);
    struct sigaction old {};
    std::signal(SIGINT, SIG_DFL);
    statistic->WriteHeader(Name, "routing_model", &registry, 200);
    sigaction(SIGINT, nullptr, &old);
    EXPECT_EQ(old.sa_handler, &OnCtrlC);

    // Cleared again, since WriteHeader has already armed the handler and would hide a
    // WriteEfficiency that does not.
    std::signal(SIGINT, SIG_DFL);
    statistic->WriteEfficiency(linearShifts, logarithmicShifts);
    sigaction(SIGINT, nullptr, &old);
    EXPECT_EQ(old.sa_handler, &OnCtrlC);
}

}  // namespace

}  // namespace discharge_statistic_test
}  // namespace
