/*
 * Runs the evapotranspiration module for single time steps on small grids and compares cells with
 * values worked out by hand. An EtRun holds the input grids, settings and console text; a Section
 * holds the control-file entries, which must be complete before the module is built from them. The
 * potential tests call PotentialETStep and read the result grids, while the snow and real
 * evapotranspiration tests first write amounts straight into the module's grids. Layer 0 carries
 * the cell's total, layers from 1 upward the vegetation layers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "et_fixture.h"
#include "evaporation/et_cell.h"
#include "setup/hru_entry.h"
#include "setup/tables/multilayer_landuse.h"

namespace {
namespace et_step_test {

namespace {

using ettest::EtRun;
using ettest::Nodata;
using ettest::Section;

// EXPECT_EQ stands here because the ASSERT macros need a function returning void, so a failed
// construction does not stop the caller. The console text puts the module's own message into the
// test output.
std::unique_ptr<EvapotranspirationModule> Active(EtRun& run, const Section& section)
{
    int code = -1;
    auto module = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    module->SetMode(1);
    return module;
}

// The same noon step runs with one and with two vegetation layers. The layer-0 total must include
// the soil evaporation in both, which is why the sum starts with it.
TEST(EtStep, PenmanMonteithLayerZeroIsTheLayersPlusSoilEvaporation)
{
    // Declared outside the loop because the settings take a bare pointer into it, which must stay
    // valid while the two-layer module runs.
    MultilayerLanduseTable table(2);
    table[0].code = 1;
    table[1].LanduseLayerCount = 2;
    for (int L : {1, 2}) {
        EtRun run;
        if (L == 2) run.settings.multilayerLanduseTable = table.data();
        run.PenmanMonteithInputs(L);
        auto m = Active(run, Section{});
        m->PotentialETStep(12, 21, 6, 2001);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                if (r == 1 && c == 1) {
                    EXPECT_EQ(m->potentialTranspiration[0].grid[r][c], Nodata);
                    continue;
                }
                double sum = m->potentialEvaporation.grid[r][c];
                for (int k = 1; k <= L; ++k) sum += m->potentialTranspiration[k].grid[r][c];
                EXPECT_NEAR(m->potentialTranspiration[0].grid[r][c], sum, 1e-12);
                EXPECT_GT(m->potentialEvaporation.grid[r][c], 0.0);
                EXPECT_GT(m->potentialTranspiration[L].grid[r][c], 0.0);
                EXPECT_GT(m->correctedRadiation.grid[r][c], 0.0);
                EXPECT_LE(m->correctedRadiation.grid[r][c], 1260.0);
            }
        if (L == 2) {
            // The lower layer gets what the upper one leaves: less transpiration.
            EXPECT_LT(m->potentialTranspiration[2].grid[2][2], m->potentialTranspiration[1].grid[2][2]);
        }
    }
}

// At hour 2 on 21 December the sun is down, so radiation and cloudiness are compared exactly. The
// total potential may be zero but not negative.
TEST(EtStep, NightStepHasNoRadiationAndHalfCloudiness)
{
    EtRun run;
    run.PenmanMonteithInputs();
    auto m = Active(run, Section{});
    m->PotentialETStep(2, 21, 12, 2001);
    EXPECT_EQ(m->nightFlag, 1);
    EXPECT_EQ(m->correctedRadiation.grid[2][3], 0.0);
    EXPECT_EQ(m->cloudiness.grid[2][3], 0.5);
    EXPECT_GE(m->potentialTranspiration[0].grid[2][3], 0.0);
}

// Code 4 makes cell (2,3) a lake while (2,2) stays land and serves as the control in the same
// step. The open-water evaporation appears in transpiration layer 1; soil evaporation and
// interception are zero there, so no water is counted twice.
TEST(EtStep, LakeCellEvaporatesAsOpenWater)
{
    EtRun run;
    run.PenmanMonteithInputs();
    run.Add("lake_codes", 0.0)->cells[2][3] = 4.0;
    run.Add("ponding_storage", 10.0);
    Section section;
    section.lake = "[lake_model]\n1 on\n1 method\n0.08 albedo\n0.001 z0\n";
    auto m = Active(run, section);
    m->ReadLakeModelSection("[lake_model]");
    m->PotentialETStep(12, 21, 6, 2001);
    EXPECT_EQ(m->potentialEvaporation.grid[2][3], 0.0);
    EXPECT_EQ(m->potentialInterception[1].grid[2][3], 0.0);
    EXPECT_GT(m->potentialTranspiration[1].grid[2][3], m->potentialTranspiration[1].grid[2][2]);
    EXPECT_GT(m->potentialEvaporation.grid[2][2], 0.0);
}

// The coefficient is 0.3 in mid-March and moves linearly towards the neighbouring months. Day 20
// lies 4 of 31 days past the 16th, giving 0.3129; day 1 lies 16/30 of the way from 0.2 to 0.3,
// giving 0.2533.
TEST(EtStep, HamonInterpolatesTheMonthlyCoefficientByDay)
{
    const struct {
        long day;
        double PEC_d;
    } cases[] = {{15, 0.3}, {16, 0.3}, {20, 0.3 + 0.1 * 4.0 / 31.0}, {1, 0.2 + 0.1 * 16.0 / 30.0}};
    // One module steps through the days: each step takes the coefficient of its own day.
    EtRun run;
    run.Add("temperature", 12.0);
    Section section;
    section.method = "2";
    section.interval = "1440";
    auto m = Active(run, section);
    for (const auto& c : cases) {
        m->PotentialETStep(24, c.day, 3, 2001);
        // The daylight fraction of a daily step is not set by the night rule of the cell pass.
        const double expected = 0.1651 * c.PEC_d * 2.0 * m->litFraction * 216.7 *
                                6.1078 * std::exp(17.269 * 12.0 / 249.3) / 285.3;
        // The 249.3 and 285.3 in the formula are 12 degrees added to 237.3 and 273.3. The daylight
        // fraction is the module's own, so the check covers the formula around it and the choice
        // of coefficient.
        EXPECT_NEAR(m->potentialTranspiration[0].grid[2][2], expected, 1e-12) << c.day;
        EXPECT_EQ(m->potentialTranspiration[1].grid[2][2], m->potentialTranspiration[0].grid[2][2]);
        EXPECT_EQ(m->potentialInterception[0].grid[2][2], m->potentialTranspiration[0].grid[2][2]);
    }
}

// Haude multiplies a monthly factor, 0.29 for April, by the saturation deficit at 14 hours. At 20
// degrees es is about 23.32, humidity 0.5 leaves a deficit of 11.66, and the result is about 3.38.
TEST(EtStep, HaudeUsesTheMonthsFactorAndTheFourteenHourValues)
{
    EtRun run;
    run.Add("temperature_14", 20.0);
    run.Add("air_humidity_14", 0.5);
    Section section;
    section.method = "4";
    section.interval = "1440";
    auto m = Active(run, section);
    m->PotentialETStep(24, 10, 4, 2001);
    const double es = 6.11 * std::exp(17.62 * 20.0 / 263.12);
    EXPECT_NEAR(m->potentialTranspiration[0].grid[2][2], 0.29 * es * 0.5, 1e-12);
}

// Values after the step of a cell with 2 mm of solid snow, 1.5 mm potential transpiration
// and 1 mm potential evaporation.
struct SnowCase {
    int method;
    double snow, transpiration, evaporation, evaporated;
};

// With method 1 the demand is 1.5 + 1 = 2.5 mm but the snow holds only 2 mm. Transpiration gives
// up its 1.5 mm first, then evaporation gives the other 0.5 mm and keeps 0.5.
TEST(EtStep, SnowEvaporationRemovesFromSnowWhatItRemovesFromThePotentials)
{
    // Methods 5, 6, 7 and 11 sublimate in the snow model: the potentials end under snow.
    const SnowCase cases[] = {{1, 0.0, 0.0, 0.5, 2.0},
                              {5, 2.0, 0.0, 0.0, 0.0},
                              {6, 2.0, 0.0, 0.0, 0.0},
                              {7, 2.0, 0.0, 0.0, 0.0},
                              {11, 2.0, 0.0, 0.0, 0.0}};
    for (const SnowCase& c : cases) {
        EtRun run;
        run.PenmanMonteithInputs();
        ettest::Grid* snow = run.Add("snowstorage_solid", 2.0);
        auto m = Active(run, Section{});
        // Passes the run's own rows, so the step lowers the same cells that the checks read
        // through snow.
        m->SetSnowStorageGrid(snow->cells);
        m->SetSnowMethod(c.method);
        m->potentialTranspiration[1].grid[2][2] = 1.5;
        m->potentialEvaporation.grid[2][2] = 1.0;
        m->SnowEvaporationStep(12, 1, 1, 2001);
        EXPECT_DOUBLE_EQ(snow->cells[2][2], c.snow) << c.method;
        EXPECT_DOUBLE_EQ(m->potentialTranspiration[1].grid[2][2], c.transpiration) << c.method;
        EXPECT_DOUBLE_EQ(m->potentialEvaporation.grid[2][2], c.evaporation) << c.method;
        EXPECT_DOUBLE_EQ(m->snowEvaporation.grid[2][2], c.evaporated) << c.method;
        if (c.method == 1) {
            // What left the snow left the potentials.
            EXPECT_DOUBLE_EQ(2.0 - snow->cells[2][2],
                             2.5 - m->potentialTranspiration[1].grid[2][2] - m->potentialEvaporation.grid[2][2]);
        }
    }
    // Without a snow model nothing happens.
    EtRun run;
    run.PenmanMonteithInputs();
    auto m = Active(run, Section{});
    m->potentialEvaporation.grid[2][2] = 1.0;
    m->SnowEvaporationStep(12, 1, 1, 2001);
    EXPECT_EQ(m->potentialEvaporation.grid[2][2], 1.0);
    EXPECT_EQ(m->snowEvaporation.grid[2][2], 0.0);
}

// EndTimeStep forms the total in one of two ways. Without interception it adds the snow
// evaporation to what the soil model left in layer 0, 1.0 + 0.25. With it, the total is rebuilt
// from interception, snow, soil and plants: 0.5 + 0.25 + 0.125 + 0.75 = 1.625.
TEST(EtStep, RealEvapotranspirationTotalIsTheSumOfItsParts)
{
    EtRun run;
    run.PenmanMonteithInputs();
    auto m = Active(run, Section{});
    m->SetSnowMethod(1);
    // Without the interception model: the soil model's layer-0 value plus snow evaporation.
    m->BeginRealET(12, 1, 1, 2001);
    m->realTranspiration[0].grid[2][2] = 1.0;
    m->snowEvaporation.grid[2][2] = 0.25;
    m->EndTimeStep(12, 1, 1, 2001);
    EXPECT_DOUBLE_EQ(m->realTranspiration[0].grid[2][2], 1.25);

    // The grid is registered after the module has already finished a step, so BeginRealET has to
    // find and link it at the next one.
    ettest::Grid* interception = run.Add("interception_evaporation0", 0.5);
    m->BeginRealET(13, 1, 1, 2001);
    EXPECT_TRUE(m->interceptionLinked);
    // The snow evaporation is not set again: the 0.25 of the previous step must outlast
    // EndTimeStep and BeginRealET to be in the expected sum.
    m->realTranspiration[1].grid[2][2] = 0.75;
    m->realEvaporation.grid[2][2] = 0.125;
    m->realTranspiration[0].grid[2][2] = 99.0;  // rebuilt from its parts
    m->EndTimeStep(13, 1, 1, 2001);
    EXPECT_DOUBLE_EQ(m->realTranspiration[0].grid[2][2], interception->cells[2][2] + 0.25 + 0.125 + 0.75);
}

// A step of 2880 minutes needs more than 24 sub-intervals, so a table sized for 24 would be too
// short. Its length must follow the count of the step, with one entry more than there are
// sub-intervals.
TEST(EtStep, SunGeometryTableGrowsWithTheStep)
{
    EtRun run;
    run.PenmanMonteithInputs();
    run.Add("temperature_night", 10.0);
    Section section;
    section.interval = "2880";
    auto m = Active(run, section);
    m->PotentialETStep(24, 21, 6, 2001);
    EXPECT_GT(m->subIntervals, 24);
    EXPECT_EQ(static_cast<int>(m->cosZenith.size()), m->subIntervals + 1);
}

// The step writes a day and a night temperature back into the input grids. B is 0.5625, so the
// amplitude is 0.5625 * 8 * exp(-0.5) = 2.729; the share 0.6 raises the day to 21.638 and the
// remaining 0.4 lowers the night to 18.908.
TEST(EtStep, DailyPenmanMonteithSplitsDayAndNightTemperatures)
{
    EtRun run;
    run.PenmanMonteithInputs(1, "sunshine_duration");
    run.Add("temperature_night", 20.0);
    Section section;
    section.interval = "1440";
    section.share = "0.6 0.0";
    auto m = Active(run, section);
    m->PotentialETStep(24, 15, 6, 2001);
    // c = B A exp(-z / H) with B from the sunshine polynomial, A the mid-June amplitude.
    const double B = 0.25 + 0.5 * 0.5 + 0.25 * 0.25;
    const double scale = B * 8.0 * std::exp(-500.0 / 1000.0);
    EXPECT_NEAR(run["temperature"][2][2], 20.0 + 0.6 * scale, 1e-12);
    EXPECT_NEAR(run["temperature_night"][2][2], 20.0 - 0.4 * scale, 1e-12);
}

}  // namespace

namespace {

// The last number of the last line of a statistics file.
double LastValue(const std::string& path)
{
    const std::string text = kelvotest::ReadFile(path);
    const std::size_t end = text.find_last_not_of("\r\n\t ");
    // The search runs backwards from the last character of the number. With a tab at index 1 and
    // the last digit at 4, the 3 characters from index 2 are taken. The last line needs a tab or
    // blank before its number, since a line end is no separator here.
    const std::size_t start = text.find_last_of("\t ", end);
    return std::stod(text.substr(start + 1, end - start));
}

// The glacier fraction g weighs the off-glacier total by 1 - g and the snow evaporation by g;
// plants and soil count off the glacier only. For g = 0.5 the total is 0.8125 + 0.125 = 0.9375.
TEST(EtStep, GlacierFractionWeighsTheRealEvapotranspirationStatistics)
{
    const struct {
        double g;
        double etr0, etr1, evaporation;
    } cases[] = {
        // Cell: real transpiration 0.75, real evaporation 0.125, snow evaporation 0.25,
        // interception 0.5: total 1.625 off the glacier, the snow evaporation on it.
        {0.0, 1.625, 0.75, 0.125},
        {1.0, 0.25, 0.0, 0.0},
        {0.5, 0.5 * 1.625 + 0.5 * 0.25, 0.375, 0.0625},
    };
    for (const auto& c : cases) {
        EtRun run(1, 2);
        run.PenmanMonteithInputs();
        run.Add("ice_firn", c.g);
        run.Add("interception_evaporation0", 0.5);
        ettest::Section section;
        section.etrStat = "etr.stat 1001";
        section.realStat = "evr.stat 1001";
        int code = -1;
        auto m = run.Module(section, code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        m->BeginRealET(12, 1, 7, 2001);
        m->realTranspiration[1].grid[1][2] = 0.75;
        m->realEvaporation.grid[1][2] = 0.125;
        m->snowEvaporation.grid[1][2] = 0.25;
        m->EndTimeStep(12, 1, 7, 2001);
        // The statistics must be in the files before LastValue reads them.
        m->FlushStatistics();
        EXPECT_NEAR(LastValue(run.directory + "etr.stat"), c.etr0, 1e-5) << c.g;
        EXPECT_NEAR(LastValue(run.directory + "etr_Layer_1.stat"), c.etr1, 1e-5) << c.g;
        EXPECT_NEAR(LastValue(run.directory + "evr.stat"), c.evaporation, 1e-5) << c.g;
    }
}

// Section and lake grid both ask for lake modelling, yet with the response-unit settings the flag
// must end at 0 and the grid unlinked. The settings point at units, which therefore has to outlive
// the module.
TEST(EtStep, ResponseUnitsSwitchLakeModellingOff)
{
    EtRun run;
    run.PenmanMonteithInputs();
    run.Add("lake_codes", 1.0);
    run.Add("ponding_storage", 1.0);
    std::vector<HRUEntry*> units(1, nullptr);
    run.settings.SpinUpSwitch = 1;
    run.settings.HRUList = &units;
    ettest::Section section;
    section.lake = "[lake_model]\n1 on\n";
    auto m = Active(run, section);
    m->ReadLakeModelSection("[lake_model]");
    EXPECT_EQ(m->lake.flag, 0);
    EXPECT_EQ(m->lakeCodes, nullptr);
}

}  // namespace

namespace {

// Moisture content times 10 mm gives the water in a cell, and the reduced content is written back.
// Transpiration draws first and evaporation gets at most the rest, so the 3 mm cell ends at 0, not
// below. Interception evaporation joins the total but is not taken from the soil: 9 - 4 - 1 = 4
// mm.
TEST(EtStep, RunRealETTakesFromTheSoilStorageWithoutEmptyingIt)
{
    EtRun run(1, 3);
    run.PenmanMonteithInputs();
    ettest::Grid* theta = run.Add("soil_storage", 0.3);
    run.Add("available_soil_moisture", 10.0);  // 3 mm of water
    theta->cells[1][3] = 0.9;                  // 9 mm
    run.Add("interception_evaporation0", 0.5);
    auto m = Active(run, ettest::Section{});
    m->LinkSoilStorageGrids();
    for (int c = 2; c <= 3; ++c) {
        m->potentialTranspiration[1].grid[1][c] = 4.0;
        m->potentialEvaporation.grid[1][c] = 1.0;
    }
    m->RunRealET(12, 1, 7, 2001);
    // theta 0.3: demand 0.5 * 4 = 2 mm transpiration, then 1 mm of the 1 mm left.
    EXPECT_DOUBLE_EQ(m->realTranspiration[1].grid[1][2], 2.0);
    EXPECT_DOUBLE_EQ(m->realEvaporation.grid[1][2], 1.0);
    EXPECT_NEAR(theta->cells[1][2], 0.0, 1e-15);
    // theta 0.9: the full potential of 4 mm, then 1 mm: 4 of 9 mm left.
    EXPECT_DOUBLE_EQ(m->realTranspiration[1].grid[1][3], 4.0);
    EXPECT_NEAR(theta->cells[1][3], 0.4, 1e-15);
    EXPECT_DOUBLE_EQ(m->realTranspiration[0].grid[1][3], 0.5 + 1.0 + 4.0);  // interception, soil, plants
    EXPECT_EQ(m->realTranspiration[1].grid[1][1], Nodata);
}

}  // namespace

}  // namespace et_step_test
}  // namespace
