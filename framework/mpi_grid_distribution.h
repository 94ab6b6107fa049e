#pragma once

// Error codes and helpers shared by the MPI grid distribution (ModelObject's MPI
// operations) and the domain decomposition that builds its region grids.
#include <string>
#include <vector>

class ModelObject;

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

// Whether grids move between processes along the strips: more than one process and the
// references MPIRegions and MPIHelper set.
bool StripsApply(const ModelObject& object);

// A run of cells of one row that one process owns: columns firstColumn..firstColumn+count-1.
struct OwnedRun {
    int row;
    int firstColumn;
    int count;
};

// The cells this process owns, in row order, as the strip gathers take them: on rank 0 the
// cells "MPIRegions" gives to rank 0, elsewhere the runs of the process's "MPIHelper" rows.
// Collective while the strips apply (empty otherwise): a faulty list fails on every process
// with 120, as a gather does.
std::vector<OwnedRun> OwnedRuns(const ModelObject& object, const std::string& operation);

// Collective: every process checks that grid holds the rows of its runs; a grid or row
// missing on any process fails on all of them with 33, as a gather does.
void AgreeOnHeldRows(const ModelObject& object, double** grid, const std::vector<OwnedRun>& runs,
                     const std::string& operation, int index);

}  // namespace mpi_distribution
