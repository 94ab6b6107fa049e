#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "framework/statistic_rows.h"
#include "framework/zonal_statistic.h"
#include "support/test_files.h"

namespace {
namespace statistic_rows_test {

namespace {

constexpr int Rows = 400, Columns = 200, ZoneCount = 7;

// A grid of rows 0..Rows+1 and columns 0..Columns+1 filled by value(row, column).
template <typename Value>
std::vector<std::vector<double>> MakeGrid(Value value)
{
    std::vector<std::vector<double>> grid(Rows + 2, std::vector<double>(Columns + 2, 0.0));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) grid[r][c] = value(r, c);
    return grid;
}

class StatisticRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int z = 0; z <= ZoneCount; ++z) zones[z] = ZoneRecord{0, 0, 10.0 * z, 1.0 / ZoneCount, 0};
        // Values over sixteen orders of magnitude, so that the order of the additions shows.
        std::uint64_t state = 12345;
        values = MakeGrid([&](int, int) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
            return (unit - 0.3) * std::pow(10.0, static_cast<int>(state % 17) - 8);
        });
        // Cell weights, some nodata (counting 1).
        weights = MakeGrid(
            [](int r, int c) { return (r * 7 + c) % 13 == 0 ? -9999.0 : 0.5 + ((r + c) % 5) / 4.0; });
        for (auto& row : weights) weightRows.push_back(row.data());
        int error = 0;
        statistic = std::make_unique<ZonalStatistic>(error, &log, &registry, StatisticRegistry::Capacity,
                                                     weightRows.data(), Rows, Columns, zones, ZoneCount, 2001,
                                                     5, "rows.txt", (dir.path() + "/").c_str(), 0, nullptr);
        ASSERT_EQ(error, 0);
    }

    // Zone of a cell: bands that change along and across the rows and come back.
    static int ZoneOf(int r, int c) { return 1 + ((r / 9) + (c / 11) * 3) % ZoneCount; }

    // The zone sums of all cells added by the threaded row loop (threads: whether to use them),
    // cell by cell by AddValue or through one Row of each row (byRow).
    std::vector<ZoneRecord> SumsWith(int threadCount, bool threads, bool byRow = false)
    {
        omp_set_num_threads(threadCount);
        statistic->Reset();
        statistic_rows::ForEachRow(1, Rows, threads, {statistic.get()}, [&](int r) {
            if (byRow) {
                const ZonalStatistic::Row row = statistic->RowOf(r);
                for (int c = 1; c <= Columns; ++c) row.Add(c, ZoneOf(r, c), values[r][c], 0.75);
                return;
            }
            for (int c = 1; c <= Columns; ++c) statistic->AddValue(r, c, ZoneOf(r, c), values[r][c], 0.75);
        });
        return std::vector<ZoneRecord>(zones, zones + ZoneCount + 1);
    }

    kelvotest::TempDir dir;
    std::ostringstream console;
    DiagnosticsLog log{dir.file("diag.xml"), 4, &console};
    StatisticRegistry registry;
    ZoneRecord zones[ZoneCount + 1];
    std::vector<std::vector<double>> values, weights;
    std::vector<double*> weightRows;
    std::unique_ptr<ZonalStatistic> statistic;
};

TEST_F(StatisticRowsTest, ZoneSumsOfAThreadedRowLoopAreTheSameForAnyNumberOfThreads)
{
    const std::vector<ZoneRecord> serial = SumsWith(1, false);
    // Independent sums in long double: the zone sums equal them to rounding (the values at or
    // below -9998 are nodata and left out).
    std::vector<long double> n(ZoneCount + 1, 0.0L), sx(ZoneCount + 1, 0.0L), weight(ZoneCount + 1, 0.0L),
        magnitude(ZoneCount + 1, 0.0L);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (values[r][c] <= -9998.0) continue;  // nodata: left out of the sums
            const int z = ZoneOf(r, c);
            const long double w = weights[r][c] > -9999.0 ? weights[r][c] : 1.0L;
            n[z] += 0.75L;
            weight[z] += w * 0.75L;
            sx[z] += static_cast<long double>(values[r][c]) * w * 0.75L;
            magnitude[z] += std::fabs(static_cast<long double>(values[r][c]) * w);
        }
    for (int z = 1; z <= ZoneCount; ++z) {
        SCOPED_TRACE(z);
        EXPECT_EQ(serial[z].n, static_cast<double>(n[z]));
        EXPECT_NEAR(serial[z].RelCellSum, static_cast<double>(weight[z]),
                    1e-12 * static_cast<double>(weight[z]));
        EXPECT_NEAR(serial[z].sx, static_cast<double>(sx[z]), 1e-13 * static_cast<double>(magnitude[z]));
    }
    // Threads, and whether the cells come through a Row of each row.
    const std::vector<std::pair<int, bool>> cases{{2, false}, {3, false}, {8, false}, {1, true}, {3, true}};
    for (const auto& [threads, byRow] : cases) {
        SCOPED_TRACE(::testing::Message() << threads << " threads, by row " << byRow);
        const std::vector<ZoneRecord> shared = SumsWith(threads, threads > 1, byRow);
        for (int z = 0; z <= ZoneCount; ++z) {
            EXPECT_EQ(shared[z].n, serial[z].n);
            EXPECT_EQ(shared[z].sx, serial[z].sx);
            EXPECT_EQ(shared[z].RelCellSum, serial[z].RelCellSum);
        }
    }
    omp_set_num_threads(1);
}

TEST_F(StatisticRowsTest, ARowOutsideTheLoopIsAFatalEntryAndTheStatisticStopsCollecting)
{
    statistic->Reset();
    int code = 0;
    try {
        statistic_rows::ForEachRow(1, 3, true, {statistic.get()}, [&](int r) {
            statistic->AddValue(r, 1, 1, 1.0, 1.0);
            if (r == 2) statistic->AddValue(5, 1, 1, 1.0, 1.0);
        });
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_EQ(code, 103);
    EXPECT_NE(console.str().find("row 5 lies outside the rows of the loop"), std::string::npos)
        << console.str();
    // The rows added before the failure are in the sums; afterwards values go straight in.
    EXPECT_EQ(zones[1].n, 3.0);
    statistic->AddValue(5, 1, 1, 1.0, 1.0);
    EXPECT_EQ(zones[1].n, 4.0);
}

TEST_F(StatisticRowsTest, ARowOutsideTheLoopFailsAtItsFirstValueNotBeforeAndNotForNodata)
{
    statistic->Reset();
    int code = 0;
    bool madeRow = false, tookNodata = false;
    try {
        statistic_rows::ForEachRow(1, 3, false, {statistic.get()}, [&](int r) {
            if (r != 2) return;
            const ZonalStatistic::Row outside = statistic->RowOf(7);
            madeRow = true;
            outside.Add(1, 1, -9999.0, 1.0);
            tookNodata = true;
            outside.Add(1, 1, 2.0, 1.0);
        });
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_TRUE(madeRow);
    EXPECT_TRUE(tookNodata);
    EXPECT_EQ(code, 103);
    EXPECT_NE(console.str().find("row 7 lies outside the rows of the loop"), std::string::npos)
        << console.str();
    EXPECT_EQ(zones[1].n, 0.0);
}

}  // namespace

}  // namespace statistic_rows_test
}  // namespace
