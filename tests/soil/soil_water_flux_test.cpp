#include "soil/column/soil_water_flux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil_fixture.h"

namespace {
namespace soil_water_flux_test {

namespace {

constexpr double Nodata = -9999.0;

SoilEntry Loam(int L, double dz)
{
    SoilEntry soil;
    soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
    return soil;
}

TEST(SoilWaterFlux, DarcyFluxFollowsTheHeadGradient)
{
    struct Case {
        double K, hu, hl, du, dl, expected;
    };
    for (const Case& c : {Case{1e-5, -1.0, -1.5, 0.1, 0.1, -5e-5}, Case{1e-5, -1.0, -1.0, 0.1, 0.3, 0.0},
                          Case{2e-6, -2.0, -1.0, 0.2, 0.2, 1e-5}})
        EXPECT_NEAR(DarcyFlux(c.K, c.hu, c.hl, 2.0 / (c.du + c.dl)), c.expected, 1e-18) << c.K << " " << c.hu;
}

TEST(SoilWaterFlux, BoundaryConductivityLiftsTheSmallerRatioAndMeansHarmonicallyAtTheTable)
{
    // Harmonic mean of 1e-5 and 1e-7 m/s over equal thicknesses.
    EXPECT_NEAR(BoundaryConductivity(1.0, 1.0, 1e-5, 1e-7, 0.1, 0.1, 1e9, true), 1.980198e-7, 1e-13);
    // maxratio 1000 lifts a relative conductivity of 1e-5 beside 1 to 1e-3 before the mean.
    EXPECT_NEAR(BoundaryConductivity(1e-5, 1.0, 1.0, 1.0, 0.1, 0.1, 1000.0, true), 2e-3 / 1.001, 1e-15);
    // Above the table the larger of the two conductivities is taken.
    EXPECT_DOUBLE_EQ(BoundaryConductivity(0.2, 0.1, 1e-5, 1e-4, 0.1, 0.1, 1000.0, false), 1e-5);
    // A relative conductivity of 0 takes the other one; both 0 give no flow.
    EXPECT_DOUBLE_EQ(BoundaryConductivity(0.0, 0.5, 1e-5, 1e-5, 0.1, 0.1, 0.0, true), 0.5e-5);
    EXPECT_EQ(BoundaryConductivity(0.0, 0.0, 1e-5, 1e-5, 0.1, 0.1, 1000.0, true), 0.0);
    // A lift that underflows to 0 takes the other value too: the smallest subnormal over 1000 is 0.
    const double tiny = 4.9406564584124654e-324;
    EXPECT_EQ(BoundaryConductivity(tiny, 0.0, 1.0, 2.0, 0.1, 0.1, 1000.0, false), 2.0 * tiny);
    EXPECT_EQ(BoundaryConductivity(0.0, tiny, 2.0, 1.0, 0.1, 0.1, 1000.0, false), 2.0 * tiny);
}

TEST(SoilWaterFlux, IntegrateOverDepthGivesTheWaterColumnAndTheMeanSaturation)
{
    const int L = 10;
    const SoilEntry soil = Loam(L, 0.2);
    std::vector<double> theta(L + 1), d(L + 1, 0.2);
    double column = 0.0;
    for (int k = 1; k <= L; ++k) {
        theta[k] = 0.1 + 0.02 * k;
        column += theta[k] * d[k];
    }
    EXPECT_NEAR(IntegrateOverDepth(soil, theta.data(), 1, 0.0, 9999.0, Nodata), column, 1e-7);
    // Mean relative saturation of the top 0.3 m: layer 1 whole, half of layer 2.
    const double ts = soil.theta_sat[1];
    EXPECT_NEAR(IntegrateOverDepth(soil, theta.data(), 2, 0.0, 0.3, Nodata),
                (theta[1] * 0.2 + theta[2] * 0.1) / ts / 0.3, 1e-12);
    // Inside one layer below the surface the mean is that layer's saturation.
    EXPECT_NEAR(IntegrateOverDepth(soil, theta.data(), 2, 0.45, 0.55, Nodata), theta[3] / ts, 1e-12);
    EXPECT_EQ(IntegrateOverDepth(soil, theta.data(), 1, 0.0, 0.0, Nodata), Nodata);
    EXPECT_EQ(IntegrateOverDepth(soil, theta.data(), 1, -0.01, 1.0, Nodata), Nodata);
    EXPECT_EQ(IntegrateOverDepth(soil, theta.data(), 2, 0.5, 0.5, Nodata), 1.0);
}

TEST(SoilWaterFlux, UpdateThetaMovesExactlyTheWaterTheFluxesCarry)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> flux(-1e-6, 1e-6), rate(0.0, 2e-7), water(0.15, 0.35);
    const int L = 12;
    const double dt = 3600.0;
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<double> theta0(L + 1), theta(L + 1), thetaI(L + 1), q(L + 1), qi(L + 1), rin(L + 1), rex(L + 1),
            d(L + 1), stepRate(L + 1);
        for (int k = 0; k <= L; ++k) {
            theta0[k] = theta[k] = thetaI[k] = water(random);
            q[k] = flux(random);
            qi[k] = rate(random);
            rin[k] = rate(random);
            rex[k] = rate(random);
            d[k] = 0.05 + 0.01 * k;
            stepRate[k] = dt / d[k];
        }
        const int first = 1 + trial % 3, last = L - trial % 4;
        int counter = 0;
        const int n = 1 + trial % 6;
        UpdateTheta(first, last, n, stepRate.data(), rin.data(), rex.data(), theta.data(), thetaI.data(), theta0.data(),
                    q.data(), qi.data(), counter);
        double stored = 0.0, exchanged = (q[last] - q[first - 1]) * dt;
        for (int k = first; k <= last; ++k) {
            stored += (theta[k] - theta0[k]) * d[k];
            exchanged += (rin[k] - rex[k] - qi[k]) * dt;
        }
        EXPECT_NEAR(stored, exchanged, 1e-12) << trial;
        EXPECT_EQ(counter, n > 3 ? n - 3 : 0);
    }
}

TEST(SoilWaterFlux, UpdateThetaAveragesTheIteratesAndReportsTheLargestChange)
{
    double theta0[3] = {0, 0.2, 0.3}, theta[3] = {0, 0.25, 0.3}, thetaI[3] = {0, 0.1, 0.1};
    // A step of 60 s over layers of 1, 0.1 and 0.1 m.
    double q[3] = {0, 0, 0}, zero[3] = {0, 0, 0}, stepRate[3] = {60.0, 600.0, 600.0};
    int counter = 0;
    // First passes: the iterate becomes the mean of the old and the new value.
    EXPECT_NEAR(UpdateTheta(1, 2, 1, stepRate, zero, zero, theta, thetaI, theta0, q, zero, counter), 0.05, 1e-15);
    EXPECT_DOUBLE_EQ(thetaI[1], 0.225);
    // From the fourth pass: running mean weighted by n - 3.
    theta[1] = 0.3;
    thetaI[1] = 0.4;
    UpdateTheta(1, 1, 5, stepRate, zero, zero, theta, thetaI, theta0, q, zero, counter);
    EXPECT_EQ(counter, 2);
    EXPECT_NEAR(thetaI[1], (2 * 0.4 + 0.2) / 3.0, 1e-15);
    // No layer treated: no change.
    EXPECT_EQ(UpdateTheta(3, 2, 1, stepRate, zero, zero, theta, thetaI, theta0, q, zero, counter), 0.0);
}

// A layer balance that ends on a pass without change hands UpdateTheta its water contents: they
// must be those UpdateTheta computes from the balanced fluxes, bit for bit, also after passes
// that moved fluxes to remove over-saturation and over-drying.
TEST(SoilWaterFlux, ASettledLayerBalanceHandsUpdateThetaTheWaterContentsOfItsFluxes)
{
    const int L = 10;
    const SoilEntry soil = Loam(L, 0.1);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int settledAfterChange = 0, settledAtOnce = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SoilColumnArrays c(L);
        LayerFluxSettings s;
        s.dt = 600.0 + 3000.0 * unit(random);
        s.groundwaterLayer = 1 + trial % L;
        c.z[0] = 10.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = 0.05 + 0.2 * unit(random);
            c.z[k] = c.z[k - 1] - c.d[k];
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            // Some layers close to saturation or to the residual content, so that the fluxes
            // below over-fill or over-dry them.
            const double u = unit(random);
            c.theta0[k] = u < 0.3 ? c.thetaSat[k] - 1e-4 : u < 0.5 ? c.thetaRes[k] + 1e-4 : 0.1 + 0.3 * unit(random);
            c.theta[k] = c.thetaI[k] = c.theta0[k];
        }
        for (int k = 0; k <= L; ++k) {
            c.q[k] = (unit(random) - 0.5) * 4e-6;
            c.qi[k] = k > 0 && trial % 2 ? 1e-7 * unit(random) : 0.0;
        }
        PrepareLayerStep(0, soil, s, c);
        double rin = 0.0, rex = 0.0;
        const int R = 1;
        const SoilColumnArrays start = c;
        if (!BalanceLayers(0, 10, R, soil, s, c, rin, rex)) continue;
        bool moved = false;
        for (int k = 0; k <= L; ++k) moved = moved || c.q[k] != start.q[k] || c.qi[k] != start.qi[k];
        ++(moved ? settledAfterChange : settledAtOnce);
        const int last = LastUpdatedLayer(R, L, s.groundwaterLayer, c.rin.data(), c.rex.data());
        for (int k = 1; k <= last; ++k) {
            const double own = c.theta0[k] + (c.q[k] - c.q[k - 1] - c.qi[k] - c.rex[k] + c.rin[k]) * c.stepRate[k];
            EXPECT_EQ(c.thetaW[k], own) << "trial " << trial << " layer " << k;
        }
        SoilColumnArrays fused = c;
        int counter = 0, fusedCounter = 0;
        const int n = 1 + trial % 6;
        const double change = UpdateTheta(1, last, n, c.stepRate.data(), c.rin.data(), c.rex.data(), c.theta.data(),
                                          c.thetaI.data(), c.theta0.data(), c.q.data(), c.qi.data(), counter);
        const double fusedChange = UpdateTheta(1, last, n, fused.stepRate.data(), fused.rin.data(), fused.rex.data(),
                                               fused.theta.data(), fused.thetaI.data(), fused.theta0.data(),
                                               fused.q.data(), fused.qi.data(), fusedCounter, fused.thetaW.data());
        EXPECT_EQ(fusedChange, change) << "trial " << trial;
        for (int k = 1; k <= last; ++k) {
            EXPECT_EQ(fused.theta[k], c.theta[k]) << "trial " << trial << " layer " << k;
            EXPECT_EQ(fused.thetaI[k], c.thetaI[k]) << "trial " << trial << " layer " << k;
        }
    }
    std::printf("%d balances settled at once, %d after moving fluxes\n", settledAtOnce, settledAfterChange);
    EXPECT_GT(settledAtOnce, 20);
    EXPECT_GT(settledAfterChange, 20);
}

TEST(SoilWaterFlux, MacroporesTakeNothingAtTheThresholdAndBookWhatTheyFill)
{
    const int L = 8;
    SoilEntry soil = Loam(L, 0.1);
    soil.PMacroThresh = 1e-6;
    soil.MacroCapacity = 2e-5;
    soil.MacroDepth = 0.45;
    soil.CapacityRedu = 0.5;
    std::vector<double> d(L + 1, 0.1), ts(soil.theta_sat), cap(L + 1), macro(L + 1, 0.0);
    const double x = 1000.0 * 3600.0;
    std::vector<double> theta(L + 1, 0.2);
    double inflow = 1e-6;
    EXPECT_EQ(MacroporeInfiltration(inflow, soil, d.data(), cap.data(), ts.data(), x, theta.data(), macro.data()), 0.0);
    EXPECT_EQ(inflow, 1e-6);

    for (double p : {1.5e-6, 8e-6, 5e-5}) {
        theta.assign(L + 1, 0.2);
        theta[4] = ts[4];  // a full layer is skipped
        macro.assign(L + 1, 0.0);
        const std::vector<double> before = theta;
        inflow = p;
        const double taken =
            MacroporeInfiltration(inflow, soil, d.data(), cap.data(), ts.data(), x, theta.data(), macro.data());
        double stored = 0.0, booked = 0.0;
        for (int k = 1; k <= L; ++k) {
            stored += (theta[k] - before[k]) * d[k] * 1000.0;
            booked += macro[k] * x;
            EXPECT_LE(theta[k], ts[k] + 1e-15);
        }
        EXPECT_GT(taken, 0.0) << p;
        EXPECT_NEAR(stored, taken, 1e-9 * taken) << p;
        EXPECT_NEAR(booked, taken, 1e-9 * taken) << p;
        EXPECT_NEAR((p - inflow) * x, taken, 1e-9 * taken) << p;
        EXPECT_LE(taken, std::min(soil.MacroCapacity, p - soil.PMacroThresh) * x * (1 + 1e-12));
        for (int k = 5; k <= L; ++k) EXPECT_EQ(theta[k], before[k]) << "below the macropore depth";
    }
}

}  // namespace

// Ice in a layer: with heat transfer the layer's suction is looked up at f times its water
// content and its relative conductivity at water contents up to f, f = 1 - (1 - liquid) e;
// without heat transfer or without an effect of ice nothing changes.
TEST(SoilWaterFlux, IceRaisesTheSuctionAndLowersTheConductivityOfAFrozenLayer)
{
    const int L = 4;
    const SoilEntry soil = Loam(L, 0.25);
    SoilColumnArrays c(L);
    c.z[0] = 10.0;
    for (int k = 1; k <= L; ++k) {
        c.d[k] = 0.25;
        c.z[k] = c.z[k - 1] - 0.25;
        c.thetaSat[k] = soil.theta_sat[k];
        c.thetaRes[k] = soil.theta_res[k];
        c.theta0[k] = c.thetaI[k] = c.theta[k] = 0.35;
    }
    std::vector<double> liquid(L + 2, 1.0);
    liquid[2] = 0.1;  // layer 2 mostly frozen
    LayerFluxSettings s;
    s.groundwaterLayer = L;
    s.tableElevation = c.z[L];
    struct Case {
        const char* what;
        bool heat;
        double effect, factor;  // factor of layer 2
    };
    for (const Case& k : {Case{"no heat transfer", false, 1.0, 1.0}, Case{"no effect of ice", true, 0.0, 1.0},
                          Case{"full effect", true, 1.0, 0.1}, Case{"half effect", true, 0.5, 0.55}}) {
        s.liquid = k.heat ? liquid.data() : nullptr;
        s.iceEffectSoil = k.effect;
        s.iceEffectSnow = 1.0;  // soil layers take the soil's effect
        EXPECT_DOUBLE_EQ(IceFactor(s, 2), k.factor) << k.what;
        EXPECT_DOUBLE_EQ(IceFactor(s, 1), 1.0) << k.what;
        PrepareLayerStep(0, soil, s, c);
        LayerHeads(0, 0, 1, soil, s, c);
        EXPECT_DOUBLE_EQ(c.psi0[2], soil.SuctionFromTheta(2, k.factor * 0.35)) << k.what;
        EXPECT_DOUBLE_EQ(c.H[2], (c.z[1] + c.z[2]) / 2.0 - c.psi0[2]) << k.what;
        // The flux below layer 1 into the frozen layer uses the conductivity at min(theta, f).
        double inflow = 0.0, drainage = 0.0;
        for (int j = 0; j <= L; ++j) c.q[j] = c.qi[j] = 0.0;
        CalcLayerFluxes(0, 1, soil, s, inflow, c, drainage);
        const double K = BoundaryConductivity(soil.RelativeConductivity(1, 0.35, 1.0),
                                              soil.RelativeConductivity(2, 0.35, k.factor), soil.ksat[1],
                                              soil.ksat[2], 0.25, 0.25, soil.maxratio, false);
        const double raw = DarcyFlux(K, c.H[1], c.H[2], 2.0 / (0.25 + 0.25));
        // The flux limit may cut the flux back, never reverse or enlarge it.
        EXPECT_LE(std::fabs(c.q[1]), std::fabs(raw) * (1.0 + 1e-12)) << k.what;
        EXPECT_GE(c.q[1] * raw, 0.0) << k.what;
        if (k.factor < 0.35) {
            EXPECT_LT(soil.RelativeConductivity(2, 0.35, k.factor), soil.RelativeConductivity(2, 0.35, 1.0));
        }
    }
    // Over-drying keeps the frozen share of the water above the residual content: a layer
    // drained below its residual content is held at theta_r + (theta0 - theta_r)(1 - f).
    s.liquid = liquid.data();
    s.iceEffectSoil = 1.0;
    for (int j = 0; j <= L; ++j) c.q[j] = c.qi[j] = c.rin[j] = c.rex[j] = 0.0;
    c.theta0[3] = 0.1;                                                // layer 3 can take it
    c.q[2] = -(c.theta0[2] - c.thetaRes[2] + 0.05) * c.d[2] / s.dt;  // drains more than layer 2 holds
    double rin = 0.0, rex = 0.0;
    PrepareLayerStep(0, soil, s, c);
    BalanceLayers(0, 10, 1, soil, s, c, rin, rex);
    const double held = c.thetaRes[2] + (c.theta0[2] - c.thetaRes[2]) * (1.0 - IceFactor(s, 2));
    EXPECT_NEAR(c.theta0[2] + (c.q[2] - c.q[1] - c.qi[2]) * s.dt / c.d[2], held, 1e-12);
}

}  // namespace soil_water_flux_test
}  // namespace
