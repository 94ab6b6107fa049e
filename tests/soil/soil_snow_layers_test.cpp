// Water of the snow layers on a soil column: the water of the pack is kept through vanishing,
// splitting, compaction and merging; the liquid water held and the temperature it implies.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_heat.h"
#include "soil/column/soil_snow_layers.h"

namespace {
namespace soil_snow_layers_test {

namespace {

// A snow type of S layers of 0.1 m (dry density 300 kg/m3, van Genuchten alpha 5, n 2) and a
// pack on it: stack levels 1..S, column indexes 1-S..0.
struct Pack {
    explicit Pack(int S)
        : S(S), ice(S + 1), liquid(S + 1), density(S + 1, NoHeatValue), theta(S + 1, NoHeatValue),
          thetaSat(S + 1, 0.9), d(S + 1, NoHeatValue), lf(S + 1, 1.0), T(S + 1, NoHeatValue)
    {
        snow.ReadSoilBlock(nullptr, "1 snow { method = MultipleHorizons; layers = " + std::to_string(S) +
                                        "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 5; Par_n = 2; "
                                        "thickness = 0.1; DryDensity = 300; }");
        properties.S = S;
        properties.snowType = &snow;
        properties.holdingCapacity = 0.1;
    }
    // Snow layer j with water content th over thickness dz, liquid fraction f, temperature t; the
    // ice of the last step equal to the present one.
    void Set(int j, double th, double dz, double f, double t)
    {
        const int k = j;  // stack level j is column index j - S, stored at j
        theta[k] = th;
        d[k] = dz;
        lf[k] = f;
        T[k] = t;
        ice[j] = 1000.0 * th * dz * (1.0 - f);
        liquid[j] = 1000.0 * th * dz * f;
        density[j] = th;
    }
    double Water() const
    {
        double w = 0.0;
        for (int j = 1; j <= S; ++j)
            if (theta[j] >= 0.0) w += 1000.0 * theta[j] * d[j];
        return w;
    }
    double Stored() const
    {
        double w = 0.0;
        for (int j = 1; j <= S; ++j) w += ice[j] + liquid[j];
        return w;
    }
    double Run()
    {
        // Column pointers address index 0, which is stored at S.
        const SnowLayerState s{ice.data(), liquid.data(), density.data(), theta.data() + S, thetaSat.data() + S,
                               d.data() + S, lf.data() + S, T.data() + S};
        return SnowLayerWater(properties, s);
    }
    int S;
    SoilEntry snow;
    SnowLayerProperties properties;
    std::vector<double> ice, liquid, density, theta, thetaSat, d, lf, T;
};

TEST(SnowLayerWater, KeepsThePacksWaterThroughVanishingSplittingCompactionAndMerging)
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int shrunk = 0;  // packs that lost a layer by vanishing or merging
    for (int trial = 0; trial < 500; ++trial) {
        Pack p(5);
        const int top = 1 + static_cast<int>(unit(random) * 5);  // layers top..5 hold snow
        for (int j = top; j <= 5; ++j) {
            const double kind = unit(random);
            const double dz = kind < 0.1 ? 0.0004 : 0.02 + 0.3 * unit(random);  // a few nearly empty layers
            p.Set(j, 0.05 + 0.5 * unit(random), dz, 0.3 * unit(random), -5.0 * unit(random));
            p.ice[j] *= 0.8 + 0.4 * unit(random);  // the ice of the last step differs a little
        }
        const double before = p.Water();
        const double released = p.Run();
        EXPECT_NEAR(before, p.Stored() + released, 1e-12 * before) << "trial " << trial;
        EXPECT_GE(released, 0.0);
        // The layers holding snow lie on the ground without gaps; their water is held.
        bool above = false;
        int holding = 0;
        for (int j = 1; j <= 5; ++j) {
            if (p.ice[j] > 0.0) {
                ++holding;
                above = true;
                EXPECT_LE(p.liquid[j], 0.1 * p.ice[j] + 1e-12);
                EXPECT_LE(p.theta[j], 1.0);
                EXPECT_GT(p.d[j], 0.0);
                // The column's water content over the thickness holds what the stacks hold.
                EXPECT_NEAR(1000.0 * p.theta[j] * p.d[j], p.ice[j] + p.liquid[j], 1e-12 * before)
                    << "trial " << trial << " layer " << j;
            } else {
                EXPECT_FALSE(above) << "trial " << trial << ": empty layer " << j << " below snow";
                EXPECT_EQ(p.d[j], NoHeatValue);
            }
        }
        if (holding < 6 - top) ++shrunk;
    }
    EXPECT_GT(shrunk, 50);
}

TEST(SnowLayerWater, LayerOfLittleIceVanishesAndReleasesItsWater)
{
    Pack p(1);
    p.Set(1, 1.04 / 10.0, 0.01, 1.0 / 1.04, -1.0);  // 0.04 mm ice, 1 mm liquid
    EXPECT_NEAR(p.Run(), 1.04, 1e-12);
    EXPECT_EQ(p.ice[1], 0.0);
    EXPECT_EQ(p.liquid[1], 0.0);
    for (double v : {p.d[1], p.theta[1], p.T[1], p.density[1]}) EXPECT_EQ(v, NoHeatValue);
}

TEST(SnowLayerWater, VanishingLayerLetsTheLayersAboveMoveDownAndTheTopSplit)
{
    Pack p(3);
    p.Set(1, 0.3, 0.25, 0.05, -3.0);     // thicker than the first layer (0.1 m): it splits
    p.Set(2, 0.0035, 0.01, 0.0, -2.0);   // 0.035 mm of ice
    p.Set(3, 0.3, 0.1, 0.05, -1.0);
    const double top = p.ice[1] + p.liquid[1];
    EXPECT_NEAR(p.Run(), 0.035, 1e-12);
    // The old top layer now lies at level 2 with 0.1 m, its remaining 0.15 m at level 1.
    EXPECT_NEAR(p.d[2], 0.1, 1e-12);
    EXPECT_NEAR(p.d[1], 0.15, 1e-12);
    EXPECT_NEAR(p.ice[1] + p.liquid[1], top * 0.6, 1e-9);
    EXPECT_NEAR(p.ice[2] + p.liquid[2], top * 0.4, 1e-9);
    EXPECT_NEAR(p.theta[1], p.theta[2], 1e-12);  // the same density in both parts
    EXPECT_EQ(p.T[1], -3.0);
    EXPECT_EQ(p.T[2], -3.0);
    EXPECT_EQ(p.T[3], -1.0);
}

TEST(SnowLayerWater, LiquidWaterAtTheHoldingCapacityKeepsFractionAndTemperature)
{
    Pack p(1);
    const double f = 0.1 / 1.1;  // liquid = 0.1 * ice
    p.Set(1, 0.4, 0.2, f, -0.3);
    EXPECT_NEAR(p.Run(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.lf[1], f);
    EXPECT_EQ(p.T[1], -0.3);
}

TEST(SnowLayerWater, CappedLiquidWaterSetsTheTemperatureOfItsFreezingCurve)
{
    Pack p(1);
    p.Set(1, 0.4, 0.2, 0.3, 0.0);  // 80 mm of water, 24 mm liquid, 56 mm ice
    const double released = p.Run();
    EXPECT_NEAR(released, 24.0 - 5.6, 1e-9);
    const double lf = 5.6 / 61.6;
    EXPECT_NEAR(p.lf[1], lf, 1e-12);
    // The van Genuchten curve at the suction 1.22 |T| gives the liquid fraction back.
    const double u = std::fabs(1.22 * p.T[1] * 5.0);
    EXPECT_NEAR(std::pow(1.0 / (1.0 + u * u), 0.5), lf, 1e-12);
    EXPECT_LT(p.T[1], 0.0);
    EXPECT_NEAR(p.d[1], 0.2 * 61.6 / 80.0, 1e-12);  // the thickness shrinks with the water
}

TEST(SnowLayerWater, LightLowLayerIsCompactedAndAThinOneTakesInTheLayerAbove)
{
    Pack p(3);
    // Level 3 holds 12 mm at density 0.05 (below 0.8 * 0.3): compacted to 0.3, 0.04 m thick, which
    // is above a quarter of 0.1 m; level 2 holds 6 mm at 0.06: compacted to 0.02 m and merged.
    p.Set(3, 0.05, 0.24, 0.0, -2.0);
    p.Set(2, 0.06, 0.1, 0.0, -6.0);
    p.Set(1, 0.2, 0.05, 0.0, -8.0);
    EXPECT_EQ(p.Run(), 0.0);
    EXPECT_NEAR(p.d[3], 0.04, 1e-12);
    EXPECT_NEAR(p.density[3], 0.3, 1e-12);
    // Level 2 took in level 1 (10 mm at -8 degC) and level 1 is empty.
    EXPECT_NEAR(p.ice[2], 16.0, 1e-12);
    EXPECT_NEAR(p.d[2], 0.07, 1e-12);
    EXPECT_NEAR(p.T[2], (6.0 * -6.0 + 10.0 * -8.0) / 16.0, 1e-12);
    EXPECT_EQ(p.ice[1], 0.0);
    EXPECT_EQ(p.d[1], NoHeatValue);
}

}  // namespace

}  // namespace soil_snow_layers_test
}  // namespace
