#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/statistic_registry.h"
#include "framework/zonal_statistic.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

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

}  // namespace
