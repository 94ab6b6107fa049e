// The soil model's first-step temperatures and its pre-SpinUp over the module's grids.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "soil/heat/soil_heat.h"
#include "soil/heat/soil_temperature_init.h"
#include "soil_fixture.h"

namespace {
namespace soil_temperature_rows_test {

namespace {

using soiltest::Section;
using soiltest::SoilRun;

// The profile is set once, by the first BeginTimeStep while soilTemperaturePending holds. A second
// step with much warmer air then shows that existing temperatures are not overwritten.
TEST(SoilTemperatureRows, FirstStepProfileLiesBetweenAirAndLowerBoundary)
{
    SoilRun run;
    double** air = run.Add("temperature", -6.0)->cells;
    Section section;
    section.extra = soiltest::HeatSection();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    ASSERT_TRUE(module->soilTemperaturePending);
    module->BeginTimeStep(1, 1, 1, 2001);
    EXPECT_FALSE(module->soilTemperaturePending);
    air[2][3] = 30.0;  // later steps keep the temperatures
    module->BeginTimeStep(2, 1, 1, 2001);
    const double Tb = module->grids.lowerBoundaryTemperature.grid[2][3];
    const double* T = module->grids.soilTemperature.stack[2][3];
    const double* z = module->grids.geodeticHeads.stack[2][3];
    // Index 0 holds the lower boundary temperature here, not a layer. The layers start at 1.
    EXPECT_EQ(T[0], Tb);
    for (int k = 1; k <= module->L; ++k) {
        // w is the depth of the layer's middle as a share of the profile depth, so the air weighs
        // most at the top. With ten layers of 0.2 m, layer 1 has w = 0.1 / 2 = 0.05 and gets 0.05
        // Tb - 5.7.
        const double w = (z[0] - (z[k - 1] + z[k]) / 2.0) / (z[0] - z[module->L]);
        EXPECT_NEAR(T[k], Tb * w - 6.0 * (1.0 - w), 1e-12) << "layer " << k;
    }
    EXPECT_EQ(module->grids.soilTemperature.stack[1][1][3], soiltest::Nodata);  // outside the catchment
}

// The frost front lies where the loam's freezing curve falls to dTModSEForStat (0.5): its table
// of 0.01 K steps gives the first step at or below that point of the van Genuchten curve.
TEST(SoilHeatTables, FreezingTemperatureIsTheFirstTableStepPastHalfLiquid)
{
    SoilRun run;
    run.Add("temperature", 1.0);
    Section section;
    section.extra = soiltest::HeatSection();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const double n = 1.56, m = 1.0 - 1.0 / n, alpha = 3.6, f = 1.22;
    // Inverts Se = (1 + (f alpha |T|)^n)^-m at Se = 0.5, where f turns degrees below zero into
    // suction. With these values the crossing lies near -0.71 degC.
    const double crossing = -std::pow(std::pow(0.5, -1.0 / m) - 1.0, 1.0 / n) / (f * alpha);
    ASSERT_EQ(module->heatTables.size(), 2u);
    const HeatLayerTable& t = module->heatTables[1];
    for (int k = 0; k <= module->L; ++k) {
        // Together the two bounds pin the table entry to the single 0.01 K step that first reaches
        // the crossing.
        EXPECT_LE(t.freezingTemperature[k], crossing) << k;
        EXPECT_GT(t.freezingTemperature[k], crossing - 0.01) << k;
    }
    const double porosity = run.soils[1].theta_sat[1];
    // Only the product of the two factors is checked: the geometric mean of solid and water
    // conductivity, weighted by porosity.
    EXPECT_NEAR(t.factors[1].dryPower * t.factors[1].waterPower,
                std::pow(0.58, 1.0 - porosity) * std::pow(0.5562, porosity), 1e-15);
}

// Building the module without the heat section succeeds. The refusal comes only when a pre-SpinUp
// step is asked for.
TEST(SoilPreSpinUpRun, RefusedWithoutHeatTransfer)
{
    SoilRun run;
    Section section;
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->PreSpinUpStep(1, 1, 1, 2000); }), 1040);
    EXPECT_NE(run.capture.Console().find("heat transfer model not active in unsatzon_model. This is required for "
                                         "pre-SpinUp!"),
              std::string::npos);
}

TEST(SoilPreSpinUpRun, DegreeDaysOfTwoDaysGiveThePermafrostProfile)
{
    SoilRun run;
    soiltest::Grid* air = run.Add("temperature", 3.0);
    Section section;
    section.extra = soiltest::HeatSection();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    for (int day = 1; day <= 2; ++day) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) air->cells[r][c] = day == 1 ? 3.0 : -5.0;
        for (long hour = 1; hour <= 24; ++hour) module->PreSpinUpStep(hour, day, 1, 2001);
    }
    // Each day is constant, so its mean is 3 or -5. Freezing degree days are kept as a positive
    // sum, and the daily accumulator is back at 0 once the 24th hour closes the day.
    EXPECT_EQ(module->preSpinUp.grids[0].grid[2][3], 5.0);
    EXPECT_EQ(module->preSpinUp.grids[1].grid[2][3], 3.0);
    EXPECT_EQ(module->preSpinUp.grids[2].grid[2][3], 0.0);
    EXPECT_NE(run.table.entries()[module->FindGrid("thawingDegreeDays", false)].grid, nullptr);

    // Finishing takes the four grids out of the table, so the sums have to be read before this
    // call.
    module->FinishPreSpinUp();
    for (const char* id : {"FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature", "AnnualTemperature"})
        EXPECT_EQ(module->FindGrid(id, false), 0) << id;
    // Ten layers of 0.2 m: the reference layer is layer 5, the conductivity layer 1.
    const double* theta = module->grids.theta.stack[2][3];
    const SoilEntry& soil = run.soils[1];
    const double lamThawed = PreSpinUpConductivity(soil.theta_sat[1], theta[1], 0.58, 0.5562);
    const double lamFrozen = PreSpinUpConductivity(soil.theta_sat[1], theta[1], 0.58, 2.33);
    // 48 hourly steps in minutes over the minutes of a 365-day year. years * 365 is therefore 2
    // days, and equal conductivities would give Ttop = (3 - 5) / 2 = -1.
    const double years = 48.0 * 60.0 / 525600.0;
    const double Ttop = (lamThawed * 3.0 - lamFrozen * 5.0) / (lamFrozen * years * 365.0);
    const double* T = module->grids.soilTemperature.stack[2][3];
    EXPECT_NEAR(T[5], Ttop, 1e-9 * std::fabs(Ttop));
    EXPECT_NEAR(T[0], -1.0, 1e-12);  // the mean air temperature of the period at the ground
    EXPECT_GT(T[6], T[5]);           // warming downwards by the geothermal flux
    // With the flag down, the next BeginTimeStep keeps this profile instead of interpolating a new
    // one from the air.
    EXPECT_FALSE(module->soilTemperaturePending);
}

}  // namespace

}  // namespace soil_temperature_rows_test
}  // namespace
