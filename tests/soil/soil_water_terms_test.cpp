/*
 * Checks how a layered soil column exchanges water with the groundwater: the baseflow rate, the
 * filling or draining of layers by a flux, and the elevation of the table. The exchange tests
 * build a Column, note its stored water, apply a flux (positive drains, negative fills) and
 * compare the change in storage with the returned fluxes, so that lost or created water shows.
 * Layers count from 1 at the surface downwards.
 */
#include "soil/column/soil_water_terms.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"
#include "soil_fixture.h"

namespace {
namespace soil_water_terms_test {

namespace {

// z[k] is the elevation of the lower edge of layer k and z[0] the surface; b has L + 1 entries so
// that it too is indexed from 1.
struct Column {
    Column(int L, double wet) : c(L), b(L + 1)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, 0.2));
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = 0.2;
            c.z[k] = c.z[k - 1] - 0.2;
            c.thetaSat[k] = soil.theta_sat[k];
            c.theta[k] = wet;
        }
    }
    double Stored() const
    {
        double w = 0.0;
        for (int k = 1; k <= c.L; ++k) w += c.theta[k] * c.d[k];
        return w;
    }
    SoilEntry soil;
    SoilColumnArrays c;
    std::vector<double> b;
};

TEST(SoilWaterTerms, BaseflowFallsExponentiallyWithTheDepthOfTheTable)
{
    // Maximum 2 mm per step, kelsqlat 0.5 (held as 2), table 1 m deep, one step of one hour.
    const double F = 3600.0 * 1000.0;
    EXPECT_NEAR(BaseflowRate(2.0, 2.0, -1.0, 1, F, 1) * F, 0.270671, 1e-6);
    // The counts 2 and 3 split the amount into 6 parts, so the factor 6 restores 2 * exp(-2) =
    // 0.270671.
    EXPECT_NEAR(BaseflowRate(2.0, 2.0, -1.0, 2, F / 3, 3) * F / 3 * 6, 0.270671, 1e-6);
    // A factor of 0 makes the exponential 1: even 5 m down the full 2 mm remain.
    EXPECT_DOUBLE_EQ(BaseflowRate(2.0, 0.0, -5.0, 1, F, 1) * F, 2.0);
}

TEST(SoilWaterTerms, InflowFromBelowBeyondThePoreSpaceSaturatesTheColumnAndLeavesThroughTheSurface)
{
    Column col(5, 0.3);
    const double dt = 3600.0;
    const double room = (col.soil.theta_sat[1] - 0.3) * 1.0;  // m
    const double before = col.Stored();
    // Five layers of 0.2 m can take up room; the 0.01 m beyond it has to leave at the surface.
    const double B = -(room + 0.01) / dt;
    const GroundwaterExchangeResult r = ExchangeWithGroundwater(B, dt, col.soil, col.c, col.b.data());
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(col.c.theta[k], col.soil.theta_sat[k]);
    EXPECT_NEAR(r.surfaceOutflow * dt, 0.01, 1e-12);
    EXPECT_EQ(r.groundwaterLevel, 1);
    EXPECT_NEAR((col.Stored() - before), -r.drained * dt - r.surfaceOutflow * dt, 1e-12);
}

TEST(SoilWaterTerms, BaseflowBeyondTheDrainableWaterIsReducedAndTheTableEndsInTheLastLayer)
{
    Column col(5, 0.0);
    for (int k = 1; k <= 5; ++k) col.c.theta[k] = k >= 3 ? col.soil.theta_sat[k] : 0.2;
    const double dt = 3600.0, f = col.soil.ThetaFromSuction(3, 3.45);
    // The table lies in layer 2, the lowest unsaturated one: the walk starts there.
    const double drainable = (col.soil.theta_sat[3] - f) * 0.6 + std::max(0.0, 0.2 - col.soil.ThetaFromSuction(2, 3.45)) * 0.2;
    const double before = col.Stored();
    // Asks for twice what the layers can give, so drained must come back as half the requested
    // flux.
    const GroundwaterExchangeResult r = ExchangeWithGroundwater(2.0 * drainable / dt, dt, col.soil, col.c, col.b.data());
    EXPECT_EQ(r.groundwaterLevel, 5);
    EXPECT_NEAR(r.drained * dt, drainable, 1e-12);
    EXPECT_NEAR(before - col.Stored(), r.drained * dt, 1e-12);
    for (int k = 3; k <= 5; ++k) EXPECT_NEAR(col.c.theta[k], f, 1e-15);
}

TEST(SoilWaterTerms, APartialDrainStaysInTheGroundwaterLayer)
{
    // Saturated from layer 4 down: the table lies in layer 3, the lowest unsaturated one.
    Column col(6, 0.3);
    for (int k = 4; k <= 6; ++k) col.c.theta[k] = col.soil.theta_sat[k];
    const double dt = 600.0, B = 1e-6;
    const double before = col.Stored();
    const GroundwaterExchangeResult r = ExchangeWithGroundwater(B, dt, col.soil, col.c, col.b.data());
    EXPECT_EQ(r.groundwaterLevel, 3);
    EXPECT_DOUBLE_EQ(r.drained, B);
    EXPECT_NEAR(before - col.Stored(), B * dt, 1e-15);
    // B * dt is 0.0006 m, which spread over 0.2 m lowers theta by 0.003, from 0.3 to 0.297.
    EXPECT_NEAR(col.c.theta[3], 0.3 - B * dt / 0.2, 1e-15);
    EXPECT_DOUBLE_EQ(r.Theta, col.c.theta[3]);
    EXPECT_EQ(col.b[3], B);
}

TEST(SoilWaterTerms, TableElevationFollowsTheGroundwaterLayersWater)
{
    Column col(5, 0.2);
    const double ts = col.soil.theta_sat[3], f = col.soil.ThetaFromSuction(3, 3.45);
    EXPECT_DOUBLE_EQ(TableElevation(3, ts, col.soil, col.c), col.c.z[2]);
    EXPECT_DOUBLE_EQ(TableElevation(3, f, col.soil, col.c), col.c.z[3]);
    // Water halfway between f and saturation puts the table halfway up layer 3, at 99.4 + 0.1 =
    // 99.5 m.
    EXPECT_NEAR(TableElevation(3, (ts + f) / 2, col.soil, col.c), col.c.z[3] + 0.1, 1e-12);
    for (int k = 1; k <= 5; ++k) col.c.theta[k] = col.soil.theta_sat[k];
    EXPECT_DOUBLE_EQ(TableElevation(1, ts, col.soil, col.c), 100.0);
}

}  // namespace

}  // namespace soil_water_terms_test
}  // namespace
