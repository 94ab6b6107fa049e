// The snow model's end of step on 1 to 3 processes: the glacier runoff of the subbasin and the
// yearly glacier update give every process the values of the whole raster in its own rows.
#include <gtest/gtest.h>

#include <cmath>

#include "snow/snow_end_step_fixture.h"

namespace {
namespace snow_end_step_mpi_test {

namespace {

using snowtest::EndRun;

TEST(SnowEndStepProcesses, GlacierRunoffAndYearlyUpdateDoNotDependOnTheProcessCount)
{
    EndRun run(0.0, {{1, 2, 1.0}, {1, 3, 0.5}}, 1000.0);
    SnowModule& m = *run.module;
    if (run.Own(1)) {
        for (int c = 2; c <= 4; ++c) run.Grid("melt_from_ice")[1][c] = 10.0;
        run.Pack(1, 3, 1000.0, 400.0);
        m.glacier.solid[1][3] = m.glacier.total[1][3] = 100.0;
        for (int level = 1; level <= 3; ++level) m.firnStack[1][3][level] = 10.0 * level;
    }
    if (run.Own(3)) run.Pack(3, 4, 1200.0, 0.0);
    run.End(24, 30, 9);

    if (m.mpiRank == 0) {
        // 15 mm of ice melt over 11 cells, 1.5 of them glacier.
        const double a = 1.5 / 11.0, input = 15.0 / 11.0;
        const double ice = (1.0 - std::exp(-0.1)) * input / a;
        EXPECT_NEAR(run.runoff[1], ice * a, 1e-12);
        // The update then takes in a new glacier cell of a quarter: the outflow, a depth over the
        // glacier part, falls so that the storage keeps its water.
        EXPECT_NEAR(m.Qice_slr[1], ice * 1.5 / 1.75, 1e-12);
    }
    // Every process holds the recount of the new glacier cell.
    EXPECT_NEAR(m.glacierSubbasins[1].glacierFractionSum, 1.75, 1e-12);
    if (run.Own(3)) {
        EXPECT_EQ(m.GlacierCodes[3][4], 8.0);
        EXPECT_EQ(m.glacierFraction[3][4], 0.25);
        EXPECT_EQ(m.firn_WE_stack.grid[3][4], 1800.0);
        EXPECT_EQ(m.firnStack[3][4][1], 1800.0);
        EXPECT_EQ(m.GlacierMassBalance.grid[3][4], 1800.0);
        EXPECT_EQ(m.OldGlacierMassBalance.grid[3][4], 1800.0);
        EXPECT_EQ(m.snow_storage_total.grid[3][4], 1000.0);
    }
    if (run.Own(1)) {
        EXPECT_EQ(m.firnStack[1][3][1], 500.0);
        EXPECT_EQ(m.firnStack[1][3][2], 10.0);
        EXPECT_EQ(m.firnStack[1][3][0], 530.0);
        EXPECT_EQ(m.firn_WE_stack.grid[1][3], 530.0);
        EXPECT_EQ(m.snow_storage_total.grid[1][3], 1000.0);
    }
}

}  // namespace

}  // namespace snow_end_step_mpi_test
}  // namespace
