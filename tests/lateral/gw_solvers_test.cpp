/*
 * Tests the two head solvers, over-relaxation (method 1) and the line method (method 2), on single
 * layers without the module around them. Results are compared with a dense solution, an analytical
 * profile, a water balance, or a second run that must agree bit for bit. A sub-step runs in a
 * fixed order: BeginSubStep takes over the heads, ComputeTransmissivities derives the conductances
 * from them, and then a solver changes the heads. Tests that set tx and ty themselves leave the
 * second call out.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "gw_domain.h"
#include "lateral/groundwater/gw_cell.h"

namespace {
namespace gw_solvers_test {

namespace {

constexpr double nodata = GwTestLayer::nodata;

// Dense Gaussian elimination with partial pivoting of a (n x n+1) augmented matrix.
std::vector<double> DenseSolve(std::vector<std::vector<double>> a)
{
    const int n = static_cast<int>(a.size());
    for (int col = 0; col < n; ++col) {
        // The largest remaining entry of the column becomes the pivot, which keeps the factors f
        // at 1 or below in size. A singular matrix is not caught and would divide by zero; the row
        // systems passed in have a dominant diagonal.
        int p = col;
        for (int k = col + 1; k < n; ++k)
            if (std::fabs(a[k][col]) > std::fabs(a[p][col])) p = k;
        std::swap(a[p], a[col]);
        for (int k = col + 1; k < n; ++k) {
            const double f = a[k][col] / a[col][col];
            // j runs up to n inclusive, so the right-hand side in the last column is transformed
            // along with the matrix.
            for (int j = col; j <= n; ++j) a[k][j] -= f * a[col][j];
        }
    }
    std::vector<double> x(n);
    for (int k = n - 1; k >= 0; --k) {
        double s = a[k][n];
        for (int j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

// Without transmissivities no water crosses a face, so the inflow can only raise its own cell:
// 1e-6 * 3600 / 0.2 = 0.018 m, from 5 to 5.018. The neighbours must stay at 5, which shows that
// the flux is not spread.
TEST(GroundwaterSolvers, ClosedCellRisesByFixedInflowUnderBothMethods)
{
    for (const int method : {1, 2}) {
        GwTestLayer layer(3, 3, 20.0, 5.0, 0.2);
        layer.upperLimit.Fill(10.0);  // unconfined: the first layer's coefficient, the same here
        layer.fixedFlux.Rows()[2][2] = 1e-6;
        SweepSettings settings;
        settings.dt = 3600.0;
        settings.alpha = 0.5;
        if (method == 1)
            layer.SolveSor(settings, 1e-12, 10);
        else
            LineSweepRows(layer.cells, layer.view, settings.dt, 1, 3, false);
        EXPECT_NEAR(layer.heads.Rows()[2][2], 5.018, 1e-12) << method;
        EXPECT_NEAR(layer.heads.Rows()[2][1], 5.0, 1e-12) << method;
        EXPECT_NEAR(layer.heads.Rows()[1][2], 5.0, 1e-12) << method;
    }
}

// One row of six cells, fixed head in the last one, varied transmissivities and a fixed
// inflow: the implicit row system written out densely.
struct OneRow {
    GwTestLayer layer{1, 6, 10.0, 3.0, 0.05};
    const double dt = 7200.0;
    OneRow()
    {
        // Index 0 is padding. T[c] belongs to the face between cells c and c + 1, so the final 0
        // closes the row behind the fixed cell.
        const double T[] = {0, 2e-3, 5e-4, 1e-3, 3e-3, 8e-4, 0};
        for (int c = 1; c <= 6; ++c) layer.tx.Rows()[1][c] = T[c];
        for (int c = 1; c <= 6; ++c) layer.heads.Rows()[1][c] = layer.oldHeads.Rows()[1][c] = 3.0 + 0.1 * c;
        layer.fixedHead.Rows()[1][6] = layer.heads.Rows()[1][6] = 2.0;
        layer.fixedFlux.Rows()[1][2] = 4e-7;
        layer.upperLimit.Fill(1.0);  // confined
    }
    // Sets up the balance of cells 1 to 5; cell 6 has a known head of 2.0 and moves to the
    // right-hand side of cell 5 as E * 2.0. For cell 2 the diagonal is 10 * 0.05 / 7200 + 2e-4 +
    // 5e-5, about 3.19e-4. The storage term uses oldHeads, the heads at the start of the sub-step.
    std::vector<double> Dense() const
    {
        GwTestLayer& l = const_cast<GwTestLayer&>(layer);
        double** tx = l.tx.Rows();
        const double dx = 10.0, S = 0.05;
        std::vector<std::vector<double>> a(5, std::vector<double>(6, 0.0));
        for (int k = 0; k < 5; ++k) {
            const int c = k + 1;
            const double W = c > 1 ? tx[1][c - 1] / dx : 0.0, E = tx[1][c] / dx;
            const double q = c == 2 ? 4e-7 : 0.0;
            // dx S/dt (h - h_now) = W (h_w - h) + E (h_e - h) + dx q
            a[k][k] = dx * S / dt + W + E;
            if (c > 1) a[k][k - 1] = -W;
            if (c < 5) a[k][k + 1] = -E;
            a[k][5] = dx * S / dt * l.oldHeads.Rows()[1][c] + dx * q + (c == 5 ? E * 2.0 : 0.0);
        }
        return DenseSolve(a);
    }
};

TEST(GroundwaterSolvers, LineMethodOnOneRowEqualsDenseSolveAndKeepsTheFixedHead)
{
    // The fixed cell's head before the sweep: its fixed head, or another one (as on the first
    // sub-step): its neighbour sees the fixed head in the first sweep either way.
    for (const double before : {2.0, 3.6}) {
        OneRow row;
        row.layer.heads.Rows()[1][6] = before;
        const std::vector<double> expected = row.Dense();
        // A single row has no neighbours above or below, so the implicit solution along the row is
        // the whole system, and one sweep has to reach the dense result.
        LineSweepRows(row.layer.cells, row.layer.view, row.dt, 1, 1, false);
        for (int c = 1; c <= 5; ++c)
            EXPECT_NEAR(row.layer.heads.Rows()[1][c], expected[c - 1], 1e-12) << c << ", before " << before;
        EXPECT_EQ(row.layer.heads.Rows()[1][6], 2.0);
    }
}

TEST(GroundwaterSolvers, ConvergedOverRelaxationOnOneRowEqualsDenseSolve)
{
    for (const double factor : {1.0, 1.6, 0.0}) {
        OneRow row;
        const std::vector<double> expected = row.Dense();
        SweepSettings settings;
        settings.dt = row.dt;
        settings.sorFactor = factor;
        // A factor of 0.0 selects the adaptive relaxation; whatever the factor, the converged
        // heads must be the same.
        settings.adaptive = factor <= 0.0;
        const int sweeps = row.layer.SolveSor(settings, 1e-15, 5000);
        // Fewer sweeps than the limit prove that the solver stopped because it had converged and
        // did not just run out of sweeps.
        EXPECT_LT(sweeps, 5000) << factor;
        for (int c = 1; c <= 5; ++c)
            EXPECT_NEAR(row.layer.heads.Rows()[1][c], expected[c - 1], 1e-11) << factor << " " << c;
        // The fixed head is kept, and the start and previous heads take it too.
        EXPECT_EQ(row.layer.heads.Rows()[1][6], 2.0);
        EXPECT_EQ(row.layer.oldHeads.Rows()[1][6], 2.0);
        EXPECT_EQ(row.layer.prevStepHeads.Rows()[1][6], 2.0);
    }
}

TEST(GroundwaterSolvers, GlacierCellsAndCellsOutsideTheCatchmentAreLeftAlone)
{
    GwTestLayer layer(1, 4, 10.0, 5.0, 0.1);
    GwTestGrid glacier(1, 4, 0.0);
    glacier.Rows()[1][2] = 1.0;
    layer.cells.glacier = glacier.Rows();
    layer.zone.Rows()[1][4] = nodata;
    layer.fixedFlux.Fill(1e-6);
    layer.upperLimit.Fill(1.0);
    for (const int method : {1, 2}) {
        // Both methods share this layer, so the heads left by the first have to be reset before
        // the second.
        layer.heads.Fill(5.0);
        SweepSettings settings;
        settings.dt = 1000.0;
        if (method == 1)
            layer.SolveSor(settings, 0.0, 3);
        else
            LineSweepRows(layer.cells, layer.view, settings.dt, 1, 1, false);
        EXPECT_EQ(layer.heads.Rows()[1][2], 5.0) << method;
        EXPECT_EQ(layer.heads.Rows()[1][4], 5.0) << method;
        EXPECT_NEAR(layer.heads.Rows()[1][1], 5.01, 1e-12) << method;
    }
}

// A well of Q m3/s in the middle of 141 x 141 confined cells of 20 m, 10-minute sub-steps.
struct TheisCase {
    static constexpr int n = 141, centre = 71;
    static constexpr double Q = 1e-3, T = 1e-3, S = 1e-3, dx = 20.0;
    GwTestLayer layer{n, n, dx, 100.0, S};
    GwTestGrid unconfinedS{n, n, 0.2};
    TheisCase()
    {
        layer.view.firstStorage = unconfinedS.Rows();  // not used: every cell is confined
        // The limit of 50 lies below the heads of about 100, so the cells are confined and the
        // full 10 m of thickness count; kx = T / 10 then gives back the transmissivity T.
        layer.upperLimit.Fill(50.0);
        layer.thickness.Fill(10.0);
        layer.kx.Fill(T / 10.0);
        layer.ky.Fill(T / 10.0);
        // The flux is a rate per area: 1e-3 m3/s over a cell of 400 m2 is 2.5e-6 m/s, negative
        // because the well takes water out.
        layer.fixedFlux.Rows()[centre][centre] = -Q / (dx * dx);
    }
    // Runs the sub-steps; returns the sweeps of every sub-step.
    std::vector<int> Run(int subSteps, double dt, int method, bool parallel = false)
    {
        // Stays empty for the line method, which makes one pass per sub-step and reports no count.
        std::vector<int> sweeps;
        SweepSettings settings;
        settings.dt = dt;
        settings.sorFactor = 1.3;
        for (int s = 0; s < subSteps; ++s) {
            layer.BeginSubStep();
            layer.ComputeTransmissivities();
            if (method == 1)
                sweeps.push_back(layer.SolveSor(settings, 1e-9, 1000, parallel));
            else
                LineSweepRows(layer.cells, layer.view, dt, 1, n, parallel);
        }
        return sweeps;
    }
    double Drawdown(int cellsAway) const
    {
        return 100.0 - const_cast<GwTestLayer&>(layer).heads.Rows()[centre][centre + cellsAway];
    }
};

// Results are compared with == and without a tolerance, so even a change in the order of summation
// between threads would fail. Both methods cover the same 3600 s, as 6 sub-steps of 600 s or 60 of
// 60 s.
TEST(GroundwaterSolvers, SweepsAreTheSameOnOneAndFourThreads)
{
    std::vector<double> heads[2];
    std::vector<int> sweeps[2];
    for (const int method : {1, 2}) {
        for (int k = 0; k < 2; ++k) {
            omp_set_num_threads(k == 0 ? 1 : 4);
            TheisCase theis;
            sweeps[k] = theis.Run(method == 1 ? 6 : 60, method == 1 ? 600.0 : 60.0, method, true);
            heads[k].clear();
            for (int r = 1; r <= TheisCase::n; ++r)
                for (int c = 1; c <= TheisCase::n; ++c) heads[k].push_back(theis.layer.heads.Rows()[r][c]);
        }
        EXPECT_EQ(sweeps[0], sweeps[1]) << method;
        EXPECT_TRUE(heads[0] == heads[1]) << method;
    }
    // The thread count set here outlives the test, so it is raised again for the tests that
    // follow.
    omp_set_num_threads(omp_get_num_procs());
}

// Between two fixed heads the square of the head falls linearly: halfway, sqrt(100 - 75 * 0.5) is
// about 7.906 m, above the 7.5 m of a straight line. Transmissivity is held during a sub-step and
// recomputed from the new heads in the next, so many long steps are needed until both agree. The
// tolerance is 0.005 m.
TEST(GroundwaterSolvers, UnconfinedSteadyFlowFollowsDupuit)
{
    // 41 cells over 1000 m between fixed heads of 10 and 5 m above a base at 0.
    const int n = 41;
    const double length = 1000.0, dx = length / (n - 1), h1 = 10.0, h2 = 5.0;
    GwTestLayer layer(1, n, dx, 8.0, 0.2);
    layer.upperLimit.Fill(20.0);
    layer.thickness.Fill(20.0);  // base at 0: the saturated thickness is the head
    layer.kx.Fill(1e-4);
    layer.ky.Fill(1e-4);
    layer.fixedHead.Rows()[1][1] = h1;
    layer.fixedHead.Rows()[1][n] = h2;
    layer.heads.Rows()[1][1] = h1;
    layer.heads.Rows()[1][n] = h2;
    SweepSettings settings;
    settings.dt = 1e7;
    for (int step = 0; step < 400; ++step) {
        layer.BeginSubStep();
        layer.ComputeTransmissivities();
        layer.SolveSor(settings, 1e-12, 10000);
    }
    for (int c = 1; c <= n; ++c) {
        const double x = (c - 1) * dx;
        const double expected = std::sqrt(h1 * h1 - (h1 * h1 - h2 * h2) * x / length);
        EXPECT_NEAR(layer.heads.Rows()[1][c], expected, 1e-3 * (h1 - h2)) << c;
    }
}

// Flows between cells cancel in the sum over a closed domain, so the change in storage must equal
// the fixed fluxes: (3e-6 - 1e-6 + 2e-6) * 625 * 3600 = 9 m3 per sub-step.
TEST(GroundwaterSolvers, ClosedDomainKeepsItsMassAndTheBalanceGridIsZero)
{
    const int n = 20;
    const double dx = 25.0, dt = 3600.0;
    GwTestLayer layer(n, n, dx, 30.0, 2e-3);
    GwTestGrid unconfinedS(n, n, 0.15);
    layer.view.firstStorage = unconfinedS.Rows();
    layer.upperLimit.Fill(30.5);  // partly unconfined: both storage coefficients take part
    layer.thickness.Fill(15.0);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            layer.kx.Rows()[r][c] = 1e-5 * (1 + (r * 7 + c * 3) % 5);
            layer.ky.Rows()[r][c] = 1e-5 * (1 + (r * 3 + c * 5) % 4);
            layer.heads.Rows()[r][c] = 30.0 + 0.02 * ((r * c) % 11);
        }
    layer.fixedFlux.Rows()[4][5] = 3e-6;
    layer.fixedFlux.Rows()[15][12] = -1e-6;
    layer.fixedFlux.Rows()[20][20] = 2e-6;
    SweepSettings settings;
    settings.dt = dt;
    settings.sorFactor = 1.3;
    for (int step = 0; step < 5; ++step) {
        layer.BeginSubStep();
        layer.ComputeTransmissivities();
        layer.SolveSor(settings, 1e-13, 20000);
        double stored = 0.0, added = 0.0;
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= n; ++c) {
                const double h0 = layer.oldHeads.Rows()[r][c];
                // The coefficient follows the head at the start of the sub-step, as in the solver;
                // choosing it by the new head would break the sum for a cell that crosses the
                // limit.
                const double S = h0 >= 30.5 ? 2e-3 : 0.15;
                stored += dx * dx * S * (layer.heads.Rows()[r][c] - h0);
                const double q = layer.fixedFlux.Rows()[r][c];
                // Cells without a fixed flux hold nodata, which must not enter the sum as a rate.
                if (q > nodata) added += q * dx * dx * dt;
            }
        EXPECT_NEAR(stored, added, 1e-9 * std::fabs(added)) << step;
        layer.ComputeBalance(dt);
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= n; ++c) EXPECT_LT(std::fabs(layer.balance.Rows()[r][c]), 1e-6) << r << " " << c;
    }
}

}  // namespace

TEST(GroundwaterSolvers, OverRelaxationWithCellSizeGridsOfTheCellSizeEqualsTheUniformSweep)
{
    // Varied transmissivities and heads and one well; the sweep without per-cell sizes takes
    // the conductance ratios once for all cells and must give the bits of the per-cell form.
    std::vector<double> heads[2];
    for (int k = 0; k < 2; ++k) {
        GwTestLayer layer(12, 15, 20.0, 100.0, 1e-3);
        GwTestGrid sizes(12, 15, 20.0);
        // Only the second run gets size grids, and their value equals the uniform size of 20 m, so
        // the two runs differ in the form of the sweep alone.
        if (k == 1) layer.cells.cellSizeX = layer.cells.cellSizeY = sizes.Rows();
        for (int r = 1; r <= 12; ++r)
            for (int c = 1; c <= 15; ++c) {
                layer.tx.Rows()[r][c] = c < 15 ? 1e-3 * (1.0 + 0.5 * std::sin(0.7 * r + 0.3 * c)) : 0.0;
                layer.ty.Rows()[r][c] = r < 12 ? 1e-3 * (1.0 + 0.5 * std::cos(0.2 * r + 0.9 * c)) : 0.0;
                layer.heads.Rows()[r][c] = 100.0 + 0.1 * std::sin(0.4 * r * c);
            }
        layer.fixedFlux.Rows()[6][7] = -2.5e-5;
        layer.BeginSubStep();
        SweepSettings settings;
        settings.dt = 600.0;
        settings.sorFactor = 1.3;
        // A permitted error of 0 keeps the solver from stopping early, so both runs make exactly
        // three sweeps and stay comparable bit for bit.
        EXPECT_EQ(layer.SolveSor(settings, 0.0, 3), 3);
        for (int r = 1; r <= 12; ++r)
            for (int c = 1; c <= 15; ++c) heads[k].push_back(layer.heads.Rows()[r][c]);
    }
    EXPECT_TRUE(heads[0] == heads[1]);
    EXPECT_NE(heads[0][0], 100.0 + 0.1 * std::sin(0.4));  // the sweeps moved the heads
}

}  // namespace gw_solvers_test
}  // namespace
