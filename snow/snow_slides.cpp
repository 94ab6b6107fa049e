// Gravitational snow slides over the whole raster, in the order of descending elevation. The
// snow a cell sets in motion and the settling of what arrived depend on the cell alone and
// run row by row; only the passing on of moving snow follows the order of the cells, and it
// works on the plan's arrays laid out in that order.
#include "snow/snow_slides.h"

#include <stdexcept>
#include <string>

#include "framework/glacier_share.h"
#include "framework/parallel_rows.h"

namespace {

// Shares toward north, west, east and south, and the neighbours' offsets.
constexpr int RowStep[4] = {-1, 0, 0, 1};
constexpr int ColumnStep[4] = {0, -1, 1, 0};
// Rasters of fewer cells are not worth a team of threads.
constexpr long ThreadedCells = 16384;
// The row-by-row passes reach the cells' moving snow in the order of processing, that is all
// over memory: they ask for it this many cells ahead.
constexpr int PrefetchDistance = 16;

double GlacierShareOfSlideCell(const SlideGrids& g, int r, int c)
{
    if (!g.glacierFraction || !g.glacierTotal) return 0.0;
    return GlacierShare(g.glacierFraction[r][c]);
}

// Removes the share f of a storage, keeping its liquid share; returns the removed depth.
double TakeShare(double& total, double& liquid, double& solid, double f)
{
    const double before = total;
    const double after = before - f * before;
    liquid = liquid / before * after;
    solid = after - liquid;
    total = after;
    return before * f;
}

// Adds depth to a storage, keeping its liquid share; an empty storage takes it all as solid.
void AddDepth(double& total, double& liquid, double& solid, double depth)
{
    if (total > 0.0) {
        const double after = total + depth;
        liquid = liquid / total * after;
        solid = after - liquid;
        total = after;
    } else {
        liquid = 0.0;
        total = depth;
        solid = depth;
    }
}

// The row or column an order grid names, or 0 when it lies outside 1..bound.
int OrderIndex(double value, int bound)
{
    if (!(value >= 1.0 && value < bound + 1.0)) return 0;
    return static_cast<int>(value);
}

[[noreturn]] void BadOrder(int r, int c)
{
    throw std::invalid_argument("snow slides: the elevation order at row " + std::to_string(r) + ", column " +
                                std::to_string(c) +
                                " does not name a catchment cell that no other cell names");
}

}  // namespace

SlidePlan::SlidePlan(const SlideGrids& g, const SlideParameters& p) : nrows(p.nrows), ncols(p.ncols)
{
    const double nodata = p.nodata;
    if (nrows < 1 || ncols < 1) return;
    const auto offset = [&](int r, int c) { return static_cast<std::size_t>(r - 1) * ncols + (c - 1); };
    positions.assign(static_cast<std::size_t>(nrows) * ncols, -1);
    // The n-th catchment cell in row-by-row order names the n-th cell to process.
    std::vector<std::int32_t> rowOf, columnOf;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (g.zone[r][c] == nodata) continue;
            const int orderR = OrderIndex(g.orderRow[r][c], nrows),
                      orderC = OrderIndex(g.orderColumn[r][c], ncols);
            if (orderR == 0 || orderC == 0 || g.zone[orderR][orderC] == nodata ||
                positions[offset(orderR, orderC)] >= 0)
                BadOrder(r, c);
            positions[offset(orderR, orderC)] = static_cast<std::int32_t>(rowOf.size());
            rowOf.push_back(orderR);
            columnOf.push_back(orderC);
        }

    const std::size_t count = rowOf.size();
    spreads.resize(count);
    moving.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        const int r = rowOf[n], c = columnOf[n];
        const double zone = g.zone[r][c];
        Spread& s = spreads[n];
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            s.neighbour[k] = static_cast<std::int32_t>(n);
            s.share[k] = 0.0;
            const int nr = r + RowStep[k], nc = c + ColumnStep[k];
            if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) continue;
            if (g.zone[nr][nc] == nodata || g.zone[nr][nc] != zone) continue;
            s.neighbour[k] = positions[offset(nr, nc)];
            s.share[k] = g.fraction[k][r][c];
            sum += s.share[k];
        }
        if (sum > 0.0)
            for (double& share : s.share) share /= sum;
        else
            s.neighbour[0] = -1;
        moving[n] = Moving{0.0, 0.0, 0.0, g.maxDeposition[r][c]};
    }
}

void SlidePlan::Run(const SlideGrids& g, const SlideParameters& p)
{
    if (p.nrows != nrows || p.ncols != ncols)
        throw std::invalid_argument("snow slides: a plan for " + std::to_string(nrows) + " x " +
                                    std::to_string(ncols) + " cells cannot slide " + std::to_string(p.nrows) +
                                    " x " + std::to_string(p.ncols));
    if (nrows < 1 || ncols < 1) return;
    const double nodata = p.nodata, f = p.slideMassFrac, minSlope = p.minSlideSlope;
    const bool glacierPart = g.glacierFraction && g.glacierTotal;
    const bool threads = static_cast<long>(nrows) * ncols >= ThreadedCells;
    Moving* const cells = moving.data();

    // Snow set in motion; the moving snow of every catchment cell starts at 0.
    parallel_rows::ForEachRow(1, nrows, threads, [&](int r) {
        const std::int32_t* position = positions.data() + static_cast<std::size_t>(r - 1) * ncols - 1;
        for (int c = 1; c <= ncols; ++c) {
            if (c + PrefetchDistance <= ncols && position[c + PrefetchDistance] >= 0)
                __builtin_prefetch(cells + position[c + PrefetchDistance], 1);
            const std::int32_t n = position[c];
            if (n < 0) {
                g.inputMass[r][c] = nodata;
                continue;
            }
            double input = 0.0;
            double& T = g.total[r][c];
            const bool glacierSnow = glacierPart && g.glacierTotal[r][c] > 0.0;
            if ((T > 0.0 || glacierSnow) && g.slope[r][c] >= minSlope) {
                const double w = GlacierShareOfSlideCell(g, r, c);
                if (w < 1.0 && T > 0.0) input = TakeShare(T, g.liquid[r][c], g.solid[r][c], f) * (1.0 - w);
                if (glacierSnow && w > 0.0)
                    input +=
                        TakeShare(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], f) * w;
            }
            g.inputMass[r][c] = input;
            Moving& cell = cells[n];
            cell.input = input;
            cell.mobile = 0.0;
            cell.deposition = 0.0;
        }
    });

    // From the highest cell down: the moving snow goes to the neighbours by their shares, each
    // keeps what its capacity allows and passes the rest on when its own turn comes.
    const std::size_t count = spreads.size();
    const Spread* const spread = spreads.data();
    for (std::size_t n = 0; n < count; ++n) {
        if (n + PrefetchDistance < count)
            for (const std::int32_t neighbour : spread[n + PrefetchDistance].neighbour)
                if (neighbour >= 0) __builtin_prefetch(cells + neighbour, 1);
        Moving& cell = cells[n];
        const double m = cell.input + cell.mobile;
        const Spread& s = spread[n];
        if (s.neighbour[0] < 0) {
            cell.mobile = m;
            continue;
        }
        cell.mobile = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double part = s.share[k] * m;
            if (!(part > 0.0)) continue;
            Moving& to = cells[s.neighbour[k]];
            const double d = to.deposition + part;
            if (to.capacity >= d) {
                to.deposition = d;
            } else {
                to.mobile += d - to.capacity;
                to.deposition = to.capacity;
            }
        }
    }

    // Settling: deposited and still moving snow enter the storages.
    parallel_rows::ForEachRow(1, nrows, threads, [&](int r) {
        const std::int32_t* position = positions.data() + static_cast<std::size_t>(r - 1) * ncols - 1;
        for (int c = 1; c <= ncols; ++c) {
            if (c + PrefetchDistance <= ncols && position[c + PrefetchDistance] >= 0)
                __builtin_prefetch(cells + position[c + PrefetchDistance], 0);
            const std::int32_t n = position[c];
            if (n < 0) {
                g.mobileMass[r][c] = nodata;
                g.deposition[r][c] = nodata;
                continue;
            }
            const Moving& cell = cells[n];
            g.mobileMass[r][c] = cell.mobile;
            g.deposition[r][c] = cell.deposition;
            const double D = cell.deposition + cell.mobile;
            const double w = GlacierShareOfSlideCell(g, r, c);
            if (w < 1.0) AddDepth(g.total[r][c], g.liquid[r][c], g.solid[r][c], D);
            if (w > 0.0) AddDepth(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], D);
        }
    });
}
