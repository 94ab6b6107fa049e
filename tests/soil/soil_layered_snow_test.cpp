// Set-up of the layered snow in the soil model: its sections, the checks of the snow types and
// of the heat transfer, and the snow-layer stacks of a cold start.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/rank_zero.h"
#include "soil_fixture.h"

namespace {
namespace soil_layered_snow_test {

namespace {

using soiltest::LayeredSnowSection;
using soiltest::Section;
using soiltest::SnowType;
using soiltest::SoilRun;

std::string HeatSwitchOnly(const std::string& value) { return "[heat_transfer]\n" + value + " switch\n"; }

struct Failure {
    const char* name;
    std::string sections;
    int code;
    std::string text;
};

TEST(LayeredSnowSetUp, RefusesSnowWithoutHeatTransferAndUnequalOrOldStyleSnowTypes)
{
    const std::string types = "[LayeredSnowProperties]\n2 types\n";
    const Failure cases[] = {
        {"heat transfer off", HeatSwitchOnly("0") + LayeredSnowSection() + types + SnowType(1, 3) + SnowType(2, 3),
         1041, "when using [LayeredSnowModel], [heat_transfer] must be used as well."},
        {"heat switch negative", HeatSwitchOnly("-1") + LayeredSnowSection() + types + SnowType(1, 3), 1041,
         "So you need to either switch heat_transfer on or LayeredSnowModel off"},
        {"5 and 6 layers", soiltest::HeatSection() + LayeredSnowSection() + types + SnowType(1, 5) + SnowType(2, 6),
         30,
         "the numbers of snow layers has to be equal for all snow types\n(here: snow type 2: 6 layers, "
         "but snow type 1: 5 layers)"},
        {"old one-line entry", soiltest::HeatSection() + LayeredSnowSection() + types + "1 0.3 0.4 1e-5 2\n", 30,
         "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax"},
    };
    for (const Failure& c : cases) {
        SoilRun run;
        run.Add("temperature", 1.0);
        Section section;
        section.extra = c.sections;
        int code = -1;
        auto module = run.Module(section, code);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(run.capture.Console().find(c.text), std::string::npos) << c.name << "\n" << run.capture.Console();
    }
}

TEST(LayeredSnowSetUp, AbsentOrSwitchedOffSectionLeavesTheLayeredSnowOff)
{
    for (const std::string& extra : {soiltest::HeatSection(), soiltest::HeatSection() + LayeredSnowSection("0")}) {
        SoilRun run;
        run.Add("temperature", 1.0);
        Section section;
        section.extra = extra;
        int code = -1;
        auto module = run.Module(section, code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        EXPECT_FALSE(module->IsLayeredSnowActive());
        EXPECT_EQ(module->GetSnowPropertiesTable(), nullptr);
        EXPECT_EQ(module->GetTOffsetFreshSnow(), 0.0);
        for (const std::string& id : run.Identifiers(1)) EXPECT_EQ(id.find("Snow"), std::string::npos) << id;
    }
}

TEST(LayeredSnowSetUp, ColdStartMakesTheSnowLayerStacksOnTheGround)
{
    SoilRun run;
    run.Add("temperature", 1.0);
    Section section;
    section.extra = soiltest::HeatSection() + LayeredSnowSection() + "[LayeredSnowProperties]\n1 type\n" +
                    SnowType(1, 3);
    const int first = run.FirstFree();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    EXPECT_TRUE(module->IsLayeredSnowActive());
    EXPECT_EQ(module->GetTOffsetFreshSnow(), -1.5);
    ASSERT_NE(module->GetSnowPropertiesTable(), nullptr);
    EXPECT_EQ(module->GetSnowPropertiesTable()[0].code, 1);
    EXPECT_EQ(module->GetSnowPropertiesTable()[0].LayerCount, 3);
    EXPECT_EQ(module->S, 3);
    EXPECT_EQ(module->layeredSnow.dWaterHoldingCapacity, 0.08);
    EXPECT_TRUE(module->snowTemperaturePending);

    const std::vector<std::string> ids = run.Identifiers(first);
    const std::vector<std::string> tail(ids.end() - 10, ids.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"theta_Snow", "geodetic_height_Snow", "hydraulic_heads_Snow",
                                             "SnowWaterEquivalentSolid", "SnowWaterEquivalentLiquid",
                                             "SnowLayerThickness", "SnowDensity", "upperIndexSnow",
                                             "Temperature_Stack_Snow", "q_down_Snow"}));
    const SnowLayerGrids& g = module->snowLayers;
    const int qDownEntry = run.FirstFree() - 1;
    EXPECT_EQ(g.qDown.index, qDownEntry);
    EXPECT_EQ(*run.table.entries()[qDownEntry].fileName, module->layeredSnow.qDown.name);

    // A valid cell: layers of 0.1 m on the ground, at residual water, no snow yet.
    const double ground = module->grids.geodeticHeads.stack[1][2][0];
    const double* height = g.geodeticHeights.stack[1][2];
    EXPECT_DOUBLE_EQ(height[3], ground);
    EXPECT_NEAR(height[2], ground + 0.1, 1e-12);
    EXPECT_NEAR(height[0], ground + 0.3, 1e-12);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_DOUBLE_EQ(g.theta.stack[1][2][j], 0.02);
        EXPECT_EQ(g.solid.stack[1][2][j], 0.0);
        EXPECT_EQ(g.liquid.stack[1][2][j], 0.0);
        EXPECT_EQ(g.thickness.stack[1][2][j], soiltest::Nodata);
        EXPECT_EQ(g.density.stack[1][2][j], soiltest::Nodata);
        EXPECT_EQ(g.temperature.stack[1][2][j], soiltest::Nodata);
        EXPECT_EQ(g.qDown.stack[1][2][j], 0.0);
        // Below the layer's middle by the suction of its water.
        EXPECT_LT(g.hydraulicHeads.stack[1][2][j], (height[j - 1] + height[j]) / 2.0);
    }
    EXPECT_NEAR(g.hydraulicHeads.stack[1][2][0], g.hydraulicHeads.stack[1][2][1] + 0.05, 1e-12);
    EXPECT_EQ(g.upperIndex.grid[1][2], 3.0);
    // The cell outside the catchment holds nodata.
    EXPECT_EQ(g.upperIndex.grid[1][1], soiltest::Nodata);
    EXPECT_EQ(g.theta.stack[1][1][2], soiltest::Nodata);

    // The first step finds no snow yet: no top layer and no snow temperatures.
    module->BeginTimeStep(1, 1, 1, 2001);
    EXPECT_FALSE(module->snowTemperaturePending);
    EXPECT_EQ(g.upperIndex.grid[1][2], 4.0);
    for (int j = 0; j <= 3; ++j) EXPECT_EQ(g.temperature.stack[1][2][j], soiltest::Nodata);
    EXPECT_NE(module->grids.soilTemperature.stack[1][2][1], 0.0);  // the soil's were set first

    // The late initialisation accepts the snow layers: the column step carries them.
    int error = -1;
    module->InitTracers(error, 0, nullptr, nullptr, 0);
    EXPECT_EQ(error, 0) << run.capture.Console();
}

// The column step carries the snow on the cells: soil and pack together keep the water of the
// step's melt and rain against every term booked, and the totals go back to the snow model's
// grids. Air above freezing melts the pack from the top.
TEST(LayeredSnowInTheColumnStep, SoilAndPackKeepTheirWaterAndTheTotalsGoBackToTheSnowModel)
{
    SoilRun run;
    Section section;
    section.extra = soiltest::HeatSection() + LayeredSnowSection() + "[LayeredSnowProperties]\n1 type\n" +
                    SnowType(1, 3);
    run.Add("temperature", 4.0);
    run.Add("precipitation", 0.0);
    double** rain = run.Add("rain_fraction", 0.8)->cells;
    double** solidTotal = run.Add("snowstorage_solid", 0.0)->cells;
    double** liquidTotal = run.Add("snowstorage_liquid", 0.0)->cells;
    double** total = run.Add("snow_storage_total", 0.0)->cells;
    double** melt = run.Add("melt_from_snowcover", 0.0)->cells;
    int code = -1;
    auto m = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->SetInputGrid(1);
    SnowLayerGrids& g = m->snowLayers;
    const int S = m->S;
    auto soilWater = [&](int r, int c) {
        double w = 0.0;
        for (int k = 1; k <= m->L; ++k) w += 1000.0 * m->grids.theta.stack[r][c][k] * m->SoilType(r, c).thickness[k];
        return w;
    };
    auto packWater = [&](int r, int c) {
        double w = 0.0;
        for (int j = 1; j <= S; ++j) w += g.solid.stack[r][c][j] + g.liquid.stack[r][c][j];
        return w;
    };
    m->BeginTimeStep(0, 1, 3, 2021);  // the first step sets the temperatures, before the snow falls
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c) {
            if (!m->OwnCell(r, c)) continue;
            double* solid = g.solid.stack[r][c];
            double* liquid = g.liquid.stack[r][c];
            solid[2] = 12.0 + c, solid[3] = 30.0;
            liquid[2] = 0.5, liquid[3] = 1.0;
            liquid[0] = 2.0;  // the melt the snow model put on the pack in this step
            for (int j = 2; j <= 3; ++j) g.temperature.stack[r][c][j] = -1.0;
            total[r][c] = packWater(r, c);
        }
    int meltingCells = 0;
    for (int step = 0; step < 6; ++step) {
        if (step > 0) m->BeginTimeStep(step, 1, 3, 2021);
        double soil[3][5] = {}, pack[3][5] = {}, input[3][5] = {};
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                if (!m->OwnCell(r, c)) continue;
                if (step > 0) g.liquid.stack[r][c][0] = 0.0;  // the snow model's new melt: none
                // What the snow model hands on as its outflow under layered snow: the melt it put
                // on the pack and the rain, the soil's input grid.
                input[r][c] = g.liquid.stack[r][c][0] + rain[r][c];
                m->inputs.inputWater[r][c] = input[r][c];
                soil[r][c] = soilWater(r, c);
                pack[r][c] = packWater(r, c);
                for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
                    run[id][r][c] = 0.0;
            }
        m->ComputeSoilColumnsRows(step, 1, 3, 2021);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                if (!m->OwnCell(r, c)) continue;
                const SoilGrids& s = m->grids;
                const double out = s.directflow.grid[r][c] + s.interflow.grid[r][c] + s.baseflow.grid[r][c] +
                                   run["real_evaporation"][r][c] + run["real_transpiration1"][r][c];
                const double change = soilWater(r, c) - soil[r][c] + packWater(r, c) - pack[r][c];
                ASSERT_NEAR(change, input[r][c] - out, 1e-9 * (soil[r][c] + pack[r][c])) << r << " " << c << " " << step;
                // The snow model's grids hold the pack's new totals and the melt of the step.
                double ice = 0.0, water = 0.0;
                int top = 0;
                for (int j = S; j >= 1; --j) {
                    ice += g.solid.stack[r][c][j];
                    water += g.liquid.stack[r][c][j];
                    if (g.solid.stack[r][c][j] > 0.0) top = j;
                }
                if (step == 0) {
                    EXPECT_GT(ice, 0.0);  // the pack lasts beyond the first hour
                }
                EXPECT_DOUBLE_EQ(solidTotal[r][c], ice);
                EXPECT_DOUBLE_EQ(liquidTotal[r][c], water);
                EXPECT_DOUBLE_EQ(g.solid.stack[r][c][0], ice);
                EXPECT_DOUBLE_EQ(total[r][c], ice + water);
                EXPECT_NEAR(melt[r][c], std::max(0.0, pack[r][c] - ice - water), 1e-12);
                if (top > 0) {
                    EXPECT_EQ(g.upperIndex.grid[r][c], top);
                }
                meltingCells += melt[r][c] > 0.0;
                // Levels without ice are empty: no thickness and no temperature.
                for (int j = 1; j <= S; ++j)
                    if (!(g.solid.stack[r][c][j] > 0.0)) {
                        EXPECT_EQ(g.thickness.stack[r][c][j], soiltest::Nodata) << j;
                        EXPECT_EQ(g.temperature.stack[r][c][j], soiltest::Nodata) << j;
                    }
            }
    }
    EXPECT_GT(meltingCells, 0);
}

// An ASCII stack of the fixture's raster (2 x 4 cells) with levels 0..levels, value
// (10 r + c + level / 10) times scale at cell (r, c).
std::string AsciiStack(int levels, double scale = 1.0)
{
    std::string text = "stack_ncols\t4\nnrows\t2\nxll\t0\nyll\t0\ncs\t100\nnodata\t-9999\ncnt\t8\nmin\t0\nmax\t0\n"
                       "sum\t0\naverage\t0\nnumlevels\t" + std::to_string(levels) + "\n";
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c)
            for (int l = 0; l <= levels; ++l) text += std::to_string(scale * (10 * r + c + l / 10.0)) + "\n";
    return text;
}

std::string AsciiGrid(double value)
{
    std::ostringstream t;
    t << "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 0; r < 2; ++r) t << value << " " << value << " " << value << " " << value << "\n";
    return t.str();
}

// A warm start of two soil layers with three snow layers; the snow stack shortStack, when given,
// has one level too few.
struct WarmStart {
    explicit WarmStart(const std::string& shortStack = "")
    {
        // Water contents within the porosity of the soil.
        kelvotest::WriteFile(run.directory + "theta.stk", AsciiStack(2, 0.01));
        for (const char* name : {"hh.stk", "hgeo.stk", "temper.stack"})
            kelvotest::WriteFile(run.directory + name, AsciiStack(2));
        for (const char* name : {"gwdist.asc", "gwlevel.asc", "gwtheta.asc", "baseflow.asc"})
            kelvotest::WriteFile(run.directory + name, AsciiGrid(1.0));
        for (const char* name : {"swes.stack", "swel.stack", "tsnow.stack", "thsnow.stack", "hhsnow.stack",
                                 "hgsnow.stack", "dsnow.stack", "rhosnow.stack"})
            kelvotest::WriteFile(run.directory + name, AsciiStack(name == shortStack ? 2 : 3));
        kelvotest::WriteFile(run.directory + "upper.asc", AsciiGrid(2.0));
        run.Add("temperature", 1.0);
        section.readCode = "1";
        section.gridNames[3] = "theta.stk";
        section.gridNames[4] = "hh.stk";
        section.gridNames[5] = "hgeo.stk";
        section.gridNames[7] = "gwdist.asc";
        section.gridNames[8] = "gwtheta.asc";
        section.gridNames[10] = "gwlevel.asc";
        section.gridNames[16] = "baseflow.asc";
        section.extra = soiltest::HeatSection() + LayeredSnowSection() + "[LayeredSnowProperties]\n1 type\n" +
                        SnowType(1, 3);
        module = run.Module(section, code);
    }
    SoilRun run{2, 4, 2};
    Section section;
    int code = -1;
    std::unique_ptr<SoilModule> module;
};

TEST(LayeredSnowSetUp, WarmStartReadsTheSnowStacksWithTheirLevelCount)
{
    WarmStart warm;
    ASSERT_EQ(warm.code, 0) << warm.run.capture.Console();
    const SnowLayerGrids& g = warm.module->snowLayers;
    EXPECT_DOUBLE_EQ(g.solid.stack[2][3][2], 23.2);
    EXPECT_DOUBLE_EQ(g.temperature.stack[1][4][3], 14.3);
    EXPECT_EQ(g.upperIndex.grid[2][3], 2.0);
    EXPECT_FALSE(warm.module->snowTemperaturePending);
    EXPECT_EQ(g.qDown.stack[2][3][3], 0.0);

    const struct {
        const char* stack;
        const char* text;
    } shortStacks[] = {
        {"swes.stack", "wrong number of snow levels in stack swes.stack (there are 2 level, it must be 3"},
        {"rhosnow.stack", "wrong number of levels in stack rhosnow.stack (there are 2 level, it must be 3"},
    };
    for (const auto& c : shortStacks) {
        WarmStart failing(c.stack);
        EXPECT_EQ(failing.code, 13) << c.stack;
        EXPECT_NE(failing.run.capture.Console().find(c.text), std::string::npos) << failing.run.capture.Console();
    }
}

}  // namespace

}  // namespace soil_layered_snow_test
}  // namespace
