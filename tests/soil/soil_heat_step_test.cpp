// Heat steps of a soil column with its soil type: freezing of saturated loam against
// Stefan's solution, the schemes of the heat methods, the trial evaluation and the upper
// boundary with its n-factors and snow surface.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_heat_step.h"
#include "soil_fixture.h"

namespace {
namespace soil_heat_step_test {

namespace {

// One cell of L loam layers of thickness dz without snow layers, water content theta, at T0.
struct LoamCell {
    LoamCell(int L, double dz, double theta0, double T0, int method)
        : L(L), d(L + 2, dz), theta(L + 2, theta0), thetaRes(L + 2), porosity(L + 2), lamDry(L + 2),
          factors(L + 2), h(0, L)
    {
        heat.heatSwitch = 1;
        heat.method = method;
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        CompleteForHeatTransfer(soil, heat);
        for (int k = 1; k <= L; ++k) {
            thetaRes[k] = soil.theta_res[k];
            porosity[k] = soil.theta_sat[k];
            lamDry[k] = soil.DryThermalConduct[k];
            factors[k] = MakeConductivityFactors(porosity[k], lamDry[k], heat.dTModLamWat);
        }
        for (int k = 0; k <= L; ++k) h.T[k] = T0;
        in.soil = &soil;
        in.heat = &heat;
        in.layers = {porosity.data(), lamDry.data(), factors.data()};
        in.d = d.data();
        in.theta = theta.data();
        in.thetaRes = thetaRes.data();
        in.lowerTemperature = T0;
    }
    int L;
    HeatTransferParameters heat;
    SoilEntry soil;
    std::vector<double> d, theta, thetaRes, porosity, lamDry;
    std::vector<ConductivityFactors> factors;
    HeatColumn h;
    HeatCellInputs in;
};

// Depth (m) at which the temperature first falls to Tf from below: frozen above, thawed below.
double FrostDepth(const LoamCell& c, double Tf)
{
    for (int k = 1; k < c.L; ++k)
        if (c.h.T[k] <= Tf && c.h.T[k + 1] > Tf) {
            const double w = (Tf - c.h.T[k]) / (c.h.T[k + 1] - c.h.T[k]);
            return c.d[1] * (k - 0.5 + w);
        }
    return 0.0;
}

TEST(SoilFreezing, FrostFrontInSaturatedLoamFollowsStefansSquareRootLaw)
{
    LoamCell cell(80, 0.05, 0.0, 2.0, 11);
    for (int k = 1; k <= cell.L; ++k) cell.theta[k] = cell.porosity[k];
    cell.in.surface.airTemperature = -10.0;
    const double Tf = FreezingTemperature(cell.soil.FrozenLiquidTable[1].data(), cell.soil.FreezingTableLength,
                                          cell.heat.dTModSEForStat);
    const double day = 86400.0;
    double depth30 = 0.0;
    for (int n = 1; n <= 120 * 24; ++n) {
        SoilHeatStep(cell.h, cell.in, 1, 3600.0);
        if (n == 30 * 24) depth30 = FrostDepth(cell, Tf);
    }
    const double depth120 = FrostDepth(cell, Tf);
    // Stefan: the latent heat of the pore water set free at the front is conducted through the
    // frozen layer above it.
    const double n = cell.porosity[1];
    const double lamFrozen = std::pow(cell.lamDry[1], 1.0 - n) * std::pow(cell.heat.dTModLamIce, n);
    const double stefan = std::sqrt(2.0 * lamFrozen * 10.0 * 30.0 * day /
                                    (cell.heat.dTModLatHeat * cell.heat.dTModRhoWater * (n - cell.thetaRes[1])));
    EXPECT_NEAR(stefan, 0.68, 0.02);
    EXPECT_NEAR(depth30 / stefan, 1.0, 0.25) << "depth after 30 days " << depth30;
    EXPECT_NEAR(depth120 / depth30, 2.0, 0.2) << "depth after 120 days " << depth120;
}

TEST(SoilHeatMethods, ExplicitAndImplicitColumnStepsAgreeForUnfrozenSoil)
{
    LoamCell explicitCell(10, 0.1, 0.3, 8.0, 10), implicitCell(10, 0.1, 0.3, 8.0, 11);
    for (LoamCell* c : {&explicitCell, &implicitCell}) {
        c->in.surface.airTemperature = 20.0;
        c->in.lowerTemperature = 6.0;
    }
    for (int n = 0; n < 24 * 60; ++n) {
        SoilHeatStep(explicitCell.h, explicitCell.in, 1, 60.0);
        SoilHeatStep(implicitCell.h, implicitCell.in, 1, 60.0);
    }
    EXPECT_GT(explicitCell.h.T[1], 12.0);  // the warm surface has heated the top layer
    for (int k = 1; k <= 10; ++k) EXPECT_NEAR(explicitCell.h.T[k], implicitCell.h.T[k], 0.02) << "layer " << k;
    // One implicit step over a month stays between the boundary temperatures.
    LoamCell once(10, 0.1, 0.3, 8.0, 11);
    once.in.surface.airTemperature = 20.0;
    SoilHeatStep(once.h, once.in, 1, 86400.0 * 30);
    for (int k = 1; k <= 10; ++k) {
        EXPECT_LE(once.h.T[k], 20.0);
        EXPECT_GE(once.h.T[k], 8.0);
    }
}

TEST(SoilHeatMethods, TrialEvaluationCountsHeatStepsAndKeepsTheTemperatures)
{
    LoamCell cell(5, 0.05, 0.3, 0.0, 11);
    cell.in.surface.airTemperature = 10.0;
    cell.heat.dTModShortestStep = 60.0;
    cell.heat.dTModLongestStep = 86400.0;
    const int n = TrialHeatStepCount(cell.h, cell.in, 1, 3600.0);
    // The top layer's change over the hour: the flux 2 lambda / d * (10 - 0) enters at its top,
    // none crosses to the layers below at its own temperature.
    const double rate = 3600.0 * 2.0 * cell.h.lambda[1] / 0.05 * 10.0 / (0.05 * cell.h.C[1]);
    int expected = 1;
    while (std::fabs(rate) > 0.25 * expected * 10.0 && 3600.0 / expected > 60.0) ++expected;
    EXPECT_EQ(n, expected);
    EXPECT_GT(n, 1);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(cell.h.T[k], 0.0);
        EXPECT_EQ(cell.h.Tnew[k], 0.0);
    }
}

// Steady conduction through snow layers on the soil: one implicit step of 1e12 s gives the
// profile of resistances in series (each boundary with the conductivity of its upper layer).
TEST(SoilHeatMethods, SnowLayersConductAboveTheSoilInTheColumn)
{
    const int S = 2, L = 4;
    HeatTransferParameters heat;
    heat.heatSwitch = 1;
    heat.method = 11;
    SoilEntry soil, snow;
    soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, 0.1));
    snow.ReadSoilBlock(nullptr, "1 snow { method = MultipleHorizons; layers = 2; ksat = 1e-4; theta_sat = 0.9; "
                                "theta_res = 0.02; alpha = 5; Par_n = 2; thickness = 0.1; DryDensity = 300; "
                                "DryThermalConduct = 0.1; }");
    CompleteForHeatTransfer(soil, heat);
    CompleteForHeatTransfer(snow, heat);
    std::vector<double> d(S + L + 2, 0.1), theta(S + L + 2, 0.3), thetaRes(S + L + 2), porosity(S + L + 2),
        lamDry(S + L + 2);
    std::vector<ConductivityFactors> factors(S + L + 2);
    for (int k = -S + 1; k <= L; ++k) {
        const SoilEntry& e = k >= 1 ? soil : snow;
        const int j = k >= 1 ? k : k + S;
        thetaRes[k + S] = e.theta_res[j];
        porosity[k + S] = e.theta_sat[j];
        lamDry[k + S] = e.DryThermalConduct[j];
        factors[k + S] = MakeConductivityFactors(porosity[k + S], lamDry[k + S], heat.dTModLamWat);
    }
    d[S] = 0.15;  // the lower snow layer is thicker
    HeatColumn h(S, L);
    for (int k = -S; k <= L; ++k) h.T[k] = -5.0;
    HeatCellInputs in;
    in.soil = &soil;
    in.snow = &snow;
    in.heat = &heat;
    in.layers = {porosity.data() + S, lamDry.data() + S, factors.data() + S};
    in.d = d.data() + S;
    in.theta = theta.data() + S;
    in.thetaRes = thetaRes.data() + S;
    in.lowerTemperature = -1.0;
    in.surface.airTemperature = -20.0;
    SoilHeatStep(h, in, -1, 1e12);
    // Resistances from the surface to each layer centre and on to the lower boundary.
    std::vector<double> toCentre(L + S + 1);
    double R = in.d[-1] / (2.0 * h.lambda[-1]);
    for (int k = -1; k <= L; ++k) {
        toCentre[k + S] = R;
        R += k < L ? (in.d[k] + in.d[k + 1]) / 2.0 / h.lambda[k] : in.d[L] / (2.0 * h.lambda[L]);
    }
    const double flux = (-1.0 - -20.0) / R;
    for (int k = -1; k <= L; ++k) EXPECT_NEAR(h.T[k], -20.0 + flux * toCentre[k + S], 1e-6) << "layer " << k;
    // With the lower snow layer alone in use, the upper one is left out.
    const double upper = h.T[-1];
    SoilHeatStep(h, in, 0, 3600.0);
    EXPECT_EQ(h.lambda[-1], NoHeatValue);
    EXPECT_EQ(h.T[-1], upper);
    EXPECT_NE(h.T[0], -20.0 + flux * toCentre[S]);
}

TEST(SoilHeatBoundary, NFactorComesFromTheLandUseOrTheDefaults)
{
    HeatTransferParameters heat;
    heat.dTModNFactorFreezing = 0.7;
    heat.dTModNFactorThawing = 0.9;
    struct Case {
        const char* name;
        double air, byDate, freezing, thawing, expected;
    };
    const Case cases[] = {
        {"air at 0 degC thaws", 0.0, -9999.9, -9999.9, -9999.9, 0.9},
        {"air below 0 freezes", -0.1, -9999.9, -9999.9, -9999.9, 0.7},
        {"land-use freezing factor", -3.0, -9999.9, 0.5, 0.6, 0.5},
        {"land-use thawing factor", 3.0, -9999.9, 0.5, 0.6, 0.6},
        {"course by date first", -3.0, 0.3, 0.5, 0.6, 0.3},
    };
    for (const Case& c : cases) {
        SurfaceInputs in;
        in.airTemperature = c.air;
        in.landuseNFactor = c.byDate;
        in.landuseFreezing = c.freezing;
        in.landuseThawing = c.thawing;
        const UpperBoundary u = SurfaceBoundary(in, heat, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_DOUBLE_EQ(u.nFactor, c.expected) << c.name;
        EXPECT_EQ(u.surfaceTemperature, NoHeatValue) << c.name;
    }
}

// Snow layers at column indexes -1 and 0.
struct SnowTop {
    double d[2] = {0.2, 0.1}, theta[2] = {0.3, 0.4}, liquid[2] = {0.1, 0.2}, lambda[2] = {0.25, 0.3},
           T[2] = {-4.0, -1.0};
    double E = 0.0;
    SurfaceInputs in;
    HeatTransferParameters heat;
    SnowTop()
    {
        heat.dTModNFactorFreezing = 0.7;
        heat.dTModNFactorThawing = 0.9;
        in.snowSurface = true;
        in.energyBalance = &E;
        in.stepMinutes = 60.0;
    }
    UpperBoundary At(int t) { return SurfaceBoundary(in, heat, t, T + 1, d + 1, theta + 1, liquid + 1, lambda + 1); }
};

TEST(SoilHeatBoundary, SnowSurfaceTemperatureFollowsTheEnergyBalance)
{
    SnowTop s;
    s.in.airTemperature = -5.0;
    s.in.surftempKelvin = 270.16;
    UpperBoundary u = s.At(-1);
    EXPECT_NEAR(u.surfaceTemperature, -3.0, 1e-12);
    EXPECT_EQ(u.nFactor, 0.7);
    s.in.surftempKelvin = 250.0;  // not below the air temperature - 13
    EXPECT_DOUBLE_EQ(s.At(-1).surfaceTemperature, -18.0);

    s.E = -20.0;  // losing energy: the top layer's own temperature
    u = s.At(-1);
    EXPECT_EQ(u.surfaceTemperature, -4.0);
    EXPECT_EQ(u.nFactor, 1.0);

    // Two layers: E dz / (2 lambda_t) above their heat-weighted mean, within 0..air + 13.
    s.in.airTemperature = 2.0;
    const double m0 = 1000.0 * 0.2 * 0.3, m1 = 1000.0 * 0.1 * 0.4;
    const double c0 = 2090.0 * 0.9 * m0 + 4187.0 * 0.1 * m0, c1 = 2090.0 * 0.8 * m1 + 4187.0 * 0.2 * m1;
    const double Tm = (c0 * -4.0 + c1 * -1.0) / (c0 + c1);
    s.E = 8.0;
    u = s.At(-1);
    EXPECT_NEAR(u.surfaceTemperature, 8.0 * 0.3 / 0.5 + Tm, 1e-12);
    EXPECT_GT(u.surfaceTemperature, 0.0);
    EXPECT_EQ(u.nFactor, 0.9);
    s.E = 1.0;
    EXPECT_EQ(s.At(-1).surfaceTemperature, 0.0);
    s.E = 500.0;
    EXPECT_EQ(s.At(-1).surfaceTemperature, 15.0);
    EXPECT_EQ(s.E, 500.0);  // two layers: the energy balance is not limited
}

TEST(SoilHeatBoundary, OneSnowLayerLimitsTheEnergyBalanceAndWritesItBack)
{
    SnowTop s;
    s.in.airTemperature = 10.0;
    s.in.stepMinutes = 1440.0;
    const double m = 1000.0 * 0.1 * 0.4, SE = 0.2, T0 = -1.0;
    const double limit = (m * SE * 337500.0 - (m * SE * 2100.0 + (1.0 - SE) * m * 4187.0) * T0) / 86400.0;
    EXPECT_NEAR(SnowLayerEnergyLimit(m, SE, T0, 1440.0), limit, 1e-9);
    s.E = 5000.0;
    const UpperBoundary u = s.At(0);
    EXPECT_NEAR(s.E, limit, 1e-9);
    EXPECT_NEAR(u.surfaceTemperature, limit * 0.1 / (2.0 * 0.3) + T0, 1e-9);
    s.E = 10.0;  // below the limit: unchanged
    s.At(0);
    EXPECT_EQ(s.E, 10.0);
}

}  // namespace

}  // namespace soil_heat_step_test
}  // namespace
