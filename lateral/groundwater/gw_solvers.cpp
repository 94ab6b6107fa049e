/*
 * Improves the heads of one groundwater layer by one sweep, either cell by cell with
 * over-relaxation or with a tridiagonal solution along the rows. SorSweepRows runs SorSweepRow
 * over the rows and adds up their figures. LineSweepRows takes a row through PrepareLineRow,
 * SolveLineRow and TakeLineHeads: grid values are copied to a LineCell buffer, solved there and
 * written back. Both change layer.heads in place and report the largest head change. For rows
 * divided into parts, GwSplitRows passes heads from part to part in the first method and gathers
 * the row at one part in the second.
 */
#include <algorithm>
#include <cmath>

#include "lateral/groundwater/gw_solvers.h"

#include "framework/row_parity_sweep.h"
#include "lateral/groundwater/gw_cell.h"
#include "lateral/groundwater/gw_split_rows.h"

namespace {

// A transmissivity as a conductance factor: values outside the computed cells (nodata)
// conduct nothing.
double Conducting(double T) { return T > 0.0 ? T : 0.0; }

}  // namespace

// Goes from west to east and stores a new head at once, so a cell sees this sweep's head of its
// western neighbour but the earlier one of its eastern neighbour. The neighbouring rows are read
// and not written, which lets rows that do not touch be swept at the same time.
SweepFigures SorSweepRow(const GwCellSelection& cells, const GwLayerView& layer,
                         const SweepSettings& settings, int r)
{
    SweepFigures figures;
    const int first = cells.columnRange[r][0], last = cells.columnRange[r][1];
    const double a = settings.alpha, w = 1.0 - a;
    const double nodata = cells.nodata;
    const bool hasNorth = r > 1, hasSouth = r < cells.nrows;
    // Row pointers of the cell's row and, where they exist, of its northern and southern rows.
    double* h = layer.heads[r];
    double* h0 = layer.oldHeads[r];
    // Null at the raster's edge. The conductance toward a missing row is 0, and the cell's own
    // head is then taken instead of reading through these pointers.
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
    // Without per-cell sizes the ratios of the conductances are the same for every cell:
    // computed once, by the same division as per cell.
    const bool uniform = !cells.cellSizeX && !cells.cellSizeY;
    const double uniformRatio = cells.cellsize / cells.cellsize;
    for (int c = first; c <= last; ++c) {
        // The negated comparison also skips a NaN zone. A cell with a glacier value of 1 or more
        // keeps its head, a partly glaciated one is still solved.
        if (!(zone[c] > nodata) || (regions && static_cast<int>(regions[c]) != cells.rank) ||
            (glacier && glacier[c] >= 1.0))
            continue;
        // The fixed value goes into the start head and the previous step's head as well, so the
        // cell shows no change over time. It adds nothing to the figures.
        if (fixedHead[c] > nodata) {
            h[c] = h0[c] = layer.prevStepHeads[r][c] = fixedHead[c];
            continue;
        }
        const double t = h[c];
        const double dx = cells.Dx(r, c), dy = cells.Dy(r, c);
        const double start = h0[c];
        gw_cell::HeadEquation e;
        e.area = dx * dy;
        // Chosen by the start head, which stays the same during the sweeps, so the coefficient
        // cannot jump when the head crosses the layer top.
        e.S = gw_cell::StorageCoefficient(start, top[c], storage[c], firstStorage[c]);
        e.dt = settings.dt;
        e.startHead = start;
        double source = fixedFlux[c] > nodata ? fixedFlux[c] : 0.0;
        // Leakage counts positive upward: through the bottom it is a gain, through the top a loss.
        // A null grid means no exchange on that side.
        if (below) source += below[c];
        if (above) source -= above[c];
        e.source = source;
        e.alpha = a;
        // Conductances north, east, south, west; a missing neighbour conducts nothing and
        // stands with the cell's own head.
        const double xy = uniform ? uniformRatio : dx / dy, yx = uniform ? uniformRatio : dy / dx;
        // tx and ty hold the value toward the eastern and southern neighbour, so the northern and
        // western conductances come from the cells there. Flow between rows crosses a width of dx
        // over a length of dy, hence dx / dy.
        e.C[0] = hasNorth ? xy * Conducting(tyN[c]) : 0.0;
        e.C[1] = c < cells.ncols ? yx * Conducting(tx[c]) : 0.0;
        e.C[2] = hasSouth ? xy * Conducting(ty[c]) : 0.0;
        e.C[3] = c > 1 ? yx * Conducting(tx[c - 1]) : 0.0;
        e.A[0] = e.C[0] > 0.0 ? a * hN[c] + w * h0N[c] : t;
        e.A[1] = e.C[1] > 0.0 ? a * h[c + 1] + w * h0[c + 1] : t;
        e.A[2] = e.C[2] > 0.0 ? a * hS[c] + w * h0S[c] : t;
        e.A[3] = e.C[3] > 0.0 ? a * h[c - 1] + w * h0[c - 1] : t;
        // With alpha 1, a start head of 10 m, no source and one neighbour at 12 m whose
        // conductance equals area * S / dt, the solved head is 11 m. If t is 10 m, d is 1 m, and a
        // factor of 1.5 moves the head to 11.5 m.
        const double d = gw_cell::SolveHead(e) - t;
        double error = std::fabs(d);
        // Cells confined at the start count with a fifth of their change: 0.05 m is reported as
        // 0.01 m.
        if (start >= top[c]) error /= 5.0;
        // The negated comparison lets a NaN error in, and the second test keeps it there, so a
        // broken row cannot report a small change.
        if (!(error <= figures.maxError) && !std::isnan(figures.maxError)) figures.maxError = error;
        double factor = settings.sorFactor;
        if (settings.adaptive) {
            // iterHeads still holds the head from before the previous sweep, so it has to be used
            // before the next line overwrites it.
            factor = gw_cell::AdaptiveFactor(t, layer.iterHeads[r][c], d);
            layer.iterHeads[r][c] = t;
            figures.factorSum += factor;
            figures.factorCount += 1.0;
        }
        h[c] = factor == 1.0 ? t + d : t + d * factor;
    }
    return figures;
}

// Columns count from 1, and two extra entries make room for the indices 0 and ncols + 1. The
// arrays do not shrink; x is resized last, so its size vouches for the others.
void LineWork::Reserve(int ncols)
{
    const std::size_t n = static_cast<std::size_t>(ncols) + 2;
    if (x.size() >= n) return;
    row.resize(n);
    sub.resize(n);
    diag.resize(n);
    sup.resize(n);
    rhs.resize(n);
    x.resize(n);
}

// Turns row r into the coefficients of W * h[l-1] + diag * h[l] + E * h[l+1] = rhs. Flow along the
// row is implicit, flow to the rows north and south is explicit from the start heads, so no row
// waits for another row's new heads.
void PrepareLineRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r,
                    LineCell* row)
{
    const int first = cells.columnRange[r][0], last = cells.columnRange[r][1];
    const double nodata = cells.nodata;
    double** h0 = layer.oldHeads;
    double** tx = layer.tx;
    double** ty = layer.ty;
    for (int l = first; l <= last; ++l) {
        LineCell& cell = row[l];
        // The buffer is reused from row to row. Flags of 0 make the solver and the write-back
        // leave a skipped cell alone.
        cell.flags = 0;
        if (!cells.Own(r, l) || !cells.ValidZone(r, l)) continue;
        cell.zone = cells.zone[r][l];
        cell.head = layer.heads[r][l];
        if (layer.fixedHead[r][l] > nodata) {
            // Set before the sweep: a free neighbour west of it reads it first.
            cell.flags |= LineCell::FixedHead;
            cell.fixedHead = cell.head = layer.fixedHead[r][l];
        }
        // Comes after the fixed head, so a fixed cell under full ice still holds its value for its
        // neighbours.
        if (cells.Glacier(r, l) >= 1.0) continue;
        cell.flags |= LineCell::TakesPart;
        // Connected: some transmissivity toward the row's cells or the northern neighbour.
        if (tx[r][l] > 0.0 || ty[r][l] > 0.0 || (l > 1 && tx[r][l - 1] > 0.0) ||
            (r > 1 && ty[r - 1][l] > 0.0))
            cell.flags |= LineCell::Connected;
        const double q = layer.fixedFlux[r][l];
        if (q > nodata) cell.flags |= LineCell::HasFlux;
        cell.flux = q > nodata ? q : 0.0;
        const double dxl = cells.Dx(r, l), dyl = cells.Dy(r, l);
        const double S = layer.storage[r][l];
        cell.S = S;
        // The transmissivity between two cells is stored with the western one: W reads column l -
        // 1, E column l.
        cell.W = l > 1 && cells.Connects(r, l, r, l - 1) ? Conducting(tx[r][l - 1]) / cells.Dx(r, l - 1)
                                                         : 0.0;
        cell.E = l < cells.ncols && cells.Connects(r, l, r, l + 1)
                     ? Conducting(tx[r][l]) / cells.Dx(r, l + 1)
                     : 0.0;
        // Explicit fluxes across the rows from the start heads.
        const double G = r > 1 && cells.Connects(r, l, r - 1, l)
                             ? Conducting(ty[r - 1][l]) / dyl * (h0[r][l] - h0[r - 1][l]) /
                                   cells.Dy(r - 1, l)
                             : 0.0;
        // H is positive when water comes in from the south, G when it leaves to the north, which
        // is why they enter rhs with opposite signs.
        const double H = r < cells.nrows && cells.Connects(r, l, r + 1, l)
                             ? Conducting(ty[r][l]) / dyl * (h0[r + 1][l] - h0[r][l]) /
                                   cells.Dy(r + 1, l)
                             : 0.0;
        // The balance is multiplied by -1, hence the negative sign. With dx 100 m, S 0.36, dt 3600
        // s and W = E = 0.001 this gives -0.012. A positive S makes it larger in size than W + E,
        // which keeps the elimination's pivots away from 0.
        cell.diag = -dxl * S / dt - cell.W - cell.E;
        cell.rhs = dxl * (-S * cell.head / dt - H + G - cell.flux);
    }
}

namespace {

double LargerChange(double maxChange, double change)
{
    if (std::isnan(maxChange)) return maxChange;
    return change > maxChange || std::isnan(change) ? change : maxChange;
}

}  // namespace

// Cuts the row into runs of free connected cells and solves a run as one system. It works on the
// buffer alone, so it serves a row gathered from several parts just as well as a local one.
double SolveLineRow(LineCell* row, int first, int last, bool firstRow, int flowControl,
                    double dt, LineWork& work)
{
    auto has = [&](int c, unsigned flag) { return (row[c].flags & flag) != 0; };
    double maxChange = 0.0;
    int c = first;
    while (c <= last) {
        LineCell& cell = row[c];
        // Tested before TakesPart, because a fixed cell under full ice lacks that flag.
        if (has(c, LineCell::FixedHead)) {
            cell.head = cell.fixedHead;
            ++c;
            continue;
        }
        if (!has(c, LineCell::TakesPart)) {
            ++c;
            continue;
        }
        if (!has(c, LineCell::Connected)) {
            // Without any transmissivity just the flux moves the head: 1e-6 m/s over 3600 s at S
            // 0.36 adds 0.01 m. This change does not enter the returned maximum.
            if (has(c, LineCell::HasFlux)) cell.head += cell.flux * dt / cell.S;
            ++c;
            continue;
        }
        // A run of free connected cells from c to end.
        int end = c;
        while (end + 1 <= last) {
            const int n = end + 1;
            if (!has(n, LineCell::TakesPart) || has(n, LineCell::FixedHead)) break;
            // In row 1 an unconnected cell does not end the run. Its W and E are 0, so its
            // equation stands by itself within the system.
            if (!firstRow && !has(n, LineCell::Connected)) break;
            if (flowControl == 3 && row[n].zone != cell.zone) break;
            end = n;
        }
        const int n = end - c + 1;
        for (int k = 0; k < n; ++k) {
            const LineCell& l = row[c + k];
            work.sub[k] = l.W;
            work.diag[k] = l.diag;
            work.sup[k] = l.E;
            work.rhs[k] = l.rhs;
        }
        // Neighbours outside the run enter with their current heads.
        if (work.sub[0] != 0.0) work.rhs[0] -= work.sub[0] * row[c - 1].head;
        // Now part of the right-hand side. The western neighbour was passed earlier in this loop,
        // while the eastern one still has the head it came with.
        work.sub[0] = 0.0;
        if (work.sup[n - 1] != 0.0) work.rhs[n - 1] -= work.sup[n - 1] * row[end + 1].head;
        work.sup[n - 1] = 0.0;
        // Overwrites sup and rhs, so it gets the copies made above and not the row itself.
        gw_cell::SolveTridiagonal(n, work.sub.data(), work.diag.data(), work.sup.data(),
                                  work.rhs.data(), work.x.data());
        for (int k = 0; k < n; ++k) {
            LineCell& l = row[c + k];
            maxChange = LargerChange(maxChange, std::fabs(work.x[k] - l.head));
            l.head = work.x[k];
        }
        // The cell that ended the run is examined afresh, since it may be fixed, left out or the
        // start of the next run.
        c = end + 1;
    }
    return maxChange;
}

namespace {

// The solved heads of the own cells of row r go back into the heads grid.
void TakeLineHeads(const GwCellSelection& cells, const GwLayerView& layer, int r,
                   const LineCell* row)
{
    // In a gathered row the buffer also holds cells of other parts, which Own keeps out of this
    // grid. Cells with flags 0 keep their grid value.
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c)
        if (row[c].flags != 0 && cells.Own(r, c)) layer.heads[r][c] = row[c].head;
}

}  // namespace

// work has to be reserved for the number of columns beforehand, as the buffers are used without a
// size check.
double LineSweepRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r,
                    LineWork& work)
{
    LineCell* row = work.row.data();
    PrepareLineRow(cells, layer, dt, r, row);
    const double change = SolveLineRow(row, cells.columnRange[r][0], cells.columnRange[r][1],
                                       r == 1, cells.flowControl, dt, work);
    TakeLineHeads(cells, layer, r, row);
    return change;
}

// Rows store their figures in separate entries, so rows running at the same time share no sum.
// Adding them up afterwards in row order keeps the total independent of the threads.
SweepFigures SorSweepRows(const GwCellSelection& cells, const GwLayerView& layer,
                          const SweepSettings& settings, int first, int last, bool parallel,
                          std::vector<SweepFigures>& rowFigures,
                          const std::function<void()>& exchange, const GwSplitRows* split)
{
    // Has to happen before the rows start, because resizing may move the entries they write to.
    if (static_cast<int>(rowFigures.size()) <= last) rowFigures.resize(last + 1);
    static const std::vector<int> none;
    row_parity_sweep::OddThenEvenRows(
        first, last, parallel, split ? split->Rows() : none,
        [&](int r) {
            const bool shared = split && split->IsSplit(r);
            // The first cell of this part reads the head west of it, so that head must be there
            // before the sweep; the eastern one is ready to go out only after it.
            if (shared) split->ReceiveWestHead(r, layer.heads);
            rowFigures[r] = SorSweepRow(cells, layer, settings, r);
            if (shared) split->SendEastHead(r, layer.heads);
        },
        exchange);
    SweepFigures total;
    for (int r = first; r <= last; ++r) total.Add(rowFigures[r]);
    return total;
}

double LineSweepRows(const GwCellSelection& cells, const GwLayerView& layer, double dt,
                     int first, int last, bool parallel, GwSplitRows* split)
{
    std::vector<double> rowChange(static_cast<std::size_t>(last >= first ? last - first + 1 : 0));
    // Shared rows first, on this thread: a part that is not the row's first sends its cells
    // and waits for its heads after the other rows; the first part's owner solves the row.
    std::vector<LineWork> shared;
    // Room for the whole list is reserved up front, so that adding a row does not relocate the
    // buffers of earlier rows whose heads are still awaited.
    if (split) shared.reserve(split->Rows().size());
    if (split)
        for (const int r : split->Rows()) {
            if (r < first || r > last) continue;
            shared.emplace_back();
            LineWork& work = shared.back();
            work.Reserve(cells.ncols);
            LineCell* row = work.row.data();
            PrepareLineRow(cells, layer, dt, r, row);
            if (split->SolvesRow(r)) {
                split->ReceiveParts(r, row);
                rowChange[r - first] = SolveLineRow(row, cells.columnRange[r][0],
                                                    cells.columnRange[r][1], r == 1,
                                                    cells.flowControl, dt, work);
                split->SendHeads(r, row);
                TakeLineHeads(cells, layer, r, row);
            } else {
                // The coefficients go to the part that solves the row, and the same buffer then
                // takes the heads coming back. It must stay untouched until WaitHeads.
                split->SendPart(r, row);
                split->PostHeads(r, row);
            }
        }
    parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
        if (split && split->IsSplit(r)) return;
        // One buffer per thread, kept between rows and calls, so that memory is not allocated for
        // every row.
        thread_local LineWork work;
        work.Reserve(cells.ncols);
        rowChange[r - first] = LineSweepRow(cells, layer, dt, r, work);
    });
    if (split) {
        split->WaitHeads();
        // k follows the order in which the buffers were added. The range test must match the one
        // in the first loop, and k also counts the rows solved here.
        std::size_t k = 0;
        for (const int r : split->Rows()) {
            if (r < first || r > last) continue;
            if (!split->SolvesRow(r)) TakeLineHeads(cells, layer, r, shared[k].row.data());
            ++k;
        }
    }
    // A shared row solved elsewhere keeps its 0 here, so its change is reported by the part that
    // solved it. An empty range returns 0, and a NaN of one row is passed on.
    double maxChange = 0.0;
    for (const double change : rowChange) maxChange = LargerChange(maxChange, change);
    return maxChange;
}
