// Set-up of the layered snow in the soil model: its sections, the checks of the snow types and
// of the heat transfer, and the snow-layer stacks of a cold start.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soil_fixture.h"

namespace {

using soiltest::Section;
using soiltest::SoilRun;

std::string SnowType(int code, int layers)
{
    return std::to_string(code) + " snow { method = MultipleHorizons; layers = " + std::to_string(layers) +
           "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 5; Par_n = 2; thickness = 0.1; "
           "DryDensity = 300; }\n";
}

std::string LayeredSnowSection(const std::string& onOff = "1")
{
    std::string t = "[LayeredSnowModel]\n" + onOff + " switch\n1 method\n500\n600\n-1.5 offset\n0.2\n0.08\n1\n0\n";
    for (const char* stack : {"swes", "swel", "tsnow", "thsnow", "hhsnow", "hgsnow", "qsnow", "dsnow", "rhosnow"})
        t += std::string(stack) + ".stack\n0\n";
    return t + "upper.asc\n0\n";
}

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
    const int first = run.FreeEntry();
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
    const int qDownEntry = run.FreeEntry() - 1;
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
}

}  // namespace
