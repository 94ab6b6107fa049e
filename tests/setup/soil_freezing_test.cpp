#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"

namespace {
namespace soil_freezing_test {

namespace {

constexpr double F = 1.22;  // freezing factor, m of suction per K

// Two layers with alpha = 1 1/m, n = 2 (m = 0.5), theta_sat 0.4, theta_res 0.1, dry density
// 1500 and dry heat capacity 800.
SoilEntry FreezingSoil()
{
    SoilEntry soil;
    soil.ReadSoilBlock(nullptr,
                       "4 frost { method = MultipleHorizons; layers = 2; ksat = 1e-5; theta_sat = 0.4; "
                       "theta_res = 0.1; alpha = 1; Par_n = 2; thickness = 0.1; DryDensity = 1500; "
                       "DryHeatCapacity = 800; }");
    for (int j = 1; j <= soil.LayerCount; ++j) soil.BuildFreezingCurveTables(j, F);
    return soil;
}

// Liquid fraction S(T) = (1/(1 + (f*|T|)^2))^0.5 and its slope magnitude for alpha 1, n 2.
double Liquid(double t)
{
    return std::pow(1.0 / (1.0 + std::pow(F * t, 2.0)), 0.5);
}
double Slope(double t)
{
    const double u = std::fabs(F * t);
    return std::pow(1.0 + u * u, -1.5) * u * F;
}

TEST(SoilFreezing, FreezingCurvesPeakAtMinus058AndGiveTheDepressionOfTheExample)
{
    const SoilEntry soil = FreezingSoil();
    const std::vector<double>& S = soil.FrozenLiquidTable[1];
    const std::vector<double>& Ds = soil.FrozenLiquidSlopeTable[1];
    const std::vector<double>& P = soil.FreezingDepressionTable[1];
    ASSERT_EQ(S.size(), 1001u);
    EXPECT_EQ(S[0], 1.0);
    EXPECT_EQ(Ds[0], 0.0);
    EXPECT_NEAR(S[100], std::pow(1.0 / (1.0 + 1.22 * 1.22), 0.5), 1e-15);
    for (int i : {1, 58, 100, 437, 1000}) {
        EXPECT_NEAR(S[i], Liquid(i * -0.01), 1e-14) << i;
        EXPECT_NEAR(Ds[i], Slope(i * -0.01), 1e-13) << i;
    }
    // The slope of (1 + u^2)^-0.5 peaks at u = 1/sqrt(2), that is at -0.5796 degC: grid point -0.58.
    const double peak = -0.58;
    EXPECT_NEAR(-1.0 / std::sqrt(2.0) / F, peak, 0.005);
    EXPECT_GT(Ds[58], Ds[57]);
    EXPECT_GT(Ds[58], Ds[59]);
    // Dry soil: Tmin - 1.15 * Tpeak; saturated soil: no depression.
    EXPECT_NEAR(P[0], -10.0 - 1.15 * peak, 1e-12);
    EXPECT_NEAR(P[0], -9.333, 1e-12);
    EXPECT_EQ(P[1000], 0.0);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LE(P[i], P[i + 1]) << "wetter soil has the smaller depression, at " << i;
        EXPECT_LE(P[i], 0.0) << i;
    }
    // Every saturation whose slope level stays below the slope at -10 degC gets the depression of the dry
    // soil.
    const double slopeMax = Ds[58];
    for (int i = 0; i <= 1000 && i / 1000.0 * slopeMax < Ds[1000]; ++i) EXPECT_NEAR(P[i], P[0], 1e-12) << i;
    EXPECT_EQ(soil.FreezingDepressionTable[2], P) << "both layers have the same material";
}

TEST(SoilFreezing, FreezingFractionsFollowTemperatureAndWetness)
{
    const SoilEntry soil = FreezingSoil();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double t, w;  // degC, m3/m3
        double liquid, slope;
    };
    const Case cases[] = {
        {"above 0 degC all water is liquid", 0.5, 0.3, 1.0, 0.0},
        {"at the lowest table temperature nothing is liquid", -10.0, 0.3, 0.0, 0.0},
        {"below the lowest table temperature", -25.0, 0.4, 0.0, 0.0},
        {"saturated soil has no depression", -0.5, 0.4, Liquid(-0.5), Slope(-0.5)},
        {"dry soil's depression keeps its water liquid", -0.5, 0.1, 1.0, 0.0},
        {"a water content far above saturation counts as saturated", -0.5, 1e300, Liquid(-0.5), Slope(-0.5)},
        {"a water content far below the residual counts as dry", -0.5, -1e300, 1.0, 0.0},
        {"a temperature that is not a number gives no number", nan, 0.3, nan, nan},
    };
    for (const Case& c : cases) {
        // Layers 1 and 2 of the entry stand at elements 3 and 4 (offset 2).
        std::vector<double> T(5, c.t), W(5, c.w), L(5, -7.0), D(5, -7.0);
        soil.FreezingFractions(2, L.data(), D.data(), T.data(), W.data());
        for (int i : {3, 4}) {
            if (std::isnan(c.liquid)) {
                EXPECT_TRUE(std::isnan(L[i])) << c.what;
                continue;
            }
            EXPECT_NEAR(L[i], c.liquid, 1e-12) << c.what;
            EXPECT_NEAR(D[i], c.slope, 1e-12) << c.what;
        }
        EXPECT_EQ(L[2], -7.0) << "elements outside the entry's layers stay: " << c.what;
    }

    // A water content between dry and saturated lies between the two.
    std::vector<double> T(3, -0.3), W{0.0, 0.12, 0.35}, L(3, 0.0), D(3, 0.0);
    soil.FreezingFractions(0, L.data(), D.data(), T.data(), W.data());
    EXPECT_GT(L[1], L[2]) << "the drier layer keeps more of its water liquid";
    EXPECT_GT(L[2], Liquid(-0.3));

    std::vector<double> untouched(3, 5.0);
    soil.FreezingFractions(0, untouched.data(), untouched.data(), nullptr, W.data());
    EXPECT_EQ(untouched, std::vector<double>(3, 5.0)) << "without temperatures nothing happens";
}

TEST(SoilFreezing, HeatCapacityMixesWaterIceAndDrySoil)
{
    const SoilEntry soil = FreezingSoil();
    const double a = 1000.0, b = 4187.0, c = 2090.0, d = 1940.0;
    struct Case {
        double t;    // degC
        double ice;  // specific heat of ice at t
    };
    const Case cases[] = {{5.0, c},   {0.0, c},  {-10.0, (c + d) / 2.0}, {-15.0, 0.25 * c + 0.75 * d},
                          {-20.0, d}, {-25.0, d}};
    for (const Case& k : cases) {
        std::vector<double> T(3, k.t), F{0.0, 0.6, 0.2}, E{0.0, 10.0, 20.0}, W{0.0, 0.3, 0.25}, C(3, 0.0);
        soil.MixThermalProperty(0, T.data(), C.data(), F.data(), E.data(), a, b, c, d, W.data());
        for (int i : {1, 2}) {
            const double expected = W[i] * a * (F[i] * b + (1.0 - F[i]) * k.ice) + 1500.0 * 800.0 + E[i];
            EXPECT_NEAR(C[i], expected, 1e-9 * expected) << k.t << " degC, layer " << i;
        }
    }
}

}  // namespace

}  // namespace soil_freezing_test
}  // namespace
