// The regression regions of the altitude regressions: the region grid (one region on every
// zone cell without one), the ranking of its codes and the weight grids that blend the
// regressions of up to three regions over the transition distance.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"
#include "framework/grid_memory.h"
#include "framework/zone_ranking.h"
#include "setup/model_settings.h"
#include "setup/region_record.h"
#include "setup/standard_grids.h"

namespace {

constexpr int NoFreeEntryError = 12;
constexpr int MostRegions = 30;
// Takes the place of a zero or negative transition distance, so that the divisions by D in the
// weight formulas have a divisor above zero.
constexpr double SmallestTransitionDistance = 0.01;  // map units
constexpr double QuarterTurn = 1.5707963;             // radians

// name with the last extension of its last path component replaced ("%.*s" + extension),
// or name + withoutDot when that component has no "." (a "." of a folder, as in "./zones",
// is no extension).
std::string Renamed(const std::string& name, const char* extension, const char* withoutDot)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    // With "maps/zones.grd" the dot stands after the slash and ".grd" is replaced. In "./zones"
    // the dot at 0 comes before the slash at 1, so the name is kept whole and withoutDot is
    // appended.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return hasExtension ? name.substr(0, dot) + extension : name + withoutDot;
}

// A grid over the rows the process holds, filled with value and registered at index with
// write code 0 as a grid of the settings object.
double** AddFilledGrid(ModelSettings& settings, int index, const std::string& fileName, const char* identifier,
                       double value)
{
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    double** grid = settings.AddSettingsGrid(index, fileName, identifier, rows);
    // Columns count from 1, hence the fill from grid[r] + 1 up to, but not including, grid[r] +
    // ncols + 1.
    for (int r = rows.first; r <= rows.last; ++r) std::fill(grid[r] + 1, grid[r] + settings.ncols + 1, value);
    return grid;
}

// The region grid of the run when none is listed: region 1 on every zone cell.
int AddSingleRegion(ModelSettings& settings)
{
    // Index 0 means that the table is full; it is no usable entry here.
    const int index = settings.FirstFreeEntry();
    if (index == 0)
        settings.Fatal("FATAL: no free grid found in memory (at position " +
                           std::to_string(GridMemoryTable::GridMemorySize - 1) + ")\n",
                       NoFreeEntryError);
    const std::string name = Renamed(settings.gridMemory[1].fileName.value_or(""), ".$r1", ".$r1");
    double** regions = AddFilledGrid(settings, index, name, "regression_regions", settings.nodata);
    double** zones = settings.gridMemory[1].grid;
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    // The grid was filled with nodata, so cells outside the zones keep it and only zone cells
    // change to region 1.
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= settings.ncols; ++c)
            if (zones[r][c] != settings.nodata) regions[r][c] = 1.0;
    return index;
}

// Reads the distance over which neighbouring regressions are blended. Zero and negative values
// pass here; GenerateRegionWeights replaces them.
void ReadTransitionDistance(ModelSettings& settings)
{
    standard_grids::ControlFileReading reader(settings);
    settings.FindSection("[region_transition_distance]", true);
    settings.ReadParameter(settings.ControlFile, "%lf", &settings.transitionDistance,
                           "transition distance (if or if not using a region grid) ", settings.lineBuffer1);
    // "%lf" also accepts "inf" and "nan". A NaN would slip through the later test for values <= 0
    // and reach a conversion to int, and an infinite distance would turn the weight formula into
    // infinity divided by infinity.
    if (!std::isfinite(settings.transitionDistance))
        settings.ControlFileError("transition distance (a finite number of map units) ", settings.ModuleName.c_str());
    reader.Close();
}

// The weight grids and the grids of the second and third region, in their order of
// registration and distribution.
struct WeightGrids {
    // Table indexes of the grids; 0 marks a grid that this run does not have because there are too
    // few regions.
    int weights1 = 0, regions2 = 0, weights2 = 0, regions3 = 0, weights3 = 0;
    std::vector<int> Indexes() const
    {
        std::vector<int> indexes{weights1};
        for (int index : {regions2, weights2, regions3, weights3})
            if (index) indexes.push_back(index);
        return indexes;
    }
};

// Outside the catchment every cell holds nodata, on every process: rank 0 fills only the
// catchment cells, and the other processes receive only their own cells.
WeightGrids AddWeightGrids(ModelSettings& settings, int regionIndex)
{
    // Needs regionCount from RankRegions: it decides how many grids are registered, and
    // BroadcastRegions has given the same count to the other processes by then.
    const std::string regionName = settings.gridMemory[regionIndex].fileName.value_or("");
    const int first = settings.FirstFreeEntry();
    // One region needs its weights alone; a second and a third region each add a region grid and a
    // weight grid, which makes 1, 3 or 5 entries.
    const int needed = settings.regionCount > 2 ? 5 : settings.regionCount > 1 ? 3 : 1;
    // The grids take consecutive entries: the first of them that is taken, or beyond the
    // last entry, is named.
    const int last = GridMemoryTable::GridMemorySize - 1;
    // The whole run of entries is checked before the first grid is added. With first = 10 and
    // three regions, entries 10 to 14 must have no file name and lie below last.
    int missing = first == 0 ? last : 0;
    for (int index = first; first != 0 && missing == 0 && index < first + needed; ++index)
        if (index >= last || settings.gridMemory[index].fileName) missing = index;
    if (missing != 0)
        settings.Fatal("FATAL: no free grid found in memory (at position " + std::to_string(missing) + ")\n",
                       NoFreeEntryError);
    WeightGrids grids;
    int next = first;
    // Each call takes the next entry, so the order of the calls below fixes the table positions. A
    // region grid "regions.grd" gives "regions.$w1", while "regions" gives "regions.$rw1".
    auto add = [&](const char* extension, const char* withoutDot, const char* identifier) {
        AddFilledGrid(settings, next, Renamed(regionName, extension, withoutDot), identifier, settings.nodata);
        return next++;
    };
    grids.weights1 = add(".$w1", ".$rw1", "regression_weights1");
    if (settings.regionCount > 1) {
        grids.regions2 = add(".$r2", ".$r2", "regression_regions2");
        grids.weights2 = add(".$w2", ".$w2", "regression_weights2");
    }
    if (settings.regionCount > 2) {
        grids.regions3 = add(".$r3", ".$r3", "regression_regions3");
        grids.weights3 = add(".$w3", ".$w3", "regression_weights3");
    }
    return grids;
}

// Every process takes its rows of a grid computed on rank 0; the grid is written once.
void DistributeAndWrite(ModelSettings& settings, int index)
{
    settings.MPIScatterGrid(index, nullptr);
    settings.MPIHaloExchange(index, nullptr);
    settings.WriteGridOnce(index);
}

// Describes RegionRecord to MPI by its real member offsets, so padding between members does no
// harm. The caller owns the returned type and has to free it. A member added to the struct must be
// added here too.
MPI_Datatype RegionRecordType()
{
    const int lengths[5] = {1, 1, 1, 1, 1};
    const MPI_Aint displacements[5] = {offsetof(RegionRecord, centerRow), offsetof(RegionRecord, centerCol),
                                       offsetof(RegionRecord, meanRow), offsetof(RegionRecord, meanCol),
                                       offsetof(RegionRecord, cellCount)};
    const MPI_Datatype types[5] = {MPI_INT, MPI_INT, MPI_DOUBLE, MPI_DOUBLE, MPI_DOUBLE};
    MPI_Datatype type;
    MPI_Type_create_struct(5, lengths, displacements, types, &type);
    MPI_Datatype resized;
    // The extent is set to sizeof(RegionRecord), so that in an array of records MPI steps from one
    // to the next exactly as the compiler does, even with padding at the end.
    MPI_Type_create_resized(type, 0, sizeof(RegionRecord), &resized);
    MPI_Type_free(&type);
    MPI_Type_commit(&resized);
    return resized;
}

// Gives the ranking of rank 0 to the other processes. The two sizes go first, because the
// receivers must size their vectors before the contents arrive. Both vectors have one entry more
// than their size says, as codes and regions are indexed directly, from 1 on.
void BroadcastRegions(ModelSettings& settings)
{
    int sizes[2] = {settings.regionCount, settings.maxRegionCode};
    MPI_Bcast(sizes, 2, MPI_INT, 0, MPI_COMM_WORLD);
    if (settings.mpiRank != 0) {
        settings.regionCount = sizes[0];
        settings.maxRegionCode = sizes[1];
        settings.regionCodes.assign(static_cast<std::size_t>(sizes[1]) + 1, 0);
        settings.regionRecords.assign(static_cast<std::size_t>(sizes[0]) + 1, RegionRecord{0, 0, 0.0, 0.0, 0.0});
    }
    MPI_Bcast(settings.regionCodes.data(), settings.maxRegionCode + 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Datatype type = RegionRecordType();
    MPI_Bcast(settings.regionRecords.data(), settings.regionCount + 1, type, 0, MPI_COMM_WORLD);
    MPI_Type_free(&type);
}

// Rank 0: ranks the region codes of the zone cells and finds the centre of every region.
void RankRegionsOnRankZero(ModelSettings& settings, const GridEntry& regionEntry)
{
    const std::string fileName = regionEntry.fileName.value_or("");
    if (settings.log)
        *settings.log << "ranking regions from " << fileName << " for " << settings.ModuleName << "[end-entry]";
    double** zones = settings.gridMemory[1].grid;
    double** regions = regionEntry.grid;
    zone_ranking::RankedCells cells;
    cells.mask = zones;
    cells.values = regions;
    cells.nrows = settings.nrows;
    cells.columnRanges = settings.rowColumnRanges;
    cells.nodata = settings.nodata;
    cells.cellsize = settings.cellsize;
    zone_ranking::RankingRules rules;
    // Codes start at 1, which lets ScanWindow use 0.0 as the mark for "no region found".
    rules.lowestCode = 1;
    rules.mostCodes = MostRegions;
    rules.recordValue = false;
    rules.invalidCode = "FATAL: invalid region code in " + fileName + "!\n (codes has to be between 1 and " +
                        std::to_string(zone_ranking::HighestCode) + ")!\n";
    rules.tooManyCodes = "FATAL: too much zones in " + fileName + ", (max. " + std::to_string(MostRegions) + ")!\n";
    rules.noCells = "FATAL: all cells in the zone grid " + settings.gridMemory[1].fileName.value_or("") +
                    " are NODATA!";
    const zone_ranking::Ranking ranking = zone_ranking::RankCells(settings, cells, rules);

    settings.regionCount = ranking.count;
    settings.maxRegionCode = ranking.highestCode;
    settings.regionCodes = ranking.codeTable;
    // Entry 0 stays unused, as regions are numbered from 1.
    settings.regionRecords.assign(static_cast<std::size_t>(ranking.count) + 1, RegionRecord{0, 0, 0.0, 0.0, 0.0});
    for (int r = 1; r <= settings.nrows; ++r)
        for (int c = settings.rowColumnRanges[r][0]; c <= settings.rowColumnRanges[r][1]; ++c) {
            if (zones[r][c] == settings.nodata || regions[r][c] == settings.nodata) continue;
            // The code is truncated to an integer and then looked up in regionCodes, which leads
            // to the region's record.
            const int code = zone_ranking::TruncatedCode(regions[r][c]);
            RegionRecord& region = settings.regionRecords[settings.regionCodes[code]];
            // meanRow and meanCol hold sums until the loop below divides them by the number of
            // cells.
            region.meanRow += r;
            region.meanCol += c;
            region.cellCount += 1.0;
        }
    for (int k = 1; k <= settings.regionCount; ++k) {
        RegionRecord& region = settings.regionRecords[k];
        region.meanRow /= region.cellCount;
        region.meanCol /= region.cellCount;
        // Cells in rows 3 and 4 give a mean row of 3.5 and a centre row of 3. The centre need not
        // lie in the region, for instance when the region is bent.
        region.centerRow = static_cast<int>(region.meanRow);
        region.centerCol = static_cast<int>(region.meanCol);
    }
}

// The weights of one zone cell, found from the nearest cells of up to two other regions.
struct CellWeights {
    // During the scan these are distances in cells, starting at D; FinishWeights turns them into
    // weights. A code of 0.0 in r2 or r3 means that no such region was found.
    double w1, w2, w3;  // cells first, then the weights
    double r2 = 0.0, r3 = 0.0;
    int near2Row = 0, near2Col = 0, near3Row = 0, near3Col = 0;
};

// Searches the circle of radius D around cell (i, j) for the nearest cells of other regions. The
// first foreign code met becomes region 2, the next different one region 3; further codes can only
// displace one of these by being nearer. It reads the region grid and writes to cell alone, so
// threads can run it side by side.
void ScanWindow(const ModelSettings& settings, double** regions, int i, int j, double D, CellWeights& cell)
{
    const double own = regions[i][j];
    // The window never reaches beyond the raster.
    const int t = static_cast<int>(std::min(D, static_cast<double>(settings.nrows)));
    for (int k = std::max(1, i - t); k <= std::min(settings.nrows, i + t); ++k) {
        const int A = i - k;
        // The root has no negative argument, because the row offset A is at most D. With D = 2.5
        // and A = 2 the half width is 1.5, so the scan reaches one column to each side.
        const double halfWidth = std::sqrt(D * D - static_cast<double>(A) * A);
        const int reach = static_cast<int>(std::min(halfWidth, static_cast<double>(settings.ncols)));
        for (int l = std::max(1, j - reach); l <= std::min(settings.ncols, j + reach); ++l) {
            const double v = regions[k][l];
            // Written as a negated comparison so that a NaN is skipped along with nodata.
            if (v == own || !(v > settings.nodata)) continue;
            const double across = j - l;
            // Distances are truncated to whole cells: a diagonal neighbour, at 1.41, counts as 1.
            const int d = static_cast<int>(std::sqrt(static_cast<double>(A) * A + across * across));
            if (cell.r2 == 0.0) cell.r2 = v;
            if (v == cell.r2) {
                // Equality has to count: with D = 1 a direct neighbour has d = 1, equal to the
                // starting value, and would otherwise leave no nearest cell. Among equal distances
                // the last one scanned is kept.
                if (cell.w1 >= d) {
                    cell.w1 = cell.w2 = d;
                    cell.near2Row = k;
                    cell.near2Col = l;
                }
                continue;
            }
            if (settings.regionCount < 3) continue;
            if (cell.r3 == 0.0) cell.r3 = v;
            if (v == cell.r3) {
                if (cell.w3 >= d) {
                    cell.w3 = d;
                    cell.near3Row = k;
                    cell.near3Col = l;
                }
            } else if (cell.w3 > cell.w2 && cell.w3 > d) {
                cell.r3 = v;
                cell.w3 = d;
                cell.near3Row = k;
                cell.near3Col = l;
            } else if (cell.w3 <= cell.w2 && cell.w2 > d) {
                // w1 keeps its old distance here without effect: region 3 is set by now, so
                // FinishWeights goes to ThreeRegionWeights, which overwrites w1 and works from the
                // nearest cells.
                cell.r2 = v;
                cell.w2 = d;
                cell.near2Row = k;
                cell.near2Col = l;
            }
        }
    }
}

// The blend of three regions: the nearer a region, the larger its weight.
void ThreeRegionWeights(int i, int j, double D, CellWeights& cell)
{
    // Uses exact distances to the recorded cells, not the truncated ones. With D = 10, E = 2 and F
    // = 6, m is 8 and the inverse distances are 1/8, 1/12 and 1/16. H is about 0.037, and after
    // its subtraction and the scaling by S the weights are about 0.55, 0.29 and 0.16.
    const double E = std::hypot(i - cell.near2Row, j - cell.near2Col);
    const double F = std::hypot(i - cell.near3Row, j - cell.near3Col);
    const double m = D - std::min(E, F);
    // m reaches zero when both regions are a full D away; 1.0 then replaces it to avoid a division
    // by zero.
    const double a1 = m > 0.0 ? 1.0 / m : 1.0;
    const double a2 = 1.0 / (E + D);
    const double a3 = 1.0 / (F + D);
    const double q = std::min({m > 0.0 ? m : 1.0, E + D, F + D});
    // H lowers the three terms alike, which widens the gap between near and far regions. It is at
    // most 0.45 / D, while a1 is at least 1 / D, so b1 and the sum S stay above zero.
    const double H = (0.9 - 0.5 * std::cos(QuarterTurn * q / D)) / (2.0 * D);
    const double b1 = std::max(0.0, a1 - H), b2 = std::max(0.0, a2 - H), b3 = std::max(0.0, a3 - H);
    const double S = b1 + b2 + b3;
    cell.w1 = b1 / S;
    cell.w2 = b2 / S;
    // Rounding may lift the sum slightly above 1, which would make w3 negative. Taking w3 as the
    // rest keeps the sum of the weights at 1.
    if (cell.w1 + cell.w2 > 1.0) cell.w2 = 1.0 - cell.w1;
    cell.w3 = 1.0 - cell.w1 - cell.w2;
}

// Turns the distances left by ScanWindow into weights that add up to 1.
void FinishWeights(const ModelSettings& settings, int i, int j, double D, CellWeights& cell)
{
    if (settings.regionCount == 1) {
        cell.w1 = 1.0;
        return;
    }
    if (settings.regionCount > 2 && cell.r3 > 0.0) {
        ThreeRegionWeights(i, j, D, cell);
        return;
    }
    // The own weight rises from about one half at the border to 1 at distance D. With D = 10 and a
    // neighbour at 4 cells it is 4 / 20 + 0.5 = 0.7, leaving 0.3 for region 2. If no other region
    // was found, w1 is still D, which gives 1 and 0.
    const double x = std::clamp(cell.w1 / (2.0 * D) + 0.5, 0.5, 1.0);
    cell.w1 = x;
    cell.w2 = settings.regionCount == 2 || cell.r2 > 0.0 ? 1.0 - x : 0.0;
    cell.w3 = 0.0;
}

}  // namespace

// The order of the steps matters: the ranking sets regionCount, which decides which weight grids
// are registered, and GenerateRegionWeights looks those grids up by their identifiers and needs
// the transition distance. Distribution comes last, once rank 0 has filled the grids.
void ModelSettings::ReadRegressionRegions()
{
    regionRecords.clear();
    regionCodes.clear();
    // Both pointers lead into the vectors just cleared, so they are reset until RankRegions sets
    // them again.
    regionTable = nullptr;
    regionIndexOfCode = nullptr;
    regionCount = maxRegionCode = 0;

    int regionIndex = FindGrid("regression_regions", false);
    if (regionIndex == 0) regionIndex = AddSingleRegion(*this);
    ReadTransitionDistance(*this);
    RankRegions(regionIndex);
    const WeightGrids grids = AddWeightGrids(*this, regionIndex);
    GenerateRegionWeights();
    for (int index : grids.Indexes()) DistributeAndWrite(*this, index);
}

// Rank 0 does the ranking and the others receive its result. The pointers are set after the
// broadcast, because assigning the vectors may move their storage; whoever resizes the vectors
// later must renew them.
void ModelSettings::RankRegions(int regionGridIndex)
{
    const GridEntry& regionEntry = gridMemory[regionGridIndex];
    OnRankZero(mpiRank, mpiSize, [&] { RankRegionsOnRankZero(*this, regionEntry); });
    if (mpiSize > 1) BroadcastRegions(*this);
    regionTable = regionRecords.data();
    regionIndexOfCode = regionCodes.data();
}

// Computes the weights of the whole raster on rank 0; the other processes return at once and get
// their rows through DistributeAndWrite.
void ModelSettings::GenerateRegionWeights()
{
    if (mpiRank != 0) return;
    if (log) *log << "generating region weight grids" << "[end-entry]";
    // With 0.01 map units and cells of 100, D is 0.0001: the window then holds just the cell
    // itself, and its own region gets weight 1.
    if (transitionDistance <= 0.0) transitionDistance = SmallestTransitionDistance;
    const double D = transitionDistance / cellsize;  // cells

    double** zones = gridMemory[1].grid;
    double** R = RequiredGrid("regression_regions");
    double** W1 = RequiredGrid("regression_weights1");
    double** R2 = regionCount > 1 ? RequiredGrid("regression_regions2") : nullptr;
    double** W2 = regionCount > 1 ? RequiredGrid("regression_weights2") : nullptr;
    double** R3 = regionCount > 2 ? RequiredGrid("regression_regions3") : nullptr;
    double** W3 = regionCount > 2 ? RequiredGrid("regression_weights3") : nullptr;

    // Region codes outside the zones are cleared first, otherwise ScanWindow would take them for
    // neighbouring regions. This must be finished before the parallel loop, in which the threads
    // read R across row borders.
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (!(zones[r][c] > nodata)) R[r][c] = nodata;

#pragma omp parallel for schedule(runtime)
    // Threads share the rows without locks: an iteration writes to row i of the result grids,
    // while R and the zone grid are only read.
    for (int i = 1; i <= nrows; ++i)
        for (int j = rowColumnRanges[i][0]; j <= rowColumnRanges[i][1]; ++j) {
            if (!(zones[i][j] > nodata)) {
                for (double** grid : {W1, R2, W2, R3, W3})
                    if (grid) grid[i][j] = nodata;
                continue;
            }
            // Starting at D stands for "nothing nearer found".
            CellWeights cell{D, D, D};
            if (regionCount > 1) ScanWindow(*this, R, i, j, D, cell);
            FinishWeights(*this, i, j, D, cell);
            W1[i][j] = cell.w1;
            if (R2) {
                // Stays 0.0, not nodata, in a zone cell with no second region within reach; its
                // weight is then 0.
                R2[i][j] = cell.r2;
                W2[i][j] = cell.w2;
            }
            if (R3) {
                R3[i][j] = cell.r3;
                W3[i][j] = cell.w3;
            }
        }
    if (log) {
        for (int i = 1; i <= nrows; ++i) *log << ".";
        *log << "[end-entry]";
    }
}
