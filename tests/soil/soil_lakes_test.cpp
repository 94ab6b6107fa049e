// Lakes and ponds at the set-up of the soil model.
#include <string>

#include <gtest/gtest.h>

#include "soil_fixture.h"

namespace {
namespace soil_lakes_test {

namespace {

using soiltest::Nodata;
using soiltest::Section;
using soiltest::SoilRun;

// Checks how the [lake_model] section changes the soil model while it is set up. LakeRun prepares
// ponding, lake codes and the section text, and its Module call runs the set-up; the tests then
// read the grids, the changed inputs and the console. Method 1 leaves the terrain as it is, while
// method 2 lowers lake cells by their ponding depth and flattens them. A cold start saturates the
// lake cells outright, whereas a start from a groundwater grid does so only where enough ponding
// water stands.
constexpr double ThetaS = 0.43;

// A run with ponding on and lake cells (2,2) with code 0 and (2,3) with code 4.
struct LakeRun {
    // Code 0 and positive codes mark a lake; nodata and negative codes do not. Cell (1,2) with -1
    // is there to show that a negative code leaves the column unsaturated.
    LakeRun()
    {
        run.Add("max_ponding_storage", 0.5);  // m, 500 mm
        double** lakes = run.Add("lake_codes", Nodata)->cells;
        lakes[2][2] = 0.0;
        lakes[2][3] = 4.0;
        lakes[1][2] = -1.0;
        section.pond = "1";
    }
    // The lake text replaces section.extra, so any other change to run or section has to be made
    // before this call.
    std::unique_ptr<SoilModule> Module(const std::string& lake, int& code)
    {
        section.extra = lake;
        return run.Module(section, code);
    }
    SoilRun run;
    Section section;
};

TEST(SoilLakes, WithoutLakeGridOnlyANoticeIsLogged)
{
    // Uses a plain SoilRun because LakeRun switches ponding on, and with ponding a missing section
    // is a fault, as the next test shows.
    SoilRun run;
    int code = -1;
    auto module = run.Module(Section{}, code);  // no [lake_model] section
    ASSERT_EQ(code, 0);
    EXPECT_NE(run.capture.Console().find("no LAKE-grid was found in unsatzon_model\nLake modelling is switched off "
                                         "for unsatzon_model."),
              std::string::npos);
    EXPECT_EQ(module->lakeFlag, 0);
}

TEST(SoilLakes, SetUpFaultsOfTheLakeSection)
{
    struct Case {
        std::string pond, lake;
        int code;
        std::string message;
    };
    // Code 215 marks settings that do not fit together or an unknown method, code 17 input that
    // cannot be read or is out of range. The last case has no method line, so a section switched
    // off must be accepted without one.
    const Case cases[] = {
        {"0", "[lake_model]\n1 on\n", 215,
         "!!!! ERROR !!!! \n\nError in initialization method for [lake_model].\npond_use must be set in "
         "unsatzon_model\nfor using the [lake_model]"},
        {"2", "[lake_model]\n1 on\n", 17, "2 is out of range for pond parameter"},
        {"1", "[lake_model]\n1 on\n3 method\n", 215,
         "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\nIn either case, theta_soil "
         "will be set to saturation,\nif the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
         "will be set to 0."},
        {"1", "[lake_model]\n1 on\nx\n", 17, "initialization method for "},
        {"1", "", 17, "[lake_model]; (EOF)not found!"},
        {"1", "[lake_model]\n0 off\n", 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh run for each case keeps the console free of messages from the case before.
        LakeRun lake;
        lake.section.pond = c.pond;
        int code = -1;
        auto module = lake.Module(c.lake, code);
        EXPECT_EQ(code, c.code) << c.lake;
        if (!c.message.empty()) {
            EXPECT_NE(lake.run.capture.Console().find(c.message), std::string::npos) << lake.run.capture.Console();
        }
    }
}

TEST(SoilLakes, ColdStartSaturatesEveryLakeCellAndMethodTwoLowersTheSurface)
{
    for (const int method : {1, 2}) {
        LakeRun lake;
        int code = -1;
        auto module = lake.Module("[lake_model]\n1 on\n" + std::to_string(method) + " method\n", code);
        ASSERT_EQ(code, 0) << lake.run.capture.Console();
        const SoilGrids& g = module->grids;
        for (int c : {2, 3}) {
            for (int i = 1; i < 10; ++i) EXPECT_EQ(g.theta.stack[2][c][i], ThetaS) << method << " " << i;
            // A saturated lake column has its table at the surface: distance 0, and layer 1 as the
            // first saturated layer.
            EXPECT_EQ(g.groundwaterDistance.grid[2][c], 0.0);
            EXPECT_EQ(g.groundwaterLevel.grid[2][c], 1.0);
        }
        EXPECT_LT(g.theta.stack[1][2][1], ThetaS);  // code -1: no lake
        // Method 2 takes the ponding depth off the surface: 1000 - 0.5 = 999.5 m.
        const double surface = method == 2 ? 999.5 : 1000.0;
        EXPECT_DOUBLE_EQ(lake.run["[elevation_model]"][2][2], surface);
        EXPECT_DOUBLE_EQ(lake.run["[elevation_model]"][1][2], 1000.0);
        EXPECT_DOUBLE_EQ(g.geodeticHeads.stack[2][2][0], surface);
        // The whole profile moves with the surface, so its thickness stays 2 m.
        EXPECT_DOUBLE_EQ(g.geodeticHeads.stack[2][2][10], surface - 2.0);
        // The heads of the lowered, saturated column stand at the layer middles.
        if (method == 2) {
            // Layer 4 reaches from 0.6 to 0.8 m, so its middle lies 0.7 m down; saturated, its
            // head is that elevation, 998.8 m.
            EXPECT_NEAR(g.hydraulicHeads.stack[2][2][4], surface - 0.7, 1e-9);
        }
        EXPECT_DOUBLE_EQ(lake.run["slope_angle"][2][2], method == 2 ? 0.0 : 1.0);
        EXPECT_EQ(lake.run["max_ponding_storage"][2][2], 500.0);  // converted to mm
    }
}

TEST(SoilLakes, WarmStartSaturatesOnlyCellsWithEnoughPondingWater)
{
    for (const int method : {1, 2}) {
        LakeRun lake;
        // Ponding water: 0.2 mm in (2,2), 2 mm in (2,3), 0.5 mm in (2,4), which becomes a lake.
        lake.run["lake_codes"][2][4] = 1.0;
        // A table 1 m down keeps layer 1 unsaturated, so a level of 1 afterwards can only come
        // from the lake treatment.
        kelvotest::WriteFile(lake.run.directory + "gw.asc",
                             "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                             "-9999 -1 -1 -1\n-1 -1 -1 -1\n");
        kelvotest::WriteFile(lake.run.directory + "pond.asc",
                             "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                             "-9999 0 0 0\n0 0.2 2 0.5\n");
        lake.section.readCode = "2";
        lake.section.gridNames[7] = "gw.asc";
        lake.section.gridNames[19] = "pond.asc";
        int code = -1;
        auto module = lake.Module("[lake_model]\n1 on\n" + std::to_string(method) + " method\n", code);
        ASSERT_EQ(code, 0) << lake.run.capture.Console();
        const SoilGrids& g = module->grids;
        // 2 mm is enough under both methods and 0.2 mm under neither; the 0.5 mm of cell (2,4)
        // lies between the two limits and tells the methods apart.
        EXPECT_EQ(g.groundwaterLevel.grid[2][3], 1.0) << method;
        EXPECT_NE(g.groundwaterLevel.grid[2][2], 1.0) << method;
        EXPECT_EQ(g.groundwaterLevel.grid[2][4] == 1.0, method == 2) << method;  // 0.5 mm: above 0.3 only
        // Comparing two truth values checks both directions: saturated under method 2, and not
        // saturated under method 1.
        EXPECT_EQ(g.theta.stack[2][4][1] == ThetaS, method == 2) << method;
        // Method 2 lowers every lake cell, saturated or not.
        for (int c : {2, 3, 4})
            EXPECT_DOUBLE_EQ(lake.run["[elevation_model]"][2][c], method == 2 ? 999.5 : 1000.0) << c;
    }
}

}  // namespace

}  // namespace soil_lakes_test
}  // namespace
