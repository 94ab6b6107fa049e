#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"
#include "soil/column/soil_water_flux.h"
#include "soil_fixture.h"

namespace {
namespace soil_layer_iteration_test {

namespace {

// A loam column of L layers of dz m below a surface at 100 m, uniformly wet above the table
// layer G and saturated from it down.
struct LoamColumn {
    LoamColumn(int L, double dz, int G, double wet) : c(L)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            c.theta[k] = k < G ? wet : soil.theta_sat[k];
        }
        s.groundwaterLayer = G;
        s.tableElevation = c.z[G] + dz / 2.0;
    }
    double Stored() const
    {
        double w = 0.0;
        for (int k = 1; k <= c.L; ++k) w += c.theta[k] * c.d[k];
        return w;
    }
    // One water step: fluxes zeroed, then the iteration. Returns the largest boundary flux.
    IterationResult Step(double inflow, double& largestFlux)
    {
        std::fill(c.q.begin(), c.q.end(), 0.0);
        std::fill(c.qi.begin(), c.qi.end(), 0.0);
        double drainage = 0.0, rin = 0.0, rex = 0.0;
        const IterationResult r = IterateLayerFluxes(0, 1, soil, s, inflow, 1e-5, 100, c, drainage, rin, rex);
        largestFlux = 0.0;
        for (int k = 0; k <= c.L; ++k) largestFlux = std::max(largestFlux, std::fabs(c.q[k]));
        return r;
    }
    SoilEntry soil;
    SoilColumnArrays c;
    LayerFluxSettings s;
};

// van Genuchten water content of the loam at suction psi [m].
double VanGenuchten(const SoilEntry& soil, double psi)
{
    const double n = soil.Par_n[1], m = 1.0 - 1.0 / n;
    return soil.theta_res[1] + (soil.theta_sat[1] - soil.theta_res[1]) / std::pow(1.0 + std::pow(soil.alpha[1] * psi, n), m);
}

TEST(SoilLayerIteration, AColumnWithoutForcingComesToRestAtOneHeadAndKeepsItsWater)
{
    LoamColumn col(15, 0.2, 12, 0.25);
    const double before = col.Stored();
    double largest = 1.0;
    int steps = 0;
    for (; steps < 20000 && largest >= 1e-12; ++steps) col.Step(0.0, largest);
    RecordProperty("steps_to_rest", steps);
    EXPECT_LT(largest, 1e-12) << steps << " steps";
    EXPECT_NEAR(col.Stored(), before, 1e-9);
    // The saturated table layer takes no more water: the layers above it settle at one head,
    // each holding the van Genuchten water content of its suction below that head (to the
    // interpolation error of the lookup tables).
    const double head = col.c.H[1];
    for (int k = 1; k < col.s.groundwaterLayer; ++k) {
        const double middle = (col.c.z[k - 1] + col.c.z[k]) / 2.0;
        EXPECT_NEAR(col.c.H[k], head, 1e-3) << "layer " << k;
        EXPECT_NEAR(col.c.theta[k], VanGenuchten(col.soil, middle - head), 3e-3) << "layer " << k;
    }
}

TEST(SoilLayerIteration, EveryPassClosesTheColumnBalance)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const int L = 8 + trial % 10;
        const int G = 2 + static_cast<int>(unit(random) * (L - 2));
        LoamColumn col(L, 0.05 + 0.3 * unit(random), G, 0.0);
        for (int k = 1; k < G; ++k) col.c.theta[k] = 0.08 + 0.35 * unit(random);
        col.s.dt = 60.0 + 3540.0 * unit(random);
        col.s.drainageDensity = trial % 2 ? 0.0 : 1e-3 + unit(random) * 1e-2;
        col.s.slope = unit(random);
        if (trial % 3 == 0) col.s.drainageLevel = 1 + trial % (L - 1);
        col.s.drainDistance = 5.0;
        col.s.cellSize = 50.0;
        // Input from none to five times the saturated conductivity.
        const double input = trial % 4 == 0 ? 0.0 : 5e-5 * unit(random);
        const double before = col.Stored();
        double largest = 0.0;
        const IterationResult r = col.Step(input, largest);
        double interflow = 0.0;
        for (int k = 1; k <= L; ++k) interflow += col.c.qi[k];
        const double in = -col.c.q[0] * col.s.dt, out = interflow * col.s.dt;
        const double scale = std::max({std::fabs(in), out, 1e-6});
        EXPECT_NEAR(col.Stored() - before, in - out, 1e-9 * scale) << "trial " << trial << " passes " << r.passes;
        for (int k = 1; k <= L; ++k) EXPECT_GE(col.c.theta[k], 0.0);
    }
}

// Frozen ground takes the reduced conductivity through the surface; the inflow itself stays, so
// that the surface keeps the rest as infiltration excess or pond.
TEST(SoilLayerIteration, PermafrostLimitsTheFluxIntoTheSoilToTheReducedConductivity)
{
    LoamColumn col(10, 0.2, 10, 0.2);
    col.s.thawDepth = 0.1;  // layer 1 reaches below the thaw depth
    col.s.reducedKsat = 1e-9;
    double inflow = 1e-6, drainage = 0.0;
    for (int k = 0; k <= 10; ++k) col.c.theta0[k] = col.c.thetaI[k] = col.c.theta[k];
    PrepareLayerStep(0, col.soil, col.s, col.c);
    LayerHeads(0, 0, 1, col.soil, col.s, col.c);
    CalcLayerFluxes(0, 1, col.soil, col.s, inflow, col.c, drainage);
    EXPECT_EQ(col.c.q[0], -1e-9);
    EXPECT_EQ(inflow, 1e-6);
}

// The flux limit as a bisection on the share of the flux and the interflow, as it was specified
// first: the reference the limit is checked against. Returns the share; qi receives its
// interflow.
double BisectedShare(int k, const SoilEntry& soil, const SoilColumnArrays& c, double dt, double q, double& qi)
{
    const double I0 = qi;
    auto heads = [&](double share, double& nk, double& nk1) {
        const double upper = c.theta0[k] + (share * q - share * I0 - c.q[k - 1]) * dt / c.d[k];
        const double lower = c.theta0[k + 1] + (c.q[k + 1] - c.qi[k + 1] - share * q) * dt / c.d[k + 1];
        nk = (c.z[k - 1] + c.z[k]) / 2.0 - soil.SuctionFromTheta(k, upper);
        nk1 = (c.z[k] + c.z[k + 1]) / 2.0 - soil.SuctionFromTheta(k + 1, lower);
    };
    auto overshoot = [&](double nk, double nk1) {
        return (c.H[k] > c.H[k + 1] && nk1 > nk + 0.001) || (c.H[k] < c.H[k + 1] && nk1 < nk - 0.001);
    };
    double nk, nk1, share = 1.0, step = 0.5, direction = -1.0;
    heads(share, nk, nk1);
    if (!overshoot(nk, nk1)) return 1.0;
    bool previous = true;
    for (int i = 0; i < 51; ++i) {
        share += step * direction;
        heads(share, nk, nk1);
        const bool now = overshoot(nk, nk1);
        if (!now && std::fabs(nk1 - nk) <= 0.001) break;
        direction = now == previous ? direction : -direction;
        previous = now;
        step *= 0.5;
    }
    qi = share * I0;
    return share;
}

// Random boundaries of a loam column, with and without interflow, flowing down and up: the
// limit keeps a flux whose new heads do not cross and otherwise scales the flux and the
// interflow back by one share until the new heads lie within 1 mm of each other, wherever the
// bisection of the specified search finds such a share; it stops the flux where no share keeps
// the heads from crossing.
TEST(SoilLayerIteration, LimitedFluxBringsTheNewHeadsWithinAMillimetreWhereTheBisectionDoes)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int limited = 0, stopped = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const double dz = 0.05 + 0.3 * unit(random);
        LoamColumn col(6, dz, 6, 0.3);
        SoilColumnArrays& c = col.c;
        const int k = 2 + trial % 3;
        for (int j = k - 1; j <= k + 1; ++j) c.theta0[j] = 0.08 + 0.35 * unit(random);
        for (int j = k - 1; j <= k + 1; ++j) c.H[j] = (c.z[j - 1] + c.z[j]) / 2.0 - col.soil.SuctionFromTheta(j, c.theta0[j]);
        col.s.dt = 60.0 + 3540.0 * unit(random);
        // Darcy fluxes of conductivities from 1e-9 to 1e-5 m/s, interflow on every other trial.
        const double K = std::pow(10.0, -9.0 + 4.0 * unit(random));
        for (int j = k - 1; j <= k + 1; ++j) c.q[j] = DarcyFlux(K, c.H[j], c.H[j + 1], 1.0 / dz);
        for (int j = k; j <= k + 1; ++j) c.qi[j] = trial % 2 ? 0.0 : 2e-7 * unit(random);
        const double q = c.q[k], qi = c.qi[k];
        // (An upward flux that would over-fill the upper layer is first scaled to what it holds.)
        if (q > 0.0 && c.theta0[k] + (q - qi - c.q[k - 1]) * col.s.dt / dz > c.thetaSat[k]) continue;
        double referenceInterflow = qi;
        const double reference = BisectedShare(k, col.soil, c, col.s.dt, q, referenceInterflow);
        PrepareLayerStep(0, col.soil, col.s, c);
        const double limitedFlux = LimitedLayerFlux(k, col.soil, col.s, c);
        if (reference == 1.0) {
            EXPECT_EQ(limitedFlux, q) << "trial " << trial;
            EXPECT_EQ(c.qi[k], qi) << "trial " << trial;
            continue;
        }
        ++limited;
        // One share of both, between 0 and 1.
        const double share = limitedFlux / q;
        EXPECT_GE(share, 0.0) << "trial " << trial;
        EXPECT_LT(share, 1.0) << "trial " << trial;
        EXPECT_NEAR(c.qi[k], share * qi, 1e-12 * qi) << "trial " << trial;
        const double upper = c.theta0[k] + (limitedFlux - c.qi[k] - c.q[k - 1]) * col.s.dt / dz;
        const double lower = c.theta0[k + 1] + (c.q[k + 1] - c.qi[k + 1] - limitedFlux) * col.s.dt / dz;
        const double nk = (c.z[k - 1] + c.z[k]) / 2.0 - col.soil.SuctionFromTheta(k, upper);
        const double nk1 = (c.z[k] + c.z[k + 1]) / 2.0 - col.soil.SuctionFromTheta(k + 1, lower);
        double rnk, rnk1;
        {
            const double ru = c.theta0[k] + (reference * q - referenceInterflow - c.q[k - 1]) * col.s.dt / dz;
            const double rl = c.theta0[k + 1] + (c.q[k + 1] - c.qi[k + 1] - reference * q) * col.s.dt / dz;
            rnk = (c.z[k - 1] + c.z[k]) / 2.0 - col.soil.SuctionFromTheta(k, ru);
            rnk1 = (c.z[k] + c.z[k + 1]) / 2.0 - col.soil.SuctionFromTheta(k + 1, rl);
        }
        if (std::fabs(rnk1 - rnk) <= 0.001) {
            EXPECT_LE(std::fabs(nk1 - nk), 0.001) << "trial " << trial << " share " << share << " bisection " << reference;
        } else {
            // The bisection ran its 51 halvings towards no flux.
            ++stopped;
            EXPECT_LT(reference, 1e-15) << "trial " << trial;
            EXPECT_EQ(share, 0.0) << "trial " << trial;
        }
    }
    std::printf("%d of 4000 boundaries limited, %d of them stopped\n", limited, stopped);
    EXPECT_GT(limited, 400);
    EXPECT_GT(stopped, 0);
}

// Two snow layers (of a snow type with the loam's curves) on a dry loam column, a wet layer on
// a dry one, over a long step: the flux across the boundary inside the pack is limited so that
// the new heads do not cross; the boundary between the pack and the soil is not limited.
TEST(SoilLayerIteration, BoundariesInsideTheSnowPackAreLimitedButNotTheSnowSoilBoundary)
{
    const int L = 6, S = 2, top = -2;
    const double dz = 0.1, wet = 0.42, dry = 0.15;
    struct Case {
        double upperSnow, lowerSnow;  // water content of snow layers -1 and 0
        int boundary;
        bool limited;
    };
    for (const Case& t : {Case{wet, dry, -1, true}, Case{dry, wet, 0, false}}) {
        SoilEntry soil, snow;
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        snow.ReadSoilBlock(nullptr, soiltest::LoamBlock(S, dz));
        const ColumnLayerTypes types(soil, &snow, S, 0.0);
        SoilColumnArrays c(L, S);
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
        }
        for (int k = 0; k > top; --k) {
            c.d[k] = dz;
            c.z[k - 1] = c.z[k] + dz;
        }
        for (int k = top + 1; k <= L; ++k) {
            c.thetaSat[k] = k >= 1 ? soil.theta_sat[k] : snow.theta_sat[k + S];
            c.thetaRes[k] = k >= 1 ? soil.theta_res[k] : snow.theta_res[k + S];
            c.theta[k] = k == -1 ? t.upperSnow : k == 0 ? t.lowerSnow : k == L ? soil.theta_sat[L] : dry;
            c.theta0[k] = c.thetaI[k] = c.theta[k];
        }
        LayerFluxSettings s;
        s.dt = 6 * 3600.0;
        s.groundwaterLayer = L;
        s.tableElevation = c.z[L] + dz / 2.0;
        double inflow = 0.0, drainage = 0.0;
        PrepareLayerStep(top, types, s, c);
        LayerHeads(top, 0, 1, types, s, c);
        CalcLayerFluxes(top, 1, types, s, inflow, c, drainage);
        // How far the new heads of the layers above and below the boundary cross after the step.
        const int k = t.boundary;
        const double upper = c.theta0[k] + (c.q[k] - c.qi[k] - c.q[k - 1]) * s.dt / c.d[k];
        const double lower = c.theta0[k + 1] + (c.q[k + 1] - c.qi[k + 1] - c.q[k]) * s.dt / c.d[k + 1];
        const double nk = (c.z[k - 1] + c.z[k]) / 2.0 - types.SuctionFromTheta(k, upper);
        const double nk1 = (c.z[k] + c.z[k + 1]) / 2.0 - types.SuctionFromTheta(k + 1, lower);
        EXPECT_LT(c.q[k], 0.0) << "boundary " << k;
        if (t.limited)
            EXPECT_LE(nk1 - nk, 0.001) << "boundary " << k;
        else
            EXPECT_GT(nk1 - nk, 1.0) << "boundary " << k;  // wet snow on dry soil: the heads turn round by metres
    }
}

TEST(SoilLayerIteration, StopsAtTheIterationLimitWithoutFailing)
{
    LoamColumn col(10, 0.2, 9, 0.1);
    // A tolerance of 0 is never met: the limit ends the iteration.
    std::fill(col.c.q.begin(), col.c.q.end(), 0.0);
    double inflow = 2e-5, drainage = 0.0, rin = 0.0, rex = 0.0;
    const IterationResult r = IterateLayerFluxes(0, 1, col.soil, col.s, inflow, 0.0, 7, col.c, drainage, rin, rex);
    EXPECT_EQ(r.passes, 7);
}

// The iteration stage by stage, each stage finding the layers it treats in every pass, as the
// public stages do: the iteration must come to the same column bit for bit, also where the
// layer balance moves the fluxes of layers below those the fluxes of a pass reach.
IterationResult StageByStage(int R, const LayerFluxSettings& s, double& inflow, double maxError, int maxIterations,
                             const SoilEntry& soil, SoilColumnArrays& c, double& drainage, double& rin, double& rex)
{
    for (int k = 0; k <= c.L; ++k) c.theta0[k] = c.thetaI[k] = c.thetaW[k] = c.theta[k];
    PrepareLayerStep(0, soil, s, c);
    double bound = maxError;
    IterationResult r;
    int counter = 0;
    for (;;) {
        r.meanSuction = LayerHeads(0, r.passes, R, soil, s, c);
        ++r.passes;
        CalcLayerFluxes(0, R, soil, s, inflow, c, drainage);
        const bool balanced = BalanceLayers(0, 10, R, soil, s, c, rin, rex);
        if (r.passes == 21) bound = 5.0 * maxError;
        const int last = LastUpdatedLayer(R, c.L, s.groundwaterLayer, c.rin.data(), c.rex.data());
        r.largestChange = UpdateTheta(1, last, r.passes, c.stepRate.data(), c.rin.data(), c.rex.data(),
                                      c.theta.data(), c.thetaI.data(), c.theta0.data(), c.q.data(), c.qi.data(),
                                      counter, balanced ? c.thetaW.data() : nullptr);
        if (r.largestChange <= bound || r.passes >= maxIterations) break;
    }
    return r;
}

TEST(SoilLayerIteration, TheIterationEndsWhereItsStagesTakenOneByOneEnd)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int deepFluxesMoved = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int L = 10 + trial % 8;
        const int G = 1 + static_cast<int>(unit(random) * (L - 6));
        LoamColumn col(L, 0.05 + 0.2 * unit(random), G, 0.0);
        SoilColumnArrays& c = col.c;
        for (int k = 1; k <= L; ++k) {
            // Layers near saturation or the residual content, also below the table, so that the
            // balance has work in some passes.
            const double u = unit(random);
            c.theta[k] = u < 0.2 ? c.thetaSat[k] - 1e-5 : u < 0.4 ? c.thetaRes[k] + 1e-5 : 0.1 + 0.3 * unit(random);
        }
        // Fluxes left from before below the boundaries a pass computes.
        for (int k = 0; k <= L; ++k) c.q[k] = (unit(random) - 0.5) * 2e-6;
        col.s.dt = 300.0 + 3300.0 * unit(random);
        col.s.drainageDensity = 1e-3;
        col.s.slope = unit(random);
        const int R = 1 + trial % 3;
        const double input = trial % 4 == 0 ? 0.0 : -3e-5 * unit(random);
        const SoilColumnArrays start = c;
        SoilColumnArrays reference = c;
        double inflow = input, drainage = 0.0, rin = 0.0, rex = 0.0;
        const IterationResult r = IterateLayerFluxes(0, R, col.soil, col.s, inflow, 1e-5, 60, c, drainage, rin, rex);
        double refInflow = input, refDrainage = 0.0, refRin = 0.0, refRex = 0.0;
        const IterationResult e =
            StageByStage(R, col.s, refInflow, 1e-5, 60, col.soil, reference, refDrainage, refRin, refRex);
        ASSERT_EQ(r.passes, e.passes) << "trial " << trial;
        EXPECT_EQ(r.largestChange, e.largestChange) << "trial " << trial;
        EXPECT_EQ(r.meanSuction, e.meanSuction) << "trial " << trial;
        EXPECT_EQ(drainage, refDrainage) << "trial " << trial;
        for (int k = 0; k <= L; ++k) {
            EXPECT_EQ(c.theta[k], reference.theta[k]) << "trial " << trial << " layer " << k;
            EXPECT_EQ(c.thetaI[k], reference.thetaI[k]) << "trial " << trial << " layer " << k;
            EXPECT_EQ(c.q[k], reference.q[k]) << "trial " << trial << " layer " << k;
            EXPECT_EQ(c.qi[k], reference.qi[k]) << "trial " << trial << " layer " << k;
            EXPECT_EQ(c.H[k], reference.H[k]) << "trial " << trial << " layer " << k;
        }
        // Did the balance move a flux below the deepest boundary the passes compute?
        bool moved = false;
        for (int k = std::min(std::max(R, G + 1), L - 1) + 1; k <= L; ++k) moved = moved || c.q[k] != start.q[k];
        deepFluxesMoved += moved;
    }
    EXPECT_GT(deepFluxesMoved, 20);
}

}  // namespace

}  // namespace soil_layer_iteration_test
}  // namespace
