// The routing module on 1 to 4 processes: process 0 routes, the others stay inactive and only
// keep the section's flag for the lake-cell exchange; the routed discharge is that of the
// steady state on any process count. The lake model is refused on more than one process.
#include <gtest/gtest.h>

#include "routing_module_fixture.h"
#include "support/mpi_world.h"
#include "support/test_grid.h"

namespace {

using namespace routingmodule;

TEST(RoutingModuleProcesses, ProcessZeroRoutesTheOthersStayInactive)
{
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Deep + "\nTG 3 (A = 60, AF = 1) OL 2 " + Short + "\n"), 0)
        << run.Log();
    EXPECT_EQ(run.module->lakeExchange, 1);
    for (int k = 1; k <= N; ++k) run.runoffData[0][k] = 1.0;
    for (int step = 0; step < 200; ++step) run.Step(step % 24);
    if (kelvotest::WorldRank() == 0) {
        ASSERT_EQ(run.module->active, 1);
        EXPECT_NE(run.module->GetRoutingTarget(), nullptr);
        EXPECT_NEAR(run.module->SimulatedDischarge(3), 3 * 20.0 * 1000.0 / 3600.0, 1e-6);
    } else {
        EXPECT_EQ(run.module->active, 0);
        EXPECT_EQ(run.module->GetRoutingTarget(), nullptr);
        EXPECT_EQ(run.module->GetMaxIrrig(), nullptr);
        EXPECT_EQ(run.Log().find("reading routing description"), std::string::npos);
    }
}

// The lakes read their cells from the grids of process 0, which hold only its own rows when
// the raster is shared: process 0 refuses the lake model on more than one process.
TEST(RoutingModuleProcesses, LakeModelIsRefusedOnMoreThanOneProcess)
{
    RoutingRun run;
    kelvotest::Grid lakes(2, 3, -9999.0);
    GridEntry& entry = run.table.entries()[1];
    entry.identifier = entry.fileName = "lake_codes";
    entry.grid = lakes.cells;
    const int code = run.Build("TG 2 (A = 20, AF = 1)\n", "", 1, 0, "[lake_model]\n1\n1\nx\ny\n0\n");
    if (kelvotest::WorldRank() == 0 && kelvotest::WorldSize() > 1) {
        EXPECT_EQ(code, 29);
        EXPECT_TRUE(run.Logged("the lake model of [routing_model] runs on one process only")) << run.Log();
    } else {
        EXPECT_EQ(code, 0) << run.Log();
        // One process: the lake model is on (the other processes never read the section here).
        if (kelvotest::WorldSize() == 1) {
            EXPECT_EQ(run.module->lakeActivity, 1);
        }
    }
}

}  // namespace
