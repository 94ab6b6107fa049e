// The routing module on 1 to 4 processes: process 0 routes, the others stay inactive and only
// keep the section's flag for the lake-cell exchange; the routed discharge is that of the
// steady state on any process count.
#include <gtest/gtest.h>

#include <utility>

#include "routing_module_fixture.h"
#include "support/module_fixture.h"
#include "support/mpi_world.h"
#include "support/test_grid.h"

namespace {
namespace routing_module_mpi_test {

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

// Whether a process takes part in the lake-cell exchange follows from what every process
// knows: without "lake_codes" nobody communicates (the steps would hang otherwise) and only
// process 0 logs the INFO entry; with it every process takes process 0's lake activity.
TEST(RoutingModuleProcesses, EveryProcessTakesTheLakeActivityOfProcessZero)
{
    for (const bool lakeGrid : {false, true}) {
        RoutingRun run;
        kelvotest::Grid lakes(2, 3, -9999.0);
        if (lakeGrid) kelvotest::PutGrid(run.table.entries(), 1, "lake_codes", lakes.cells, 1, 2);
        // Without lake cells the lake model needs none of the soil model's grids but these.
        kelvotest::Grid ponding(2, 3, 0.0), evaporation(2, 3, 0.0), precipitation(2, 3, 0.0);
        const std::pair<const char*, double**> grids[] = {
            {"ponding_storage", ponding.cells}, {"real_transpiration0", evaporation.cells},
            {"precipitation", precipitation.cells}};
        int index = 1;
        for (const auto& [identifier, grid] : grids)
            kelvotest::PutGrid(run.table.entries(), ++index, identifier, grid, 1, 2);
        ASSERT_EQ(run.Build("TG 2 (A = 20, AF = 1)\n", "", 1, 0, "[lake_model]\n1\n1\nx\ny\n0\n", true), 0)
            << run.Log();
        for (int step = 0; step < 3; ++step) run.Step(step);
        EXPECT_EQ(run.module->lakeActivity, lakeGrid ? 1 : 0);
        EXPECT_EQ(run.module->LakeCellsPerProcess().empty(), !lakeGrid);
        const bool info = run.Logged("no LAKE-grid was found in routing_model");
        EXPECT_EQ(info, !lakeGrid && kelvotest::WorldRank() == 0) << run.Log();
    }
}

}  // namespace

}  // namespace routing_module_mpi_test
}  // namespace
