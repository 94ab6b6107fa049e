/*
 * Turns missing and unusable values of a grid into the model's nodata value and fills the gaps
 * that lie inside the zone grid. Filling recognises a gap only by exact equality with the model's
 * nodata, so a file's own marker and any NaN or infinity have to be replaced first. The functions
 * for non-finite values work on a plain array and combine counts or positions through MPI, whereas
 * filling needs the whole grid and the whole zone grid on one process.
 */
#include "framework/nodata_filling.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/model_object.h"

namespace {

constexpr int SearchRings = 10;
constexpr const char* FillLogName = "modell_0.log";  // the per-process log of rank 0

// Ring k around (row, column) visits rows row-k..row+k from the top; row row+d holds the
// columns column-(d+k)..column+(d+k), so the ring's first row is column alone and its last
// row spans 4k+1 columns. The first cell with data in the grid as read is taken.
bool NearestValidValue(double** grid, int nrows, int ncols, int row, int column, double nodata, double& value)
{
    // Ring 1 looks at the cell above, then at the row itself, then at five cells of the row below,
    // column-2 to column+2. Larger rings pass over the cells of smaller ones again, which cannot
    // change the result because those held nodata. When nothing is found, value stays untouched.
    for (int k = 1; k <= SearchRings; ++k) {
        for (int d = -k; d <= k; ++d) {
            const int r = row + d;
            if (r < 1 || r > nrows) continue;
            for (int c = column - (d + k); c <= column + (d + k); ++c) {
                if (c < 1 || c > ncols || grid[r][c] == nodata) continue;
                value = grid[r][c];
                return true;
            }
        }
    }
    return false;
}

// The zone grid of rank 0 with every row 1..nrows, or null.
double** FullZoneGrid(const ModelObject& object)
{
    if (!object.gridMemory || !object.gridMemory[1].grid) return nullptr;
    double** zones = object.gridMemory[1].grid;
    for (int r = 1; r <= object.nrows; ++r)
        if (!zones[r]) return nullptr;
    return zones;
}

}  // namespace

void ReplaceFileNodata(double** grid, long firstRow, long lastRow, int ncols, double fileNodata, double nodata)
{
    // A NaN marker matches nothing in the loop below, since NaN compares unequal even to itself;
    // such cells are left to ReplaceNonFinite.
    if (fileNodata == nodata) return;
    for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (grid[r][c] == fileNodata) grid[r][c] = nodata;
}

long ReplaceNonFinite(double* values, long count, double nodata)
{
    long replaced = 0;
    for (long i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) {
            values[i] = nodata;
            ++replaced;
        }
    return replaced;
}

NonFiniteValue FirstNonFinite(const double* values, long count, long offset)
{
    for (long i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return {offset + i, values[i]};
    return {};
}

// The processes agree on one value by its index and its kind (NaN, infinity, minus infinity)
// in one number: index * 3 + kind.
NonFiniteValue LowestNonFinite(const NonFiniteValue& own)
{
    const double kinds[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    const long kind = std::isnan(own.value) ? 0 : own.value > 0 ? 1 : 2;
    // Index 7 with minus infinity becomes 7 * 3 + 2 = 23, and 23 / 3 and 23 % 3 give both back.
    // The index decides the minimum because the kind adds at most 2. A process that found nothing
    // sends LONG_MAX, so it loses to a real find.
    const long mine = own.index >= 0 ? own.index * 3 + kind : LONG_MAX;
    long lowest = LONG_MAX;
    MPI_Allreduce(&mine, &lowest, 1, MPI_LONG, MPI_MIN, MPI_COMM_WORLD);
    if (lowest == LONG_MAX) return {};
    return {lowest / 3, kinds[lowest % 3]};
}

void WarnNonFinite(const ModelObject& object, const std::string& name, long count, bool collective)
{
    long total = count;
    // The reduction comes before the early return because every process has to take part in it.
    // Only rank 0 receives the sum; elsewhere total keeps the local count, which the rank test
    // then discards.
    if (collective) MPI_Reduce(&count, &total, 1, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    if (object.mpiRank != 0 || total == 0 || !object.log) return;
    *object.log << "WARNING: " << name << ": " << total
                << " values are not finite numbers (NaN or infinity) and are taken as nodata"
                << "[end-entry]";
}

void FillNodataHoles(ModelObject& object, double** grid, const std::string& name, const NodataFilling& filling)
{
    DiagnosticsLog& log = *object.log;
    const double nodata = object.nodata;
    const int nrows = object.nrows, ncols = object.ncols;
    if (filling.announce)
        log << "... " << name << " checking nodata values and replace"
            << "[end-entry]";
    double** zones = FullZoneGrid(object);
    if (!zones) object.Fatal("FATAL: nodata filling of " + name + " needs the zone grid in the grid memory", 33);
    FilePointer fillLog(std::fopen(FillLogName, "a"));
    if (!fillLog) object.Fatal(std::string("FATAL: error opening log file ") + FillLogName, 5);

    // Fills go into a copy while the search reads the unchanged grid, so a filled cell never
    // becomes the source for the next hole and the scan order does not affect the result.
    WorkMatrix copy(object, nrows, ncols);
    for (int r = 1; r <= nrows; ++r) std::memcpy(&copy.get()[r][1], &grid[r][1], sizeof(double) * ncols);

    long holes = 0;
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            double& filled = copy.get()[r][c];
            if (zones[r][c] == nodata) {
                // Reaches the grid only if a hole turns up somewhere, because the copy is written
                // back only then.
                filled = nodata;
                continue;
            }
            if (grid[r][c] != nodata) continue;
            ++holes;
            // The ring search therefore needs both reportFills and a code other than 2.
            if (filling.fillCode == 2 || !filling.reportFills) {
                filled = filling.defaultValue;
                continue;
            }
            if (!NearestValidValue(grid, nrows, ncols, r, c, nodata, filled)) {
                std::fprintf(fillLog.get(), "In %s is a too big hole at x/y = %d/%d\n!\n", name.c_str(), c, r);
                object.Fatal("FATAL: In " + name + " is a too big hole at x/y = " + std::to_string(c) + "/" +
                                 std::to_string(r) + "!",
                             25);
            }
            log << "DEBUG: "
                << "y: " << r << " x: " << c << "in " << name << ": " << grid[r][c] << " replaced by " << filled
                << "[end-entry]";
            std::fprintf(fillLog.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", r, c, name.c_str(), grid[r][c],
                         filled);
        }
    }
    if (holes > 0) {
        log << "DEBUG: In " << name << ": " << holes << " nodata values replaced!"
            << "[end-entry]";
        std::fprintf(fillLog.get(), "in %s: %ld nodata values replaced!\n\n", name.c_str(), holes);
        for (int r = 1; r <= nrows; ++r) std::memcpy(&grid[r][1], &copy.get()[r][1], sizeof(double) * ncols);
    }
    CloseFile(fillLog);
}
