#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "setup/soil_entry.h"
#include "soil/soil_column.h"
#include "soil/soil_water_flux.h"
#include "soil_fixture.h"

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
    soil_entry soil;
    SoilColumnArrays c;
    LayerFluxSettings s;
};

// van Genuchten water content of the loam at suction psi [m].
double VanGenuchten(const soil_entry& soil, double psi)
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

TEST(SoilLayerIteration, PermafrostLimitsTheSurfaceInflowToTheReducedConductivity)
{
    LoamColumn col(10, 0.2, 10, 0.2);
    col.s.thawDepth = 0.1;  // layer 1 reaches below the thaw depth
    col.s.reducedKsat = 1e-9;
    double inflow = 1e-6, drainage = 0.0;
    for (int k = 0; k <= 10; ++k) col.c.theta0[k] = col.c.thetaI[k] = col.c.theta[k];
    LayerHeads(0, 0, 1, col.soil, col.s, col.c);
    CalcLayerFluxes(0, 1, col.soil, col.s, inflow, col.c, drainage);
    EXPECT_EQ(col.c.q[0], -1e-9);
    EXPECT_EQ(inflow, 1e-9);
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

}  // namespace
