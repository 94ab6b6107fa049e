// The snow pack entering and leaving the soil column, and the profile given to glacier cells.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_glacier_temperature.h"
#include "soil/heat/soil_heat.h"
#include "soil/column/soil_snow_column.h"

namespace {
namespace soil_snow_column_test {

namespace {

TEST(SnowColumn, TopIndexCountsTheLevelsHoldingIceAboveTheGround)
{
    struct Case {
        const char* name;
        std::vector<double> solid;  // levels 0..3
        int expected;
    };
    const Case cases[] = {
        {"no snow", {0, 0, 0, 0}, 1},
        {"only level S - 1: no layer in the column", {0, 0, 5, 0}, 1},
        {"ground level only", {0, 0, 0, 5}, 0},
        {"two levels", {0, 0, 4, 5}, -1},
        {"a gap stops the count", {0, 3, 0, 5}, 0},
        {"all levels", {0, 1, 4, 5}, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(SnowTopIndex(3, c.solid.data()), c.expected) << c.name;
}

TEST(SnowColumn, SnowLevelsJoinTheColumnWithThicknessFromTheirDensity)
{
    SoilEntry snow;
    snow.ReadSoilBlock(nullptr, "1 snow { method = MultipleHorizons; layers = 2; ksat = 1e-4; theta_sat = 0.9; "
                                "theta_res = 0.02; alpha = 5; Par_n = 2; thickness = 0.1; DryDensity = 250; }");
    double solid[] = {0, 0, 40.0}, liquid[] = {0, 0, 10.0}, density[] = {0, 0.5, NoHeatValue},
           thickness[] = {0, 0.2, NoHeatValue}, temperature[] = {0, -3.0, NoHeatValue};
    const SnowStacksOfCell stacks{solid, liquid, density, thickness, temperature};
    // Column indexes -1, 0 (snow) and 1 (soil layer 1 at 2 degC); pointers at index 0.
    double d[3] = {7, 7, 0.1}, theta[3] = {7, 7, 0.3}, T[3] = {-3.0, NoHeatValue, 2.0};
    EXPECT_EQ(EnterSnowLayers(2, snow, stacks, d + 1, theta + 1, T + 1), 2);
    // Level 2: density 0.25 from the snow type, 50 mm / 0.25 = 0.2 m, both written back.
    EXPECT_DOUBLE_EQ(density[2], 0.25);
    EXPECT_DOUBLE_EQ(thickness[2], 0.2);
    EXPECT_DOUBLE_EQ(d[1], 0.2);
    EXPECT_DOUBLE_EQ(theta[1], 0.25);
    EXPECT_EQ(T[1], 0.0);  // from the soil below, at most 0 degC
    // Level 1 holds no ice: emptied.
    for (double v : {density[1], thickness[1], temperature[1], d[0], theta[0], T[0]}) EXPECT_EQ(v, NoHeatValue);
}

TEST(SnowColumn, ReleasedWaterFillsTheTopTwoSoilLayersThenOverflows)
{
    struct Case {
        const char* name;
        int L;
        double water, expectedOverflow, theta1, theta2;
    };
    // Layers of 0.1 m at 0.3 under a saturation of 0.4: room for 10 mm each.
    const Case cases[] = {
        {"layer 1 takes it", 2, 6.0, 0.0, 0.36, 0.3},
        {"layer 2 takes the rest", 2, 14.0, 0.0, 0.4, 0.34},
        {"overflow", 2, 25.0, 5.0, 0.4, 0.4},
        {"a single layer", 1, 25.0, 15.0, 0.4, 0.3},
    };
    for (const Case& c : cases) {
        double theta[] = {0, 0.3, 0.3}, thetaSat[] = {0, 0.4, 0.4}, d[] = {0, 0.1, 0.1};
        EXPECT_NEAR(PourSnowWater(c.water, c.L, theta, thetaSat, d), c.expectedOverflow, 1e-12) << c.name;
        EXPECT_NEAR(theta[1], c.theta1, 1e-12) << c.name;
        EXPECT_NEAR(theta[2], c.theta2, 1e-12) << c.name;
    }
}

TEST(SnowColumn, WriteBackSumsTheLayersAndCountsTheMelt)
{
    double solid[] = {0, 0, 30.0, 50.0}, liquid[] = {0, 0, 2.0, 3.0}, upper = 1.0;
    SnowPackTotals t = WriteBackSnowPack(3, solid, liquid, &upper, 100.0);
    EXPECT_EQ(solid[0], 80.0);
    EXPECT_EQ(liquid[0], 5.0);
    EXPECT_EQ(upper, 2.0);
    EXPECT_EQ(t.melt, 15.0);
    t = WriteBackSnowPack(3, solid, liquid, &upper, 60.0);  // the pack grew: no melt
    EXPECT_EQ(t.melt, 0.0);
    double none[] = {0, 0, 0, 0}, dry[] = {0, 0, 0, 0};
    upper = 4.0;
    WriteBackSnowPack(3, none, dry, &upper, 0.0);
    EXPECT_EQ(upper, 4.0);  // unchanged without snow
}

TEST(GlacierTemperature, NearestDonorByRingsAndLapseRateShift)
{
    // 5 x 5 raster; candidates at (1,1), (3,5) and (5,4); the glacier cell at (3,3).
    auto candidate = [](int r, int c) { return (r == 1 && c == 1) || (r == 3 && c == 5) || (r == 5 && c == 4); };
    int dr = 0, dc = 0;
    ASSERT_TRUE(FindGlacierDonor(3, 3, 5, 5, candidate, dr, dc));
    EXPECT_EQ(dr, 1);  // ring 2 is scanned row by row: row 1 comes first
    EXPECT_EQ(dc, 1);
    ASSERT_TRUE(FindGlacierDonor(4, 4, 5, 5, candidate, dr, dc));
    EXPECT_EQ(dr, 3);  // ring 1 of (4,4): (3,5) before (5,4)
    EXPECT_EQ(dc, 5);
    EXPECT_FALSE(FindGlacierDonor(3, 3, 5, 5, [](int, int) { return false; }, dr, dc));

    const double donor[] = {1.0, 2.0, 3.0};
    double T[3];
    GlacierTemperatureProfile(2, donor, 1500.0, 1700.0, T);  // the glacier cell lies 200 m higher
    for (int k = 0; k <= 2; ++k) EXPECT_NEAR(T[k], donor[k] - 1.4, 1e-12);
}

}  // namespace

}  // namespace soil_snow_column_test
}  // namespace
