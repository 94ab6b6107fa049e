// Grids the settings object derives at start-up from the zone grid, the elevation model and
// the soil grid: cell sizes and relative cell areas, cell coordinates, the maximum elevation,
// the soil-derived grids, slope and aspect, and the look-up of the glacier grid. A grid the
// user supplies under the same identifier is used as it is; every grid made here is
// registered in the first free grid-memory entry and written once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "setup/model_settings.h"

namespace {

constexpr int NoFreeEntryError = 12;
constexpr int CellSizeError = 66;
constexpr int SoilIndexError = 32;
constexpr int NoFreePosition = GridMemoryTable::GridMemorySize - 1;  // named when all entries are used
// Absolute limit on the difference between two relative areas; for an area of 1 it equals the
// 0.001 % named in the mismatch message.
constexpr double AreaTolerance = 0.00001;
constexpr double DegreesPerRadian = 57.29577951307855;
// Sender and receiver in ShareRowsFromRankZero must use the same tag, or the receive would wait
// without end.
constexpr int RowShareTag = 2107;

// The file name of a grid with its extension (the last "." of the last path component on)
// replaced by suffix, or suffix appended when the name has no extension.
std::string DerivedName(const GridEntry& source, const char* suffix)
{
    const std::string name = source.fileName.value_or(std::string());
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // A dot that stands before the last slash belongs to a directory. With ".$csx",
    // "grids/zone.v2.grd" becomes "grids/zone.v2.$csx", while "run.1/zone" becomes
    // "run.1/zone.$csx".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + suffix;
    return name.substr(0, dot) + suffix;
}

std::string FileOf(const GridEntry& entry) { return entry.fileName.value_or(std::string()); }

// The first cell of a parallel cell loop that failed, in scan order, with the kind of fault.
class FirstFailure {
public:
    // Threads reach their faults in any order, so the smallest row and then the smallest column
    // wins, which makes the reported cell the same in every run. The kind must not be 0, since
    // Failed() takes 0 as no fault.
    void Note(int row, int column, int kind)
    {
#pragma omp critical(first_failure)
        if (row < failedRow || (row == failedRow && column < failedColumn)) {
            failedRow = row;
            failedColumn = column;
            failedKind = kind;
        }
    }
    bool Failed() const { return failedKind != 0; }
    int Row() const { return failedRow; }
    int Column() const { return failedColumn; }
    int Kind() const { return failedKind; }

private:
    int failedRow = INT_MAX, failedColumn = INT_MAX, failedKind = 0;
};

// Cell sizes and relative cell area, each read (a grid the user gave) or made here.
struct CellSizeGrids {
    // The three flags tell CompleteCellSizes which grids are input and which it has to fill. They
    // are taken before any missing grid is registered, because afterwards all three pointers are
    // set.
    double** x;
    double** y;
    double** area;
    bool xRead, yRead, areaRead;
};

// Fine has to stay 0 and the others non-zero, because FirstFailure stores these values as its
// kind.
enum CellSizeFault { Fine = 0, ZeroX, NegativeX, ZeroY, NegativeY, NoPositiveArea, Mismatch };

// Completes one zone cell so that x * y = area * cs2; returns the fault that stops it.
CellSizeFault CompleteCellSizes(const CellSizeGrids& g, int r, int c, double cs2)
{
    double& x = g.x[r][c];
    double& y = g.y[r][c];
    double& a = g.area[r][c];
    // The negated comparison also stops a NaN, which a plain test for x <= 0 would let through
    // into the division below.
    if (g.xRead && !(x > 0.0)) return x == 0.0 ? ZeroX : NegativeX;
    if (g.yRead && !(y > 0.0)) return y == 0.0 ? ZeroY : NegativeY;
    // The area is checked on its own only where a size is computed from it. When both sizes were
    // read, the comparison with their product covers it.
    if (g.areaRead && !(g.xRead && g.yRead) && !(a > 0.0)) return NoPositiveArea;
    if (g.xRead && g.yRead) {
        // With cs2 = 10000, x = 50 and y = 100 give a relative area of 0.5. An area that was read
        // must match this within AreaTolerance, and again a NaN counts as a mismatch.
        if (!g.areaRead)
            a = x * y / cs2;
        else if (!(std::fabs(a - x * y / cs2) <= AreaTolerance))
            return Mismatch;
    } else if (g.xRead) {
        // With one size given the area was read as well, since CheckCellSizes stops otherwise. For
        // cs2 = 10000, an area of 0.5 and x = 50 this gives y = 100.
        y = a * cs2 / x;
    } else if (g.yRead) {
        x = a * cs2 / y;
    } else {
        // Without any given size the cell is taken as a square: an area of 0.25 with cs2 = 10000
        // gives sides of 50, and an area of 1 gives cellsize itself.
        x = y = std::sqrt(cs2 * a);
    }
    return Fine;
}

// Downhill direction (degrees clockwise from north) and slope (degrees) of a cell from its
// four direct neighbours.
void SlopeAndAspect(double north, double south, double west, double east, double cs, double& slope,
                    double& aspect)
{
    // Central differences over two cell widths: p is positive where the ground rises to the east,
    // q where it rises to the north.
    const double p = (east - west) / (2.0 * cs);
    const double q = (north - south) / (2.0 * cs);
    slope = (p == 0.0 && q == 0.0) ? 0.0 : std::atan(std::sqrt(p * p + q * q)) * DegreesPerRadian;
    // Dividing by p limits the arctangent to half a circle, and the sign of p picks the half.
    // Ground rising to the east (p = 1, q = 0) gives 180 - 0 + 90 = 270, so it faces west; p = q =
    // 1 gives 225. For p = 0 the result is 180 or 0, and a flat cell gets 0.
    if (p != 0.0)
        aspect = 180.0 - std::atan(q / p) * DegreesPerRadian + 90.0 * p / std::fabs(p);
    else
        aspect = q > 0.0 ? 180.0 : 0.0;
}

// Rank 0 holds every row of source; each process takes rows..rows.last (all columns) of it
// into target, so that every process has rank 0's values.
void ShareRowsFromRankZero(ModelSettings& settings, double** source, double** target, ModelSettings::HeldRows rows)
{
    // Every process has to call this, and in the same order for each grid, because it contains a
    // collective gather. The source is read on rank 0 only, so other ranks may pass a null pointer
    // there.
    const std::size_t ncols = static_cast<std::size_t>(settings.ncols);
    if (settings.mpiRank == 0 && source != target)
        for (int r = rows.first; r <= rows.last; ++r) std::copy_n(source[r] + 1, ncols, target[r] + 1);
    if (settings.mpiSize < 2) return;
    const int range[2] = {rows.first, rows.last};
    std::vector<int> ranges(2 * static_cast<std::size_t>(settings.mpiSize));
    // Rank 0 learns here which rows each process wants; the range of process p lands at 2 * p and
    // 2 * p + 1. Ranges may overlap, as they do when they include neighbour rows.
    MPI_Gather(range, 2, MPI_INT, ranges.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<double> buffer;
    if (settings.mpiRank != 0) {
        // An empty range gives a buffer of length 0. The receive still takes place, because rank 0
        // sends a message to each process even when it carries no values.
        buffer.resize(static_cast<std::size_t>(std::max(0, rows.last - rows.first + 1)) * ncols);
        MPI_Recv(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, 0, RowShareTag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        // The buffer holds the rows packed from offset 0, while grid columns start at 1, hence the
        // + 1 on the target side.
        for (int r = rows.first; r <= rows.last; ++r)
            std::copy_n(buffer.begin() + static_cast<long>((r - rows.first) * ncols), ncols, target[r] + 1);
        return;
    }
    for (int p = 1; p < settings.mpiSize; ++p) {
        buffer.clear();
        for (int r = ranges[2 * p]; r <= ranges[2 * p + 1]; ++r)
            buffer.insert(buffer.end(), source[r] + 1, source[r] + 1 + ncols);
        MPI_Send(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, p, RowShareTag, MPI_COMM_WORLD);
    }
}

// A grid of all rows that rank 0 works in, released at the end of the scope; the own grid
// itself when that holds every row.
class WholeRaster {
public:
    // On ranks other than 0 the grid stays null, so code that touches its cells must run on rank 0
    // only.
    WholeRaster(ModelSettings& settings, double** own) : settings(settings)
    {
        if (settings.mpiRank != 0) return;
        // A separate raster is needed only when the own rows do not span 1 to nrows. Otherwise
        // grid is the caller's own, and the destructor must leave it alone.
        made = settings.firstRow > 1 || settings.lastRow < settings.nrows;
        grid = made ? settings.matrix(1, settings.nrows, 1, settings.ncols, settings.nrows) : own;
    }
    ~WholeRaster()
    {
        if (made) settings.free_matrix(grid, 1, settings.nrows, 1, settings.ncols, settings.nrows);
    }
    // A copy would release the same matrix a second time, so copying is ruled out.
    WholeRaster(const WholeRaster&) = delete;
    WholeRaster& operator=(const WholeRaster&) = delete;
    double** grid = nullptr;

private:
    ModelSettings& settings;
    bool made = false;
};

}  // namespace

// Rank 0 holds all rows; any other process holds its own rows and one neighbour row on each side,
// cut at the raster edge. With nrows = 100, own rows 26 to 50 become 25 to 51.
ModelSettings::HeldRows ModelSettings::SettingsRows() const
{
    if (mpiRank == 0) return {1, nrows};
    return {std::max(1, firstRow - 1), std::min(nrows, lastRow + 1)};
}

// Creates the matrix and registers it under index, but sets no cell values itself. Callers take
// the index from FirstFreeEntry and register it here before they ask for the next free one, so
// that two grids do not get the same entry.
double** ModelSettings::AddSettingsGrid(int index, const std::string& fileName, const char* identifier,
                                        HeldRows rows)
{
    double** grid = matrix(rows.first, rows.last, 1, ncols, nrows);
    RegisterGrid(index, fileName.c_str(), grid, nullptr, 0, identifier, 0, rows.first, rows.last);
    ++settingsGridCount;
    return grid;
}

void ModelSettings::WriteGridOnce(int index)
{
    GridEntry& entry = gridMemory[index];
    // The flag is raised for this one output call and taken back at once, so the entry leaves here
    // with writeOnes at 0.
    entry.writeOnes = 1;
    OutputGrid(index, 1, 0);
    entry.writeOnes = 0;
}

// Looks up the three grids, registers those that are missing, completes them cell by cell and
// writes the new ones. The zone grid must already be in entry 1, and RelCellArea must be null
// unless that grid was read.
void ModelSettings::CheckCellSizes()
{
    const HeldRows rows = SettingsRows();
    const GridEntry& zoneEntry = gridMemory[1];
    auto newEntry = [&]() {
        const int index = FirstFreeEntry();
        // Index 0 stands for "none", both for a free entry and for a grid that was looked up.
        if (!index)
            Fatal("FATAL: no free grid found in memory (at position " + std::to_string(NoFreePosition) + ")",
                  NoFreeEntryError);
        return index;
    };
    cellSizeXIndex = FindGrid("CellSizeX", false);
    cellSizeYIndex = FindGrid("CellSizeY", false);
    CellSizeGrids g{nullptr, nullptr, RelCellArea, cellSizeXIndex != 0, cellSizeYIndex != 0, RelCellArea != nullptr};
    // One cell size alone does not tell the cell's area.
    if (g.xRead != g.yRead && !g.areaRead)
        Fatal(std::string("FATAL: grid ") + (g.xRead ? "CellSizeY" : "CellSizeX") + " is missing: with " +
                  (g.xRead ? "CellSizeX" : "CellSizeY") +
                  " given, the cell areas need either CellSizeX and CellSizeY together or RelCellArea",
              CellSizeError);
    if (!g.xRead) {
        cellSizeXIndex = newEntry();
        AddSettingsGrid(cellSizeXIndex, DerivedName(zoneEntry, ".$csx"), "CellSizeX", rows);
    }
    if (!g.yRead) {
        cellSizeYIndex = newEntry();
        AddSettingsGrid(cellSizeYIndex, DerivedName(zoneEntry, ".$csy"), "CellSizeY", rows);
    }
    CellSizeX = g.x = gridMemory[cellSizeXIndex].grid;
    CellSizeY = g.y = gridMemory[cellSizeYIndex].grid;
    relCellAreaIndex = g.areaRead ? FindGrid("RelCellArea", false) : newEntry();
    if (!g.areaRead) RelCellArea = AddSettingsGrid(relCellAreaIndex, DerivedName(zoneEntry, ".$rca"), "RelCellArea", rows);
    g.area = RelCellArea;
    double** zone = zoneEntry.grid;
    const double nd = nodata;
    // With nothing given, each zone cell gets the full area 1, from which CompleteCellSizes then
    // derives x = y = cellsize.
    if (!g.areaRead && !g.xRead && !g.yRead)
        for (int r = rows.first; r <= rows.last; ++r)
            for (int c = 1; c <= ncols; ++c) RelCellArea[r][c] = zone[r][c] != nd ? 1.0 : nd;
    if (log) *log << "Checking cell sizes for variable Cells..." << "[end-entry]";

    const double cs2 = cellsize * cellsize;
    FirstFailure failure;
#pragma omp parallel for schedule(runtime)
    for (int r = rows.first; r <= rows.last; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            // Cells outside the zones become nodata in all three grids, including those the user
            // supplied.
            if (zone[r][c] == nd) {
                g.x[r][c] = g.y[r][c] = g.area[r][c] = nd;
                continue;
            }
            const CellSizeFault fault = CompleteCellSizes(g, r, c, cs2);
            if (fault != Fine) {
                failure.Note(r, c, fault);
                // This leaves the current row only; the other rows still run, as a parallel loop
                // cannot be left early. Since each row stops at its first fault, FirstFailure ends
                // up with the first one in scan order.
                break;
            }
        }
    }
    if (failure.Failed()) {
        const int r = failure.Row(), c = failure.Column();
        const std::string at = " at row " + std::to_string(r) + ", column " + std::to_string(c);
        const std::string xFile = FileOf(gridMemory[cellSizeXIndex]);
        const std::string yFile = FileOf(gridMemory[cellSizeYIndex]);
        const std::string areaFile = FileOf(gridMemory[relCellAreaIndex]);
        const double x = g.x[r][c], y = g.y[r][c], a = g.area[r][c];
        // The cases have no break and rely on Fatal not returning.
        switch (failure.Kind()) {
        case ZeroX: Fatal("FATAL: cell size in x direction is zero" + at + ",\nread from file " + xFile + "\n", CellSizeError);
        case NegativeX:
            Fatal("FATAL: cell size in x direction is negative (" + LogNumber(x) + ")" + at + ",\nread from file " + xFile + "\n",
                  CellSizeError);
        case ZeroY: Fatal("FATAL: cell size in y direction is zero" + at + ",\nread from file " + yFile, CellSizeError);
        case NegativeY:
            Fatal("FATAL: cell size in y direction is negative (" + LogNumber(y) + ")" + at + ",\nread from file " + yFile,
                  CellSizeError);
        case NoPositiveArea:
            Fatal("FATAL: relative cell area " + LogNumber(a) + " is not positive" + at + ",\nread from file " + areaFile,
                  CellSizeError);
        // What remains is Mismatch, which can arise only when all three grids were read, so each
        // of them has a source file to name.
        default:
            Fatal("FATAL: cell sizes and relative cell area do not agree" + at + ":\ncell size in x direction " +
                      LogNumber(x) + " (read from file " + xFile + ")\ncell size in y direction " + LogNumber(y) +
                      " (read from file " + yFile + ")\ntheir product divided by cellsize^2: " + LogNumber(x * y / cs2) +
                      "\nrelative cell area " + LogNumber(a) + " (read from file " + areaFile +
                      ")\ndiffer by more than 0.001 %",
                  CellSizeError);
        }
    }
    // Writing starts after the whole check has passed, and only grids made here are written.
    if (!g.areaRead) WriteGridOnce(relCellAreaIndex);
    if (!g.xRead) WriteGridOnce(cellSizeXIndex);
    if (!g.yRead) WriteGridOnce(cellSizeYIndex);
}

// CellSizeX and CellSizeY must be complete before this runs, as rank 0 sums them over the whole
// raster. Every process has to take part, since the rows are shared out and written at the end.
void ModelSettings::CreateCoordGrids()
{
    const HeldRows own{firstRow, lastRow};
    const GridEntry& zoneEntry = gridMemory[1];
    const std::string full = "FATAL: no free grid found in memory (at position " + std::to_string(NoFreePosition) + ")";
    coordXIndex = FirstFreeEntry();
    if (!coordXIndex) Fatal(full, NoFreeEntryError);
    CoordX = AddSettingsGrid(coordXIndex, DerivedName(zoneEntry, ".$cx"), "CoordX", own);
    coordYIndex = FirstFreeEntry();
    if (!coordYIndex) Fatal(full, NoFreeEntryError);
    CoordY = AddSettingsGrid(coordYIndex, DerivedName(zoneEntry, ".$cy"), "CoordY", own);

    // Coordinates add up the sizes of the cells before them, which only rank 0 holds for
    // every row: it computes the whole raster and hands each process its own rows.
    const WholeRaster x(*this, CoordX), y(*this, CoordY);
    if (mpiRank == 0 && nrows >= 1) {
        const double cs = cellsize, nd = nodata;
        double** cx = x.grid;
        double** cy = y.grid;
#pragma omp parallel for schedule(runtime)
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                // Values for uniform cells, which also seed the sums below. Row nrows is the
                // southern edge: with cellsize 100 and nrows = 5, row 5 lies at yllcorner and row
                // 3 at yllcorner + 200.
                cx[r][c] = xllcorner + (c - 1) * cs;
                cy[r][c] = yllcorner + (nrows - r) * cs;
            }
        // Variable cell sizes: x from the left edge along each row (in the last row from its
        // first zone column), y from the last row upwards.
        auto sizeX = [&](int r, int c) { return CellSizeX[r][c] > nd ? CellSizeX[r][c] : cs; };
        auto sizeY = [&](int r, int c) { return CellSizeY[r][c] > nd ? CellSizeY[r][c] : cs; };
        const int first = rowColumnRanges ? std::max(1, rowColumnRanges[nrows][0]) : 1;
        for (int c = first + 1; c <= ncols; ++c) cx[nrows][c] = cx[nrows][c - 1] + sizeX(nrows, c - 1);
        // This loop goes upwards and is not parallel, because cy of a row needs the finished row
        // below it, just as cx needs the cell to its left. Sizes of 100 and 50 in columns 1 and 2
        // put columns 1 to 3 at offsets 0, 100 and 150.
        for (int r = nrows - 1; r >= 1; --r) {
            cx[r][1] = xllcorner;
            for (int c = 2; c <= ncols; ++c) {
                cx[r][c] = cx[r][c - 1] + sizeX(r, c - 1);
                cy[r][c] = cy[r + 1][c] + sizeY(r + 1, c);
            }
        }
        // Masking has to wait until the sums are done; a nodata set earlier would be carried into
        // each later cell of the chain.
        double** zone = zoneEntry.grid;
#pragma omp parallel for schedule(runtime)
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (zone[r][c] == nd) cx[r][c] = cy[r][c] = nd;
    }
    ShareRowsFromRankZero(*this, x.grid, CoordX, own);
    ShareRowsFromRankZero(*this, y.grid, CoordY, own);
    WriteGridOnce(coordXIndex);
    WriteGridOnce(coordYIndex);
}

// Returns nodata when no process has a valid cell. A process without one contributes nodata to the
// reduction, which loses against real values as long as nodata is the lower number. All processes
// must call it together.
double ModelSettings::GlobalGridMax(int index)
{
    double** grid = gridMemory[index].grid;
    double largest = nodata;
    // Without column ranges the last row lies before the first, so the loop is skipped and
    // rowColumnRanges is not touched.
    const int lastOwnRow = rowColumnRanges ? lastRow : firstRow - 1;
#pragma omp parallel for schedule(runtime) reduction(max : largest)
    for (int r = firstRow; r <= lastOwnRow; ++r) {
        const int last = std::min(rowColumnRanges[r][1], ncols);
        for (int c = std::max(1, rowColumnRanges[r][0]); c <= last; ++c)
            if (grid[r][c] != nodata && grid[r][c] > largest) largest = grid[r][c];
    }
    if (mpiSize > 1) {
        MPI_Allreduce(MPI_IN_PLACE, &largest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        MPI_Bcast(&largest, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    }
    return largest;
}

double ModelSettings::GetMaxElevation() { return maxElevation; }

// Does nothing without a soil_types grid. Each process derives all rows itself from the soil grid
// and the soil table, so no rows are exchanged.
void ModelSettings::DeriveSoilGrids()
{
    const int soilIndex = FindGrid("soil_types", false);
    if (!soilIndex) return;
    double** soil = gridMemory[soilIndex].grid;
    double** zone = gridMemory[1].grid;
    const GridEntry& soilEntry = gridMemory[soilIndex];
    // Entry 0 of the soil table carries the number of soils in its code field, and the soils
    // follow from index 1.
    const int soilCount = soilTable ? soilTable[0].code : 0;
    struct Derived {
        const char* identifier;
        const char* suffix;
        std::string noFreeText;
    };
    const std::string position = std::to_string(NoFreePosition);
    const Derived derived[] = {
        {"available_soil_moisture", ".$fk", "FATAL: no free grid found in memory (at position " + position},
        {"hydraulic_conductivity", ".$k", "FATAL: no free grid found in memeory (at position " + position + ")"},
        {"fillable_porosity", ".$na", "FATAL: no free grid found in memeory (at position " + position + ")"},
    };
    for (int which = 0; which < 3; ++which) {
        if (FindGrid(derived[which].identifier, false)) continue;
        // The root depth is demanded only when available_soil_moisture really has to be derived.
        double** rootDepth = which == 0 ? RequiredGrid("root_depth1") : nullptr;
        const int index = FirstFreeEntry();
        if (!index) Fatal(derived[which].noFreeText, NoFreeEntryError);
        double** grid = AddSettingsGrid(index, DerivedName(soilEntry, derived[which].suffix), derived[which].identifier,
                                        {1, nrows});
        // The loop below visits only the columns within each row's range, so the rest has to be
        // nodata beforehand.
        for (int r = 1; r <= nrows; ++r) std::fill(grid[r] + 1, grid[r] + ncols + 1, nodata);
        FirstFailure failure;
        const int lastRangedRow = rowColumnRanges ? nrows : 0;
#pragma omp parallel for schedule(runtime)
        for (int r = 1; r <= lastRangedRow; ++r) {
            const int last = std::min(rowColumnRanges[r][1], ncols);
            for (int c = std::max(1, rowColumnRanges[r][0]); c <= last; ++c) {
                if (!(zone[r][c] > nodata)) {
                    grid[r][c] = nodata;
                    continue;
                }
                const double code = soil[r][c];
                // With 5 soils, 1.0 to just below 6.0 passes and the cast cuts 5.7 down to 5; 0.9,
                // 6.0 and NaN are refused. This keeps the table index below in range.
                if (!(code >= 1.0 && code < soilCount + 1.0)) {
                    failure.Note(r, c, 1);
                    break;
                }
                const SoilEntry& e = soilTable[static_cast<int>(code)];
                // For example, a root depth of 0.5 and an FCap of 20 give 100, and an mSB of 12
                // gives 0.12.
                grid[r][c] = which == 0 ? rootDepth[r][c] * e.FCap * 10.0 : which == 1 ? e.ksat_topmodel : e.mSB * 0.01;
            }
        }
        if (failure.Failed())
            Fatal("FATAL: soil grid " + FileOf(soilEntry) + " holds " + LogNumber(soil[failure.Row()][failure.Column()]) +
                      " at row " + std::to_string(failure.Row()) + ", column " + std::to_string(failure.Column()) +
                      ", which is no index of the soil table",
                  SoilIndexError);
        WriteGridOnce(index);
    }
}

// Takes the mean of the valid cells among the up to eight neighbours: 2, 4 and a nodata give 3.
// With no valid neighbour the cell stays as it is. The value goes straight into the grid, so cells
// filled later build on it.
void ModelSettings::FillNodataCell(int row, int column, double** grid)
{
    double sum = 0.0;
    int count = 0;
    for (int r = std::max(1, row - 1); r <= std::min(nrows, row + 1); ++r)
        for (int c = std::max(1, column - 1); c <= std::min(ncols, column + 1); ++c) {
            if (r == row && c == column) continue;
            if (grid[r][c] == nodata) continue;
            sum += grid[r][c];
            ++count;
        }
    if (count > 0) grid[row][column] = sum / count;
}

void ModelSettings::CalcSlopeAspect()
{
    if (!FindGrid("[elevation_model]", false)) return;
    slopeAspectIndex = FindGrid("slope_aspect", false);
    slopeAngleIndex = FindGrid("slope_angle", false);
    // Both flags must be set before new entries are registered, since the indices are non-zero
    // after that.
    const bool makeAngle = slopeAngleIndex == 0, makeAspect = slopeAspectIndex == 0;
    if (!makeAngle && !makeAspect) {
        slopeAngle = gridMemory[slopeAngleIndex].grid;
        slopeAspect = gridMemory[slopeAspectIndex].grid;
        return;
    }
    if (log) *log << "calculating the lokal topography (aspect, slope ...).. " << "[end-entry]";
    const HeldRows rows = SettingsRows();
    const GridEntry& elevationEntry = gridMemory[2];
    const std::string position = std::to_string(NoFreePosition);
    if (makeAngle) {
        slopeAngleIndex = FirstFreeEntry();
        if (!slopeAngleIndex) Fatal("FATAL: no free grid found in memeory (at position " + position + ")", NoFreeEntryError);
        AddSettingsGrid(slopeAngleIndex, DerivedName(elevationEntry, ".$sl"), "slope_angle", rows);
    }
    if (makeAspect) {
        slopeAspectIndex = FirstFreeEntry();
        if (!slopeAspectIndex) Fatal("FATAL: no free grid left (at position " + position + ")\n", NoFreeEntryError);
        AddSettingsGrid(slopeAspectIndex, DerivedName(elevationEntry, ".$ex"), "slope_aspect", rows);
    }
    slopeAngle = gridMemory[slopeAngleIndex].grid;
    slopeAspect = gridMemory[slopeAspectIndex].grid;
    // A null pointer marks a grid the user supplied, and every step below skips it.
    double** angle = makeAngle ? slopeAngle : nullptr;
    double** aspect = makeAspect ? slopeAspect : nullptr;

    // Rank 0 holds the whole elevation model: it derives the whole raster, so that the fill
    // of the border cells runs in the one order a single process uses, and hands every other
    // process its rows.
    if (mpiRank == 0 && nrows >= 1) {
        double** z = elevationEntry.grid;
        const double nd = nodata, cs = cellsize;
        for (double** grid : {angle, aspect}) {
            if (!grid) continue;
            // Border cells lack a full set of neighbours. They start as nodata, which is also the
            // mark by which the fill passes find them.
            std::fill(grid[1] + 1, grid[1] + ncols + 1, nd);
            std::fill(grid[nrows] + 1, grid[nrows] + ncols + 1, nd);
        }
#pragma omp parallel for schedule(runtime)
        for (int r = 2; r <= nrows - 1; ++r) {
            for (double** grid : {angle, aspect})
                if (grid) grid[r][1] = grid[r][ncols] = nd;
            for (int c = 2; c <= ncols - 1; ++c) {
                const double north = z[r - 1][c], south = z[r + 1][c], west = z[r][c - 1], east = z[r][c + 1];
                double slope = nd, direction = nd;
                // One missing value among the five is enough to leave the cell to the fill passes.
                if (z[r][c] != nd && north != nd && south != nd && west != nd && east != nd)
                    SlopeAndAspect(north, south, west, east, cs, slope, direction);
                if (angle) angle[r][c] = slope;
                if (aspect) aspect[r][c] = direction;
            }
        }
        // The second pass reaches cells that had no valid neighbour in the first but have one now.
        // The loops stay serial, because each filled value feeds the next cells and another order
        // would change the results.
        for (int pass = 0; pass < 2; ++pass)
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    if (z[r][c] == nd) continue;
                    for (double** grid : {aspect, angle})
                        if (grid && grid[r][c] == nd) FillNodataCell(r, c, grid);
                }
    }
    if (aspect) {
        // Source and target are the same grid here, so rank 0 keeps its rows in place and the
        // others receive theirs, neighbour rows included.
        ShareRowsFromRankZero(*this, aspect, aspect, rows);
        WriteGridOnce(slopeAspectIndex);
    }
    if (angle) {
        ShareRowsFromRankZero(*this, angle, angle, rows);
        WriteGridOnce(slopeAngleIndex);
    }
}

// Scans the entries from 1 to the first one without a file name. The search only decides whether
// the log line appears; no index is stored and a missing grid is no error.
void ModelSettings::FindIceFirnGrid()
{
    int i = 1;
    while (i < NoFreePosition && gridMemory[i].fileName) {
        if (gridMemory[i].identifier && *gridMemory[i].identifier == "ice_firn") return;
        ++i;
    }
    if (log) *log << "INFO: ice-grid not found in memory (at position " << i << ")" << "[end-entry]";
}
