/*
 * Runs the groundwater sub-step on small in-memory rasters and compares heads, leakage, baseflow
 * and balances with results known beforehand: hand-computed rises, the Theis well solution and the
 * storage gained from a limited leakage. The fixture hands the solver row pointers into its own
 * grids, so a test can refill a grid after construction and read the results from the same place.
 * Rows, columns and layers count from 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gw_domain.h"
#include "lateral/groundwater/gw_substep.h"

namespace {
namespace gw_substep_test {

namespace {

// Two layers on an n x n raster: layer 1 (top at the elevation) fed by the soil model's
// groundwater level, layer 2 below it, linked by a kolmation factor.
struct TwoLayers {
    int n;
    GwTestLayer upper, lower;
    GwTestGrid elevation, distance, baseflow, kolmation, leakage1, leakage2;
    GwStack stack;
    TwoLayers(int size, double dx, double kolmationFactor)
        : n(size), upper(size, size, dx, 98.0, 0.2), lower(size, size, dx, 100.0, 1e-3),
          elevation(size, size, 100.0), distance(size, size, -2.0), baseflow(size, size, 0.0),
          kolmation(size, size, kolmationFactor), leakage1(size, size, 0.0), leakage2(size, size, 0.0)
    {
        upper.upperLimit.Fill(100.0);
        upper.thickness.Fill(5.0);
        lower.upperLimit.Fill(95.0);
        lower.thickness.Fill(10.0);
        lower.view.firstStorage = upper.storage.Rows();
        // Both layers point at one leakage grid, as the water leaving the upper one enters the
        // lower. The sign is that of the upper layer: negative means downward loss.
        upper.view.leakageBelow = leakage1.Rows();
        lower.view.leakageAbove = leakage1.Rows();
        lower.view.leakageBelow = leakage2.Rows();
        stack.cells = upper.cells;
        // Entry 0 is a blank so that indices equal layer numbers. The views are stored by value,
        // so their storage and leakage links have to be set before this line.
        stack.layers = {GwLayerView{}, upper.view, lower.view};
        stack.kolmation = {nullptr, kolmation.Rows()};
        stack.leakage = {nullptr, leakage1.Rows(), leakage2.Rows()};
        stack.soil.elevation = elevation.Rows();
        stack.soil.groundwaterDistance = distance.Rows();
        stack.soil.baseflow = baseflow.Rows();
        stack.firstRow = 1;
        stack.lastRow = size;
    }
};

TEST(GroundwaterSubStep, FirstLayerStartsFromTheSoilAndHandsItsRiseBackAsBaseflow)
{
    TwoLayers t(3, 20.0, 0.0);
    // 1e-6 m/s over 3600 s is 0.0036 m of water; with a storage coefficient of 0.2 the head rises
    // by 0.018 m, from 98 to 98.018.
    t.upper.fixedFlux.Rows()[2][2] = 1e-6;  // kx = ky = 0: a closed cell
    GwSolveSettings settings;
    settings.method = 2;
    settings.sweep.dt = 3600.0;
    t.upper.heads.Fill(50.0);  // replaced by elevation + distance
    RunSubStep(t.stack, settings, GwCollectives{});
    EXPECT_NEAR(t.upper.oldHeads.Rows()[2][2], 98.0, 1e-12);
    EXPECT_NEAR(t.upper.heads.Rows()[2][2], 98.018, 1e-12);
    EXPECT_NEAR(t.baseflow.Rows()[2][2], -1e-6, 1e-15);
    EXPECT_NEAR(t.baseflow.Rows()[1][1], 0.0, 1e-15);
    EXPECT_NEAR(t.upper.balance.Rows()[2][2], 0.0, 1e-9);
}

TEST(GroundwaterSubStep, PondedWaterRaisesAFullFirstLayer)
{
    TwoLayers t(2, 10.0, 0.0);
    GwTestGrid pond(2, 2, 30.0);
    t.distance.Rows()[1][1] = 0.0;
    // A level slightly above the surface also counts as full: 100 + 0.0005 + 0.03 m of pond gives
    // 100.0305.
    t.distance.Rows()[1][2] = 0.0005;
    t.stack.soil.ponding = pond.Rows();
    for (int r = 1; r <= 2; ++r) InitStepHeadsRow(t.stack.cells, t.upper.view, 1, t.stack.soil, r);
    EXPECT_DOUBLE_EQ(t.upper.heads.Rows()[1][1], 100.03);
    EXPECT_DOUBLE_EQ(t.upper.heads.Rows()[1][2], 100.0305);
    EXPECT_DOUBLE_EQ(t.upper.heads.Rows()[2][1], 98.0);  // not full: no pond
    EXPECT_DOUBLE_EQ(t.upper.oldHeads.Rows()[1][1], 100.03);
}

// The well function W(u) of Theis from its series.
double TheisW(double u)
{
    double W = -0.5772156649015329 - std::log(u), term = 1.0;
    // Terms alternate in sign: k = 1 adds u, k = 2 subtracts u^2 / 4. For u = 0.01 the sum is
    // about 4.0379, the value checked below.
    for (int k = 1; k < 60; ++k) {
        term *= u / k;  // u^k / k!
        W += (k % 2 ? 1.0 : -1.0) * term / k;
    }
    return W;
}

TEST(GroundwaterSubStep, TheisDrawdownInTheSecondOfTwoLayers)
{
    // The edge lies 70 cells or 1400 m from the well. After one day u is about 5.7 there and W
    // nearly zero, so the finite raster still resembles the unbounded aquifer of Theis.
    const int n = 141, centre = 71;
    const double Q = 1e-3, T = 1e-3, S = 1e-3, dx = 20.0;
    TwoLayers t(n, dx, 0.0);
    // The lower layer is 10 m thick, so this conductivity gives the transmissivity T.
    t.lower.kx.Fill(T / 10.0);
    t.lower.ky.Fill(T / 10.0);
    t.lower.fixedFlux.Rows()[centre][centre] = -Q / (dx * dx);
    GwSolveSettings settings;
    settings.method = 1;
    settings.maxIter = 1000;
    settings.maxErrorAllowed = 1e-9;
    settings.sweep.dt = 600.0;
    settings.sweep.sorFactor = 1.3;
    // 144 steps of 600 s make the 86400 s used in u below.
    for (int s = 0; s < 144; ++s) {
        const GwSubStepFigures f = RunSubStep(t.stack, settings, GwCollectives{});
        ASSERT_LT(f.sweeps[2], 1000) << s;
        EXPECT_EQ(f.sweeps[1], 1);  // the closed first layer converges at once
    }
    EXPECT_NEAR(TheisW(0.01), 4.0379, 1e-4);
    for (const int cells : {5, 10}) {
        const double r = cells * dx, u = r * r * S / (4.0 * T * 86400.0);
        const double W = TheisW(u);
        const double expected = Q / (4.0 * M_PI * T) * W;
        const double drawdown = 100.0 - t.lower.heads.Rows()[centre][centre + cells];
        EXPECT_NEAR(drawdown, expected, 0.01 * expected) << r;
        RecordProperty("relative_error_at_" + std::to_string(cells * 20) + "m",
                       std::to_string((drawdown - expected) / expected));
    }
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) ASSERT_LT(std::fabs(t.lower.balance.Rows()[r][c]), 1e-6) << r << " " << c;
}

TEST(GroundwaterSubStep, LeakageFillsTheLowerLayerAndEveryBalanceCloses)
{
    TwoLayers t(6, 25.0, 1e-7);
    t.upper.kx.Fill(1e-4);
    t.upper.ky.Fill(1e-4);
    t.lower.kx.Fill(5e-5);
    t.lower.ky.Fill(5e-5);
    t.lower.heads.Fill(96.0);  // 2 m below the upper layer: water leaks down
    t.lower.oldHeads.Fill(96.0);
    GwSolveSettings settings;
    settings.method = 1;
    settings.maxIter = 5000;
    settings.maxErrorAllowed = 1e-13;
    settings.sweep.dt = 3600.0;
    settings.sweep.sorFactor = 1.2;
    double before = 96.0;
    // Each step lifts the lower head by 1e-7 * 3600 / 1e-3 = 0.36 m. The third starts at 96.72,
    // still more than 1 m below 98, so the leakage stays at its limit; a fourth would start at
    // 97.08 and leak less.
    for (int s = 0; s < 3; ++s) {
        RunSubStep(t.stack, settings, GwCollectives{});
        // Leakage of 1 m difference at most: -1e-7 m/s out of the upper layer.
        EXPECT_NEAR(t.leakage1.Rows()[3][3], -1e-7, 1e-20);
        EXPECT_GT(t.lower.heads.Rows()[3][3], before);
        before = t.lower.heads.Rows()[3][3];
        double stored = 0.0;
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 6; ++c) {
                // Flow between cells cancels in the sum over the layer, which leaves just the
                // leakage received in this step.
                stored += 1e-3 * (t.lower.heads.Rows()[r][c] - t.lower.oldHeads.Rows()[r][c]);
                for (GwTestLayer* l : {&t.upper, &t.lower})
                    EXPECT_LT(std::fabs(l->balance.Rows()[r][c]), 1e-6) << s << " " << r << " " << c;
            }
        EXPECT_NEAR(stored, 36 * 1e-7 * 3600.0, 1e-9 * 36 * 1e-7 * 3600.0);
    }
}

}  // namespace

}  // namespace gw_substep_test
}  // namespace
