#pragma once

// Error codes and helpers shared by the MPI grid distribution (ModelObject's MPI
// operations) and the domain decomposition that builds its region grids.
namespace mpi_distribution {

constexpr int StripListError = 120;   // a "MPIHelper" row list that does not fit its row
constexpr int MissingGridError = 33;  // an operation named a grid-memory entry without grid
constexpr int CellCountError = 122;   // cell counts that differ from the selected cells
constexpr int LevelCountError = 1010; // a stack scatter without level count

// Last column of a "MPIHelper" row of a raster of ncols columns: column 0 holds rank 0's
// leading nodata run, and a row whose cells alternate holds up to ncols further runs of two
// values each; one column more leaves room for the zero that ends a worker's list.
inline long HelperColumns(long ncols) { return 2 * ncols + 1; }

// Rank stored in a "MPIRegions" cell, or -1 for nodata and any value that names no
// process of processCount.
inline int OwnerRank(double regionValue, int processCount)
{
    if (!(regionValue >= 0.0 && regionValue < static_cast<double>(processCount))) return -1;
    return static_cast<int>(regionValue);
}

// A value of a region grid truncated to int; values outside the int range (and NaN) give
// the fallback.
inline int TruncatedValue(double value, int fallback)
{
    if (!(value > -2147483648.0 && value < 2147483648.0)) return fallback;
    return static_cast<int>(value);
}

}  // namespace mpi_distribution
