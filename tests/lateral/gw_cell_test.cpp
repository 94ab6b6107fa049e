#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lateral/groundwater/gw_cell.h"

namespace {
namespace gw_cell_test {

namespace {

TEST(GroundwaterCell, ThawDepthOfEitherSignLimitsTheUnconfinedThicknessOnly)
{
    EXPECT_DOUBLE_EQ(gw_cell::ThawReducedThickness(2.0, -0.5), 0.5);
    EXPECT_DOUBLE_EQ(gw_cell::ThawReducedThickness(2.0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(gw_cell::ThawReducedThickness(2.0, -3.0), 2.0);
    EXPECT_DOUBLE_EQ(gw_cell::FrozenReducedThickness(2.0, 0.6, 0.5), 1.7);
    EXPECT_DOUBLE_EQ(gw_cell::FrozenReducedThickness(2.0, 6.0, 0.5), 0.0);
    const double K = 1e-4, top = 10.0;
    const double reduced = gw_cell::ThawReducedThickness(2.0, -0.5);
    // Head at the top: unconfined, (h - top + 0.5) * K.
    EXPECT_DOUBLE_EQ(gw_cell::CellTransmissivity(K, 10.0, top, 2.0, reduced, 0.0), 0.5 * K);
    EXPECT_NEAR(gw_cell::CellTransmissivity(K, 9.8, top, 2.0, reduced, 0.0), 0.3 * K, 1e-18);
    // Above the top plus 0.01: confined, the full 2 m.
    EXPECT_DOUBLE_EQ(gw_cell::CellTransmissivity(K, 10.02, top, 2.0, reduced, 0.0), 2.0 * K);
    // Any glacier share closes the cell.
    EXPECT_EQ(gw_cell::CellTransmissivity(K, 10.02, top, 2.0, reduced, 0.1), 0.0);
}

TEST(GroundwaterCell, LeakageCountsAtMostOneMetreOfHeadDifference)
{
    struct Case {
        double upper, lower, lowerTop, expected;  // m, m, m, m/s
    };
    const double k = 1e-6;
    const Case cases[] = {
        {10.0, 13.0, 5.0, 1.0 * k},    // 3 m upward counts 1 m
        {10.0, 10.5, 5.0, 0.5 * k},    // lower layer full: the difference
        {10.0, 7.0, 8.0, -1.0 * k},    // lower not full, upper 2 m above its bottom: -1 m
        {10.0, 7.0, 9.7, -0.3 * k},    // upper 0.3 m above its bottom
        {10.0, 7.0, 12.0, 0.0},        // upper head below its bottom: nothing
        {10.0, 6.0, 5.0, -1.0 * k},    // lower full (at its top): -4 m counts -1 m
    };
    for (const Case& c : cases)
        EXPECT_NEAR(gw_cell::Leakage(c.upper, c.lower, c.lowerTop, k), c.expected, 1e-20)
            << c.upper << " " << c.lower << " " << c.lowerTop;
}

TEST(GroundwaterCell, PairTransmissivityIsHarmonicAndADryCellTakesTheWetValueOnInflow)
{
    using gw_cell::PairSide;
    using gw_cell::PairTransmissivity;
    EXPECT_DOUBLE_EQ(PairTransmissivity({0.5, 1, 1, 0}, {2.0, 1, 1, 0}, true), 0.8);
    // Dry cell, wet neighbour higher: the neighbour's value both ways.
    EXPECT_DOUBLE_EQ(PairTransmissivity({0.0, 1, 1, 0}, {2.0, 3, 1, 0}, true), 2.0);
    // Dry cell, wet neighbour lower: no flow.
    EXPECT_EQ(PairTransmissivity({0.0, 5, 1, 0}, {2.0, 3, 1, 0}, true), 0.0);
    // Dry cell without conductivity or partly glaciated: no inflow.
    EXPECT_EQ(PairTransmissivity({0.0, 1, 0, 0}, {2.0, 3, 1, 0}, true), 0.0);
    EXPECT_EQ(PairTransmissivity({0.0, 1, 1, 0.2}, {2.0, 3, 1, 0}, true), 0.0);
    // Wet cell higher than a dry neighbour: the cell's value.
    EXPECT_DOUBLE_EQ(PairTransmissivity({2.0, 3, 1, 0}, {0.0, 1, 1, 0}, true), 2.0);
    EXPECT_EQ(PairTransmissivity({2.0, 3, 1, 0}, {0.0, 1, 0, 0}, true), 0.0);
    EXPECT_EQ(PairTransmissivity({2.0, 3, 1, 0}, {0.0, 1, 1, 0.5}, true), 0.0);
    // Two dry cells exchange nothing; a neighbour that does not count or is glacier either.
    EXPECT_EQ(PairTransmissivity({0.0, 3, 1, 0}, {0.0, 1, 1, 0}, true), 0.0);
    EXPECT_EQ(PairTransmissivity({2.0, 3, 1, 0}, {2.0, 1, 1, 0}, false), 0.0);
    EXPECT_EQ(PairTransmissivity({2.0, 3, 1, 0}, {2.0, 1, 1, 1.0}, true), 0.0);
    EXPECT_EQ(PairTransmissivity({-1.0, 3, 1, 0}, {0.0, 1, 1, 0}, false), 0.0);
}

TEST(GroundwaterCell, ClosedCellRisesByTheFixedInflowOverTheStorage)
{
    gw_cell::HeadEquation e{};
    e.area = 400.0;
    e.S = 0.2;
    e.dt = 3600.0;
    e.startHead = 5.0;
    e.source = 1e-6;
    e.alpha = 0.7;
    for (int k = 0; k < 4; ++k) e.A[k] = 123.0;  // no conductance: the heads do not matter
    EXPECT_NEAR(gw_cell::SolveHead(e), 5.018, 1e-12);
    // The balance of that cell closes with the fixed inflow as its net inflow.
    EXPECT_NEAR(gw_cell::BalanceError(5.018, 5.0, 0.2, 1e-6 * 400.0 * 3600.0, 400.0), 0.0, 1e-9);
    // Without any inflow the balance is the storage change in mm.
    EXPECT_NEAR(gw_cell::BalanceError(5.018, 5.0, 0.2, 0.0, 400.0), 3.6, 1e-9);
}

TEST(GroundwaterCell, HeadEquationBalancesConductanceFluxesAgainstStorage)
{
    // Two conducting neighbours, fully implicit: solve by hand.
    gw_cell::HeadEquation e{};
    e.area = 100.0;
    e.S = 0.1;
    e.dt = 1000.0;
    e.startHead = 2.0;
    e.alpha = 1.0;
    e.C[1] = 0.01;
    e.A[1] = 4.0;
    e.C[3] = 0.02;
    e.A[3] = 1.0;
    const double h = gw_cell::SolveHead(e);
    const double storageFlux = e.area * e.S / e.dt * (h - e.startHead);
    EXPECT_NEAR(storageFlux, 0.01 * (4.0 - h) + 0.02 * (1.0 - h), 1e-15);
}

TEST(GroundwaterCell, AdaptiveFactorFollowsTheRatioOfSuccessiveChanges)
{
    EXPECT_EQ(gw_cell::AdaptiveFactor(3.0, 3.0, 0.5), 1.0);     // no change before
    EXPECT_DOUBLE_EQ(gw_cell::AdaptiveFactor(3.0, 2.0, 0.5), 1.5);
    EXPECT_EQ(gw_cell::AdaptiveFactor(3.0, 2.0, 5.0), 2.0);     // limited to 2
    EXPECT_EQ(gw_cell::AdaptiveFactor(3.0, 2.0, -1.5), 1.0);    // r below 0
}

TEST(GroundwaterCell, ThomasSolutionEqualsGaussElimination)
{
    const int n = 6;
    std::vector<double> sub = {0, 1.5, -0.3, 0.7, 2.0, 0.1}, diag = {-4, -5, -3.5, -6, -7, -2},
                        sup = {1.1, 0.9, 0.4, -1.0, 0.5, 0}, rhs = {1, -2, 3, 0.5, -1, 4};
    // Dense copy solved by Gaussian elimination with partial pivoting.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int k = 0; k < n; ++k) {
        if (k > 0) a[k][k - 1] = sub[k];
        a[k][k] = diag[k];
        if (k < n - 1) a[k][k + 1] = sup[k];
        a[k][n] = rhs[k];
    }
    for (int col = 0; col < n; ++col) {
        int p = col;
        for (int k = col + 1; k < n; ++k)
            if (std::fabs(a[k][col]) > std::fabs(a[p][col])) p = k;
        std::swap(a[p], a[col]);
        for (int k = col + 1; k < n; ++k) {
            const double f = a[k][col] / a[col][col];
            for (int j = col; j <= n; ++j) a[k][j] -= f * a[col][j];
        }
    }
    std::vector<double> dense(n);
    for (int k = n - 1; k >= 0; --k) {
        double s = a[k][n];
        for (int j = k + 1; j < n; ++j) s -= a[k][j] * dense[j];
        dense[k] = s / a[k][k];
    }
    std::vector<double> x(n);
    gw_cell::SolveTridiagonal(n, sub.data(), diag.data(), sup.data(), rhs.data(), x.data());
    for (int k = 0; k < n; ++k) EXPECT_NEAR(x[k], dense[k], 1e-12) << k;
}

TEST(GroundwaterCell, OscillationAndDecay)
{
    EXPECT_TRUE(gw_cell::Oscillates(0.2, -0.2, 0.1));
    EXPECT_TRUE(gw_cell::Oscillates(-0.2, 0.2, 0.1));
    EXPECT_FALSE(gw_cell::Oscillates(0.2, 0.2, 0.1));
    EXPECT_FALSE(gw_cell::Oscillates(0.05, -0.2, 0.1));
    EXPECT_FALSE(gw_cell::Oscillates(0.0, 0.0, 0.0));
    EXPECT_NEAR(gw_cell::DecayFactorPerSubStep(1440.0, 1, 1.0), 0.5, 1e-9);
    EXPECT_NEAR(gw_cell::DecayFactorPerSubStep(60.0, 4, 1.0), std::pow(0.5, 1.0 / 96.0), 1e-9);
}

}  // namespace

}  // namespace gw_cell_test
}  // namespace
