// Glacier cells in the snow step: the cell's pack and the glacier part's pack, ice and firn
// melt once the glacier's snow is gone, and the firn column's loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "snow/snow_step_fixture.h"

namespace {
namespace snow_glacier_step_test {

namespace {

using snowtest::Section;
using snowtest::SteppingRun;
using snowtest::Stack;

// A module of the given snow method and interval [min] whose cell (2,2) is a glacier cell of
// fraction 0.6, with every glacier grid of a dynamic glacier and a firn column of two levels.
struct GlacierRun {
    GlacierRun(int glacierMethod, int snowMethod = 1, const char* interval = "60")
    {
        Section s(snowMethod);
        s.interval = interval;
        s.lines[2] = "0";  // transzone
        s.lines[3] = "0";  // T0R
        s.lines[4] = "0";  // T0
        run.Start(s);
        SnowModule& m = *run.module;
        m.glacierFraction = run.Add("GlacierizedCells", 0.0)->cells;
        m.glacierFraction[2][2] = 0.6;
        m.glacierMethod = glacierMethod;
        m.DDFsnow = 4.0;
        m.DDFfirn = 6.0;
        m.DDFice = 8.0;
        firn = run.AddStack("firn", 2);
        firn->cells[2][2][1] = 2.0;
        firn->cells[2][2][2] = 1.0;
        m.firnStack = firn->cells;
        m.firn_levels = 2;
        m.glacier.firnTotal = run.Add("firn_WE_stack", 3.0)->cells;
        m.glacier.meltFromFirn = run.Add("melt_from_firn", 0.0)->cells;
        m.glacier.meltFromIce = run.Add("melt_from_ice", 0.0)->cells;
        m.glacier.snowMelt = run.Add("SnowMelt_onGlacier", 0.0)->cells;
        m.glacier.solid = run.Add("SolidSnowStorage_onGlacier", 0.0)->cells;
        m.glacier.liquid = run.Add("LiquidSnowStorage_onGlacier", 0.0)->cells;
        m.glacier.total = run.Add("TotalSnowStorage_onGlacier", 0.0)->cells;
        m.glacier.cellsOld = run.Add("GlacierizedCellsOld", 0.0)->cells;
    }
    double Grid(const char* id) { return run[id][2][2]; }
    SteppingRun run;
    Stack* firn;
};

TEST(SnowGlacierStep, FirnMeltsOnceTheGlacierSnowIsGone)
{
    GlacierRun g(11);
    g.run.Cell(2, 2, 0.0, 0.0, 6.0, 0.0);
    g.run.Step();
    EXPECT_DOUBLE_EQ(g.Grid("melt_from_firn"), 6.0 * 6.0 / 24.0);
    EXPECT_EQ(g.Grid("melt_from_ice"), 0.0);
    EXPECT_DOUBLE_EQ(g.firn->cells[2][2][1], 0.5);
    EXPECT_DOUBLE_EQ(g.firn->cells[2][2][0], 1.5);
    EXPECT_DOUBLE_EQ(g.Grid("firn_WE_stack"), 1.5);
    EXPECT_EQ(g.Grid("GlacierizedCellsOld"), 0.6);
}

TEST(SnowGlacierStep, FirnMeltBeyondTheColumnContinuesAsIceMelt)
{
    GlacierRun g(11);
    g.run.module->DDFfirn = 24.0;  // 6 mm of firn melt on a column of 3 mm
    g.run.Cell(2, 2, 0.0, 0.0, 6.0, 0.0);
    g.run.Step();
    // The column gives its 3 mm, the ice the other 3: the 6 mm leave once.
    EXPECT_DOUBLE_EQ(g.Grid("melt_from_firn"), 3.0);
    EXPECT_DOUBLE_EQ(g.Grid("melt_from_ice"), 3.0);
    EXPECT_EQ(g.Grid("firn_WE_stack"), 0.0);
    // Without firn the next step melts ice.
    g.run.Step(13);
    EXPECT_DOUBLE_EQ(g.Grid("melt_from_ice"), 8.0 * 6.0 / 24.0);
    EXPECT_EQ(g.Grid("melt_from_firn"), 0.0);
}

TEST(SnowGlacierStep, SnowLeftOnTheGlacierKeepsIceAndFirnFromMelting)
{
    GlacierRun g(11);
    g.run["SolidSnowStorage_onGlacier"][2][2] = 10.0;
    g.run["TotalSnowStorage_onGlacier"][2][2] = 10.0;
    g.run.Cell(2, 2, 0.0, 0.0, 6.0, 0.0);
    g.run.Step();
    EXPECT_EQ(g.Grid("melt_from_firn"), 0.0);
    EXPECT_EQ(g.Grid("melt_from_ice"), 0.0);
    // 1 mm of melt: 0.9 mm held, 0.1 mm leave the glacier part's pack.
    EXPECT_DOUBLE_EQ(g.Grid("SolidSnowStorage_onGlacier"), 9.0);
    EXPECT_NEAR(g.Grid("LiquidSnowStorage_onGlacier"), 0.9, 1e-12);
    EXPECT_NEAR(g.Grid("SnowMelt_onGlacier"), 0.1, 1e-12);
    EXPECT_NEAR(g.Grid("TotalSnowStorage_onGlacier"), 9.9, 1e-12);
}

TEST(SnowGlacierStep, StaticIceMeltsByItsCellValue)
{
    for (double value : {1.0, 2.0, 0.5}) {
        GlacierRun g(1);
        g.run.module->glacierFraction[2][2] = value;
        g.run.module->glacier.solid = g.run.module->glacier.liquid = g.run.module->glacier.total = nullptr;
        g.run.Cell(2, 2, 0.0, 0.0, 6.0, 0.0);
        g.run.Step();
        EXPECT_DOUBLE_EQ(g.Grid("melt_from_ice"), value == 1.0 ? 8.0 * 6.0 / 24.0 : 0.0) << value;
        EXPECT_DOUBLE_EQ(g.Grid("melt_from_firn"), value == 2.0 ? 6.0 * 6.0 / 24.0 : 0.0) << value;
        EXPECT_EQ(g.firn->cells[2][2][1], 2.0);  // static glaciers keep no firn column
    }
}

TEST(SnowGlacierStep, MethodThirteenComputesBothPacksWithTheSnowMethod)
{
    GlacierRun g(13, 1);
    g.run.Cell(2, 2, 5.0, 0.0, -5.0, 4.0);
    g.run.Step();
    EXPECT_EQ(g.Grid("precipitation"), 4.0);
    EXPECT_EQ(g.run.module->snowstorage_solid.grid[2][2], 9.0);
    EXPECT_EQ(g.Grid("SolidSnowStorage_onGlacier"), 4.0);
    EXPECT_EQ(g.Grid("TotalSnowStorage_onGlacier"), 4.0);
    EXPECT_EQ(g.Grid("melt_from_ice"), 0.0);
}

TEST(SnowGlacierStep, BothPacksOfADayLongStepCloseTheirWaterBalance)
{
    // The energy balance with the deposition index (method 7) on both packs, day-long steps
    // whose nights are colder than their days, the evaporation grids holding stale values
    // before each step: each pack gains the snow and rain written and loses its outflow and the
    // sublimation reported.
    GlacierRun g(13, 7, "1440");
    SnowModule& m = *g.run.module;
    m.glacier.sublimation = g.run.Add("SnowEvaporation_onGlacier", 0.0)->cells;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double worst = 0.0, sublimated = 0.0, glacierSublimated = 0.0, outflow = 0.0, glacierOutflow = 0.0;
    constexpr int Steps = 300;
    for (int step = 0; step < Steps; ++step) {
        const double temperature = -8.0 + 24.0 * step / Steps + 8.0 * (unit(random) - 0.5);
        g.run["temperature"][2][2] = temperature;
        g.run["temperature_night"][2][2] = temperature - 8.0 * unit(random);
        g.run["precipitation"][2][2] = unit(random) < 0.5 ? 0.0 : 8.0 * unit(random);
        g.run["wind_speed"][2][2] = 6.0 * unit(random);
        g.run["air_humidity"][2][2] = 0.2 + 0.8 * unit(random);
        g.run["deposition_index"][2][2] = unit(random);
        g.run["snow_evaporation"][2][2] = unit(random);
        g.run["SnowEvaporation_onGlacier"][2][2] = unit(random);
        const double before = m.snowstorage_solid.grid[2][2] + m.snowstorage_liquid.grid[2][2];
        const double glacierBefore =
            g.Grid("SolidSnowStorage_onGlacier") + g.Grid("LiquidSnowStorage_onGlacier");
        g.run.Step(24, 1 + step % 28, 1 + step / 28, 2021);
        const double in = m.snow_fraction.grid[2][2] + m.rain_fraction.grid[2][2];
        const double cell = m.snowstorage_solid.grid[2][2] + m.snowstorage_liquid.grid[2][2] - before -
                            (in - m.snowcover_outflow.grid[2][2] - g.Grid("snow_evaporation"));
        const double glacier = g.Grid("SolidSnowStorage_onGlacier") + g.Grid("LiquidSnowStorage_onGlacier") -
                               glacierBefore -
                               (in - g.Grid("SnowMelt_onGlacier") - g.Grid("SnowEvaporation_onGlacier"));
        worst = std::max({worst, std::fabs(cell), std::fabs(glacier)});
        sublimated += std::fabs(g.Grid("snow_evaporation"));
        glacierSublimated += std::fabs(g.Grid("SnowEvaporation_onGlacier"));
        outflow += m.snowcover_outflow.grid[2][2];
        glacierOutflow += g.Grid("SnowMelt_onGlacier");
    }
    EXPECT_LE(worst, 1e-10);
    EXPECT_GT(sublimated, 0.0);
    EXPECT_GT(glacierSublimated, 0.0);
    EXPECT_GT(outflow, 0.0);
    EXPECT_GT(glacierOutflow, 0.0);
}

TEST(SnowGlacierStep, AZeroFractionIsAnOrdinaryCell)
{
    GlacierRun g(11);
    g.run.module->glacierFraction[2][2] = 0.0;
    g.run["SolidSnowStorage_onGlacier"][2][2] = 7.0;
    g.run.Cell(2, 2, 5.0, 0.0, -5.0, 4.0);
    g.run.Step();
    EXPECT_EQ(g.run.module->snowstorage_solid.grid[2][2], 9.0);
    EXPECT_EQ(g.Grid("SolidSnowStorage_onGlacier"), 0.0);
    EXPECT_EQ(g.Grid("firn_WE_stack"), 3.0);
}

}  // namespace

}  // namespace snow_glacier_step_test
}  // namespace
