#pragma once
// The cell loops shared by the start-up and the per-step update of the land-use parameter
// grids.
#include <algorithm>

#include "framework/parallel_rows.h"
#include "setup/model_settings.h"

namespace landuse_grid_cells {

constexpr int MovingAverageDays = 7;
constexpr int MinimumParallelRows = 32;
constexpr double MinimumRootDepth = 0.01;  // m
constexpr double MinimumRoughness = 0.01;  // m

// Bits of an entry's useInternalParameters: the grid takes the table value for the date.
constexpr int AlbedoBit = 1, EvaporationBit = 2, CanopyBit = 4, InterceptionBit = 8;
constexpr int LeafAreaBit = 16, CoverBit = 32, RootDepthBit = 64, RoughnessBit = 128;

// Runs body(row) for every row first..last in an OpenMP loop; the first failure is thrown
// after the loop. A few rows are done by one thread: starting the team would cost more.
template <typename Body> void ForRows(int first, int last, Body body)
{
    parallel_rows::ForEachRow(first, last, last - first >= MinimumParallelRows, body);
}

// The cells of one process that the updates touch.
class OwnCells {
public:
    explicit OwnCells(const ModelSettings& settings)
        : s(settings), zone(settings.gridMemory[1].grid), rank(settings.mpiRank)
    {
    }
    bool Catchment(int r, int c) const { return zone[r][c] > s.nodata && (!s.MPIRegions || s.MPIRegions[r][c] == rank); }
    bool Outside(int r, int c) const { return !(zone[r][c] > s.nodata); }
    int FirstColumn(int r) const { return s.rowColumnRanges ? std::max(1, s.rowColumnRanges[r][0]) : 1; }
    int LastColumn(int r) const { return s.rowColumnRanges ? std::min(s.ncols, s.rowColumnRanges[r][1]) : 0; }

    // One row's cells for the loops of every step.
    struct Row {
        const double* zone;
        const double* owner;  // null: every catchment cell is own
        double nodata, rank;
        int first, last;  // columns
        bool Catchment(int c) const { return zone[c] > nodata && (!owner || owner[c] == rank); }
        bool Outside(int c) const { return !(zone[c] > nodata); }
    };
    Row RowOf(int r) const
    {
        return {zone[r], s.MPIRegions ? s.MPIRegions[r] : nullptr, s.nodata, rank, FirstColumn(r), LastColumn(r)};
    }

private:
    const ModelSettings& s;
    double** zone;
    double rank;
};

// The table index a land-use layer grid holds at a cell, 0 for nodata or anything else that
// names no entry.
inline int EntryIndex(const ModelSettings& settings, int layer, int r, int c)
{
    const double value = settings.landuseLayers[layer][r][c];
    const int count = settings.landuseTable[0].code;
    return value >= 1.0 && value < count + 1.0 ? static_cast<int>(value) : 0;
}

}  // namespace landuse_grid_cells
