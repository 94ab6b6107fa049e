// The routing module's lake section and lakes routed by the module: the "[lake_model]" flags
// reach the reservoirs, which find their cells in the grids, so that two lakes of two
// descriptions can be joined by a hydraulic channel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "routing_module_fixture.h"
#include "support/module_fixture.h"
#include "support/test_grid.h"

namespace {
namespace lake_module_routing_test {

namespace {

using kelvotest::Grid;
using routingmodule::RoutingRun;
using routingmodule::Short;

// Lake 7 fills row 1 (subbasin 2), lake 8 row 2 (subbasin 3): four 200 m cells each, bottom
// 100 m, top 105 m. Lake 7 drains through a channel of B 2 m, bottom 101 m, L 350 m, k 30 into
// lake 8, which releases nothing by its rule.
struct LakeRun {
    static constexpr double Area = 4 * 200.0 * 200.0;  // m2 of each lake
    RoutingRun run;
    std::string before;
    Grid lake{2, 4, 7.0}, maxPonding{2, 4, 5000.0}, ponding{2, 4, 0.0}, zone{2, 4, 2.0}, elevation{2, 4, 100.0},
        evaporation{2, 4, 0.0};
    int ranges[3][2] = {{0, 0}, {1, 4}, {1, 4}};
    std::vector<HRUEntry*> hrus{nullptr};

    // withLakeGrid: "lake_codes" in the grid memory.
    explicit LakeRun(bool withLakeGrid = true)
    {
        char buffer[4096];
        before = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(run.capture.dir.path().c_str()), 0);  // the lake tables go there
        for (int c = 1; c <= 4; ++c) {
            lake.cells[2][c] = 8;
            zone.cells[2][c] = 3;
        }
        run.settings.ncols = 4;
        run.settings.nrows = 2;
        run.settings.cellsize = 200.0;
        run.settings.rowColumnRanges = ranges;
        std::vector<std::pair<const char*, double**>> grids = {
            {"ponding_storage", ponding.cells},     {"max_ponding_storage", maxPonding.cells},
            {"zonegrid_soilmodel", zone.cells},     {"[elevation_model]", elevation.cells},
            {"real_transpiration0", evaporation.cells}};
        if (withLakeGrid) grids.emplace_back("lake_codes", lake.cells);
        int index = 0;
        for (const auto& [identifier, grid] : grids)
            kelvotest::PutGrid(run.table.entries(), ++index, identifier, grid, 1, 2);
    }
    ~LakeRun()
    {
        if (run.module) run.module->DeleteModule();
        EXPECT_EQ(chdir(before.c_str()), 0);
    }
    void SpinUp()
    {
        run.settings.SpinUpSwitch = 1;
        run.settings.HRUList = &hrus;
    }
    Reservoir& Lake(int description) { return *run.module->RoutingSubbasins()[description]->reservoirs[1]; }
    // Water of the ponding storage of a row [m3].
    double RowWater(int row) const
    {
        double sum = 0.0;
        for (int c = 1; c <= 4; ++c) sum += ponding.cells[row][c] / 1000.0 * 200.0 * 200.0;
        return sum;
    }
};

const std::string Connection =
    "[abstraction_rule_reservoir_7]\n0\nHydraulicConnection { TargetReservoir = 8; ChannelWidth = 2;\n"
    "ChannelBottom = 101; ChannelLength = 350; RoughnessCoeff = 30; }\n"
    "[abstraction_rule_reservoir_8]\n2\n0 0\n1e7 0\n";

// Four lines after the activity, the fourth the read-states flag.
std::string LakeSection(const std::string& activity, const std::string& readGrids)
{
    return "[lake_model]\n" + activity + " flow control\n1 method\nx\ny\n" + readGrids + " readgrids\n";
}

// The section's flags: the activity reaches the reservoirs; the read-states flag replaces the
// soil model's read code unless the lake grid is missing; a SpinUp run keeps lakes off.
TEST(LakeModuleRouting, SectionSetsLakeActivityAndReadStates)
{
    const struct {
        bool lakeGrid, spinUp;
        std::string section;
        int soilReadCode, activity, readStates;
        bool info;
    } cases[] = {
        {false, false, LakeSection("1", "1"), 1, 0, 1, true},
        {true, false, LakeSection("1", "2"), 0, 1, 2, false},
        {true, false, LakeSection("1", "0"), 1, 1, 0, false},
        {true, false, LakeSection("0", "1"), 1, 0, 0, false},
        {true, true, LakeSection("1", "1"), 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        LakeRun lakes(c.lakeGrid);
        if (c.spinUp) lakes.SpinUp();
        ASSERT_EQ(lakes.run.Build("TG 2 (A = 20, AF = 1)\n", "", 1, c.soilReadCode, c.section), 0)
            << c.section << lakes.run.Log();
        EXPECT_EQ(lakes.run.module->lakeActivity, c.activity) << c.section;
        EXPECT_EQ(lakes.run.module->ReadStates(), c.readStates) << c.section;
        EXPECT_EQ(lakes.run.module->RoutingSubbasins()[1]->lakeFlag, c.activity) << c.section;
        // Only a read-states flag skips the routing of the initial discharges.
        EXPECT_EQ(lakes.run.module->InitialRoutingCount() > 0, c.readStates == 0) << c.section;
        EXPECT_EQ(lakes.run.Logged("no LAKE-grid was found in routing_model\nLake modelling is switched off for "
                                   "routing_model.\n"),
                  c.info)
            << lakes.run.Log();
    }
}

TEST(LakeModuleRouting, SectionErrorsGiveCode17AndTheirTexts)
{
    const struct {
        std::string section;
        const char* text;
    } cases[] = {
        {"", "error in control file, [lake_model]; (EOF)not found!"},
        {"[lake_model]\nx flow control\n", "error in control file, flow control parameter for ; routing_modelnot found!"},
        {"[lake_model]\n1\n1\n", "error in control file, readgrids for ; [lake_model]not found!"},
        {"[lake_model]\n1\n1\nx\ny\nno\n", "error in control file, readgrids for ; routing_modelnot found!"},
    };
    for (const auto& c : cases) {
        LakeRun lakes;
        EXPECT_EQ(lakes.run.Build("TG 2 (A = 20, AF = 1)\n", "", 1, 0, c.section), 17) << c.section;
        EXPECT_TRUE(lakes.run.Logged(c.text)) << c.section << "\n" << lakes.run.Log();
    }
}

// Lake 7 (level 102 m) drains into lake 8 (101.65 m) of the next description: the two lakes
// keep their water, their levels draw together and their cells hold their volumes.
TEST(LakeModuleRouting, HydraulicConnectionBetweenTwoDescriptionsKeepsTheWater)
{
    LakeRun lakes;
    const double V7 = LakeRun::Area * 2.0, V8 = LakeRun::Area * 1.65;
    ASSERT_EQ(lakes.run.Build("TG 2 (A = 20, AF = 1) SP 7 file = lake7.txt V0 = " + std::to_string(V7) +
                                  " C0 = 0\nTG 3 (A = 60, AF = 1) OL 2 " + Short +
                                  " SP 8 file = lake8.txt V0 = " + std::to_string(V8) + " C0 = 0\n",
                              "", 1, 0, Connection + LakeSection("1", "0")),
              0)
        << lakes.run.Log();
    Reservoir &upper = lakes.Lake(1), &lower = lakes.Lake(2);
    ASSERT_TRUE(upper.IsLake());
    ASSERT_TRUE(lower.IsLake());
    const double total = upper.storedVolume + lower.storedVolume;
    EXPECT_NEAR(total, V7 + V8, 1e-9 * total);
    for (long step = 0; step < 24; ++step) {
        lakes.run.Step(step % 24);
        if (step == 0) {
            EXPECT_GT(upper.Balance(Reservoir::Qout, 0), 0.0);
        }
        EXPECT_NEAR(lower.Balance(Reservoir::Qin, 0), upper.Balance(Reservoir::Qout, 0),
                    1e-8 * std::fabs(upper.Balance(Reservoir::Qout, 0)) + 1e-9)
            << step;
        EXPECT_NEAR(upper.storedVolume + lower.storedVolume, total, 1e-9 * total) << step;
        // The cells of each lake hold its volume as ponding water.
        EXPECT_NEAR(lakes.RowWater(1), upper.storedVolume, 1e-6 * total) << step;
        EXPECT_NEAR(lakes.RowWater(2), lower.storedVolume, 1e-6 * total) << step;
    }
    EXPECT_LT(upper.storedVolume, V7);
    EXPECT_LT(std::fabs(upper.Level() - lower.Level()), 1e-3);
}

// A lake's cells lose water between two routing steps (10 mm evaporated from each of its four
// cells, 1,600 m3): an abstraction that takes all the water there is takes what the cells
// hold now, not the volume the lake had at the end of the last step, and the lake's balance
// closes (Err 0) with nothing made.
TEST(LakeModuleRouting, AbstractionTakesWhatTheLakeCellsHoldNow)
{
    LakeRun lakes;
    const double V7 = LakeRun::Area * 2.0;
    ASSERT_EQ(lakes.run.Build("TG 2 (A = 20, AF = 1) AL 1 = extern al1.txt 0 1 1e9 mm SP 7 file = lake7.txt V0 = " +
                                  std::to_string(V7) + " C0 = 0\n",
                              "", 1, 0, "[abstraction_rule_reservoir_7]\n2\n0 0\n1e9 0\n" + LakeSection("1", "0")),
              0)
        << lakes.run.Log();
    Reservoir& lake = lakes.Lake(1);
    ASSERT_TRUE(lake.IsLake());
    ASSERT_NEAR(lakes.RowWater(1), V7, 1e-9 * V7);
    const double evaporated = 4 * 10.0 / 1000.0 * 200.0 * 200.0;  // m3
    for (int c = 1; c <= 4; ++c) {
        lakes.ponding.cells[1][c] -= 10.0;
        lakes.evaporation.cells[1][c] = 10.0;
    }
    lakes.run.Step(1);
    EXPECT_NEAR(lake.Balance(Reservoir::ETR, 0), evaporated, 1e-9 * V7);
    EXPECT_NEAR(lake.Balance(Reservoir::Abstr, 0), V7 - evaporated, 1e-6 * V7);
    EXPECT_NEAR(lake.Balance(Reservoir::Err, 0), 0.0, 1e-6 * V7);
    EXPECT_NEAR(lake.storedVolume, 0.0, 1e-6 * V7);
}

// The lake's cells received all its water as irrigation at the end of the last step and have
// evaporated 1,600 m3 since: the lake gives what it holds, the abstraction of the step finds
// nothing left (not less than nothing), and the 1,600 m3 the lake could not give are owed by
// the subbasin's river: the next step's inflow (2,000 m3) reaches the lake less 1,600 m3.
TEST(LakeModuleRouting, IrrigationBeyondWhatTheLakeCellsHoldIsOwedByTheRiver)
{
    LakeRun lakes;
    const double V7 = LakeRun::Area * 2.0;
    // In the working folder: a temporary folder's random name may hold a keyword (ZL, SP, ...).
    const std::string input = "lake_abstraction_series.txt";
    kelvotest::WriteFile(input, "YY MM DD HH Q\n2001 3 1 1 0.1\n2001 3 1 2 0.1\n2001 3 1 3 0.1\n");
    ASSERT_EQ(lakes.run.Build("TG 2 (A = 20, AF = 1) AL 1 = from_file input_file = " + input +
                                  " column = 0 out = al1.txt SP 7 file = lake7.txt V0 = " +
                                  std::to_string(V7) + " C0 = 0\n",
                              "", 1, 0, "[abstraction_rule_reservoir_7]\n2\n0 0\n1e9 0\n" + LakeSection("1", "0")),
              0)
        << lakes.run.Log();
    std::vector<IrrigationRecord> records(routingmodule::N + 1, IrrigationRecord{0, 0, 0, 0, 0});
    lakes.run.module->SetIrrigationRecord(records.data());
    double* offer = lakes.run.module->GetMaxIrrigFromReservoirs()[0];
    Reservoir& lake = lakes.Lake(1);
    const double evaporated = 4 * 10.0 / 1000.0 * 200.0 * 200.0;  // m3
    for (int c = 1; c <= 4; ++c) {
        lakes.ponding.cells[1][c] -= 10.0;
        lakes.evaporation.cells[1][c] = 10.0;
    }
    const double given = V7 / (20.0 * 1000.0);  // mm over subbasin 2 (20 km2)
    for (int step = 0; step < 2; ++step) {
        for (int k = 1; k <= routingmodule::N; ++k) {
            lakes.run.runoffData[0][k] = 0.1;  // 2,000 m3 an hour over subbasin 2
            records[k] = {1.0, k == 2 && step == 0 ? given : 0.0, double(k), 0.2, 1.0};
        }
        offer[2] = step == 0 ? given : 0.0;
        if (step == 1)
            for (int c = 1; c <= 4; ++c) lakes.evaporation.cells[1][c] = 0.0;
        lakes.run.Step(step + 1);
        if (step == 0) {
            EXPECT_NEAR(lake.Balance(Reservoir::Irrig, 0), V7, 1e-8 * V7);
            EXPECT_EQ(lake.Balance(Reservoir::Abstr, 0), 0.0);
            EXPECT_NEAR(lake.Shortfall(), evaporated, 1e-8 * V7);
        }
    }
    // To the rounding of the routing's unit conversions (1e-7 of the flow).
    EXPECT_NEAR(lake.Balance(Reservoir::Qin, 0), 2000.0 - evaporated, 1e-6 * 2000.0);
}

}  // namespace

}  // namespace lake_module_routing_test
}  // namespace
