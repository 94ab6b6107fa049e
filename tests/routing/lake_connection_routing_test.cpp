// Two routing subbasins whose outlet lakes are joined by a hydraulic channel, set up and
// routed as the routing module does it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/tracer_info.h"
#include "routing/channels/routing_subbasin.h"
#include "support/module_fixture.h"
#include "support/test_files.h"
#include "support/test_grid.h"
#include "support/test_log.h"

namespace {
namespace lake_connection_routing_test {

namespace {

using kelvotest::Grid;

const double ShortChannel[10] = {0.5, 1, 10, 50, 2, 30, 20, 0.01, 100, 20};

// Subbasin 1 (lake 7, row 1) drains through a channel of B 2 m, bottom 101 m, L 350 m, k 30 into
// lake 8 (row 2) of subbasin 2, whose routing description takes subbasin 1 as tributary.
// Both lakes have four 200 m cells from 100 m to 105 m and no rule outflow of their own.
struct ConnectedLakes {
    static constexpr int n = 2;
    static constexpr double Area = 4 * 200.0 * 200.0;  // m2 of each lake
    kelvotest::LogCapture capture;
    std::string before;
    Grid lake{2, 4, -9999.0}, maxPonding{2, 4, 5000.0}, ponding{2, 4, 0.0}, zone{2, 4, 1.0},
        elevation{2, 4, 100.0}, evaporation{2, 4, 0.0}, precipitation{2, 4, 0.0};
    int ranges[3][2] = {{0, 0}, {1, 4}, {1, 4}};
    int zoneIndex[3] = {0, 1, 2};
    std::vector<TracerInfo> tracers{1};
    GridMemoryTable memory;
    ModelObject finder;
    std::vector<double> abfrelRows[2] = {{20.0, 0.5, 0.5}, {1.0, 1.0, 1.0}};
    double* abfrel[2] = {abfrelRows[0].data(), abfrelRows[1].data()};
    // Runoff, sub-interval runoff (nsub 1) and flow-array table over slots 0..n+2.
    std::vector<double> runoffRow = std::vector<double>(n + 3, 0.0);
    double* runoff[1] = {runoffRow.data()};
    std::vector<double> subRow = std::vector<double>(n + 3, 0.0);
    double* subRows[2] = {nullptr, subRow.data()};
    double** subRunoff[1] = {subRows};
    std::vector<double*> flowRow = std::vector<double*>(n + 3, nullptr);
    double** flow[1] = {flowRow.data()};
    ReservoirMap reservoirs;
    ConnectionMap connections;
    std::unique_ptr<RoutingSubbasin> upper, lower;

    ConnectedLakes(double upperLevel, double lowerLevel)
    {
        char buffer[4096];
        before = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(capture.dir.path().c_str()), 0);  // the lake tables go there
        for (int c = 1; c <= 4; ++c) {
            lake.cells[1][c] = 7;
            lake.cells[2][c] = 8;
            zone.cells[2][c] = 2;
        }
        finder.log = &capture.log;
        finder.gridMemory = memory.entries();
        const std::pair<const char*, double**> grids[] = {
            {"lake_codes", lake.cells},           {"ponding_storage", ponding.cells},
            {"max_ponding_storage", maxPonding.cells}, {"zonegrid_soilmodel", zone.cells},
            {"[elevation_model]", elevation.cells}, {"real_transpiration0", evaporation.cells},
            {"PrecOnLakes", precipitation.cells}};
        int index = 0;
        for (const auto& [identifier, grid] : grids)
            kelvotest::PutGrid(memory.entries(), ++index, identifier, grid, 1, 2);
        kelvotest::WriteFile("rules.ini",
                             "[abstraction_rule_reservoir_7]\n0\nHydraulicConnection { TargetReservoir = 8; "
                             "ChannelWidth = 2;\nChannelBottom = 101; ChannelLength = 350; RoughnessCoeff = 30; }\n"
                             "[abstraction_rule_reservoir_8]\n2\n0 0\n1e7 0\n");
        upper = Subbasin(1, 0, 7, Area * (upperLevel - 100.0));
        lower = Subbasin(2, 1, 8, Area * (lowerLevel - 100.0));
        std::FILE* rules = std::fopen("rules.ini", "r");
        for (RoutingSubbasin* s : {upper.get(), lower.get()}) {
            s->ReadReservoirRules(rules);
            s->RegisterReservoirs(reservoirs);
            s->RegisterOutletReservoir(connections);
        }
        std::fclose(rules);
        for (RoutingSubbasin* s : {upper.get(), lower.get()}) {
            s->InitReservoirOutflow();
            s->CheckSubbasinAreas();
            s->AllocateFlowArrays(runoff, subRunoff, flow, nullptr, nullptr);
            s->InitFlowStates();
        }
    }
    ~ConnectedLakes()
    {
        upper->DeleteModule();
        lower->DeleteModule();
        EXPECT_EQ(chdir(before.c_str()), 0);
    }
    // The routing subbasin of code (tributary 1 when olCount is 1) with its lake.
    std::unique_ptr<RoutingSubbasin> Subbasin(int code, int olCount, int number, double V0)
    {
        RoutingSubbasinSetup setup;
        setup.log = &capture.log;
        setup.outputDirectory = capture.dir.path() + "/";
        setup.subbasinCount = n;
        setup.dt = 60.0;
        setup.tgArea = 10.0 * code;
        setup.tgCode = code;
        setup.olCount = olCount;
        setup.spCount = 1;
        setup.abfrel = abfrel;
        setup.zoneIndexOfCode = zoneIndex;
        setup.tracers = tracers.data();
        setup.lakeFlag = 1;
        setup.raster = {4, 2, 200.0, -9999.0, ranges, zoneIndex, 2};
        int error = -1;
        auto s = std::make_unique<RoutingSubbasin>(error, setup);
        EXPECT_EQ(error, 0);
        if (olCount == 1) s->BuildWQTable(1, 1, {}, 0, ShortChannel, 1.0, 1000.0, 50.0);
        std::ostringstream entry;
        entry << "SP " << number << " file = lake" << number << ".txt V0 = " << V0 << " C0 = 0";
        std::istringstream description(entry.str());
        s->SetSpeicherParams(1 + olCount, description, finder);
        return s;
    }
    // A step without runoff of the subbasins: the routing module refills the runoff of every
    // subbasin before it routes the descriptions.
    void Step(long hour)
    {
        std::fill(runoffRow.begin(), runoffRow.end(), 0.0);
        subRow = runoffRow;
        upper->RouteTimeStep(2001, 3, 1, hour);
        subRow = runoffRow;
        lower->RouteTimeStep(2001, 3, 1, hour);
    }
    Reservoir& Lake(RoutingSubbasin& s) { return *s.reservoirs[1]; }
};

// The upper lake's water reaches the lower lake in the same step, past the channel between
// them; the two lakes together keep their water and their levels draw together.
TEST(LakeConnectionRouting, ChannelFlowPassesTheTributaryChannelUnroutedAndKeepsTheWater)
{
    ConnectedLakes lakes(102.0, 101.65);
    Reservoir &upper = lakes.Lake(*lakes.upper), &lower = lakes.Lake(*lakes.lower);
    EXPECT_TRUE(lakes.connections.at(1));
    EXPECT_FALSE(lakes.connections.at(2));
    EXPECT_EQ(lakes.reservoirs.count(7) + lakes.reservoirs.count(8), 2u);
    const double total = upper.storedVolume + lower.storedVolume;
    // The mean flow of a step stays below that of its first sub-step (the test's Strickler value).
    const double h = 1.0, B = 2.0, R = B * h / (2.0 * h + B);
    const double first = 30.0 * B * h * std::pow(R, 2.0 / 3.0) * std::sqrt(0.35 / 350.0);
    for (long step = 0; step < 24; ++step) {
        lakes.Step(step + 1);
        if (step == 0) {
            EXPECT_GT(upper.Balance(Reservoir::Qout, 2), 0.0);
            EXPECT_LT(upper.Balance(Reservoir::Qout, 2), first);
        }
        // Equal to the conversions' rounding (16.6666667 for 1/0.06).
        EXPECT_NEAR(lower.Balance(Reservoir::Qin, 0), upper.Balance(Reservoir::Qout, 0),
                    1e-8 * std::fabs(upper.Balance(Reservoir::Qout, 0)))
            << step;
        EXPECT_NEAR(upper.storedVolume + lower.storedVolume, total, 1e-9 * total) << step;
    }
    // The levels, 0.35 m apart at the start, meet to within a millimetre.
    EXPECT_LT(std::fabs(upper.Level() - lower.Level()), 1e-3);
}

// A hydraulic channel to a lake that no description holds is refused when the outflow is
// first computed, before any step.
TEST(LakeConnectionRouting, TargetOfNoDescriptionIsRefusedAtSetUp)
{
    ConnectedLakes lakes(102.0, 101.65);
    ReservoirMap alone;
    lakes.upper->RegisterReservoirs(alone);
    try {
        lakes.upper->InitReservoirOutflow();
        FAIL() << "accepted";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 29);
    }
    EXPECT_NE(lakes.capture.Console().find("reservoir 7: its TargetReservoir 8 is no reservoir of the run"),
              std::string::npos);
}

}  // namespace

}  // namespace lake_connection_routing_test
}  // namespace
