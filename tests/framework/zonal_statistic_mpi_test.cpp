#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/statistic_registry.h"
#include "framework/statistic_rows.h"
#include "framework/zonal_statistic.h"
#include "support/mpi_world.h"
#include "support/order_sensitive_raster.h"
#include "support/test_files.h"

namespace {
namespace zonal_statistic_mpi_test {

namespace {

struct Cell {
    int row, column, zone;
    double value;
};

// Cells of two calls on a 2 x 3 grid with cell weights 1, 2, nodata / 3, 1, 2.
// Zone sums of call 1 (sx / weight): zone 1 6/3, zone 2 11/4, zone 3 12/3;
// of call 2: zone 1 12/3, zone 2 10/4, zone 3 10/3.
const std::vector<Cell> Call1 = {{1, 1, 1, 4}, {1, 2, 1, 1}, {1, 3, 2, 5},
                                 {2, 1, 2, 2}, {2, 2, 3, 8}, {2, 3, 3, 2}};
const std::vector<Cell> Call2 = {{1, 1, 1, 6}, {1, 2, 1, 3}, {1, 3, 2, 1},
                                 {2, 1, 2, 3}, {2, 2, 3, 0}, {2, 3, 3, 5}};

// Line 1 (calls 1, 2): 18/6, 21/8, 22/6, total 61/20; line 2 doubles every value.
const std::string Expected =
    "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average\n"
    "flux_submodel:(default)\n"
    "--\t--\t--\t--\t0.2500000\t0.2500000\t0.5000000\t1.0000\n"
    "2002\t 3\t 4\t 2\t3.00000\t2.62500\t3.66667\t3.05000\n"
    "2002\t 3\t 4\t 4\t6.00000\t5.25000\t7.33333\t6.10000\n";

TEST(ZonalStatisticMpi, CellsSplitOverTheProcessesGiveTheSameFileWrittenByRankZeroOnly)
{
    const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();

    kelvotest::TempDir dir;  // one per process: only rank 0's may receive the file
    std::ostringstream console;
    DiagnosticsLog log(dir.file("diag.xml"), 4, &console);
    StatisticRegistry registry;
    ZoneRecord zones[4] = {
        {0, 0, 0, 0, 0}, {0, 0, 1, 0.25, 0}, {0, 0, 2, 0.25, 0}, {0, 0, 3, 0.5, 0}};
    double row1[] = {0, 1, 2, -9999};
    double row2[] = {0, 3, 1, 2};
    double* grid[] = {nullptr, row1, row2};
    const std::string directory = dir.path() + "/";
    int errorCode = -1;
    ZonalStatistic statistic(errorCode, &log, &registry, 200, grid, 2, 3, zones, 3, 2002, 5,
                             "flux.txt", directory.c_str(), 0, nullptr);
    ASSERT_EQ(errorCode, 0);
    EXPECT_EQ(statistic.WriteHeader("flux", "(default)", &registry, 200), rank == 0 ? 0 : -1);

    long hour = 0;
    for (double factor : {1.0, 2.0}) {
        for (const std::vector<Cell>* call : {&Call1, &Call2}) {
            statistic.Reset();
            for (std::size_t i = 0; i < call->size(); ++i) {
                if (static_cast<int>(i) % size != rank) continue;
                const Cell& cell = (*call)[i];
                statistic.AddValue(cell.row, cell.column, cell.zone, factor * cell.value, 1.0);
            }
            statistic.CompleteStep(2002, 3, 4, ++hour, 1);
        }
    }
    statistic.Finish();
    std::signal(SIGINT, SIG_DFL);

    if (rank == 0)
        EXPECT_EQ(kelvotest::ReadFile(dir.file("flux.txt")), Expected);
    else
        EXPECT_FALSE(kelvotest::FileExists(dir.file("flux.txt")));
}

using kelvotest::OwnerOfCell;
using kelvotest::ZoneOfCell;
constexpr int GridRows = kelvotest::OrderGridRows, GridColumns = kelvotest::OrderGridColumns,
              GridZones = kelvotest::OrderGridZones;

// How a pass adds its cells: straight into the zones, in a row loop on three threads, or
// straight as records whose terms the owner forms (a tracer's, say).
enum class Pass { Straight, RowLoop, Records };

// The zone sums one process forms, written out independently: a straight pass adds the cells
// one by one in raster order, a row loop adds each row's sum of a zone; each cell adds its
// value with weight 1 and a zero with weight 0.5, or as a record n 2, sx its value, RelCellSum
// 0.75. reversed: the cells in reverse raster order.
void AddAsOneProcess(Pass pass, const std::vector<std::vector<double>>& values, std::vector<ZoneRecord>& sums,
                     bool reversed = false)
{
    for (int k = 0; k < GridRows; ++k) {
        const int r = reversed ? GridRows - k : k + 1;
        std::vector<ZoneRecord> row(GridZones + 1, ZoneRecord{0, 0, 0, 0, 0});
        std::vector<ZoneRecord>& target = pass == Pass::RowLoop ? row : sums;
        for (int j = 0; j < GridColumns; ++j) {
            const int c = reversed ? GridColumns - j : j + 1;
            ZoneRecord& zone = target[ZoneOfCell(r, c)];
            if (pass == Pass::Records) {
                zone.n += 2.0;
                zone.sx += values[r][c];
                zone.RelCellSum += 0.75;
                continue;
            }
            zone.n += 1.0;
            zone.sx += values[r][c];
            zone.RelCellSum += 1.0;
            zone.n += 0.5;
            zone.RelCellSum += 0.5;
        }
        if (pass == Pass::RowLoop)
            for (int z = 1; z <= GridZones; ++z) {
                sums[z].n += row[z].n;
                sums[z].sx += row[z].sx;
                sums[z].RelCellSum += row[z].RelCellSum;
            }
    }
}

TEST(ZonalStatisticMpi, ZoneSumsOnProcessZeroAreTheOneProcessSumsBitForBitWhateverTheProcesses)
{
    const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
    int firstOwnRow = GridRows + 1, lastOwnRow = 0;
    for (int r = 1; r <= GridRows; ++r)
        for (int c = 1; c <= GridColumns; ++c)
            if (OwnerOfCell(r, c, size) == rank) {
                firstOwnRow = std::min(firstOwnRow, r);
                lastOwnRow = std::max(lastOwnRow, r);
            }

    const struct {
        const char* name;
        std::vector<Pass> passes;
    } cases[] = {
        {"one row loop", {Pass::RowLoop}},
        {"cells added straight", {Pass::Straight}},
        {"straight, two row loops, straight", {Pass::Straight, Pass::RowLoop, Pass::RowLoop, Pass::Straight}},
        {"records added by their owner", {Pass::Records}},
        {"records, a row loop, values", {Pass::Records, Pass::RowLoop, Pass::Straight}},
    };
    omp_set_num_threads(3);
    std::uint64_t seed = 2024;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        kelvotest::TempDir dir;
        std::ostringstream console;
        DiagnosticsLog log(dir.file("diag.xml"), 4, &console);
        StatisticRegistry registry;
        std::vector<ZoneRecord> zones(GridZones + 1, ZoneRecord{0, 0, 0, 1.0 / GridZones, 0});
        for (int z = 0; z <= GridZones; ++z) zones[z].zoneCode = z;
        int errorCode = -1;
        ZonalStatistic statistic(errorCode, &log, &registry, 200, nullptr, GridRows, GridColumns, zones.data(),
                                 GridZones, 2001, 5, "sums.txt", (dir.path() + "/").c_str(), 0, nullptr);
        ASSERT_EQ(errorCode, 0);

        std::vector<ZoneRecord> expected(GridZones + 1, ZoneRecord{0, 0, 0, 0, 0}), reversed = expected;
        statistic.Reset();
        for (Pass pass : testCase.passes) {
            const std::vector<std::vector<double>> values = kelvotest::OrderSensitiveValues(++seed);
            AddAsOneProcess(pass, values, expected);
            AddAsOneProcess(pass, values, reversed, true);
            auto addOwnCells = [&](int r) {
                for (int c = 1; c <= GridColumns; ++c)
                    if (OwnerOfCell(r, c, size) != rank) {
                        continue;
                    } else if (pass == Pass::Records) {
                        statistic.AddRecord(r, c, ZoneOfCell(r, c), 2.0, values[r][c], 0.75);
                    } else {
                        statistic.AddValue(r, c, ZoneOfCell(r, c), values[r][c], 1.0);
                        statistic.AddValue(r, c, ZoneOfCell(r, c), 0.0, 0.5);
                    }
            };
            if (pass == Pass::RowLoop)
                statistic_rows::ForEachRow(firstOwnRow, lastOwnRow, true, {&statistic}, addOwnCells);
            else
                for (int r = firstOwnRow; r <= lastOwnRow; ++r) addOwnCells(r);
        }
        statistic.CompleteStep(2002, 3, 4, 1, 1);

        // The values show the order: the reverse order gives other sums.
        bool orderShows = false;
        for (int z = 1; z <= GridZones; ++z) orderShows = orderShows || reversed[z].sx != expected[z].sx;
        EXPECT_TRUE(orderShows);
        if (rank != 0) continue;
        for (int z = 1; z <= GridZones; ++z) {
            SCOPED_TRACE(z);
            EXPECT_EQ(zones[z].n, expected[z].n);
            EXPECT_EQ(zones[z].sx, expected[z].sx);
            EXPECT_EQ(zones[z].RelCellSum, expected[z].RelCellSum);
        }
    }
    omp_set_num_threads(1);
}

// Process 0 takes the counts and contributions of the others: processes that add no cell
// send their records, which count only when no process added a cell.
TEST(ZonalStatisticMpi, ProcessesWithoutCellsAndRecordsWrittenByTheirOwnersSumOnProcessZero)
{
    const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
    kelvotest::TempDir dir;
    std::ostringstream console;
    DiagnosticsLog log(dir.file("diag.xml"), 4, &console);
    StatisticRegistry registry;
    std::vector<ZoneRecord> zones(GridZones + 1, ZoneRecord{0, 0, 0, 1.0 / GridZones, 0});
    int errorCode = -1;
    ZonalStatistic statistic(errorCode, &log, &registry, 200, nullptr, GridRows, GridColumns, zones.data(),
                             GridZones, 2001, 5, "sums.txt", (dir.path() + "/").c_str(), 0, nullptr);
    ASSERT_EQ(errorCode, 0);

    // The highest rank adds every cell in a row loop, the others none (their records hold
    // values that must not count).
    const std::vector<std::vector<double>> values = kelvotest::OrderSensitiveValues(99);
    std::vector<ZoneRecord> expected(GridZones + 1, ZoneRecord{0, 0, 0, 0, 0});
    AddAsOneProcess(Pass::RowLoop, values, expected);
    statistic.Reset();
    const bool adds = rank == size - 1;
    statistic_rows::ForEachRow(1, adds ? GridRows : 0, false, {&statistic}, [&](int r) {
        for (int c = 1; c <= GridColumns; ++c) {
            statistic.AddValue(r, c, ZoneOfCell(r, c), values[r][c], 1.0);
            statistic.AddValue(r, c, ZoneOfCell(r, c), 0.0, 0.5);
        }
    });
    if (!adds)
        for (ZoneRecord& zone : zones) zone.n = zone.sx = zone.RelCellSum = 1e6;
    statistic.CompleteStep(2002, 3, 4, 1, 1);
    if (rank == 0)
        for (int z = 1; z <= GridZones; ++z) {
            SCOPED_TRACE(z);
            EXPECT_EQ(zones[z].n, expected[z].n);
            EXPECT_EQ(zones[z].sx, expected[z].sx);
            EXPECT_EQ(zones[z].RelCellSum, expected[z].RelCellSum);
        }

    // No process adds a cell: zone z written by process z % size alone, the others hold 0.
    statistic.Reset();
    for (int z = 1; z <= GridZones; ++z)
        if (z % size == rank) zones[z] = ZoneRecord{2.0 * z, 0.1 * z, zones[z].zoneCode, zones[z].rel, 3.0 * z};
    statistic.CompleteStep(2002, 3, 4, 2, 1);
    if (rank == 0)
        for (int z = 1; z <= GridZones; ++z) {
            SCOPED_TRACE(z);
            EXPECT_EQ(zones[z].n, 2.0 * z);
            EXPECT_EQ(zones[z].sx, 0.1 * z);
            EXPECT_EQ(zones[z].RelCellSum, 3.0 * z);
        }
}

}  // namespace

}  // namespace zonal_statistic_mpi_test
}  // namespace
