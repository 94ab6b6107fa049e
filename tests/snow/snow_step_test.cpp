// The snow module's step over its cells: melt into outflow with the water-holding capacity,
// snow age and albedo, the two parts of day-long steps, the permafrost thaw depth, the cells
// it leaves alone, and the water balance of every method over many random steps.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "setup/tables/soil_entry.h"
#include "snow/snow_step_fixture.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace snow_step_test {

namespace {

using snowtest::Nodata;
using snowtest::Section;
using snowtest::SteppingRun;

// Method 1 with the degree-day factor, CWH, threshold and transition zone given.
Section DegreeDay(double C0, double CWH = 0.1, const std::string& interval = "60")
{
    Section s(1);
    s.interval = interval;
    s.lines[2] = "0";  // transzone
    s.lines[3] = "0";  // T0R
    s.lines[4] = "0";  // T0
    s.lines[5] = std::to_string(CWH);
    s.lines[7] = std::to_string(C0);
    s.lines[13] = "0.4";   // ALBsnow_min
    s.lines[14] = "0.85";  // ALBsnow_max
    return s;
}

TEST(SnowStep, MeltBecomesOutflowBeyondTheHoldingCapacity)
{
    struct Case {
        const char* name;
        double C0, solid, liquid, temperature, precipitation;
        double outflow, meltOutflow, solidAfter, liquidAfter;
    };
    const std::vector<Case> cases = {
        // Melt 2 of a 1 mm pack: all of it leaves, counted as melt.
        {"melt beyond the pack", 9.6, 1.0, 0.0, 5.0, 0.0, 1.0, 1.0, 0.0, 0.0},
        // Rain on bare ground passes in the same step, not as melt.
        {"rain on bare ground", 3.0, 0.0, 0.0, 5.0, 3.0, 3.0, 0.0, 0.0, 0.0},
        // 0.625 mm of melt stay in a pack that holds 0.9375 mm.
        {"melt held", 3.0, 10.0, 0.0, 5.0, 0.0, 0.0, 0.0, 9.375, 0.625},
        // Rain on snow beyond the capacity leaves with the melt.
        {"rain on snow", 3.0, 10.0, 0.5, 5.0, 2.0, 3.125 - 0.9375, 3.125 - 0.9375, 9.375, 0.9375},
        // Cold: snowfall adds to the pack, nothing leaves.
        {"snowfall", 3.0, 10.0, 0.5, -3.0, 2.0, 0.0, 0.0, 12.0, 0.5},
        // No precipitation, no snow: nothing at all.
        {"nothing", 3.0, 0.0, 0.0, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SteppingRun run;
        SnowModule& m = run.Start(DegreeDay(c.C0));
        run.Cell(2, 2, c.solid, c.liquid, c.temperature, c.precipitation);
        run.Step();
        EXPECT_NEAR(m.snowcover_outflow.grid[2][2], c.outflow, 1e-12) << c.name;
        EXPECT_NEAR(m.melt_from_snowcover.grid[2][2], c.meltOutflow, 1e-12) << c.name;
        EXPECT_NEAR(m.snowstorage_solid.grid[2][2], c.solidAfter, 1e-12) << c.name;
        EXPECT_NEAR(m.snowstorage_liquid.grid[2][2], c.liquidAfter, 1e-12) << c.name;
        EXPECT_NEAR(m.snow_storage_total.grid[2][2], c.solidAfter + c.liquidAfter, 1e-12) << c.name;
    }
}

TEST(SnowStep, SnowAgeAlbedoAndSnowDaysFollowThePack)
{
    struct Case {
        const char* name;
        double solid, temperature, precipitation, age;
        double ageAfter, albedoAfter, daysSnow;
    };
    const double hour = 1.0 / 24.0;
    const std::vector<Case> cases = {
        // Snowfall of exactly 1 mm does not count as fresh snow.
        {"1.0 mm keeps the age", 20.0, -5.0, 1.0, 3.0, 3.0 + hour, 0.4 + 0.45 * std::exp(-0.12 * (3.0 + hour)), hour},
        {"fresh snow resets it", 20.0, -5.0, 1.5, 3.0, 0.0, 0.85, hour},
        // Warm air ages at the slower rate: 0.4 + 0.45 exp(-0.05 * 2) = 0.807177.
        {"warm ageing", 50.0, 5.0, 0.0, 2.0 - hour, 2.0, 0.807177, hour},
        // 5 mm or less after the step: the land use's albedo of the date.
        {"thin pack", 4.0, -5.0, 0.0, 1.0, 1.0 + hour, 0.20 + (0.18 - 0.20) * (15.0 - 1.0) / (120.0 - 1.0), 0.0},
    };
    for (const Case& c : cases) {
        SteppingRun run;
        SnowModule& m = run.Start(DegreeDay(0.0));
        run.Cell(2, 2, c.solid, 0.0, c.temperature, c.precipitation);
        m.snow_age.grid[2][2] = c.age;
        run.Step();
        EXPECT_NEAR(m.snow_age.grid[2][2], c.ageAfter, 1e-12) << c.name;
        EXPECT_NEAR(m.albedo[2][2], c.albedoAfter, 5e-7) << c.name;
        EXPECT_NEAR(m.days_snow.grid[2][2], c.daysSnow, 1e-15) << c.name;
    }
}

TEST(SnowStep, ThinPackTakesTheLanduseAlbedoIntoTheEnergyBalance)
{
    Section section(5);
    section.lines[13] = "0.4";
    section.lines[14] = "0.85";
    for (double solid : {2.0, 3.0}) {
        SteppingRun run;
        SnowModule& m = run.Start(section);
        run.Cell(2, 2, solid, 0.0, 3.0, 0.0);
        run["AspectCorrectedGlobalRadiation"][2][2] = 400.0;
        m.snow_age.grid[2][2] = 1.0;
        m.snowtemp.grid[2][2] = 273.16;
        run.Step();
        // The same computation by the point model with the albedo expected before the step.
        SnowCellParameters p;
        p.method = 5;
        p.T0R = 1.0;
        p.transzone = 2.0;
        p.stepMinutes = 60.0;
        p.stepsPerDay = 24.0;
        SnowCellForcing f;
        f.temperature = 3.0;
        f.wind = 2.0;
        f.humidity = 0.7;
        f.radiation = 400.0;
        f.cloudiness = 0.5;
        f.elevation = 500.0;
        f.albedo = solid > 2.5 ? 0.4 + 0.45 * std::exp(-0.05 * 1.0) : 0.20 + (0.18 - 0.20) * 14.0 / 119.0;
        SnowCellState s;
        s.solid = solid;
        s.snowTemperature = 273.16;
        SnowCellResult result;
        const double melt = std::min(s.solid, ComputeSnowCell(p, f, s, 1.0, false, result));
        ASSERT_GT(melt, 0.0);
        EXPECT_NEAR(m.snowstorage_solid.grid[2][2], s.solid - melt, 1e-12) << solid;
    }
}

TEST(SnowStep, DayLongStepsMeltTheDayTemperatureOverTheLitPartAndTheNightOverTheDark)
{
    // Degree-day, C0 3 mm/(degC day), day 6 degC, night 2 degC. At 80 degrees north the sun
    // stays up all day in June (lit part 1: 3 x 6 = 18 mm) and down in December (dark part 1:
    // 3 x 2 = 6 mm); in between the parts weigh the day's and the night's melt.
    struct Case {
        const char* name;
        double latitude;
        long month;
        double lit;  // NaN: the module's fraction, asserted to lie strictly between 0 and 1
    };
    for (const Case c : {Case{"polar day", 80.0, 6, 1.0}, Case{"polar night", 80.0, 12, 0.0},
                         Case{"47 degrees north in June", 47.0, 6, std::nan("")}}) {
        SteppingRun run;
        run.settings.latitude = c.latitude;
        SnowModule& m = run.Start(DegreeDay(3.0, 0.0, "1440"));
        run.Cell(2, 2, 50.0, 0.0, 6.0, 0.0);
        run["temperature_night"][2][2] = 2.0;
        run.Step(24, 15, c.month, 2020);
        double lit = c.lit;
        if (std::isnan(lit)) {
            lit = m.litFraction;
            ASSERT_GT(lit, 0.55);
            ASSERT_LT(lit, 0.95);
        }
        EXPECT_EQ(m.litFraction, lit) << c.name;
        const double melt = lit * 3.0 * 6.0 + (1.0 - lit) * 3.0 * 2.0;
        EXPECT_NEAR(m.snowcover_outflow.grid[2][2], melt, 1e-12) << c.name;
        EXPECT_NEAR(m.snowstorage_solid.grid[2][2], 50.0 - melt, 1e-12) << c.name;
    }
    // With 720 minutes there is one part, at the air temperature.
    SteppingRun run;
    SnowModule& m = run.Start(DegreeDay(3.0, 0.0, "720"));
    run.Cell(2, 2, 50.0, 0.0, 6.0, 0.0);
    run["temperature_night"][2][2] = 2.0;
    run.Step(24, 15, 6, 2020);
    EXPECT_NEAR(m.snowcover_outflow.grid[2][2], 3.0 * 6.0 / 2.0, 1e-12);
}

TEST(SnowStep, DayLongStepsCorrectTheSnowfallOnce)
{
    // Degree-day with the deposition index 0.5, no melt, 10 mm of precipitation. Snow in both
    // parts: 15 mm of snow. Snow in the night and rain in the day: the dark part d of the step
    // brings d x 15 mm of snow, the lit part (1 - d) x 10 mm of rain, and the snow and rain
    // written and the corrected precipitation are those amounts.
    for (const double day : {-5.0, 5.0}) {
        Section section = DegreeDay(0.0, 0.0, "1440");
        section.lines[1] = "10";  // degree-day with the deposition index
        SteppingRun run;
        SnowModule& m = run.Start(section);
        run.Cell(2, 2, 0.0, 0.0, day, 10.0);
        run["temperature_night"][2][2] = -5.0;
        run["deposition_index"][2][2] = 0.5;
        run.Step(24, 15, 1, 2020);
        const double dark = day < 0.0 ? 1.0 : m.darkFraction;
        ASSERT_GT(dark, 0.0);
        EXPECT_NEAR(m.snow_fraction.grid[2][2], dark * 15.0, 1e-12) << day;
        EXPECT_NEAR(m.rain_fraction.grid[2][2], (1.0 - dark) * 10.0, 1e-12) << day;
        EXPECT_NEAR(run["precipitation"][2][2], dark * 15.0 + (1.0 - dark) * 10.0, 1e-12) << day;
        EXPECT_NEAR(m.snowstorage_solid.grid[2][2], dark * 15.0, 1e-12) << day;
        EXPECT_NEAR(m.snowcover_outflow.grid[2][2], (1.0 - dark) * 10.0, 1e-12) << day;
    }
}

TEST(SnowStep, ThawDepthGrowsWhenSnowFreeAndResetsUnderALastingCover)
{
    SteppingRun run;
    SnowModule& m = run.Start(DegreeDay(0.0, 0.1, "1440"));
    run.Add("SnowFreeDaysGrid", 15.0);
    run.Add("SnowCoverDaysGrid", 0.0);
    run.Add("PermafrostThawDepth", 0.0);
    run.Add("root_depth1", 0.5);
    m.SnowFreeDaysGrid = run["SnowFreeDaysGrid"];
    m.SnowCoverDaysGrid = run["SnowCoverDaysGrid"];
    m.PermafrostThawDepth = run["PermafrostThawDepth"];
    m.rootDepthLayer1 = run["root_depth1"];
    run.Add("ThawCoeffPermaFrost", 0.05);
    m.ThawCoeffPermaFrost = run["ThawCoeffPermaFrost"];
    m.Max_SWE_SnowFree = 1.0;
    m.Min_Snow_Age_Refreeze = 2.0;
    run.Cell(2, 2, 0.0, 0.0, 5.0, 0.0);
    run["temperature_night"][2][2] = 5.0;
    run.Step(24, 15, 7, 2020);
    EXPECT_DOUBLE_EQ(run["PermafrostThawDepth"][2][2], 0.2);
    EXPECT_DOUBLE_EQ(run["root_depth1"][2][2], 0.2);
    // A snow cover of one day leaves the depth; the second day resets it.
    run.Cell(2, 2, 30.0, 0.0, -5.0, 0.0);
    run["temperature_night"][2][2] = -5.0;
    run.Step(24, 16, 7, 2020);
    EXPECT_DOUBLE_EQ(run["PermafrostThawDepth"][2][2], 0.2);
    EXPECT_DOUBLE_EQ(run["SnowFreeDaysGrid"][2][2], 16.0);
    run.Step(24, 17, 7, 2020);
    EXPECT_EQ(run["PermafrostThawDepth"][2][2], 0.0);
    EXPECT_EQ(run["SnowFreeDaysGrid"][2][2], 0.0);
    EXPECT_EQ(run["root_depth1"][2][2], 0.0);
}

TEST(SnowStep, CellsOutsideOfOtherProcessesAndOfUnitMembersAreLeftAlone)
{
    SteppingRun run;
    run.Add("MPIRegions", 0.0)->cells[3][4] = 1.0;
    SnowModule& m = run.Start(DegreeDay(3.0));
    run.Add("MasterHydrologicResponseUnits", 1.0)->cells[2][3] = Nodata;
    m.SpinUpSwitch = 1;
    m.MasterHydrologicResponseUnits = run["MasterHydrologicResponseUnits"];
    run["temperature"][1][1] = 5.0;
    for (auto [r, c] : {std::pair{1, 1}, {3, 4}, {2, 3}, {2, 2}}) {
        run.Cell(r, c, 10.0, 0.0, 5.0, 4.0);
        m.snowcover_outflow.grid[r][c] = 77.0;
    }
    run.Step();
    for (auto [r, c] : {std::pair{1, 1}, {3, 4}, {2, 3}}) {
        EXPECT_EQ(m.snowstorage_solid.grid[r][c], 10.0) << r << "," << c;
        EXPECT_EQ(m.snowcover_outflow.grid[r][c], 77.0) << r << "," << c;
    }
    EXPECT_NE(m.snowcover_outflow.grid[2][2], 77.0);
}

TEST(SnowStep, NodataForcingLeavesThePackAndPassesNothing)
{
    for (int method : {1, 3, 7}) {
        SteppingRun run;
        SnowModule& m = run.Start(Section(method));
        run.Cell(2, 2, 10.0, 1.0, Nodata, 2.0);
        run.Cell(2, 3, 10.0, 1.0, 2.0, Nodata);
        run.Step();
        for (int c : {2, 3}) {
            EXPECT_EQ(m.snowstorage_solid.grid[2][c], 10.0) << method;
            EXPECT_EQ(m.snowstorage_liquid.grid[2][c], 1.0) << method;
            EXPECT_EQ(m.snowcover_outflow.grid[2][c], 0.0) << method;
        }
    }
}

TEST(SnowStep, TracersMixIntoThePackAndLeaveWithItsOutflow)
{
    struct Case {
        const char* name;
        int evaporating, radioactive;
        double maxConcentration, stored, storedAfter, outflowConcentration;
    };
    // Pack 10 mm, rain 2 mm at 0.5, melt 0.625: outflow 1.6875 of a pack of 12 mm before it.
    const std::vector<Case> cases = {
        {"amount", 0, 0, 10.0, 5.0, 6.0 * (1.0 - 1.6875 / 12.0), 6.0 / 12.0},
        {"amount capped", 0, 0, 0.3, 5.0, 6.0 - 0.3 * 1.6875, 0.3},
        {"decaying amount", 0, 1, 10.0, 10.0, 6.0 * (1.0 - 1.6875 / 12.0), 6.0 / 12.0},
        {"evaporating concentration", 1, 0, 10.0, 2.0, (2.0 * 10.0 + 0.5 * 2.0) / 12.0, (2.0 * 10.0 + 0.5 * 2.0) / 12.0},
    };
    for (const Case& c : cases) {
        SteppingRun run;
        SnowModule& m = run.Start(DegreeDay(3.0));
        std::vector<TracerInfo> tracers(2);
        tracers[1].evaporating = c.evaporating;
        tracers[1].radioactive = c.radioactive;
        tracers[1].decay_factor = 0.5;
        tracers[1].max_conc = c.maxConcentration;
        snowtest::Grid storage(3, 4, 0.0), flux(3, 4, 0.0), input(3, 4, 0.5);
        m.statisticItemCount = 1;
        m.tracers = tracers.data();
        m.statisticItems.resize(2);
        m.statisticItems[1].storageGrid = storage.cells;
        m.statisticItems[1].fluxGrid = flux.cells;
        m.statisticItems[1].inputFluxGrid = input.cells;
        storage.cells[2][2] = c.stored;
        run.Cell(2, 2, 10.0, 0.0, 5.0, 2.0);
        run.Step();
        ASSERT_NEAR(m.snowcover_outflow.grid[2][2], 1.6875, 1e-12);
        EXPECT_NEAR(storage.cells[2][2], c.storedAfter, 1e-12) << c.name;
        EXPECT_NEAR(flux.cells[2][2], c.outflowConcentration, 1e-12) << c.name;
        m.statisticItemCount = 0;
        m.statisticItems.clear();
    }
}

TEST(SnowStep, AGapInTheLayeredSnowEndsTheStepWithTheDumpCode)
{
    constexpr int Layers = 4;
    SteppingRun run;
    double*** solid = run.AddStack("SnowWaterEquivalentSolid", Layers)->cells;
    double*** liquid = run.AddStack("SnowWaterEquivalentLiquid", Layers)->cells;
    run.AddStack("SnowLayerThickness", Layers);
    run.AddStack("SnowDensity", Layers);
    run.Add("upperIndexSnow", Layers + 1);
    SnowModule& m = run.Start(DegreeDay(3.0));
    // As the soil model hands it over: entry 0 the counts, snow type 1 its layers.
    std::vector<SoilEntry> properties(2);
    properties[0].LayerCount = Layers;
    properties[1].LayerCount = Layers;
    properties[1].thickness.assign(Layers + 1, 0.1);
    properties[1].DryDensity.assign(Layers + 1, 200.0);
    m.LinkLayeredSnow(true, properties.data(), 0.0);
    m.SetDumpOptions(true, true, false, 0);
    kelvotest::TempDir dir;
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // A consistent step first: cold, dry, nothing changes in the layers.
    run.Cell(2, 2, 0.0, 0.0, -5.0, 0.0);
    run.Cell(2, 3, 0.0, 0.0, -5.0, 0.0);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { run.Step(); }), 0);
    // Snow in layer 2 over an empty layer 3.
    solid[2][3][2] = 4.0;
    liquid[2][3][0] = 0.0;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { run.Step(13); }), 199);
    EXPECT_EQ(m.DumpCount(), 1);
    EXPECT_EQ(chdir(old), 0);
    std::free(old);
}

// Every method keeps its water over many random steps: the change of the pack equals snow
// plus rain minus outflow minus sublimation in every cell and step.
TEST(SnowStep, EveryMethodClosesTheWaterBalanceOfEveryCell)
{
    // Hourly steps, and day-long ones whose night is colder than the day: the snow and rain
    // written and the sublimation reported are those of both parts. The snow evaporation grid
    // holds a stale value before each step, as the glacier part's grid does.
    constexpr int Rows = 20, Columns = 20, Steps = 1000;
    for (const char* interval : {"60", "1440"}) {
        for (int method = 1; method <= 14; ++method) {
            SteppingRun run(Rows, Columns);
            Section section(method);
            section.interval = interval;
            section.lines[6] = "0.5";  // CRFR
            SnowModule& m = run.Start(section);
            std::mt19937 random(1234 + method);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            std::vector<double> before(Rows * Columns + Columns + 1);
            double worst = 0.0, totalOutflow = 0.0, totalSublimation = 0.0;
            for (int step = 0; step < Steps; ++step) {
                // A season: cold first, warm later, with random weather.
                const double mean = -8.0 + 14.0 * step / Steps;
                for (int r = 1; r <= Rows; ++r)
                    for (int c = 1; c <= Columns; ++c) {
                        run["temperature"][r][c] = mean + 8.0 * (unit(random) - 0.5);
                        run["temperature_night"][r][c] = run["temperature"][r][c] - 8.0 * unit(random);
                        run["precipitation"][r][c] = unit(random) < 0.6 ? 0.0 : 4.0 * unit(random);
                        run["wind_speed"][r][c] = 6.0 * unit(random);
                        run["air_humidity"][r][c] = 0.2 + 0.8 * unit(random);
                        run["AspectCorrectedGlobalRadiation"][r][c] = 500.0 * unit(random);
                        run["cloudiness"][r][c] = unit(random);
                        run["vapor_pressure"][r][c] = 2.0 + 8.0 * unit(random);
                        run["deposition_index"][r][c] = unit(random) - 0.3;
                        run["snow_evaporation"][r][c] = unit(random);
                        before[r * Columns + c] =
                            m.snowstorage_solid.grid[r][c] + m.snowstorage_liquid.grid[r][c];
                    }
                run.Step(step % 24, 1 + step / 24 % 28, 1 + step / 24 / 28, 2021);
                for (int r = 1; r <= Rows; ++r)
                    for (int c = 1; c <= Columns; ++c) {
                        if (r == 1 && c == 1) continue;
                        const double S = m.snowstorage_solid.grid[r][c], W = m.snowstorage_liquid.grid[r][c];
                        ASSERT_GE(S, 0.0);
                        ASSERT_GE(W, 0.0);
                        const double sublimation =
                            m.EnergyBalanceMethod() ? run["snow_evaporation"][r][c] : 0.0;
                        const double in = m.snow_fraction.grid[r][c] + m.rain_fraction.grid[r][c];
                        const double out = m.snowcover_outflow.grid[r][c] + sublimation;
                        const double error = (S + W - before[r * Columns + c]) - (in - out);
                        const double scale = std::max(1.0, before[r * Columns + c] + in);
                        worst = std::max(worst, std::fabs(error) / scale);
                        ASSERT_LE(m.melt_from_snowcover.grid[r][c], m.snowcover_outflow.grid[r][c]);
                        totalOutflow += m.snowcover_outflow.grid[r][c];
                        totalSublimation += sublimation;
                    }
            }
            EXPECT_LE(worst, 1e-12) << "method " << method << ", interval " << interval;
            // The season both accumulates and releases water.
            EXPECT_GT(totalOutflow, 0.0) << "method " << method;
            if (m.EnergyBalanceMethod()) {
                EXPECT_NE(totalSublimation, 0.0) << "method " << method;
            }
        }
    }
}

// Method 7 over 48 hourly steps on a raster large enough for threads: the grids are the same
// bits on 1 and 4 threads.
TEST(SnowStep, GridsAreBitIdenticalOnOneAndFourThreads)
{
    constexpr int Rows = 130, Columns = 130;
    const auto runOn = [&](int threads) {
        omp_set_num_threads(threads);
        omp_set_schedule(omp_sched_dynamic, 1);
        SteppingRun run(Rows, Columns);
        SnowModule& m = run.Start(Section(7));
        for (int step = 0; step < 48; ++step) {
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) {
                    run["temperature"][r][c] = -6.0 + 0.25 * step + std::sin(0.3 * r + 0.7 * c);
                    run["precipitation"][r][c] = step % 5 == 0 ? 1.0 + std::cos(0.2 * r * c) : 0.0;
                    run["AspectCorrectedGlobalRadiation"][r][c] = 300.0 * (1.0 + std::sin(0.26 * step));
                    run["deposition_index"][r][c] = 0.3 * std::sin(0.1 * r - 0.2 * c);
                }
            run.Step(step % 24, 10 + step / 24, 3, 2021);
        }
        std::vector<double> grids;
        for (const auto* g : {&m.snowstorage_solid, &m.snowstorage_liquid, &m.snowtemp, &m.surftemp,
                              &m.snowcover_outflow, &m.snow_age})
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) grids.push_back(g->grid[r][c]);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) grids.push_back(m.albedo[r][c]);
        return grids;
    };
    const int threads = omp_get_max_threads();
    const std::vector<double> one = runOn(1), four = runOn(4);
    omp_set_num_threads(threads);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
}

}  // namespace

}  // namespace snow_step_test
}  // namespace
