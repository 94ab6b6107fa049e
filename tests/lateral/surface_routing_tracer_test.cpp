// Tracers of the surface routing on the tilted V: they travel with the surface water without
// loss, a uniform concentration of the direct flow reaches Qg unchanged, no water carries no
// tracer, and the storage section carries the tracer zones over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/tracer_info.h"
#include "lateral/sr_v_catchment.h"
#include "support/test_files.h"

namespace {
namespace surface_routing_tracer_test {

using kelvotest::SurfaceCatchment;
using kelvotest::VCatchment;

namespace {

constexpr double RainPerStep = 3e-6 * 600 * 1000;  // mm per 10-minute step
const std::vector<std::string> TracerGrids = {"_CONC_QD_1_", "_CONC_QI_1_"};

// halfTime: days, 0 for a tracer that does not decay.
std::vector<TracerInfo> OneTracer(const std::string& path, bool evaporating, double halfTime = 0.0)
{
    std::vector<TracerInfo> t(2);
    t[1].name = "cl_";
    t[1].evaporating = evaporating ? 1 : 0;
    t[1].radioactive = halfTime > 0 ? 1 : 0;
    t[1].half_time = halfTime > 0 ? halfTime : -9999.0;
    t[1].statcode = 2001;  // every zone, one value per line
    t[1].path = path;
    t[1].statext = "txt";
    t[1].gridext = "asc";
    return t;
}

// A small V (5 columns, 6 rows) with one tracer, routed by the given flow-path method.
struct TracerV {
    TracerV(const std::string& dir, bool evaporating, double halfTime = 0.0,
            const std::vector<std::string>& grids = TracerGrids, int subSteps = 1, int method = 1)
        : table(OneTracer(dir + "/", evaporating, halfTime)), v(dir, false, 2, 6, grids), subSteps(subSteps)
    {
        ok = v.Start(method, 1, 10, method == 6 ? 50 : 10, 1, table.data(), subSteps);
    }
    // One step: rain (mm) on every cell, the soil's direct-flow tracer of concentration
    // conc(r, c) (a load for a tracer that does not evaporate), interflow of the given tracer
    // value. The rain is spread evenly over the soil sub-steps. Returns the tracer load that
    // came in in the last sub-step (concentration x mm).
    double Step(double rain, const std::function<double(int, int)>& conc, double interflowConc = 0.0)
    {
        SurfaceCatchment& s = *v.catchment;
        double** direct = s.Grid("directflow");
        double** surface = s.Grid("SurfStorSiltingUp");
        double** qd = s.Grid("_CONC_QD_1_");
        double** qi = s.Grid("_CONC_QI_1_");
        v.module->BeginTimeStep(1, 15, 6, 2020);
        double load = 0.0;
        for (int sub = 0; sub < subSteps; ++sub) {
            load = 0.0;
            for (int r = s.ownFirst; r <= s.ownLast; ++r)
                for (int c = 1; c <= v.columns; ++c) {
                    const double d = rain / subSteps + surface[r][c];
                    direct[r][c] = d;
                    load += conc(r, c) * d;
                    qd[r][c] = table[1].evaporating ? conc(r, c) : conc(r, c) * d;
                    qi[r][c] = interflowConc;
                }
            v.module->RunTimeStep(1, 15, 6, 2020);
        }
        v.module->EndTimeStep(1, 15, 6, 2020);
        return load;
    }
    std::vector<TracerInfo> table;
    VCatchment v;
    int subSteps;
    bool ok = false;
};

}  // namespace

TEST(SurfaceRoutingTracers, LoadIsKeptAndUniformConcentrationReachesQg)
{
    for (const int method : {1, 6})
    for (const bool evaporating : {false, true}) {
        kelvotest::TempDir dir;
        TracerV tv(dir.path(), evaporating, 0.0, TracerGrids, 1, method);
        ASSERT_TRUE(tv.ok) << tv.v.catchment->console.str();
        SurfaceCatchment& s = *tv.v.catchment;
        double** surface = s.Grid("SurfStorSiltingUp");
        double** direct = s.Grid("directflow");
        double** concSurface = s.Grid("concstor_tracer_1_SiltingUpModel");
        double** qd = s.Grid("_CONC_QD_1_");
        ASSERT_NE(concSurface, nullptr);
        // A concentration varying over the raster: every sub-step's load stays on the
        // surface or reaches the river, none is made or lost.
        for (int step = 1; step <= 3; ++step) {
            const double in = tv.Step(RainPerStep, [](int r, int c) { return 1.0 + (r * 3 + c) % 5; });
            double out = 0.0;
            for (int r = 1; r <= tv.v.rows; ++r)
                for (int c = 1; c <= tv.v.columns; ++c)
                    out += c == tv.v.half + 1 ? qd[r][c] * direct[r][c] : concSurface[r][c] * surface[r][c];
            EXPECT_NEAR(out, in, 1e-12 * in) << method << " " << evaporating << " step " << step;
            // Some of it has reached the river.
            double river = 0.0;
            for (int r = 1; r <= tv.v.rows; ++r) river += qd[r][tv.v.half + 1] * direct[r][tv.v.half + 1];
            EXPECT_GT(river, 0.0) << method;
        }
    }
}

TEST(SurfaceRoutingTracers, UniformConcentrationReachesQgAndItsStatistics)
{
    // Not evaporating, evaporating, radioactive with a half-life of a day (its surface water
    // decays by one step's factor before it moves), and three soil sub-steps per step (the
    // zones weigh the tracer by the water of every sub-step).
    // The head iteration (method 6) carries the tracers alike.
    const struct {
        bool evaporating;
        double halfTime;
        int subSteps, method;
    } cases[] = {{false, 0.0, 1, 1}, {true, 0.0, 1, 1}, {false, 1.0, 1, 1}, {true, 0.0, 3, 1},
                 {false, 0.0, 3, 1}, {false, 0.0, 1, 6}, {true, 0.0, 3, 6}};
    for (const auto& k : cases) {
        kelvotest::TempDir dir;
        TracerV tv(dir.path(), k.evaporating, k.halfTime, TracerGrids, k.subSteps, k.method);
        ASSERT_TRUE(tv.ok) << tv.v.catchment->console.str();
        const double c = 2.5;
        const double expected =
            k.halfTime > 0 ? c * std::exp(-std::log(2.0) * (10.0 / 1440) / k.halfTime) : c;
        for (int step = 1; step <= 4; ++step) tv.Step(RainPerStep, [&](int, int) { return c; });
        // Method 6 keeps the water as heads about 100 m above the sea: depths to about 1e-14 m.
        const double tolerance = (k.method == 6 ? 1e-10 : 1e-12) * c;
        EXPECT_NEAR(tv.v.module->flowTime.QDin[1][1], expected, tolerance)
            << k.evaporating << " " << k.halfTime << " " << k.subSteps << " " << k.method;
        EXPECT_NEAR(tv.v.module->GetQg()[1][1], expected, tolerance)
            << k.evaporating << " " << k.halfTime << " " << k.subSteps << " " << k.method;
        EXPECT_GT(tv.v.module->GetQg()[0][1], 0.0);
        tv.v.module->FlushStatistics();  // the end of the run
        tv.v.module->CloseModule(false);
        const std::string text = kelvotest::ReadFile(dir.file("cl_Surfa.txt"));
        // Every step's line holds Qg of the subbasin to four digits.
        char value[32];
        std::snprintf(value, sizeof value, "\t%.4g\t", expected);
        EXPECT_NE(text.find(value), std::string::npos) << text;
    }
}

TEST(SurfaceRoutingTracers, MissingSoilTracerGridFails)
{
    kelvotest::TempDir dir;
    TracerV tv(dir.path(), false, 0.0, {"_CONC_QD_1_"});
    EXPECT_FALSE(tv.ok);
    EXPECT_NE(tv.v.catchment->console.str().find("_CONC_QI_1_"), std::string::npos)
        << tv.v.catchment->console.str();
}

TEST(SurfaceRoutingTracers, NoWaterCarriesNoTracer)
{
    kelvotest::TempDir dir;
    TracerV tv(dir.path(), true);
    ASSERT_TRUE(tv.ok) << tv.v.catchment->console.str();
    // A concentration is handed, yet no water moves: the zones, storages and Qg hold no tracer.
    const auto seven = [](int, int) { return 7.0; };
    for (int step = 1; step <= 2; ++step) tv.Step(0.0, seven, 7.0);
    const FlowTimeState& f = tv.v.module->flowTime;
    EXPECT_EQ(f.QDin[1][1], 0.0);
    EXPECT_EQ(f.QIin[1][1], 0.0);
    EXPECT_EQ(f.QDd[1][1], 0.0);
    EXPECT_EQ(f.QIi[1][1], 0.0);
    EXPECT_EQ(tv.v.module->GetQg()[1][1], 0.0);
    EXPECT_EQ(tv.v.module->GetQg()[0][1], 0.0);
}

TEST(SurfaceRoutingTracers, StorageSectionKeepsTheTracerZonesBitForBit)
{
    kelvotest::TempDir dir;
    FlowTimeState written;
    const auto conc = [](int r, int c) { return 1.0 / 3 + r * 0.1 + c * 0.01; };
    {
        TracerV tv(dir.path(), false);
        ASSERT_TRUE(tv.ok) << tv.v.catchment->console.str();
        tv.v.module->ReadStorageContent("storage_0.txt", 0);
        for (int step = 0; step < 3; ++step) tv.Step(RainPerStep, conc, 0.7);
        written = tv.v.module->flowTime;
        tv.v.module->CloseModule(false);
    }
    TracerV tv(dir.path(), false);
    ASSERT_TRUE(tv.ok) << tv.v.catchment->console.str();
    tv.v.module->ReadStorageContent("storage_0.txt", 1);
    const FlowTimeState& read = tv.v.module->flowTime;
    ASSERT_EQ(read.Tracers(), 1);
    for (int l = 1; l <= read.Zones(1); ++l)
        for (auto zones : {&FlowTimeState::zoneFZT_QD, &FlowTimeState::zoneFZT_QI})
            EXPECT_EQ(std::memcmp(&(read.*zones)[1][1][l], &(written.*zones)[1][1][l], sizeof(ZoneRecord)), 0)
                << l;
    EXPECT_EQ(read.QDd[1][1], written.QDd[1][1]);
    EXPECT_EQ(read.QIi[1][1], written.QIi[1][1]);
    EXPECT_GT(written.QDd[1][1], 0.0);
}

}  // namespace surface_routing_tracer_test
}  // namespace
