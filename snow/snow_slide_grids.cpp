// The grids that the snow slides of process 0 work with: the largest deposition per cell and
// the order of the cells from the highest down.
#include "snow/snow_slide_grids.h"

#include <algorithm>
#include <string>

#include "framework/grid_memory.h"
#include "snow/snow_module.h"

// Prepares two terrain inputs of the snow slides on process 0: how much a cell may keep, falling
// linearly with slope, and the order in which cells pass snow on. Both grid methods first check
// that process 0 holds the whole grids, then fill one result per catchment cell and nodata
// elsewhere. The order is stored as two grids of row and column numbers, where the n-th catchment
// cell in row-by-row order names the n-th highest cell.
std::vector<CellElevationRecord> HighestFirst(std::vector<CellElevationRecord> cells)
{
    // Reversing a stable ascending sort also reverses ties: elevations 5, 7, 5 of cells A, B, C
    // sort to A, C, B and come out as B, C, A. A descending stable sort would give B, A, C.
    std::stable_sort(cells.begin(), cells.end());
    std::reverse(cells.begin(), cells.end());
    return cells;
}

double MaxDeposition(double slope, double maxSlope, double factor)
{
    // The negated comparison also sends a NaN slope to 0, and the second test keeps the division
    // below from a zero maxSlope. With slope 22, maxSlope 55 and factor 1 the result is 1 - 0.4 =
    // 0.6.
    if (!(slope < maxSlope) || !(maxSlope > 0.0)) return 0.0;
    return std::max(0.0, (1.0 - slope / maxSlope) * factor);
}

namespace {

// Whether process 0 holds rows 1..nrows of the grid of an entry.
bool HoldsAllRows(const GridEntry& entry, int nrows)
{
    return entry.grid && entry.firstRow <= 1 && entry.lastRow >= nrows;
}

}  // namespace

void SnowModule::ComputeMaxDeposition()
{
    const int slopeIndex = RequireGrid("slope_angle");
    if (!HoldsAllRows(gridMemory[slopeIndex], nrows) || !HoldsAllRows(gridMemory[1], nrows))
        Fatal("FATAL: " + ModuleName + ": the grids slope_angle and the zone grid must hold every row on process 0, "
                  "which computes max_deposition",
              33);
    double** grid = max_deposition.grid;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            grid[r][c] = zoneGrid[r][c] == nodata
                             ? nodata
                             : MaxDeposition(slopeAngle[r][c], maxDepositionSlope, maxDepositionFactor);
}

void SnowModule::ComputeElevationOrder()
{
    if (!HoldsAllRows(gridMemory[2], nrows) || !HoldsAllRows(gridMemory[1], nrows))
        Fatal("FATAL: " + ModuleName + ": the elevation model and the zone grid must hold every row on process 0, "
                  "which orders the cells for the snow slides",
              33);
    std::vector<CellElevationRecord> cells;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (zoneGrid[r][c] != nodata) cells.push_back({r, c, elevation[r][c]});
    const std::vector<CellElevationRecord> order = HighestFirst(cells);
    double** rows = elev_order_row.grid;
    double** columns = elev_order_col.grid;
    std::size_t i = 0;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // The zone test and traversal match those that filled cells, so i stays below
            // order.size() and ends equal to it.
            const bool zone = zoneGrid[r][c] != nodata;
            rows[r][c] = zone ? order[i].row : nodata;
            columns[r][c] = zone ? order[i].column : nodata;
            if (zone) ++i;
        }
}
