/*
 * Solves the heads of one layer by sweeps that update them in place and report the largest head
 * change, from which a caller can judge convergence. One method relaxes cell after cell and uses
 * neighbour heads already renewed in the same sweep. The other gathers runs of connected cells in
 * a row into tridiagonal systems and takes the rows to the north and south from the start heads,
 * so its rows can be solved in parallel. Both need finished transmissivities, and a NaN change
 * stays in the result instead of being lost in a comparison.
 */
#include <algorithm>
#include <cmath>

#include "lateral/gw_cell.h"
#include "lateral/gw_solvers.h"

namespace {

// A transmissivity as a conductance factor: values outside the computed cells (nodata)
// conduct nothing.
double Conducting(double T) { return T > 0.0 ? T : 0.0; }

}  // namespace

SweepFigures SorSweepRow(const GwCellSelection& cells, const GwLayerView& layer,
                         const SweepSettings& settings, int r)
{
    SweepFigures figures;
    const int first = cells.columnRange[r][0], last = cells.columnRange[r][1];
    // alpha weights the current neighbour head against its start head: with 0.5, heads of 10.4 and
    // 10.0 m enter as 10.2 m.
    const double a = settings.alpha, w = 1.0 - a;
    const double nodata = cells.nodata;
    const bool hasNorth = r > 1, hasSouth = r < cells.nrows;
    // Row pointers of the cell's row and, where they exist, of its northern and southern rows.
    double* h = layer.heads[r];
    double* h0 = layer.oldHeads[r];
    // The pointers are null at the grid border; the conductance there is 0, which keeps the
    // weighted heads below from reading them.
    const double* hN = hasNorth ? layer.heads[r - 1] : nullptr;
    const double* h0N = hasNorth ? layer.oldHeads[r - 1] : nullptr;
    const double* tyN = hasNorth ? layer.ty[r - 1] : nullptr;
    const double* hS = hasSouth ? layer.heads[r + 1] : nullptr;
    const double* h0S = hasSouth ? layer.oldHeads[r + 1] : nullptr;
    const double* tx = layer.tx[r];
    const double* ty = layer.ty[r];
    const double* fixedHead = layer.fixedHead[r];
    const double* fixedFlux = layer.fixedFlux[r];
    const double* storage = layer.storage[r];
    const double* firstStorage = layer.firstStorage[r];
    const double* top = layer.upperLimit[r];
    const double* below = layer.leakageBelow ? layer.leakageBelow[r] : nullptr;
    const double* above = layer.leakageAbove ? layer.leakageAbove[r] : nullptr;
    const double* zone = cells.zone[r];
    const double* glacier = cells.glacier ? cells.glacier[r] : nullptr;
    const double* regions = cells.regions ? cells.regions[r] : nullptr;
    for (int c = first; c <= last; ++c) {
        if (!(zone[c] > nodata) || (regions && static_cast<int>(regions[c]) != cells.rank) ||
            (glacier && glacier[c] >= 1.0))
            continue;
        // A fixed head is written to the current, start and previous heads alike, so the cell
        // shows no change over time and adds nothing to the error.
        if (fixedHead[c] > nodata) {
            h[c] = h0[c] = layer.prevStepHeads[r][c] = fixedHead[c];
            continue;
        }
        const double t = h[c];
        const double dx = cells.Dx(r, c), dy = cells.Dy(r, c);
        const double start = h0[c];
        gw_cell::HeadEquation e;
        e.area = dx * dy;
        // The start head selects the storage coefficient, so it stays the same through all sweeps
        // of a sub-step.
        e.S = gw_cell::StorageCoefficient(start, top[c], storage[c], firstStorage[c]);
        e.dt = settings.dt;
        e.startHead = start;
        double source = fixedFlux[c] > nodata ? fixedFlux[c] : 0.0;
        if (below) source += below[c];
        if (above) source -= above[c];
        e.source = source;
        e.alpha = a;
        // Conductances north, east, south, west; a missing neighbour conducts nothing and
        // stands with the cell's own head.
        e.C[0] = hasNorth ? dx / dy * Conducting(tyN[c]) : 0.0;
        e.C[1] = c < cells.ncols ? dy / dx * Conducting(tx[c]) : 0.0;
        e.C[2] = hasSouth ? dx / dy * Conducting(ty[c]) : 0.0;
        e.C[3] = c > 1 ? dy / dx * Conducting(tx[c - 1]) : 0.0;
        e.A[0] = e.C[0] > 0.0 ? a * hN[c] + w * h0N[c] : t;
        e.A[1] = e.C[1] > 0.0 ? a * h[c + 1] + w * h0[c + 1] : t;
        e.A[2] = e.C[2] > 0.0 ? a * hS[c] + w * h0S[c] : t;
        // The sweep runs from west to east, so h[c - 1] may already be renewed while h[c + 1]
        // still holds its earlier value.
        e.A[3] = e.C[3] > 0.0 ? a * h[c - 1] + w * h0[c - 1] : t;
        const double d = gw_cell::SolveHead(e) - t;
        double error = std::fabs(d);
        // Where the start head reaches the upper limit, a change counts only a fifth: 0.05 m is
        // reported as 0.01 m.
        if (start >= top[c]) error /= 5.0;
        // The negated comparison lets a NaN error in, and the second test keeps it from being
        // replaced.
        if (!(error <= figures.maxError) && !std::isnan(figures.maxError)) figures.maxError = error;
        double factor = settings.sorFactor;
        if (settings.adaptive) {
            // The factor needs the head from before the previous update, so it is computed before
            // iterHeads is overwritten with t.
            factor = gw_cell::AdaptiveFactor(t, layer.iterHeads[r][c], d);
            layer.iterHeads[r][c] = t;
            figures.factorSum += factor;
            figures.factorCount += 1.0;
        }
        // The step is relaxed but the error above is not: t 10.0, d 0.1 and factor 1.5 give 10.15
        // m with an error based on 0.1.
        h[c] = factor == 1.0 ? t + d : t + d * factor;
    }
    return figures;
}

void LineWork::Reserve(int ncols)
{
    const std::size_t n = static_cast<std::size_t>(ncols) + 2;
    // x is resized last, so its size vouches for the other arrays; the buffers only grow.
    if (x.size() >= n) return;
    sub.resize(n);
    diag.resize(n);
    sup.resize(n);
    rhs.resize(n);
    x.resize(n);
}

double LineSweepRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r,
                    LineWork& work)
{
    const int first = cells.columnRange[r][0], last = cells.columnRange[r][1];
    const double nodata = cells.nodata;
    double** h = layer.heads;
    double** h0 = layer.oldHeads;
    double** tx = layer.tx;
    double** ty = layer.ty;
    auto takesPart = [&](int c) {
        return cells.Own(r, c) && cells.ValidZone(r, c) && cells.Glacier(r, c) < 1.0;
    };
    auto hasFixedHead = [&](int c) { return layer.fixedHead[r][c] > nodata; };
    // All transmissivities toward the cell's row neighbours and its northern neighbour.
    auto connected = [&](int c) {
        return tx[r][c] > 0.0 || ty[r][c] > 0.0 || (c > 1 && tx[r][c - 1] > 0.0) ||
               (r > 1 && ty[r - 1][c] > 0.0);
    };
    double maxChange = 0.0;
    int c = first;
    while (c <= last) {
        if (hasFixedHead(c)) {
            h[r][c] = layer.fixedHead[r][c];
            ++c;
            continue;
        }
        if (!takesPart(c)) {
            ++c;
            continue;
        }
        if (!connected(c)) {
            // Without a conducting edge only the fixed flux moves the head: 1e-6 m/s over 3600 s
            // with storage 0.2 adds 0.018 m.
            const double q = layer.fixedFlux[r][c];
            if (q > nodata) h[r][c] += q * dt / layer.storage[r][c];
            ++c;
            continue;
        }
        // A run of free connected cells from c to end.
        int end = c;
        // A run ends before a cell that is not computed or has a fixed head, and with flowControl
        // 3 before a change of zone.
        while (end + 1 <= last) {
            const int n = end + 1;
            if (!takesPart(n) || hasFixedHead(n)) break;
            if (r > 1 && !connected(n)) break;
            if (cells.flowControl == 3 && cells.zone[r][n] != cells.zone[r][c]) break;
            end = n;
        }
        for (int l = c; l <= end; ++l) {
            const int k = l - c;
            const double dxl = cells.Dx(r, l), dyl = cells.Dy(r, l);
            const double S = layer.storage[r][l];
            const double W = l > 1 && cells.Connects(r, l, r, l - 1)
                                 ? Conducting(tx[r][l - 1]) / cells.Dx(r, l - 1)
                                 : 0.0;
            const double E = l < cells.ncols && cells.Connects(r, l, r, l + 1)
                                 ? Conducting(tx[r][l]) / cells.Dx(r, l + 1)
                                 : 0.0;
            // The exchange with the northern and southern rows uses start heads only, so it
            // belongs to the right-hand side. G is positive for outflow to the north, H for inflow
            // from the south.
            const double G = r > 1 && cells.Connects(r, l, r - 1, l)
                                 ? Conducting(ty[r - 1][l]) / dyl * (h0[r][l] - h0[r - 1][l]) /
                                       cells.Dy(r - 1, l)
                                 : 0.0;
            const double H = r < cells.nrows && cells.Connects(r, l, r + 1, l)
                                 ? Conducting(ty[r][l]) / dyl * (h0[r + 1][l] - h0[r][l]) /
                                       cells.Dy(r + 1, l)
                                 : 0.0;
            const double q = layer.fixedFlux[r][l] > nodata ? layer.fixedFlux[r][l] : 0.0;
            // With dxl 100, S 0.2, dt 3600 and W = E = 1e-4 this is -0.005556 - 0.0002 =
            // -0.005756; positive storage keeps the diagonal larger in size than W + E.
            work.diag[k] = -dxl * S / dt - W - E;
            work.rhs[k] = dxl * (-S * h[r][l] / dt - H + G - q);
            work.sub[k] = W;
            work.sup[k] = E;
        }
        // Neighbours outside the run enter with their current heads.
        const int n = end - c + 1;
        // The known neighbour head moves to the right-hand side: W 1e-4 and a head of 12 m
        // subtract 0.0012. In column 1 W is 0, so h[r][c - 1] is not read there.
        if (work.sub[0] != 0.0) work.rhs[0] -= work.sub[0] * h[r][c - 1];
        work.sub[0] = 0.0;
        if (work.sup[n - 1] != 0.0) work.rhs[n - 1] -= work.sup[n - 1] * h[r][end + 1];
        work.sup[n - 1] = 0.0;
        gw_cell::SolveTridiagonal(n, work.sub.data(), work.diag.data(), work.sup.data(),
                                  work.rhs.data(), work.x.data());
        for (int l = c; l <= end; ++l) {
            // The change is taken before the old head is overwritten.
            const double change = std::fabs(work.x[l - c] - h[r][l]);
            if (change > maxChange || std::isnan(change)) {
                if (!std::isnan(maxChange)) maxChange = change;
            }
            h[r][l] = work.x[l - c];
        }
        c = end + 1;
    }
    return maxChange;
}

double LineSweepRows(const GwCellSelection& cells, const GwLayerView& layer, double dt,
                     int first, int last, bool parallel)
{
    // An empty row range gives an empty vector and a result of 0.
    std::vector<double> rowChange(static_cast<std::size_t>(last >= first ? last - first + 1 : 0));
    parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
        // Each thread keeps its own buffers between rows and calls, so rows solved at the same
        // time do not share them.
        thread_local LineWork work;
        work.Reserve(cells.ncols);
        // Every row writes its own slot, so no lock is needed and the maximum is formed after the
        // loop.
        rowChange[r - first] = LineSweepRow(cells, layer, dt, r, work);
    });
    double maxChange = 0.0;
    for (const double change : rowChange)
        if (change > maxChange || std::isnan(change)) {
            if (!std::isnan(maxChange)) maxChange = change;
        }
    return maxChange;
}
