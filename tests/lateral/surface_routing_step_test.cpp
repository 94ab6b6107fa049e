// The surface routing over whole steps on small catchments: the tilted V, the balance of
// every soil sub-step and of the run, the flow-travel-time zones, the head iteration and the
// storage section in the storage content file.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "lateral/sr_v_catchment.h"
#include "lateral/surface_routing/sr_zones.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace surface_routing_step_test {

using kelvotest::VCatchment;

namespace {

constexpr double RainRate = 3e-6;                 // m/s
constexpr double RainPerStep = RainRate * 600 * 1000;  // mm per 10-minute step

// Rain for three hours on the V: every soil sub-step the rain equals the change of surface
// water plus the water handed to the river cells, and over the run the raster, the zones
// and the storages hold what came in minus Qg. Returns the minutes until Qg reached 95 %
// of the rain and fills the last Qg (m3/s).
double RainOnTheV(int method, double& lastQg)
{
    kelvotest::TempDir dir;
    VCatchment v(dir.path(), false);
    // Ten velocity iterations per direction suffice for the explicit methods and keep the test short.
    EXPECT_TRUE(v.Start(method, 1, 10, method == 6 ? 50 : 10)) << v.catchment->console.str();
    const double cells = v.rows * v.columns;
    const double rain = RainRate * cells * VCatchment::L * VCatchment::L;
    EXPECT_NEAR(rain, 4.86, 1e-12);
    const double b = std::exp(-10.0 / 1.0);
    double held = 0.0, inSum = 0.0, outSum = 0.0;
    double minutes = -1;
    // Method 6 keeps the water as heads about 100 m above sea level: each cell's depth is
    // known to a few units of 100 m * 2^-52.
    const double tolerance = method == 6 ? 4 * cells * 100 * 1000 * std::ldexp(1.0, -52) : 0.0;
    for (int step = 1; step <= 18; ++step) {
        const double before = v.OwnSum("SurfStorSiltingUp", false);
        const double input = v.Step(RainPerStep);
        const double bound = std::max(tolerance, 1e-12 * (input + before));
        const double surface = v.OwnSum("SurfStorSiltingUp", false);
        const double river = v.OwnSum("directflow", true);
        EXPECT_NEAR(input + before, surface + river, bound) << "method " << method << " step " << step;
        // Run balance in mm over the subbasin.
        const double QDd = v.module->flowTime.QDd[0][1];
        inSum += input / cells;
        outSum += v.module->GetQg()[0][1];
        held = surface / cells + sr_zones::StorageContent(QDd, b);
        EXPECT_NEAR(held, inSum - outSum, 1e-11 * inSum) << "method " << method << " step " << step;
        lastQg = v.QgCubicMetres();
        if (minutes < 0 && lastQg >= 0.95 * rain) minutes = step * 10;
    }
    return minutes;
}

}  // namespace

TEST(SurfaceRoutingStep, TiltedVReachesTheRainRateAndKeepsItsBalance)
{
    // One thread: the layouts of threads and processes are compared by their own test.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    for (int method : {1, 2, 6}) {
        double lastQg = 0.0;
        const double minutes = RainOnTheV(method, lastQg);
        EXPECT_NEAR(lastQg, 4.86, 0.01 * 4.86) << "method " << method;
        std::printf("method %d: Qg %.4f m3/s after 3 hours, 95 %% after %.0f minutes\n", method, lastQg, minutes);
    }
    omp_set_num_threads(threads);
}

// The eastern plane of the V as a subbasin of its own without river cells: its water reaches
// the channel of the other subbasin, and no water is lost or made on the way, in wet and dry
// steps of one or two soil sub-steps.
TEST(SurfaceRoutingStep, HeadIterationHandsOnTheWaterOfASubbasinWithoutRiverCells)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    for (const int soilSubSteps : {1, 2}) {
        kelvotest::TempDir dir;
        VCatchment v(dir.path(), false, 4, 6, {}, true);
        ASSERT_TRUE(v.Start(6, 30, 60, 20, 0, nullptr, soilSubSteps)) << v.catchment->console.str();
        const double cells = v.rows * v.columns;
        const double tolerance = 4 * cells * 100 * 1000 * std::ldexp(1.0, -52);  // heads near 100 m
        double rain = 0.0, river = 0.0;
        for (int step = 1; step <= 6; ++step) {
            const double before = v.OwnSum("SurfStorSiltingUp", false);
            const double input = v.Step(step <= 3 ? RainPerStep : 0.0);
            const double surface = v.OwnSum("SurfStorSiltingUp", false);
            const double handed = v.OwnSum("directflow", true);
            EXPECT_NEAR(input + before, surface + handed, tolerance) << soilSubSteps << " step " << step;
            rain += input;
            river += handed;
        }
        EXPECT_GT(river, 0.25 * rain) << soilSubSteps;
    }
    omp_set_num_threads(threads);
}

// Rain on the channel only, dry planes: nothing flows in, and the river cells hand their own
// water to the river.
TEST(SurfaceRoutingStep, HeadIterationHandsTheRainOfRiverCellsToTheRiver)
{
    kelvotest::TempDir dir;
    VCatchment v(dir.path(), false, 2, 4);
    ASSERT_TRUE(v.Start(6, 30, 60, 20));
    double** direct = v.catchment->Grid("directflow");
    v.module->BeginTimeStep(1, 15, 6, 2020);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c) direct[r][c] = c == 3 ? RainPerStep : 0.0;
    v.module->RunTimeStep(1, 15, 6, 2020);
    for (int r = 1; r <= 4; ++r) EXPECT_NEAR(direct[r][3], RainPerStep, 1e-9) << r;
    EXPECT_EQ(v.OwnSum("SurfStorSiltingUp", false), 0.0);
}

TEST(SurfaceRoutingStep, SubStepsRouteTheWholeSoilSubStep)
{
    // 10-minute steps of one or two soil sub-steps, sub-steps of 7 to 60 s: the water moves
    // for the whole soil sub-step, with the head iteration too, whose first sub-step is short.
    for (const int method : {1, 6})
        for (const int soilSubSteps : {1, 2}) {
            kelvotest::TempDir dir;
            VCatchment v(dir.path(), false, 2, 4);
            ASSERT_TRUE(v.Start(method, 7, 60, 50, 0, nullptr, soilSubSteps));
            v.module->BeginTimeStep(1, 15, 6, 2020);
            double** direct = v.catchment->Grid("directflow");
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= 5; ++c) direct[r][c] = RainPerStep;
            v.module->RunTimeStep(1, 15, 6, 2020);
            EXPECT_NEAR(v.module->RoutedSeconds(), 600.0 / soilSubSteps, 1e-9) << method << " " << soilSubSteps;
            EXPECT_GT(v.module->LastSubStepCount(), 1);
        }
}

namespace {

using kelvotest::SurfaceCatchment;

// Zone numbers as the soil model leaves them in "flow_times": ceil(seconds / 60 / 60) with
// a 60-minute step.
double ZoneOfSeconds(double seconds) { return std::ceil(seconds / 60 / 60); }

struct ZonedCatchment {
    kelvotest::TempDir dir;
    SurfaceCatchment catchment{dir.path(), 9, 8, false, {"flow_times"}};
    std::unique_ptr<SurfaceRoutingModule> module;
    int code = 0;

    // seconds(r, c): the travel time of a cell.
    explicit ZonedCatchment(const std::function<double(int, int)>& seconds)
    {
        double** times = catchment.Grid("flow_times");
        for (int r = 1; r <= 9; ++r)
            for (int c = 1; c <= 8; ++c) times[r][c] = catchment.In(r, c) ? ZoneOfSeconds(seconds(r, c)) : -9999.0;
        module = catchment.Module(SurfaceCatchment::Section(1, 1), code);
        if (code == 0) module->InitTracers(code, 0, nullptr, &catchment.registry, StatisticRegistry::Capacity);
    }
    std::string Listing() const { return kelvotest::ReadFile(dir.file("modell_0.log")); }
    int Cells(int code, const std::function<bool(int, int)>& select) const
    {
        int n = 0;
        for (int r = 1; r <= 9; ++r)
            for (int c = 1; c <= 8; ++c)
                if (catchment.In(r, c) && (2 * c <= 8 ? 11 : 22) == code && select(r, c)) ++n;
        return n;
    }
};

}  // namespace

TEST(SurfaceRoutingZones, TravelTimesGiveZonesSharesAndTheListing)
{
    EXPECT_EQ(ZoneOfSeconds(7200), 2.0);
    EXPECT_EQ(ZoneOfSeconds(7201), 3.0);
    EXPECT_EQ(ZoneOfSeconds(0), 0.0);
    // Subbasin 11 (columns 1-4): column 1 at 7200 s, column 2 at 7201 s, row 9 at 0 s, else
    // 3600 s; subbasin 22 all within the first hour.
    ZonedCatchment z([](int r, int c) {
        if (c > 4) return 1800.0;
        if (r == 9) return 0.0;
        return c == 1 ? 7200.0 : c == 2 ? 7201.0 : 3600.0;
    });
    ASSERT_EQ(z.code, 0) << z.catchment.console.str();
    const FlowTimeState& f = z.module->flowTime;
    EXPECT_EQ(f.lastFlowTimeZone[1], 3.0);
    EXPECT_EQ(f.lastFlowTimeZone[2], 1.0);
    const auto in = [](int r, int c, int col) { return r < 9 && c == col; };
    const double zone1 = z.Cells(11, [&](int r, int c) { return r < 9 && c > 2; });
    const double zone2 = z.Cells(11, [&](int r, int c) { return in(r, c, 1); });
    const double zone3 = z.Cells(11, [&](int r, int c) { return in(r, c, 2); });
    const double G = zone1 + zone2 + zone3;  // the cells of zone 0 do not count
    const auto& QD = f.zoneFZT_QD[0][1];
    EXPECT_DOUBLE_EQ(QD[1].rel, zone1 / G);
    EXPECT_DOUBLE_EQ(QD[2].rel, zone2 / G);
    EXPECT_DOUBLE_EQ(QD[3].rel, zone3 / G);
    EXPECT_NEAR(QD[1].rel + QD[2].rel + QD[3].rel, 1.0, 1e-15);
    EXPECT_EQ(QD[2].zoneCode, 2.0);
    // Cumulated from the far end: zone l weighs every cell of zone l and beyond.
    EXPECT_EQ(QD[3].RelCellSum, zone3);
    EXPECT_EQ(QD[2].RelCellSum, zone2 + zone3);
    EXPECT_EQ(QD[1].RelCellSum, G);
    EXPECT_EQ(QD[1].n, 0.0);                         // the counts of QD are cleared
    EXPECT_EQ(f.zoneFZT_QI[0][1][1].n, G);           // those of QI kept
    EXPECT_EQ(f.zoneFZT_QD[0][2][1].rel, 1.0);
    char line[64];
    std::snprintf(line, sizeof line, "TG\t  11\t(  3\tZonen):\t%5.3f\t%5.3f\t%5.3f\n", zone1 / G, zone2 / G, zone3 / G);
    EXPECT_NE(z.Listing().find(std::string("Flow time distribution:\n") + line), std::string::npos) << z.Listing();
    EXPECT_NE(z.Listing().find("TG\t  22\t(  1\tZonen):\t1.000\n"), std::string::npos);
}

TEST(SurfaceRoutingZones, SubbasinsWithoutCellsOrWithoutAFirstZoneFail)
{
    ZonedCatchment none([](int, int c) { return c > 4 ? 3600.0 : 0.0; });
    EXPECT_EQ(none.code, 6);
    EXPECT_NE(none.catchment.console.str().find("all cells in flow_times.asc, subbasin 11 are NODATA!"),
              std::string::npos);
    ZonedCatchment late([](int, int c) { return c > 4 ? 9000.0 : 3600.0; });
    EXPECT_EQ(late.code, 61);
    EXPECT_NE(late.catchment.console.str().find(
                  "in flow-travel-time grid: the first time zone of subbasin 2 has no cells!"),
              std::string::npos);
    ZonedCatchment negative([](int r, int c) { return r == 4 && c == 3 ? -7200.0 : 60.0; });
    EXPECT_EQ(negative.code, 6);
    EXPECT_NE(negative.catchment.console.str().find("flow travel time zone -2 of cell (row 4, column 3)"),
              std::string::npos);
}

TEST(SurfaceRoutingZones, WithoutTravelTimesEverythingLiesInZoneOne)
{
    kelvotest::TempDir dir;
    VCatchment v(dir.path(), false, 2, 4);
    // An output folder of its own: the note goes to the log of the folder the program runs in,
    // the one the soil model writes to, not to a second log among the outputs.
    const std::string output = dir.file("output/");
    ASSERT_TRUE(std::filesystem::create_directory(output));
    v.catchment->settings.DefaultOutputDirectory = output.c_str();
    ASSERT_TRUE(v.Start(1));
    EXPECT_EQ(v.module->flowTime.lastFlowTimeZone[1], 1.0);
    EXPECT_EQ(v.module->flowTime.zoneFZT_QI[0][2][1].rel, 1.0);
    EXPECT_EQ(kelvotest::ReadFile(dir.file("modell_0.log")),
              "flow time distribution will not be calculated (no flow time grid provided)\n");
    EXPECT_FALSE(kelvotest::FileExists(output + "modell_0.log"));
    // The runoff reaches the storages in the step it is made.
    v.Step(RainPerStep);
    EXPECT_GT(v.module->GetQg()[0][1], 0.0);
}

TEST(SurfaceRoutingZones, RunoffOfZoneTwoArrivesOneStepLaterAndZoneZeroNever)
{
    for (const double zone : {2.0, 0.0}) {
        kelvotest::TempDir dir;
        VCatchment v(dir.path(), false, 2, 4, {"flow_times"}, true);
        double** times = v.catchment->Grid("flow_times");
        // Zone 1 must hold a cell: the first row's.
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) times[r][c] = r == 1 ? 1.0 : zone;
        ASSERT_TRUE(v.Start(1)) << v.catchment->console.str();
        // Rain in the first step only, on the river cells of rows 2 to 4 only: they hand it
        // to the river at once.
        double** direct = v.catchment->Grid("directflow");
        v.module->BeginTimeStep(1, 15, 6, 2020);
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) direct[r][c] = r > 1 && c == 3 ? RainPerStep : 0.0;
        v.module->RunTimeStep(1, 15, 6, 2020);
        v.module->EndTimeStep(1, 15, 6, 2020);
        const double first = v.module->flowTime.QDin[0][1];
        double later = 0.0;
        for (int step = 2; step <= 4; ++step) {
            v.Step(0.0);
            later += v.module->flowTime.QDin[0][1];
        }
        EXPECT_EQ(first, 0.0) << zone;
        // Zone 2 releases it in the second step, all of it (mm over the subbasin's cells);
        // zone 0 never.
        const double cells = 3 * 4;  // subbasin 11: columns 1 to 3
        EXPECT_NEAR(later, zone == 2.0 ? 3 * RainPerStep / cells : 0.0, 1e-12) << zone;
    }
}

TEST(SurfaceRoutingStorageFile, WarmStartContinuesTheZonesAndStoragesBitForBit)
{
    kelvotest::TempDir dir;
    FlowTimeState written;
    {
        VCatchment v(dir.path(), false, 2, 4, {"flow_times"}, true);
        double** times = v.catchment->Grid("flow_times");
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) times[r][c] = r;  // zones 1 to 4
        ASSERT_TRUE(v.Start(1));
        v.module->ReadStorageContent("storage_0.txt", 0);  // read code 0: not read, yet written
        for (int step = 0; step < 3; ++step) v.Step(RainPerStep);
        written = v.module->flowTime;
        v.module->CloseModule(false);
    }
    const std::string text = kelvotest::ReadFile(dir.file("storage_0.txt"));
    EXPECT_EQ(text.rfind("[SurfaceRoutingModel]\n2 (number of subasins)\n0 (number of tracers)\n", 0), 0u) << text;
    VCatchment v(dir.path(), false, 2, 4, {"flow_times"}, true);
    double** times = v.catchment->Grid("flow_times");
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c) times[r][c] = r;
    ASSERT_TRUE(v.Start(1));
    v.module->ReadStorageContent("storage_0.txt", 1);
    const FlowTimeState& read = v.module->flowTime;
    for (int k = 1; k <= 2; ++k) {
        for (int l = 1; l <= read.Zones(k); ++l)
            for (auto zones : {&FlowTimeState::zoneFZT_QD, &FlowTimeState::zoneFZT_QI})
                EXPECT_EQ(std::memcmp(&(read.*zones)[0][k][l], &(written.*zones)[0][k][l], sizeof(ZoneRecord)), 0)
                    << k << " " << l;
        EXPECT_EQ(read.QDd[0][k], written.QDd[0][k]);
        EXPECT_EQ(read.QIi[0][k], written.QIi[0][k]);
    }
    EXPECT_GT(read.zoneFZT_QD[0][1][2].sx, 0.0);  // water on its way
}

// A warm start without the flow-time zones would start them empty: a missing file (64) or
// section (71) is refused, as a mismatch is.
TEST(SurfaceRoutingStorageFile, MissingFileOrSectionAndMismatchFail)
{
    kelvotest::TempDir dir;
    VCatchment v(dir.path(), false, 2, 4);
    ASSERT_TRUE(v.Start(1));
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { v.module->ReadStorageContent("absent.txt", 1); }), 64);
    EXPECT_NE(v.catchment->console.str().find("error opening storage content file " + dir.path() + "/absent.txt"),
              std::string::npos)
        << v.catchment->console.str();
    kelvotest::WriteFile(dir.file("other.txt"), "[UnsaturatedZoneModel]\n1\n");
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { v.module->ReadStorageContent("other.txt", 3); }), 71);
    EXPECT_NE(v.catchment->console.str().find("the storage content file " + dir.path() +
                                              "/other.txt has no section [SurfaceRoutingModel]"),
              std::string::npos);
    kelvotest::WriteFile(dir.file("three.txt"), "[SurfaceRoutingModel]\n3 (number of subasins)\n");
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { v.module->ReadStorageContent("three.txt", 1); }), 71);
    EXPECT_NE(v.catchment->console.str().find("reading number of subbasins:\nvalue in actual control is:   2\n"
                                              "but value in storage file is: 3"),
              std::string::npos);
    // A file that cannot be written: a WARNING naming it.
    v.module->ReadStorageContent("no_such_dir/storage.txt", 0);
    v.module->CloseModule(false);
    EXPECT_NE(v.catchment->console.str().find("storage content file " + dir.path() +
                                              "/no_such_dir/storage.txt could not be written"),
              std::string::npos);
}

TEST(SurfaceRoutingStorageFile, InactiveModuleWritesNothingAndHasNoQg)
{
    kelvotest::TempDir dir;
    SurfaceCatchment catchment(dir.path(), 9, 8, false);
    int code = 0;
    auto module = catchment.Module(SurfaceCatchment::Section(0, 1), code);
    ASSERT_EQ(code, 0);
    module->ReadStorageContent("storage_0.txt", 1);
    EXPECT_EQ(module->GetQg(), nullptr);
    module->CloseModule(false);
    EXPECT_FALSE(kelvotest::FileExists(dir.file("storage_0.txt")));
    // Active but before the tracers and zones are set up, Qg is missing: 57.
    auto early = catchment.Module(SurfaceCatchment::Section(1, 1), code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { early->GetQg(); }), 57);
    EXPECT_NE(catchment.console.str().find("Qg (surface routing) not initialized (may be, tracer module not linked? "
                                           "-> programmers error!)"),
              std::string::npos);
    early->CloseModule(false);
}

}  // namespace surface_routing_step_test
}  // namespace
