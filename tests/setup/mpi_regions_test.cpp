/*
 * Checks the speed measurement that weighs a process, from its arithmetic loop up to the region
 * setup that logs the result. The loop is compared cell by cell with the standard maths functions,
 * and the figure is then derived from passes on a simulated clock, so those expectations don't
 * depend on the machine. The last test runs the real timing through a settings object and reads
 * the outcome from the captured log and the grid table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "setup/speed_test.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace mpi_regions_test {

namespace {

TEST(MpiSpeedTest, BenchLoopFillsCosineSineAndArcTangentOfRowPlusColumn)
{
    MemoryHandling memory;
    double** grids[3];
    // Rows run from 1 to 3 and columns from 1 to 4, both ends included; free_matrix below gets the
    // same bounds back.
    for (double**& grid : grids) grid = memory.matrix(1, 3, 1, 4, 3);
    MpiBenchLoop(grids[0], grids[1], grids[2], 3, 4);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) {
            const double x = i + j;
            EXPECT_EQ(grids[0][i][j], std::cos(x));
            EXPECT_EQ(grids[1][i][j], std::sin(x));
            EXPECT_EQ(grids[2][i][j], std::atan(std::sin(x) * std::cos(x)));
        }
    for (double** grid : grids) memory.free_matrix(grid, 1, 3, 1, 4, 3);
}

// Passes of the given lengths (s) timed by a clock that the passes themselves move on.
double FigureOfPasses(const std::vector<double>& lengths)
{
    double now = 0.0;
    std::size_t next = 0;
    // The first callable reads the clock, the second is one pass and advances it. lengths.at
    // throws if more passes run than lengths were given.
    return speed_test::FigureOfFastestPass([&] { return now; }, [&] { now += lengths.at(next++); });
}

TEST(MpiSpeedTest, APassSlowedForAMomentDoesNotChangeTheFigure)
{
    // The figure is the whole test at the speed of the fastest pass: 30 passes over 1000 x
    // 1000 cells, ten short passes of 100 rows each.
    const std::vector<double> steady(speed_test::Passes, 0.002);
    // 30 x 1000 rows in short passes of 100 rows make 300 passes; at 0.002 s each the figure is
    // 0.6 s.
    EXPECT_NEAR(FigureOfPasses(steady), 0.002 * 300, 1e-9);
    // The first, an inner and the last pass are slowed in turn, to catch a minimum that skips
    // either end.
    for (std::size_t slow : {std::size_t{0}, std::size_t{13}, steady.size() - 1}) {
        std::vector<double> lengths = steady;
        lengths[slow] = 0.5;  // other work took the core for this pass
        EXPECT_NEAR(FigureOfPasses(lengths), FigureOfPasses(steady), 1e-9) << "slow pass " << slow;
    }
    // Mostly slowed passes: a single pass at full speed still gives the process's speed.
    std::vector<double> loaded(speed_test::Passes, 0.007);
    loaded[21] = 0.002;
    EXPECT_NEAR(FigureOfPasses(loaded), FigureOfPasses(steady), 1e-9);
}

TEST(MpiSpeedTest, WithoutASpeedFileTheProcessTimesThirtyPassesAndLogsTheTime)
{
    kelvotest::TempDir work;  // a working directory without "MpiSpeedFactor.dat"
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings settings(code, &capture.log, work.file("control.txt"), &registry, StatisticRegistry::Capacity, 1,
                           table.entries());
    settings.ncols = 3;
    settings.nrows = 2;
    double** zone = settings.matrix(1, 2, 1, 3, 2);
    settings.RegisterGrid(1, "zone.asc", zone, nullptr, 0, "[zone_grid]", 0, 1, 2);
    settings.MakeMPIRegions(settings.CellsPerProcess, settings.HaloSendList, settings.HaloReceiveList,
                            settings.firstRow, settings.lastRow);
    // Restored before the first ASSERT, whose early return would otherwise leave later tests in
    // the temporary directory.
    std::filesystem::current_path(previous);

    const std::string console = capture.Console();
    const std::size_t at = console.find("MPI wtime: ");
    ASSERT_NE(at, std::string::npos) << console;
    // The label has 11 characters, so the number starts at + 11; stod stops at the text behind it.
    const double seconds = std::stod(console.substr(at + 11));
    EXPECT_GT(seconds, 0.0);
    EXPECT_NE(console.find(" s for instance: 0", at), std::string::npos);
    EXPECT_NE(console.find("MPI performance weight: 1 for instance: 0"), std::string::npos);
    // The single process takes the whole grid, 2 rows x 3 columns = 6 cells, and so has no halo to
    // exchange.
    EXPECT_EQ(settings.CellsPerProcess[0], 6);
    EXPECT_TRUE(settings.HaloSendList->empty());
    EXPECT_TRUE(settings.HaloReceiveList->empty());
    for (const char* id : {"MPIRegions", "MPIHelper", "MPIHalo"}) {
        const int index = settings.FindGrid(id, true);
        ASSERT_GT(index, 0) << id;
        // The helper grid has its own column count, which is needed again to free it.
        const long columns = std::string(id) == "MPIHelper" ? mpi_distribution::HelperColumns(3) : 3;
        settings.free_matrix(table.entries()[index].grid, 1, 2, 1, columns, 2);
    }
    settings.free_matrix(zone, 1, 2, 1, 3, 2);
}

}  // namespace

}  // namespace mpi_regions_test
}  // namespace
