// Flow-path method 6: face coefficients from the depths, in-place sweeps of the heads (odd
// rows, halo exchange, even rows, rows shared by processes handed on part by part, so that
// the heads do not depend on threads or processes),
// and face fluxes and velocities from the converged heads; non-finite heads are dumped or end
// the run.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/fail_together.h"
#include "framework/parallel_rows.h"
#include "framework/row_parity_sweep.h"
#include "lateral/groundwater/gw_split_rows.h"
#include "lateral/surface_routing/sr_head_iteration.h"
#include "lateral/surface_routing/surface_routing_module.h"

namespace {

// Code handed to FailTogether together with the message of the failing cell.
constexpr int NonFiniteHead = 199;

// The comparison is negated on purpose: one with NaN is false, so NaN and both infinities come out
// as true.
bool NonFinite(double x) { return !(std::fabs(x) <= DBL_MAX); }

// Pads to two places for the dump name, so 7 gives "07" and 12 stays "12".
std::string TwoDigits(long x) { return (x < 10 ? "0" : "") + std::to_string(x); }

}  // namespace

// Zones separate cells only while active is 3. Both grid positions are read without a bounds
// check, so callers test the raster edge first.
bool SurfaceRoutingModule::NeighbourExcluded(int r, int c, int rr, int cc) const
{
    return active == 3 && zoneGrid[rr][cc] != zoneGrid[r][c];
}

// Fills roughnessX[r][c] with the coefficient of the cell's east face and roughnessY[r][c] with
// that of its south face. West and north faces are not stored: IterateHead and
// UpdateVelocityAndFluxes read them from column c - 1 and row r - 1. A row writes its own entries
// alone, so rows can run in parallel. The depths come from the current heads, so the coefficients
// stay fixed during the sweeps until this runs again.
void SurfaceRoutingModule::PrepareIteration()
{
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        const bool hasSouth = r < nrows;
        const unsigned char* kind = ClassRow(r);
        const unsigned char* kindS = ClassRow(r + 1);
        const double* h = head[r];
        const double* z = dem[r];
        const double* n = manningCoeff[r];
        const double* hS = hasSouth ? head[r + 1] : nullptr;
        const double* zS = hasSouth ? dem[r + 1] : nullptr;
        const double* nS = hasSouth ? manningCoeff[r + 1] : nullptr;
        double* rx = roughnessX[r];
        double* ry = roughnessY[r];
        // A river cell conducts with its Manning value, a land cell with its depth times it.
        const auto value = [](unsigned k, double h, double z, double n) {
            return k & RiverClass ? n : (h - z) * n;
        };
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const unsigned k = kind[c];
            // Zeros close the east and south faces of a cell that is not computed, which also
            // closes the west face of the cell after it.
            if (!(k & OwnClass)) {
                rx[c] = ry[c] = 0.0;
                continue;
            }
            const bool hasEast = c < ncols && (kind[c + 1] & ZoneClass) && !NeighbourExcluded(r, c, r, c + 1);
            // hasSouth comes first because hS, zS and nS are null in the last row.
            const bool hasSouthCell =
                hasSouth && (kindS[c] & ZoneClass) && !NeighbourExcluded(r, c, r + 1, c);
            double o = value(k, h[c], z[c], n[c]);
            double u = hasEast ? value(kind[c + 1], h[c + 1], z[c + 1], n[c + 1]) : 0.0;
            double w = hasSouthCell ? value(kindS[c], hS[c], zS[c], nS[c]) : 0.0;
            // The harmonic mean is 0 as soon as one side is 0, so a dry cell would never take
            // water. It therefore borrows the value of a higher neighbour: with o = 0, u = 0.4 and
            // heads 10.0 and 10.2, o becomes 0.4 and the east face gets 0.4 instead of 0. o is
            // settled before u and w because it is lent to them in turn. Values that are not
            // lifted end at 0, so no negative one reaches FaceCoefficient.
            if (o <= 0) o = u > 0 && h[c] < h[c + 1] && n[c] > 0 ? u : 0.0;
            if (u <= 0 && hasEast) u = o > 0 && h[c] > h[c + 1] && n[c + 1] > 0 ? o : 0.0;
            if (w <= 0 && hasSouthCell) w = o > 0 && h[c] > hS[c] && nS[c] > 0 ? o : 0.0;
            // The smaller value dominates: 0.2 and 0.6 give 2 * 0.12 / 0.8 = 0.3. Without a usable
            // neighbour u is 0 and the face is closed.
            rx[c] = sr_head::FaceCoefficient(o, u);
            ry[c] = sr_head::FaceCoefficient(o, w);
        }
    });
}

// One sweep over the rows of this process, returning the largest head change in m.
// PrepareIteration must have set the face coefficients, headOld must hold the heads at the start
// of the sub-step, and dt must not be 0. j serves only to name a dump.
double SurfaceRoutingModule::IterateHead(int j, double dt)
{
    const int rows = std::max(0, lastRow - firstRow + 1);
    // One slot per row lets threads record results without locking; they are merged in row order
    // after the sweep.
    std::vector<double> rowChange(static_cast<std::size_t>(rows), 0.0);
    std::vector<char> rowNonFinite(static_cast<std::size_t>(rows), 0);
    // -1 marks a row without a failure to report.
    std::vector<long> rowFailure(static_cast<std::size_t>(rows), -1);
    std::vector<std::string> rowEntry(static_cast<std::size_t>(rows));
    // Without per-cell sizes the ratios of the face coefficients and the storage term A / dt
    // are the same for every cell: computed once, by the same operations as per cell.
    const bool uniform = !cellSizeX && !cellSizeY;
    const double uniformRatio = cellsize / cellsize, uniformStorage = cellsize * cellsize / dt;
    // The type of the second argument carries the choice between uniform and per-cell sizes, so it
    // is fixed at compile time and not tested for each cell.
    const auto sweepRow = [&](int r, auto uniformSizes) {
        constexpr bool Uniform = decltype(uniformSizes)::value;
        const std::size_t index = static_cast<std::size_t>(r - firstRow);
        const bool hasNorth = r > 1, hasSouth = r < nrows;
        const unsigned char* kind = ClassRow(r);
        const unsigned char* kindN = ClassRow(r - 1);
        const unsigned char* kindS = ClassRow(r + 1);
        double* h = head[r];
        double* h0 = headOld[r];
        const double* z = dem[r];
        const double* hN = hasNorth ? head[r - 1] : nullptr;
        const double* zN = hasNorth ? dem[r - 1] : nullptr;
        const double* hS = hasSouth ? head[r + 1] : nullptr;
        const double* zS = hasSouth ? dem[r + 1] : nullptr;
        const double* rx = roughnessX[r];
        const double* ry = roughnessY[r];
        const double* ryN = hasNorth ? roughnessY[r - 1] : ry;  // row 1: the south face again
        const double* sx = Uniform ? nullptr : cellSizeX ? cellSizeX[r] : nullptr;
        const double* sy = Uniform ? nullptr : cellSizeY ? cellSizeY[r] : nullptr;
        double largest = 0.0;
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const unsigned k = kind[c];
            if (!(k & OwnClass)) continue;
            if (k & RiverGridClass) {
                // A river cell is held at its ground level in both the old and the new head. Other
                // river-grid cells keep their head; neither kind enters the change that decides
                // convergence.
                if (k & RiverClass) h0[c] = h[c] = z[c];
                continue;
            }
            // With no open face there is nothing to exchange, and the head stays as it is. At the
            // raster edges the missing face is left out of the test, which also avoids reading
            // column 0.
            const bool closed = (c == 1 || rx[c - 1] <= 0) && (c == ncols || rx[c] <= 0) &&
                                (!hasNorth || ryN[c] <= 0) && (!hasSouth || ry[c] <= 0);
            if (closed) continue;
            // S is kept because h[c] is overwritten below, while the change and the dump still
            // need the earlier value.
            const double S = h[c], V = z[c];
            double xy = uniformRatio, yx = uniformRatio, storage = uniformStorage;
            if (!Uniform) {
                const double Lx = sx ? sx[c] : cellsize, Ly = sy ? sy[c] : cellsize;
                xy = Lx / Ly;
                yx = Ly / Lx;
                storage = Lx * Ly / dt;
            }
            double l[4], K[4];
            // Outside the raster the level is the cell's own S. A coefficient there pulls towards
            // the present head, which can slow the change but does not move the converged head.
            // Inside, the west level has already been updated in this sweep and the east one has
            // not, so the column order is part of the result.
            l[0] = hasNorth ? sr_head::Effective(S, V, false, kindN[c] & RiverClass, hN[c], zN[c]).level : S;
            l[1] = c < ncols
                       ? sr_head::Effective(S, V, false, kind[c + 1] & RiverClass, h[c + 1], z[c + 1]).level
                       : S;
            l[2] = hasSouth ? sr_head::Effective(S, V, false, kindS[c] & RiverClass, hS[c], zS[c]).level : S;
            l[3] = c > 1 ? sr_head::Effective(S, V, false, kind[c - 1] & RiverClass, h[c - 1], z[c - 1]).level
                         : S;
            // Width of the face over the distance across it: with Lx = 20 and Ly = 10 the north
            // and south coefficients are doubled, the east and west ones halved.
            K[0] = xy * ryN[c];
            K[1] = yx * rx[c];
            K[2] = xy * ry[c];
            K[3] = yx * (c == 1 ? rx[c] : rx[c - 1]);
            // Weighted mean of the old head and the four levels. With storage 5, old head 2.0 and
            // a single open face of K = 1 at level 2.6 the new head is (10 + 2.6) / 6 = 2.1.
            const double next = sr_head::NewHeadFromStorage(storage, h0[c], K, l, V);
            h[c] = next;
            if (NonFinite(next)) {
                // Recorded apart from the change, because std::max would drop a NaN: its
                // comparison is false and the earlier maximum is kept.
                rowNonFinite[index] = 1;
                if (dumpMode) {
                    ReportNonFiniteHead(r, c, j, dt, S, next, l, K);
                    // In dump mode the run goes on after a bad head unless closeAfterDump is set.
                    // Only the first failure of the row is kept, as the bad head can spread to
                    // cells computed after it.
                    if (closeAfterDump && rowFailure[index] < 0) {
                        // Numbers cells row by row without overlap, as columns run from 1 to
                        // ncols: with 100 columns, row 3 column 100 gives 400 and row 4 column 1
                        // gives 401.
                        rowFailure[index] = static_cast<long>(r) * ncols + c;
                        rowEntry[index] =
                            "FATAL: \n\n -------- command line option -closeAfterDump active! "
                            "---------------------------------------------\n\n a dumpfile has been written and "
                            "Kelvo aborts now.\n-------------------------------------------------------------\n\n";
                    }
                } else if (rowFailure[index] < 0) {
                    rowFailure[index] = static_cast<long>(r) * ncols + c;
                    char date[32];
                    std::snprintf(date, sizeof date, "%04ld-%02ld-%02ld %02ld:00", year, month, day, hour);
                    rowEntry[index] = "FATAL: non-finite water surface head " + std::to_string(next) +
                                      " of cell (row " + std::to_string(r) + ", column " + std::to_string(c) +
                                      ") on " + date + " in " + ModuleName;
                }
                continue;
            }
            largest = std::max(largest, std::fabs(next - S));
        }
        rowChange[index] = largest;
    };
    const auto sweep = [&](int r) {
        if (uniform)
            sweepRow(r, std::true_type{});
        else
            sweepRow(r, std::false_type{});
    };
    // A row shared with other processes is swept part after part from west to east, each
    // after the updated head west of it has arrived, as one process sweeps it.
    static const std::vector<int> none;
    // Rows of one parity read heads only from their own row and from rows of the other parity, so
    // the order in which threads take them does not matter. The exchange passes the new odd rows
    // on before the even rows use them.
    row_parity_sweep::OddThenEvenRows(
        firstRow, lastRow, lastRow > firstRow, splitRows ? splitRows->Rows() : none,
        [&](int r) {
            const bool shared = splitRows && splitRows->IsSplit(r);
            if (shared) splitRows->ReceiveWestHead(r, head);
            sweep(r);
            if (shared) splitRows->SendEastHead(r, head);
        },
        [&] { ExchangeGrid(head); });
    long key = -1;
    std::string entry;
    double change = 0.0;
    bool nonFinite = false;
    for (int k = 0; k < rows; ++k) {
        change = std::max(change, rowChange[k]);
        nonFinite = nonFinite || rowNonFinite[k];
        // Rows are visited upwards, so the entry kept is that of the lowest failing row, whichever
        // thread came first.
        if (key < 0 && rowFailure[k] >= 0) {
            key = rowFailure[k];
            entry = rowEntry[k];
        }
    }
    // Called on each sweep, with key -1 when no row has recorded a failure.
    FailTogether(*this, key, entry, NonFiniteHead);
    // A non-finite head is never converged.
    return nonFinite ? HUGE_VAL : change;
}

// Reports a bad head and writes the terms of its update to a binary file. Sweeping threads call it
// at the same time, so the critical section guards the console output, the counter and the file.
void SurfaceRoutingModule::ReportNonFiniteHead(int r, int c, int j, double dt, double before, double next,
                                               const double* levels, const double* K)
{
#pragma omp critical(surface_routing_dump)
    {
        // 0 means no limit; with 3, the reports that find dumpCount at 0, 1 and 2 write a file.
        if (maxDumpFiles == 0 || dumpCount < maxDumpFiles) {
            std::cout << "NaN or Inf found for HEAD[" << r << "][" << c << "] (value: " << next << ") in rank "
                      << mpiRank << std::endl
                      << "writing dump file..." << std::endl;
            // Order of the five positions: the cell, then north, east, south, west. Positions
            // outside the raster yield -9999.
            const int rr[5] = {r, r - 1, r, r + 1, r}, cc[5] = {c, c, c + 1, c, c - 1};
            const auto at = [&](double** grid, int k) {
                return rr[k] < 1 || rr[k] > nrows || cc[k] < 1 || cc[k] > ncols ? -9999.0 : grid[rr[k]][cc[k]];
            };
            // Readers of the dump rely on these fixed positions. Slots 36, 41, 46, 57 and 58 are
            // not filled and stay 0.
            double d[59] = {};
            d[0] = dt;
            for (int k = 0; k < 4; ++k) d[1 + k] = at(dem, k);
            // Five values per grid from slot 5 on: riverDepth is grid 3, so its east value lies in
            // 5 + 15 + 2 = 22.
            double** const five[] = {dem, roughnessX, roughnessY, riverDepth, riverWidth};
            for (int g = 0; g < 5; ++g)
                for (int k = 0; k < 5; ++k) d[5 + 5 * g + k] = at(five[g], k);
            // head[r][c] already holds the new value, so the earlier one comes in as an argument.
            d[30] = before;
            for (int k = 1; k < 5; ++k) d[30 + k] = at(head, k);
            d[35] = next;
            double sumK = 0.0, sumKl = 0.0;
            for (int k = 0; k < 4; ++k) {
                d[37 + k] = levels[k];
                d[42 + k] = K[k];
                d[47 + k] = K[k] * levels[k];
                sumK += K[k];
                sumKl += K[k] * levels[k];
            }
            const double Lx = CellLengthX(r, c), Ly = CellLengthY(r, c);
            d[51] = Lx;
            d[52] = Ly;
            d[53] = before;
            d[54] = sumK;
            d[55] = sumKl;
            // The denominator of the head update: storage term plus the four coefficients.
            d[56] = Lx * Ly / dt + sumK;
            // Sub-steps within the same hour can repeat cell and iteration; the later dump then
            // replaces the earlier one.
            const std::string name = "surfrout_dump_row_" + std::to_string(r) + "_col_" + std::to_string(c) +
                                     "_iteration_" + std::to_string(j) + "_" + std::to_string(year) +
                                     TwoDigits(month) + TwoDigits(day) + TwoDigits(hour) + ".dmp";
            if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
                std::fwrite(d, sizeof(double), 59, file);
                std::fclose(file);
            }
        }
        ++dumpCount;
    }
}

// Runs once the heads have converged, with the coefficients they were iterated with. The first
// pass derives fluxes and velocities of ordinary cells from the head differences; the second fills
// river-grid cells from those results.
void SurfaceRoutingModule::UpdateVelocityAndFluxes()
{
    const auto excluded = [&](int r, int c, int rr, int cc) {
        // The bounds come first, as the zone lookups behind them would read outside the grid.
        return rr < 1 || rr > nrows || cc < 1 || cc > ncols || zoneGrid[rr][cc] == nodata ||
               NeighbourExcluded(r, c, rr, cc);
    };
    const bool uniform = !cellSizeX && !cellSizeY;
    const double uniformRatio = cellsize / cellsize;
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        const bool hasNorth = r > 1, hasSouth = r < nrows;
        const unsigned char* kind = ClassRow(r);
        const unsigned char* kindN = ClassRow(r - 1);
        const unsigned char* kindS = ClassRow(r + 1);
        const double* h = head[r];
        const double* z = dem[r];
        const double* hN = hasNorth ? head[r - 1] : nullptr;
        const double* zN = hasNorth ? dem[r - 1] : nullptr;
        const double* hS = hasSouth ? head[r + 1] : nullptr;
        const double* zS = hasSouth ? dem[r + 1] : nullptr;
        const double* rx = roughnessX[r];
        const double* ry = roughnessY[r];
        const double* ryN = hasNorth ? roughnessY[r - 1] : ry;  // row 1: the south face again
        const double* sx = cellSizeX ? cellSizeX[r] : nullptr;
        const double* sy = cellSizeY ? cellSizeY[r] : nullptr;
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const unsigned k = kind[c];
            if ((k & (OwnClass | RiverGridClass)) != OwnClass) continue;
            double* f = fluxesStack[r][c];
            double* v = velocityStack[r][c];
            const bool closed = (c == 1 || rx[c - 1] <= 0) && (c == ncols || rx[c] <= 0) &&
                                (!hasNorth || ryN[c] <= 0) && (!hasSouth || ry[c] <= 0);
            if (closed) {
                // Clears what an earlier sub-step left in the stacks.
                for (int j = 0; j <= 8; ++j) f[j] = v[j] = 0.0;
                continue;
            }
            const double S = h[c], V = z[c], W = S - V;
            const double Lx = sx ? sx[c] : cellsize, Ly = sy ? sy[c] : cellsize;
            const double xy = uniform ? uniformRatio : Lx / Ly, yx = uniform ? uniformRatio : Ly / Lx;
            // A missing neighbour gets the cell's own level, so the flux across the raster edge is
            // 0 even where a coefficient is reused.
            const sr_head::EffectiveLevel missing = sr_head::Effective(S, V, true, false, 0, 0);
            const sr_head::EffectiveLevel e[4] = {
                hasNorth ? sr_head::Effective(S, V, false, kindN[c] & RiverClass, hN[c], zN[c]) : missing,
                c < ncols ? sr_head::Effective(S, V, false, kind[c + 1] & RiverClass, h[c + 1], z[c + 1])
                          : missing,
                hasSouth ? sr_head::Effective(S, V, false, kindS[c] & RiverClass, hS[c], zS[c]) : missing,
                c > 1 ? sr_head::Effective(S, V, false, kind[c - 1] & RiverClass, h[c - 1], z[c - 1])
                      : missing};
            const double KN = xy * ryN[c];
            const double KE = yx * rx[c];
            const double KS = xy * ry[c];
            const double KW = yx * (c == 1 ? rx[c] : rx[c - 1]);
            // Water crosses the four faces only, so the diagonal directions stay 0.
            f[2] = f[4] = f[6] = f[8] = v[2] = v[4] = v[6] = v[8] = 0.0;
            // Positive means towards south or east on all four faces, so the two cells at a face
            // hold the same sign. On square cells K = 0.5 with a north level of 2.6 and S = 2.5
            // gives 0.05 m3/s southward.
            f[1] = KN * Lx * (e[0].level - S) / Ly;
            f[3] = KE * Ly * (S - e[1].level) / Lx;
            f[5] = KS * Lx * (S - e[2].level) / Ly;
            f[7] = KW * Ly * (e[3].level - S) / Lx;
            // The quotient is taken for every face and then chosen (a quotient by 0 is not
            // chosen), and the root of 0 is 0: no branches that wet and dry cells make
            // unpredictable.
            const auto velocity = [](double flux, double K, bool edge, double mean, double width) {
                const double q = flux / (mean * width);
                return K == 0 || edge || mean == 0 ? 0.0 : q;
            };
            // The flow section is the mean depth of both sides times the face width: 0.05 m3/s
            // through depths of 0.3 and 0.2 m and 10 m width gives 0.02 m/s. A river neighbour
            // counts with depth 0.
            v[1] = velocity(f[1], KN, !hasNorth, 0.5 * (e[0].depth + W), Lx);
            v[3] = velocity(f[3], KE, c == ncols, 0.5 * (e[1].depth + W), Ly);
            v[5] = velocity(f[5], KS, !hasSouth, 0.5 * (e[2].depth + W), Lx);
            v[7] = velocity(f[7], KW, c == 1, 0.5 * (e[3].depth + W), Ly);
            // Averages opposite faces per axis, then combines the axes: 0.04 and 0.02 north-south
            // with 0.05 and 0.03 east-west give 0.03 and 0.04, hence 0.05.
            const auto magnitude = [](const double* x, double half) {
                const double a = (std::fabs(x[1]) + std::fabs(x[5])) * half, b = (std::fabs(x[3]) + std::fabs(x[7])) * half;
                const double sum = a * a + b * b;
                return std::sqrt(sum > 0 ? sum : 0.0);
            };
            f[0] = fluxesGrid[r][c] = magnitude(f, 0.5);
            v[0] = velocityGrid[r][c] = magnitude(v, 0.5);
        }
    });
    // Has to come between the passes: a river-grid cell at the edge of this process's rows reads
    // the stacks of a neighbour computed elsewhere.
    ExchangeStack(fluxesStack);
    ExchangeStack(velocityStack);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        const unsigned char* kind = ClassRow(r);
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if ((kind[c] & (OwnClass | RiverGridClass)) != (OwnClass | RiverGridClass)) continue;
            double* f = fluxesStack[r][c];
            double* v = velocityStack[r][c];
            for (int k = 0; k <= 8; ++k) f[k] = v[k] = 0.0;
            // Each face takes what the neighbour across it holds for the same face.
            const int face[4] = {1, 3, 5, 7}, across[4] = {5, 7, 1, 3};
            const int rr[4] = {r - 1, r, r + 1, r}, cc[4] = {c, c + 1, c, c - 1};
            for (int k = 0; k < 4; ++k) {
                if (excluded(r, c, rr[k], cc[k])) continue;
                // The north neighbour's south face (5) becomes this cell's north face (1). No
                // change of sign is needed, as both count southward and eastward flow as positive.
                const double flux = fluxesStack[rr[k]][cc[k]][across[k]];
                f[face[k]] = flux == nodata ? 0.0 : flux;
                const double velocity = velocityStack[rr[k]][cc[k]][across[k]];
                v[face[k]] = velocity == nodata ? 0.0 : velocity;
            }
            // Opposite faces are summed here, not averaged: the numbers that give 0.05 in the
            // first pass give 0.10 here.
            const auto magnitude = [](const double* x) {
                const double a = std::fabs(x[1]) + std::fabs(x[5]), b = std::fabs(x[3]) + std::fabs(x[7]);
                const double sum = a * a + b * b;
                return sum > 0 ? std::sqrt(sum) : 0.0;
            };
            f[0] = fluxesGrid[r][c] = magnitude(f);
            v[0] = velocityGrid[r][c] = magnitude(v);
        }
    });
}
