// Initial soil and snow temperatures, the degree days of the pre-SpinUp and its equilibrium
// profile with permafrost (Smith and Riseborough's TTOP) against values computed by hand.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "soil/heat/soil_heat.h"
#include "soil/heat/soil_temperature_init.h"

namespace {
namespace soil_temperature_init_test {

namespace {

TEST(SoilTemperatureInit, ProfileRunsFromTheAirToTheLowerBoundaryByDepth)
{
    const double z2[] = {500.0, 499.5, 499.0};
    double T[3];
    InitialSoilTemperatures(2, z2, 5.0, -5.0, T);
    EXPECT_DOUBLE_EQ(T[0], 5.0);
    EXPECT_DOUBLE_EQ(T[1], -2.5);
    EXPECT_DOUBLE_EQ(T[2], 2.5);
    // Layers of 0.2, 0.3, 0.5 m: middles at 0.1, 0.35, 0.75 of 1 m.
    const double z3[] = {10.0, 9.8, 9.5, 9.0};
    double U[4];
    InitialSoilTemperatures(3, z3, 8.0, 0.0, U);
    EXPECT_NEAR(U[1], 0.8, 1e-12);
    EXPECT_NEAR(U[2], 2.8, 1e-12);
    EXPECT_NEAR(U[3], 6.0, 1e-12);
}

TEST(SoilTemperatureInit, SnowLayersRunFromTheGroundToTheAirBySnowDepth)
{
    // Three snow levels, ice on levels 2 and 3; level 3 lies on the ground at 100 m.
    const int S = 3;
    const double ice[] = {0.0, 0.0, 20.0, 30.0};
    const double thickness[] = {0.0, 0.1, 0.2, 0.3};
    const double height[] = {100.6, 100.5, 100.3, 100.0};
    double T[S + 1];
    EXPECT_EQ(InitialSnowTemperatures(S, ice, height, thickness, 2.0, -10.0, T), 2);
    EXPECT_EQ(T[0], NoHeatValue);
    EXPECT_EQ(T[1], NoHeatValue);
    // Snow depth 0.5 m; level 2's middle 0.1 m below the surface, level 3's 0.35 m; the soil's 2
    // degC counts as 0 at the ground.
    EXPECT_NEAR(T[2], -10.0 * (1.0 - 0.1 / 0.5), 1e-12);
    EXPECT_NEAR(T[3], -10.0 * (1.0 - 0.35 / 0.5), 1e-12);
    // Soil below 0: the ground end takes it.
    EXPECT_EQ(InitialSnowTemperatures(S, ice, height, thickness, -4.0, -10.0, T), 2);
    EXPECT_NEAR(T[3], -4.0 * 0.7 - 10.0 * 0.3, 1e-12);
    // No ice on the lowest level: no snow, every level without a temperature.
    const double upper[] = {0.0, 5.0, 5.0, 0.0};
    EXPECT_EQ(InitialSnowTemperatures(S, upper, height, thickness, 2.0, -10.0, T), S + 1);
    for (int l = 0; l <= S; ++l) EXPECT_EQ(T[l], NoHeatValue);
}

TEST(SoilPreSpinUp, DegreeDaysAddDailyMeansBySign)
{
    DegreeDays cell;
    // Day 1: +1 and +3 (mean +2); day 2: -2 and -4 (mean -3).
    const double air[] = {1.0, 3.0, -2.0, -4.0};
    for (int i = 0; i < 4; ++i) AccumulateDegreeDays(cell, air[i], i % 2 == 1, 2);
    EXPECT_DOUBLE_EQ(cell.thawing, 2.0);
    EXPECT_DOUBLE_EQ(cell.freezing, 3.0);
    EXPECT_DOUBLE_EQ(cell.daily, 0.0);
    EXPECT_DOUBLE_EQ(cell.annual, -2.0);
}

TEST(SoilPreSpinUp, PermafrostTopFollowsSmithAndRiseborough)
{
    PreSpinUpClimate c;
    c.thawingDegreeDays = 1000.0;
    c.freezingDegreeDays = 2000.0;
    c.nThawing = 1.0;
    c.nFreezing = 0.5;
    c.years = 1.0;
    EXPECT_NEAR(TemperatureAtPermafrostTop(1.0, 2.0, c), -1.369863, 1e-6);
}

// Layers of 0.5 m in a soil whose conductivity is 1.5 W/(m K) thawed and frozen alike (no water),
// so that the geothermal gradient 0.06 / 1.5 adds 0.02 K per 0.5 m layer.
struct DryColumn {
    explicit DryColumn(int L) : z(L + 1), porosity(L + 1, 0.0), theta(L + 1, 0.0), lamDry(L + 1, 1.5)
    {
        for (int k = 0; k <= L; ++k) z[k] = 50.0 - 0.5 * k;
        column.L = L;
        column.z = z.data();
        column.porosity = porosity.data();
        column.theta = theta.data();
        column.lamDry = lamDry.data();
    }
    std::vector<double> z, porosity, theta, lamDry;
    PreSpinUpColumn column;
};

TEST(SoilPreSpinUp, PermafrostProfileStartsAtTtopBelowOneMetreAndFollowsTheGeothermalGradient)
{
    DryColumn dry(6);
    PreSpinUpClimate c;
    c.thawingDegreeDays = 500.0;
    c.freezingDegreeDays = 2000.0;
    c.meanTemperature = -6.0;
    const double Ttop = TemperatureAtPermafrostTop(1.5, 1.5, c);
    ASSERT_LT(Ttop, 0.0);
    double T[7] = {};
    PreSpinUpProfile(dry.column, c, 0.5562, 2.33, T);
    // The reference layer is layer 2 (its lower boundary lies 1 m deep).
    EXPECT_NEAR(T[2], Ttop, 1e-12);
    for (int k = 3; k <= 6; ++k) EXPECT_NEAR(T[k], Ttop + 0.02 * (k - 2), 1e-12);
    EXPECT_NEAR(T[0], -6.0, 1e-12);
    EXPECT_NEAR(T[1], (-6.0 + Ttop) / 2.0, 1e-12);
    // A profile shallower than 1 m takes its last layer as the reference.
    DryColumn shallow(1);
    double U[2] = {};
    PreSpinUpProfile(shallow.column, c, 0.5562, 2.33, U);
    EXPECT_NEAR(U[1], Ttop, 1e-12);
    EXPECT_NEAR(U[0], -6.0, 1e-12);
}

TEST(SoilPreSpinUp, WithoutFreezingTheProfileStartsAtTheMeanTemperature)
{
    DryColumn column(3);
    PreSpinUpClimate c;
    c.thawingDegreeDays = 1500.0;
    c.meanTemperature = 4.0;
    double T[4] = {9.0, 0.0, 0.0, 0.0};
    PreSpinUpProfile(column.column, c, 0.5562, 2.33, T);
    EXPECT_EQ(T[0], 9.0);
    EXPECT_NEAR(T[1], 4.0, 1e-12);
    EXPECT_NEAR(T[2], 4.02, 1e-12);
    EXPECT_NEAR(T[3], 4.04, 1e-12);
}

}  // namespace

}  // namespace soil_temperature_init_test
}  // namespace
