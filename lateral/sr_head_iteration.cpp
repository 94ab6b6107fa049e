// Flow-path method 6: face coefficients from the depths, in-place sweeps of the heads (odd
// rows, halo exchange, even rows, so that the heads do not depend on threads or processes),
// and face fluxes and velocities from the converged heads; non-finite heads are dumped or end
// the run.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "framework/fail_together.h"
#include "framework/parallel_rows.h"
#include "framework/row_parity_sweep.h"
#include "lateral/sr_head_iteration.h"
#include "lateral/surfrout.h"

namespace {

// Handed to FailTogether as the failure code when a head is NaN or infinite.
constexpr int NonFiniteHead = 199;

// Written as a negated comparison because a comparison with NaN is false: NaN fails the range test
// just as the infinities do.
bool NonFinite(double x) { return !(std::fabs(x) <= DBL_MAX); }

// Pads month, day and hour for the dump file name, so 7 becomes "07".
std::string TwoDigits(long x) { return (x < 10 ? "0" : "") + std::to_string(x); }

}  // namespace

// With active at 3, cells of different zone codes exchange no water. The indices are not checked
// here, so the caller must first make sure that (rr, cc) lies in the raster.
bool surfaceroutingclass::NeighbourExcluded(int r, int c, int rr, int cc) const
{
    return active == 3 && zoneGrid[rr][cc] != zoneGrid[r][c];
}

// A cell stores the coefficients of its own east face (roughnessX) and south face (roughnessY);
// its west and north faces belong to the neighbours there. The raster border counts as closed.
// IterateHead skips a cell with four closed faces, and UpdateVelocityAndFluxes sets its stack
// entries to zero.
bool surfaceroutingclass::FacesClosed(int r, int c) const
{
    const bool west = c == 1 || roughnessX[r][c - 1] <= 0;
    const bool east = c == ncols || roughnessX[r][c] <= 0;
    const bool north = r == 1 || roughnessY[r - 1][c] <= 0;
    const bool south = r == nrows || roughnessY[r][c] <= 0;
    return west && east && north && south;
}

// Fills roughnessX and roughnessY from the present heads, so it has to run before IterateHead and
// UpdateVelocityAndFluxes read them. Each row writes its own coefficients and only reads heads,
// ground and manningCoeff, so the rows do not disturb each other.
void surfaceroutingclass::PrepareIteration()
{
    // Depth times coefficient. IterateHead holds the head of a river cell at ground level, where
    // the depth would be 0 and the product would vanish, so there the coefficient is taken alone.
    const auto value = [&](int r, int c) {
        return RiverCell(r, c) ? manningCoeff[r][c] : (head[r][c] - dem[r][c]) * manningCoeff[r][c];
    };
    // Upper bounds are enough here, since the only neighbours asked for are the eastern and the
    // southern one.
    const auto exists = [&](int r, int c, int rr, int cc) {
        return rr <= nrows && cc <= ncols && zoneGrid[rr][cc] != nodata && !NeighbourExcluded(r, c, rr, cc);
    };
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) {
                // Zero closes the east and south faces of a cell outside the catchment, so the
                // neighbours beyond them find no open face here.
                roughnessX[r][c] = roughnessY[r][c] = 0.0;
                continue;
            }
            const bool hasEast = exists(r, c, r, c + 1), hasSouth = exists(r, c, r + 1, c);
            double o = value(r, c);
            double u = hasEast ? value(r, c + 1) : 0.0;
            double w = hasSouth ? value(r + 1, c) : 0.0;
            // A dry side borrows the value of the wet side if the wet side's head is higher, so
            // water can enter a dry cell. With o = 0, u = 2 and heads 10.0 and 10.3, o becomes 2;
            // with the heads swapped it becomes 0. This line comes first because the next two test
            // and use the settled o.
            if (o <= 0) o = u > 0 && head[r][c] < head[r][c + 1] && manningCoeff[r][c] > 0 ? u : 0.0;
            if (u <= 0 && hasEast) u = o > 0 && head[r][c] > head[r][c + 1] && manningCoeff[r][c + 1] > 0 ? o : 0.0;
            if (w <= 0 && hasSouth) w = o > 0 && head[r][c] > head[r + 1][c] && manningCoeff[r + 1][c] > 0 ? o : 0.0;
            roughnessX[r][c] = sr_head::FaceCoefficient(o, u);
            roughnessY[r][c] = sr_head::FaceCoefficient(o, w);
        }
    });
}

// Makes one in-place sweep over the rows of this process and returns the largest absolute head
// change in them, or HUGE_VAL after a non-finite head. The storage term starts from headOld, which
// stays fixed for the cells solved here, while head moves from sweep to sweep. The iteration
// number j serves only to name a dump file.
double surfaceroutingclass::IterateHead(int j, double dt)
{
    const int rows = std::max(0, lastRow - firstRow + 1);
    // One slot per row lets the threads write without a lock, and merging the slots in row order
    // afterwards gives the same result for any number of threads.
    std::vector<double> rowChange(static_cast<std::size_t>(rows), 0.0);
    std::vector<char> rowNonFinite(static_cast<std::size_t>(rows), 0);
    std::vector<long> rowFailure(static_cast<std::size_t>(rows), -1);
    std::vector<std::string> rowEntry(static_cast<std::size_t>(rows));
    const auto sweepRow = [&](int r) {
        const std::size_t index = static_cast<std::size_t>(r - firstRow);
        double largest = 0.0;
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            // River-grid cells are not solved. Where RiverCell holds, the head is pinned to the
            // ground level and acts as a fixed boundary for the neighbours; the others keep their
            // head.
            if (RiverGridCell(r, c)) {
                if (RiverCell(r, c)) headOld[r][c] = head[r][c] = dem[r][c];
                continue;
            }
            if (FacesClosed(r, c)) continue;
            const double S = head[r][c], V = dem[r][c];
            const double Lx = CellLengthX(r, c), Ly = CellLengthY(r, c);
            // Faces run north, east, south, west; l, K and the arrays of the dump share this
            // order.
            const int rr[4] = {r - 1, r, r + 1, r}, cc[4] = {c, c + 1, c, c - 1};
            double l[4], K[4];
            for (int f = 0; f < 4; ++f) {
                const bool missing = rr[f] < 1 || rr[f] > nrows || cc[f] < 1 || cc[f] > ncols;
                // Beyond the raster border the cell's own level is used, so there is no head
                // difference across that face.
                l[f] = missing ? S
                               : sr_head::Effective(S, V, false, RiverCell(rr[f], cc[f]), head[rr[f]][cc[f]],
                                                    dem[rr[f]][cc[f]])
                                     .level;
            }
            // Face width over distance scales each coefficient: cells with Lx = 100 and Ly = 50
            // give a factor of 2 to the north and south and 0.5 to the east and west. In the first
            // row and first column, where no neighbour stores the face, the cell's own opposite
            // coefficient stands in.
            K[0] = Lx / Ly * (r == 1 ? roughnessY[r][c] : roughnessY[r - 1][c]);
            K[1] = Ly / Lx * roughnessX[r][c];
            K[2] = Lx / Ly * roughnessY[r][c];
            K[3] = Ly / Lx * (c == 1 ? roughnessX[r][c] : roughnessX[r][c - 1]);
            const double next = sr_head::NewHead(Lx * Ly, dt, headOld[r][c], K, l, V);
            // Stored at once, so the next cell of the row already sees the new western head. The
            // rows above and below have the other parity and do not change during this pass.
            head[r][c] = next;
            if (NonFinite(next)) {
                rowNonFinite[index] = 1;
                if (dumpMode) {
                    ReportNonFiniteHead(r, c, j, dt, S, next, l, K);
                    if (closeAfterDump && rowFailure[index] < 0) {
                        // The key grows in raster order: with 100 columns, row 3 and column 7 give
                        // 307. As the columns are swept upwards and the first failure is kept, a
                        // row reports its westernmost failing cell.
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
                // The change is left out on purpose: std::max would silently drop a NaN, so
                // rowNonFinite carries the news instead.
                continue;
            }
            largest = std::max(largest, std::fabs(next - S));
        }
        rowChange[index] = largest;
    };
    // Between the two passes the halo rows are renewed, because the even rows need the new heads
    // of odd rows held by neighbouring processes.
    row_parity_sweep::OddThenEvenRows(firstRow, lastRow, lastRow > firstRow, sweepRow, [&] { ExchangeGrid(head); });
    long key = -1;
    std::string entry;
    double change = 0.0;
    bool nonFinite = false;
    for (int k = 0; k < rows; ++k) {
        change = std::max(change, rowChange[k]);
        nonFinite = nonFinite || rowNonFinite[k];
        // Rows are visited from the lowest up, so the first failure found is the first in raster
        // order on this process.
        if (key < 0 && rowFailure[k] >= 0) {
            key = rowFailure[k];
            entry = rowEntry[k];
        }
    }
    // Reached in every call, with key -1 and an empty entry when no row has failed.
    FailTogether(*this, key, entry, NonFiniteHead);
    // A non-finite head is never converged.
    return nonFinite ? HUGE_VAL : change;
}

// Writes the inputs and partial sums of one cell's head update as 59 raw doubles. Rows are swept
// by several threads, so the critical section guards dumpCount and keeps console text and files
// from mixing.
void surfaceroutingclass::ReportNonFiniteHead(int r, int c, int j, double dt, double before, double next,
                                              const double* levels, const double* K)
{
#pragma omp critical(surface_routing_dump)
    {
        // A limit of 0 means no limit. dumpCount goes up even when no file is written.
        if (maxDumpFiles == 0 || dumpCount < maxDumpFiles) {
            std::cout << "NaN or Inf found for HEAD[" << r << "][" << c << "] (value: " << next << ") in rank "
                      << mpiRank << std::endl
                      << "writing dump file..." << std::endl;
            // Own cell first, then north, east, south, west; positions outside the raster are
            // dumped as -9999.
            const int rr[5] = {r, r - 1, r, r + 1, r}, cc[5] = {c, c, c + 1, c, c - 1};
            const auto at = [&](double** grid, int k) {
                return rr[k] < 1 || rr[k] > nrows || cc[k] < 1 || cc[k] > ncols ? -9999.0 : grid[rr[k]][cc[k]];
            };
            // Slots 36, 41, 46, 57 and 58 are not assigned and stay 0. A reader of the file
            // depends on these fixed positions.
            double d[59] = {};
            d[0] = dt;
            for (int k = 0; k < 4; ++k) d[1 + k] = at(dem, k);
            double** const five[] = {dem, roughnessX, roughnessY, riverDepth, riverWidth};
            for (int g = 0; g < 5; ++g)
                for (int k = 0; k < 5; ++k) d[5 + 5 * g + k] = at(five[g], k);
            // The grid already holds the non-finite value for this cell, so the earlier head comes
            // from the caller and the loop below starts at the northern neighbour.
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
            d[56] = Lx * Ly / dt + sumK;
            const std::string name = "surfrout_dump_row_" + std::to_string(r) + "_col_" + std::to_string(c) +
                                     "_iteration_" + std::to_string(j) + "_" + std::to_string(year) +
                                     TwoDigits(month) + TwoDigits(day) + TwoDigits(hour) + ".dmp";
            // If the file cannot be opened, the dump is skipped without ending the run here.
            if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
                std::fwrite(d, sizeof(double), 59, file);
                std::fclose(file);
            }
        }
        ++dumpCount;
    }
}

// Works in two passes: land cells derive face fluxes from the heads, then river-grid cells copy
// the faces of their neighbours. The exchange between the passes is needed because such a
// neighbour may lie in a halo row. Stack index 0 is the magnitude, 1, 3, 5 and 7 are north, east,
// south and west, and the diagonals stay 0.
void surfaceroutingclass::UpdateVelocityAndFluxes()
{
    const auto excluded = [&](int r, int c, int rr, int cc) {
        return rr < 1 || rr > nrows || cc < 1 || cc > ncols || zoneGrid[rr][cc] == nodata ||
               NeighbourExcluded(r, c, rr, cc);
    };
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c) || RiverGridCell(r, c)) continue;
            double* f = fluxesStack[r][c];
            double* v = velocityStack[r][c];
            if (FacesClosed(r, c)) {
                for (int k = 0; k <= 8; ++k) f[k] = v[k] = 0.0;
                continue;
            }
            const double S = head[r][c], V = dem[r][c], W = S - V;
            const double Lx = CellLengthX(r, c), Ly = CellLengthY(r, c);
            const int rr[4] = {r - 1, r, r + 1, r}, cc[4] = {c, c + 1, c, c - 1};
            sr_head::EffectiveLevel e[4];
            for (int k = 0; k < 4; ++k) {
                const bool missing = rr[k] < 1 || rr[k] > nrows || cc[k] < 1 || cc[k] > ncols;
                e[k] = missing ? sr_head::Effective(S, V, true, false, 0, 0)
                               : sr_head::Effective(S, V, false, RiverCell(rr[k], cc[k]), head[rr[k]][cc[k]],
                                                    dem[rr[k]][cc[k]]);
            }
            // These coefficients must be formed exactly as in IterateHead; otherwise the fluxes
            // would not belong to the heads found there.
            const double KN = Lx / Ly * (r == 1 ? roughnessY[r][c] : roughnessY[r - 1][c]);
            const double KE = Ly / Lx * roughnessX[r][c];
            const double KS = Lx / Ly * roughnessY[r][c];
            const double KW = Ly / Lx * (c == 1 ? roughnessX[r][c] : roughnessX[r][c - 1]);
            for (int k = 0; k <= 8; ++k) f[k] = v[k] = 0.0;
            // Positive means southward or eastward at every face, so the north and west faces
            // count inflow as positive and the south and east faces outflow. Two cells sharing a
            // face thus agree on the sign, and the river pass can copy values unchanged.
            f[1] = KN * Lx * (e[0].level - S) / Ly;
            f[3] = KE * Ly * (S - e[1].level) / Lx;
            f[5] = KS * Lx * (S - e[2].level) / Ly;
            f[7] = KW * Ly * (e[3].level - S) / Lx;
            // Flux over wetted section: 0.2 through a mean depth of 0.05 and a width of 10 gives
            // 0.4. The tests keep a closed face, a raster edge or a zero mean depth from reaching
            // the division.
            const auto velocity = [](double flux, double K, bool edge, double mean, double width) {
                return K == 0 || edge || mean == 0 ? 0.0 : flux / (mean * width);
            };
            v[1] = velocity(f[1], KN, r == 1, 0.5 * (e[0].depth + W), Lx);
            v[3] = velocity(f[3], KE, c == ncols, 0.5 * (e[1].depth + W), Ly);
            v[5] = velocity(f[5], KS, r == nrows, 0.5 * (e[2].depth + W), Lx);
            v[7] = velocity(f[7], KW, c == 1, 0.5 * (e[3].depth + W), Ly);
            // Opposite faces are averaged, then both axes combined: 0.2 north and 0.4 south give
            // 0.3, 0.4 east and west give 0.4, and the magnitude is 0.5.
            const auto magnitude = [](const double* x, double half) {
                const double a = (std::fabs(x[1]) + std::fabs(x[5])) * half, b = (std::fabs(x[3]) + std::fabs(x[7])) * half;
                const double sum = a * a + b * b;
                return sum > 0 ? std::sqrt(sum) : 0.0;
            };
            f[0] = fluxesGrid[r][c] = magnitude(f, 0.5);
            v[0] = velocityGrid[r][c] = magnitude(v, 0.5);
        }
    });
    ExchangeStack(fluxesStack);
    ExchangeStack(velocityStack);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c) || !RiverGridCell(r, c)) continue;
            double* f = fluxesStack[r][c];
            double* v = velocityStack[r][c];
            for (int k = 0; k <= 8; ++k) f[k] = v[k] = 0.0;
            // Each face takes what the neighbour across it holds for the same face.
            const int face[4] = {1, 3, 5, 7}, across[4] = {5, 7, 1, 3};
            const int rr[4] = {r - 1, r, r + 1, r}, cc[4] = {c, c + 1, c, c - 1};
            for (int k = 0; k < 4; ++k) {
                if (excluded(r, c, rr[k], cc[k])) continue;
                const double flux = fluxesStack[rr[k]][cc[k]][across[k]];
                // A neighbour without a computed value holds nodata, which must count as no flow
                // and not enter the magnitude.
                f[face[k]] = flux == nodata ? 0.0 : flux;
                const double velocity = velocityStack[rr[k]][cc[k]][across[k]];
                v[face[k]] = velocity == nodata ? 0.0 : velocity;
            }
            // Opposite faces are added here, not averaged as for land cells: 0.3 from the north
            // and nothing from the south count as 0.3, not 0.15.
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
