// The surface routing module: construction from "[SurfaceRoutingModel]", its grids, stacks
// and statistics, the plan curvature, and the explicit flow-path pass over the own cells.
#include "lateral/surface_routing/surface_routing_module.h"

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/parallel_rows.h"
#include "framework/picked_cells.h"
#include "framework/rank_zero.h"
#include "framework/zonal_statistic.h"
#include "lateral/groundwater/gw_split_rows.h"
#include "lateral/surface_routing/sr_depressions.h"
#include "lateral/surface_routing/sr_section.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/multilayer_landuse.h"

namespace {

constexpr int GlacierGrids = 2;
constexpr int NoFreeGrid = 12;
constexpr int MissingGrid = 33;
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999
constexpr double NoLanduse = -9999.0;

struct StatisticEntry {
    const char* header;
    int precision;
};

// The position is the statistic's number throughout the module: it also selects the file, the
// write code and the records in statisticZones, of which EndTimeStep fills 0 to 3.
constexpr StatisticEntry Statistics[5] = {
    {"Direct_Discharge_Surface_Routing", 5},
    {"Interflow_Surface_Routing", 5},
    {"Baseflow_Surface_Routing", 5},
    {"Total_Runoff_Surface_Routing", 6},
    {"Surface_Storage_in_SurfaceRouting_Module", 6},
};

}  // namespace

// Failures end up in errorCode, so the object exists even after a failed set-up and its destructor
// still runs. That is why the failure path releases everything at once and sets active to 0, on
// which the public methods return early.
SurfaceRoutingModule::SurfaceRoutingModule(int& errorCode, DiagnosticsLog* diagnostics,
                                           StatisticRegistry* registry, int registryCapacity,
                                           const std::string& sectionName,
                                           const SubModelSettings& settings, int subSteps)
    : SubModel(errorCode, diagnostics, sectionName, settings, subSteps, true)
{
    ModuleName = sectionName;
    if (errorCode != 0) return;
    if (active == 0) return;
    // Before anything that may fail on one process alone: every process takes part.
    if (mpiSize > 1 && MPIRegions) splitComm.Duplicate();
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
    if (errorCode == 0) return;
    // A failed module keeps nothing: no file open, no grid registered, and it is inactive.
    ReleaseAll(true);
    active = 0;
}

// Frees the memory but neither finishes the statistics nor touches the entries of the grid table.
SurfaceRoutingModule::~SurfaceRoutingModule()
{
    ReleaseAll(false);
}

// The order of the steps matters: the section gives the sub-step bounds and file names that later
// steps use, the grids must be registered before they are filled, and the river grids must be
// known before the cells are classified. ready is set last, so it is not set when a step fails.
void SurfaceRoutingModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    if (log) *log << "file " << "surfrout" << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    // This is no failure: errorCode stays 0 and the module just switches itself off. The control
    // file is closed here because the normal closing further down is not reached.
    if (SpinUpSwitch != 0 && !HydrologicResponseUnits) {
        if (ControlFile) std::fclose(ControlFile);
        ControlFile = nullptr;
        active = 0;
        return;
    }
    if (FindGrid("GlacierizedCells", false) || FindGrid("GlacierCodes", false))
        Fatal("FATAL: error: Surface routing module cannot be used when glacier model is active. Remove grids "
              "for glacier codes and glaciated cell fractions from the grid list",
              GlacierGrids);
    if (!zoneGrid) zoneGrid = gridMemory[1].grid;
    dem = gridMemory[2].grid;
    landuseLayerCount = multilayerLanduseTable && multilayerLanduseTable[0].code >= 1
                            ? multilayerLanduseTable[1].LanduseLayerCount
                            : 1;
    landuseLayers.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    vegetationCoverage.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    for (int k = 1; k <= landuseLayerCount; ++k) {
        landuseLayers[k] = RequiredGrid("landuse" + std::to_string(k));
        vegetationCoverage[k] = RequiredGrid("vegetation_coverage_degree" + std::to_string(k));
    }
    soilTypes = RequiredGrid("soil_types");
    surfStorSiltingUp = RequiredGrid("SurfStorSiltingUp");
    ReadSection();
    AdjustSubStepBounds();
    CloseControlFile("FATAL: error closing control file \"");
    RegisterGrids();
    if (tracerFileFlag == 1) ReadStartVelocities();
    PrepareLanduses();
    FillManningCoefficients();
    MakeStatistics(registry, registryCapacity);
    directflowGrid = RequiredGrid("directflow");
    interflowGrid = RequiredGrid("interflow");
    riverDepth = RequiredGrid("river_depth");
    riverWidth = RequiredGrid("river_width");
    riverLinks = RequiredGrid("river_links");
    flowTimes = OptionalGrid("flow_times");
    glacierShare = OptionalGrid("ice_firn");
    surfaceWaterThroughSiltingUp = OptionalGrid("DirectRunoffSiltingUp") != nullptr;
    if (RelCellArea) {
        cellSizeX = RequiredGrid("CellSizeX");
        cellSizeY = RequiredGrid("CellSizeY");
    }
    // Four blocks of zoneCount + 1 records, 44 for 10 zones, with 43 as the highest index.
    // subStepSums keeps a pointer into the vector, which therefore must not be resized afterwards.
    subStepRecords.assign(4 * (static_cast<std::size_t>(zoneCount) + 1), ZoneRecord{});
    subStepSums = ZoneSums(subStepRecords.data(), static_cast<int>(subStepRecords.size()) - 1);
    storageLoss.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    riverShare.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    dtSub = minSubStep;
    ClassifyCells();
    if (flowPathMethod == 6) WarnOfStillRiverGridCells();
    WarnOfClosedDepressions();
    // The constructor makes this communicator only with more than one process and MPIRegions
    // present; otherwise splitRows stays empty.
    if (splitComm.Made()) {
        GwCellSelection cells;
        cells.ncols = ncols;
        cells.nrows = nrows;
        cells.columnRange = rowColumnRanges;
        cells.zone = zoneGrid;
        cells.regions = MPIRegions;
        cells.rank = mpiRank;
        cells.nodata = nodata;
        splitRows = std::make_unique<GwSplitRows>(cells, firstRow, lastRow, splitComm.Get());
    }
    ready = 1;
}

void SurfaceRoutingModule::ReadSection()
{
    SurfaceRoutingSection s;
    ReadSurfaceRoutingSection(*this, s);
    flowPathMethod = s.flowPathMethod;
    for (int k = 0; k < 5; ++k) {
        statisticFiles[k] = s.statisticFiles[k];
        statisticCodes[k] = s.statisticCodes[k];
    }
    velocityFile = s.velocityFile;
    fluxesFile = s.fluxesFile;
    velocityWriteCode = s.velocityWriteCode;
    fluxesWriteCode = s.fluxesWriteCode;
    maxIterErrorANL = s.maxIterErrorANL;
    maxIterStepsANL = s.maxIterStepsANL;
    maxIterErrorVelocity = s.maxIterErrorVelocity;
    maxIterStepsVelocity = s.maxIterStepsVelocity;
    minSubStep = s.minSubStep;
    maxSubStep = s.maxSubStep;
    cropRoughnessDepth = s.cropRoughnessDepth;
    concentrationFactor = s.concentrationFactor;
    tracerFileFlag = s.storageReadCode;
}

// Fits both bounds to the soil sub-step so that a whole number of routing sub-steps fills it. It
// has to run before PrepareLanduses copies the bounds into flowSettings.
void SurfaceRoutingModule::AdjustSubStepBounds()
{
    const double M = timeInterval / subStepCount * 60;  // seconds of one soil sub-step
    const auto fitted = [M](double bound) {
        // The count is rounded down, so the fitted bound can be longer than the one asked for:
        // with M = 3600 s, a bound of 1000 s gives k = 3 and 1200 s. A bound above M gives k = 0
        // and is cut to M. The bound must be above 0.
        const long k = static_cast<long>(M / bound);
        return k > 0 ? M / k : M;
    };
    const double longest = fitted(maxSubStep);
    if (longest != maxSubStep && log)
        *log << "INFO: longest allowed subtimestep changed from " << maxSubStep << " s to " << longest
             << " s. Must be integer fraction of time step in seconds." << "[end-entry]";
    maxSubStep = longest;
    const double shortest = fitted(minSubStep);
    if (shortest != minSubStep && log)
        *log << "WARNING: shortest allowed subtimestep changed from " << minSubStep << " s to " << shortest
             << " s. Must be integer fraction of time step in seconds." << "[end-entry]";
    minSubStep = shortest;
}

// Stores the kind of each cell as bit flags in one byte, for the own rows and one row on either
// side, so that neighbour tests need no grid lookups. The flags are a snapshot: they do not follow
// later changes of the zone or river grids. OwnClass is set in own rows only.
void SurfaceRoutingModule::ClassifyCells()
{
    // One spare column on each side and rows outside the raster stay 0, meaning no class. For own
    // rows 5 to 8 there are 6 rows, and row 4 is stored first.
    const int width = ncols + 2;
    cellClasses.assign(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 3)) * width, 0);
    for (int r = std::max(1, firstRow - 1); r <= std::min(nrows, lastRow + 1); ++r) {
        unsigned char* classes = cellClasses.data() + static_cast<std::size_t>(r - firstRow + 1) * width;
        const bool own = r >= firstRow && r <= lastRow;
        for (int c = 1; c <= ncols; ++c) {
            unsigned char k = 0;
            if (zoneGrid[r] && zoneGrid[r][c] != nodata) k |= ZoneClass;
            if (riverWidth[r] && riverDepth[r]) {
                if (RiverGridCell(r, c)) k |= RiverGridClass;
                if (RiverCell(r, c)) k |= RiverClass;
            }
            if (own && OwnCatchmentCell(r, c)) k |= OwnClass;
            classes[c] = k;
        }
    }
}

// The head iteration moves the water of land cells (both river grids nodata) and gives river cells
// (both above 0) to the channels; a cell of the river grids with a depth or width of 0 or less is
// neither, and its surface water stays where it is. Grids holding 0 outside the channels (as the
// river exchange takes them) thus stop all overland flow: say so, naming the first such cell.
void SurfaceRoutingModule::WarnOfStillRiverGridCells()
{
    // The mask test picks own cells inside the river grids that are not channels. Every process
    // takes part in the pick, so the return for the other ranks comes after it.
    const PickedCells still = PickCellsOverProcesses(firstRow, lastRow, ncols, [&](int r, int c) {
        return (ClassRow(r)[c] & (OwnClass | RiverGridClass | RiverClass)) == (OwnClass | RiverGridClass);
    });
    if (mpiRank != 0 || still.count == 0 || !log) return;
    *log << "WARNING: surface routing method 6: " << still.count
         << " catchment cells lie in the river grids without a channel (\"river_depth\" or \"river_width\" 0 or "
            "less, not nodata), the first in row "
         << still.row << ", column " << still.column
         << ": their surface water does not flow. Outside the channels both grids must hold nodata" << "[end-entry]";
}

// Searches from the highest layer down and takes the first with a land use: if layer 3 holds
// nodata and layer 2 holds 7, the result is 7. The comparison ignores decimals. 0 means that no
// layer has one, and callers must not use it as a land use.
int SurfaceRoutingModule::LanduseIndex(int r, int c) const
{
    for (int k = landuseLayerCount; k >= 1; --k) {
        const double value = landuseLayers[k][r][c];
        if (static_cast<long>(value) != static_cast<long>(NoLanduse)) return static_cast<int>(value);
    }
    return 0;
}

// Returns the grid of that name if optionalInput allows it and the run already has one, whose
// values are then left as they are. Otherwise a new grid is made, filled with own in the process's
// catchment cells and with other elsewhere, and registered.
double** SurfaceRoutingModule::MakeGrid(const char* identifier, bool haloRows, double own, double other,
                                        bool optionalInput)
{
    if (optionalInput) {
        if (const int index = FindGrid(identifier, false)) {
            // The negative index marks a grid that belongs to the run: ReleaseAll does not free it
            // and the halo exchanges pass it over.
            owned.push_back({nullptr, gridMemory[index].grid, -index, 0, 0});
            return gridMemory[index].grid;
        }
    }
    const long first = haloRows ? std::max(1, firstRow - 1) : firstRow;
    const long last = haloRows ? std::min(nrows, lastRow + 1) : lastRow;
    double** grid = matrix(first, last, 1, ncols, nrows);
    // Listed before it is registered, so that ReleaseAll frees the memory if registration fails.
    // Until then index 0 says that there is no table entry to give back.
    owned.push_back({nullptr, grid, 0, first, last});
    for (long r = first; r <= last; ++r)
        for (int c = 1; c <= ncols; ++c)
            grid[r][c] = r >= firstRow && r <= lastRow && OwnCatchmentCell(r, c) ? own : other;
    const int index = FirstFreeEntry() ? FirstFreeEntry() : LastGridEntry + 1;
    RegisterGrid(index, "", grid, nullptr, 1, identifier, 0, first, last);
    owned.back().index = index;
    return grid;
}

// The caller allocates companion, but the stack's entry in owned takes it over and both are freed
// together. Levels run from 0 to StackLevels inclusive; level 0 holds a summary value of the cell,
// levels 1 to 8 the directions.
double*** SurfaceRoutingModule::MakeStack(const char* identifier, const std::string& fileName, int writeCode,
                                          bool haloRows, double** companion, double other)
{
    const long first = haloRows ? std::max(1, firstRow - 1) : firstRow;
    const long last = haloRows ? std::min(nrows, lastRow + 1) : lastRow;
    double*** stack = alloc_3_d_matrix(first, last, 1, ncols, StackLevels, nrows);
    owned.push_back({stack, companion, 0, first, last});
    for (long r = first; r <= last; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const bool own = r >= firstRow && r <= lastRow && OwnCatchmentCell(r, c);
            companion[r][c] = own ? 0.0 : other;
            for (int l = 0; l <= StackLevels; ++l) stack[r][c][l] = own ? 0.0 : other;
        }
    const int index = FirstFreeEntry() ? FirstFreeEntry() : LastGridEntry + 1;
    RegisterGrid(index, fileName.c_str(), companion, stack, StackLevels, identifier, writeCode, first, last);
    owned.back().index = index;
    return stack;
}

void SurfaceRoutingModule::RegisterGrids()
{
    if (FirstFreeEntry() == 0)
        Fatal("FATAL: no free grid anymore, allowed number of grids is " + std::to_string(LastGridEntry + 1) + "!",
              NoFreeGrid);
    const auto rows = [this](bool halo, long& first, long& last) {
        first = halo ? std::max(1, firstRow - 1) : firstRow;
        last = halo ? std::min(nrows, lastRow + 1) : lastRow;
    };
    long first, last;
    rows(true, first, last);
    velocityGrid = matrix(first, last, 1, ncols, nrows);
    velocityStack = MakeStack("SurfaceRoutingVelocity", velocityFile, velocityWriteCode, true, velocityGrid, nodata);
    fluxesGrid = matrix(first, last, 1, ncols, nrows);
    fluxesStack = MakeStack("SurfaceRoutingFluxes", fluxesFile, fluxesWriteCode, true, fluxesGrid, nodata);
    rows(false, first, last);
    // ExplicitPass and MaxStableSubStep read weights of own cells only, so this stack has no halo
    // rows.
    weightsGrid = matrix(first, last, 1, ncols, nrows);
    weightsStack = MakeStack("SurfaceRoutingWeights", "", 0, false, weightsGrid, nodata);
    head = MakeGrid("SurfaceRoutingHead", true, 0.0, nodata, false);
    headOld = MakeGrid("SurfaceRoutingHeadOld", true, 0.0, nodata, false);
    roughnessX = MakeGrid("SurfaceRoutingRoughnessX", true, 10.0, 0.0, false);
    roughnessY = MakeGrid("SurfaceRoutingRoughnessY", true, 10.0, 0.0, false);
    manningCoeff = MakeGrid("SurfaceRoutingManningCoeff", true, 0.0, 0.0, false);
    // Asked before MakeGrid, which registers a grid of this name itself; afterwards the question
    // would find the new one and the curvature would not be computed.
    const bool curvatureGiven = FindGrid("Plancurvature", false) != 0;
    planCurvature = MakeGrid("Plancurvature", true, nodata, nodata, true);
    qIn = MakeGrid("SurfaceRoutingQIn", false, 0.0, nodata, true);
    qOut = MakeGrid("SurfaceRoutingQOut", false, 0.0, nodata, true);
    criticalShearStress = MakeGrid("CriticalShearStress", false, 0.9, nodata, true);
    // The cover of the day is the module's own working memory, not a registered grid.
    residueCover = matrix(firstRow, lastRow, 1, ncols, nrows);
    stemDiameter = matrix(firstRow, lastRow, 1, ncols, nrows);
    // Halo rows were filled with the value for foreign cells, for example roughness 0 instead of
    // 10. The exchange replaces it with what the neighbouring process holds for its own cells.
    // Grids of the run and grids without an entry are skipped.
    for (const OwnedGrid& g : owned) {
        if (g.index <= 0) continue;
        if (g.stack == fluxesStack && g.stack) MPIHaloExchangeStack(g.index, nullptr);
        if (!g.stack && (g.grid == head || g.grid == headOld || g.grid == roughnessX || g.grid == roughnessY))
            MPIHaloExchange(g.index, nullptr);
    }
    if (!curvatureGiven) ComputePlanCurvature();
}

// A grid of every process's own catchment cells, nodata elsewhere, on process 0 (null on the
// others), the caller's to free: the start-up passes over the whole raster work on it, so that
// they do not depend on how the rows are split. index names the grid when grid is null.
double** SurfaceRoutingModule::WholeRasterOnRankZero(int index, double** grid)
{
    if (mpiSize > 1) {
        if (!MPIRegions || !MPIHelper)
            Fatal("FATAL: the grids MPIRegions and MPIHelper are needed within " + ModuleName +
                      " on more than one process",
                  MissingGrid);
        return MPIGatherGridCopy(index, grid);
    }
    // A grid that is passed in takes precedence over the table entry. The result is a copy in
    // either case, so freeing it does not harm the source.
    double** source = grid ? grid : gridMemory[index].grid;
    double** all = matrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const bool inside = MPIRegions ? MPIRegions[r][c] == 0 : OwnCatchmentCell(r, c);
            all[r][c] = inside ? source[r][c] : nodata;
        }
    return all;
}

// The curvature of the whole raster in row order on process 0, from the elevations of every
// process's cells, then handed to every process: the fill pass reads cells filled before it,
// so it must not depend on how the rows are split.
void SurfaceRoutingModule::ComputePlanCurvature()
{
    double** all = WholeRasterOnRankZero(2, nullptr);
    std::vector<double> values(static_cast<std::size_t>(nrows) * ncols);
    if (mpiRank == 0) {
        double** curvature = matrix(1, nrows, 1, ncols, nrows);
        sr_terrain::PlanCurvatureRaster(all, curvature, nrows, ncols, cellsize, nodata);
        // Grid rows and columns count from 1, the vector from 0: with 100 columns, row 3 goes to
        // positions 200 to 299. The copy back below uses the same rule.
        for (int r = 1; r <= nrows; ++r)
            std::copy(curvature[r] + 1, curvature[r] + 1 + ncols, values.begin() + static_cast<long>(r - 1) * ncols);
        free_matrix(curvature, 1, nrows, 1, ncols, nrows);
        free_matrix(all, 1, nrows, 1, ncols, nrows);
    }
    if (mpiSize > 1) MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    // The halo rows are cut from the same whole raster, so the curvature needs no halo exchange.
    const long first = std::max(1, firstRow - 1), last = std::min(nrows, lastRow + 1);
    for (long r = first; r <= last; ++r)
        std::copy(values.begin() + (r - 1) * ncols, values.begin() + r * ncols, planCurvature[r] + 1);
}

// Surface water leaves the catchment only through river cells; land lower than every way to
// one (or to a lake), and with flow-path methods 1 and 2 every cell without a lower neighbour,
// keeps what reaches it, and over years such pits can hold most of the catchment's surface
// water without a word. Found once on the whole raster on process 0
// (elevations and cell kinds gathered from every process) and told with what to do.
void SurfaceRoutingModule::WarnOfClosedDepressions()
{
    using sr_depressions::CellKind;
    double** lakes = OptionalGrid("lake_codes");
    double** kinds = matrix(firstRow, lastRow, 1, ncols, nrows);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const bool river = riverWidth[r] && riverDepth[r] && RiverCell(r, c);
            // River cells and lake cells, with a lake code of 0 or more, count as places where
            // water may end. Lakes are optional, and rows that the process does not hold are
            // skipped.
            const bool outlet = river || (lakes && lakes[r] && lakes[r][c] >= 0);
            const CellKind kind = outlet ? CellKind::Outlet : CellKind::Land;
            kinds[r][c] = OwnCatchmentCell(r, c) ? static_cast<double>(kind) : nodata;
        }
    double** allKinds = nullptr;
    double** allElevations = nullptr;
    // These grids are not in owned, so ReleaseAll would not free them when a gathering step fails.
    // allKinds is null on ranks other than 0, hence the test.
    try {
        allKinds = WholeRasterOnRankZero(2, kinds);
        allElevations = WholeRasterOnRankZero(2, nullptr);
    } catch (...) {
        free_matrix(kinds, firstRow, lastRow, 1, ncols, nrows);
        if (allKinds) free_matrix(allKinds, 1, nrows, 1, ncols, nrows);
        throw;
    }
    free_matrix(kinds, firstRow, lastRow, 1, ncols, nrows);
    if (mpiRank != 0) return;
    sr_depressions::Raster raster;
    raster.nrows = nrows;
    raster.ncols = ncols;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const double kind = allKinds[r][c];
            raster.kind.push_back(kind == nodata ? CellKind::Outside
                                                 : static_cast<CellKind>(static_cast<int>(kind)));
            raster.elevation.push_back(allElevations[r][c]);
        }
    free_matrix(allKinds, 1, nrows, 1, ncols, nrows);
    free_matrix(allElevations, 1, nrows, 1, ncols, nrows);
    // Flow-path methods 1 and 2 steer by the ground alone, the others by the water surface.
    const bool levelsCount = flowPathMethod >= 3;
    const sr_depressions::Depressions found = sr_depressions::FindClosedDepressions(raster, levelsCount);
    if (!log) return;
    if (!found.outlets) {
        *log << "WARNING: surface routing: the catchment has no river cell (\"river_depth\" and "
                "\"river_width\" both above 0) and no lake: no surface water leaves it"
             << "[end-entry]";
        return;
    }
    if (found.count == 0) return;
    // Depth to the centimetre, the cell's centre as the grid files give coordinates.
    char where[160];
    // Row 1 is the northern edge, so y counts from the bottom. With 50 rows and a cell size of
    // 100, row 1, column 3 lies 250 east and 4950 north of the lower left corner.
    std::snprintf(where, sizeof where, "%.2f m deep, at row %d, column %d (x %.1f, y %.1f)", found.deepest,
                  found.row, found.column, xllcorner + (found.column - 0.5) * cellsize,
                  yllcorner + (nrows - found.row + 0.5) * cellsize);
    *log << "WARNING: surface routing: " << found.count
         << " closed depressions outside lakes and river cells (" << found.cells
         << " cells) keep the surface water that reaches them"
         << (levelsCount ? ""
                         : " (flow-path method 1 or 2: water moves to lower cells only, a flat holds it too)")
         << "; the deepest is " << where
         << ". Fill the depressions of the elevation model, with a fall on every flat "
            "(docs/new-catchment.md), or make them lakes"
         << "[end-entry]";
}

// Copies the land-use parameters into a compact table indexed by land-use number, with entry 0 as
// a blank filler; the number of land uses stands in the code of entry 0 of landuseTable. It also
// gathers the settings that are handed to each FlowPathStep.
void SurfaceRoutingModule::PrepareLanduses()
{
    const int count = landuseTable ? landuseTable[0].code : 0;
    landuses.assign(static_cast<std::size_t>(count) + 1, sr_flow::SurfaceLanduse{});
    for (int l = 1; l <= count; ++l) {
        const LanduseEntry& e = landuseTable[l];
        sr_flow::SurfaceLanduse& lu = landuses[l];
        lu.cultivation = e.GetSR_cultivation();
        lu.strickler = e.GetSR_K_ST();
        e.GetSR_rough_coeff1(lu.rough1[0], lu.rough1[1], lu.rough1[2]);
        e.GetSR_rough_coeff2(lu.rough2[0], lu.rough2[1], lu.rough2[2]);
        lu.cropDistX = e.GetSR_CropDistX();
        lu.cropDistY = e.GetSR_CropDistY();
        lu.dragCoefficient = e.GetSR_C_WR();
    }
    flowSettings.method = flowPathMethod;
    flowSettings.cellSize = cellsize;
    flowSettings.maxIterErrorVelocity = maxIterErrorVelocity;
    flowSettings.maxIterStepsVelocity = maxIterStepsVelocity;
    flowSettings.minSubStep = minSubStep;
    flowSettings.maxSubStep = maxSubStep;
    flowSettings.concentrationFactor = concentrationFactor;
    flowSettings.limits = {cropRoughnessDepth, maxIterErrorANL, maxIterStepsANL};
}

// Every own catchment cell needs a land use: the code checks of the set-up guarantee one in
// layer 1, so a cell without one is a fault of the input grids.
void SurfaceRoutingModule::FillManningCoefficients()
{
    const int count = static_cast<int>(landuses.size()) - 1;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const int l = LanduseIndex(r, c);
            // ExplicitPass and UpdateSurfaceCover index landuses with the result of LanduseIndex
            // without a test of their own. They rely on this check having passed for every own
            // catchment cell.
            if (l < 1 || l > count)
                Fatal("FATAL: no valid land use in any land-use layer of cell (row " + std::to_string(r) +
                          ", column " + std::to_string(c) + ") for " + ModuleName,
                      MissingGrid);
            manningCoeff[r][c] = landuses[l].strickler;
        }
    // Only own cells were filled above; the halo rows get their coefficients from the neighbouring
    // processes.
    for (const OwnedGrid& g : owned)
        if (g.grid == manningCoeff && g.index > 0) MPIHaloExchange(g.index, nullptr);
}

// Each statistic is tied to its record table in statisticZones, which must stay in place from here
// on. An entry may be null, so users test it first.
void SurfaceRoutingModule::MakeStatistics(StatisticRegistry* registry, int registryCapacity)
{
    for (int s = 0; s < 5; ++s) {
        statistics[s] = MakeZoneStatistic(statisticZones[s], zoneTable, zoneCount, statisticFiles[s], statisticCodes[s],
                                          Statistics[s].precision, Statistics[s].header, ModuleName.c_str(), registry,
                                          registryCapacity);
    }
}

// Sets the plant and residue cover for the given date, which FlowPathStep then uses for the
// roughness. Rows are handled in parallel; this works because each one writes only its own cells.
void SurfaceRoutingModule::UpdateSurfaceCover(long day, long month, long year)
{
    if (active == 0) return;
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const int l = LanduseIndex(r, c);
            const LanduseEntry& e = landuseTable[l];
            const int cultivation = landuses[l].cultivation;
            // Cultivation 1 and 2 take the residue cover from the date tables, other kinds a fixed
            // 0.5. Stems count for cultivation 2 alone.
            residueCover[r][c] = cultivation == 1 || cultivation == 2
                                     ? e.ResidueCoverByDate(log, day, month, year, landuseLayerCount, dem[r][c], r, c)
                                     : 0.5;
            stemDiameter[r][c] =
                cultivation == 2 ? e.StemDiameterByDate(log, day, month, year, landuseLayerCount, dem[r][c], r, c)
                                 : 0.0;
        }
    });
}

// Collects the cell (k = 0) and its eight neighbours for the slope calculation. Rows r - 1 and r +
// 1 must be held by this process where they lie in the raster, and their heads are only as fresh
// as the last halo exchange.
sr_terrain::Neighbourhood SurfaceRoutingModule::CellNeighbourhood(int r, int c, bool countHeads) const
{
    sr_terrain::Neighbourhood n;
    bool allPositive = true;
    for (int k = 0; k <= 8; ++k) {
        const int rr = r + sr_terrain::RowOffset[k], cc = c + sr_terrain::ColumnOffset[k];
        n.exists[k] = rr >= 1 && rr <= nrows && cc >= 1 && cc <= ncols;
        if (!n.exists[k]) {
            allPositive = false;
            continue;
        }
        const double zone = zoneGrid[rr][cc];
        n.zonePositive[k] = zone > 0;
        n.zoneValid[k] = zone != nodata;
        if (k > 0 && !n.zonePositive[k]) allPositive = false;
        n.dem[k] = dem[rr][cc];
        // With countHeads false the heads are 0 and the slopes follow the ground alone. Neighbours
        // without a positive zone give 0 too, whatever the head grid holds there.
        n.head[k] = countHeads && (k == 0 || n.zonePositive[k]) ? head[rr][cc] : 0.0;
    }
    n.interior = r >= 2 && r <= nrows - 1 && c >= 2 && c <= ncols - 1 && allPositive;
    n.river = riverWidth[r][c] > 0 && riverDepth[r][c] > 0;
    return n;
}

// For each own cell it finds the slope, spreads the flow over the directions and computes
// velocities and fluxes. The heads are exchanged first, because cells at the edge of the rows read
// those of the neighbouring process. i is the number of the pass: in pass 0 the count of stable
// directions starts afresh.
void SurfaceRoutingModule::ExplicitPass(int i, int E)
{
    if (active == 0) return;
    ExchangeHeadsAndFluxes();
    const bool countHeads = flowPathMethod >= 3 && flowPathMethod <= 5;
    const bool steepestOnly = flowPathMethod == 2 || flowPathMethod == 4 || flowPathMethod == 5;
    std::atomic<long> allCalls{0};
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        long calls = 0;
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const sr_terrain::Neighbourhood n = CellNeighbourhood(r, c, countHeads);
            const sr_terrain::SlopeAndDirection s = ComputeSlopeAndDirection(n, cellsize);
            int cellClass = s.cellClass;
            double* w = weightsStack[r][c];
            double* v = velocityStack[r][c];
            double* f = fluxesStack[r][c];
            if (cellClass != sr_terrain::River) {
                double old[9];
                std::copy(w, w + 9, old);
                // The old weights and main direction are kept before DistributeFlowByAspect
                // overwrites them; StableDirections compares the old weights with the new ones.
                // River cells skip this block and keep their values.
                int mainDirection = static_cast<int>(v[0]);
                DistributeFlowByAspect(n, steepestOnly, planCurvature[r][c], cellClass, s.slope, s.aspect, w,
                                       mainDirection);
                v[0] = velocityGrid[r][c] = mainDirection;
                // Level of the water surface: the storage is in mm, the elevation in m, so 15 mm
                // on ground at 420 m gives 420.015.
                v[9] = surfStorSiltingUp[r][c] / 1000 + dem[r][c];
                w[0] = i >= 1 ? sr_terrain::StableDirections(old, w) : 0;
            }
            // When nothing is recomputed, the fluxes of the directions stay and level 0 takes the
            // one in the main direction. If there is no main direction, level 0 keeps its value.
            if (!sr_flow::RecomputeVelocities(w[0], i, E, flowPathMethod)) {
                f[0] = fluxesGrid[r][c] = v[0] > 0 ? f[static_cast<int>(v[0])] : f[0];
                continue;
            }
            const int l = LanduseIndex(r, c);
            sr_flow::FlowPathInput in{&n, head[r][c], cellClass, w, static_cast<int>(v[0]), criticalShearStress[r][c],
                                      {&landuses[l], residueCover[r][c], stemDiameter[r][c]}};
            f[0] = fluxesGrid[r][c] = sr_flow::FlowPathStep(flowSettings, in, v, f, calls);
            if (floatingPointState == 1)
                for (int j = 1; j <= 8; ++j) ReportFPE(r, c, 99, j, w[j], v[j], f[j], 0, 0);
        }
        // Calls are counted per row in a plain variable, so the threads touch the shared counter
        // once per row.
        allCalls += calls;
    });
    resistanceCalls += allCalls;
}

// Turns the fluxes of the cell and its neighbours into qIn and qOut for a sub-step of dt. It makes
// no exchange itself, so the halo rows of fluxesStack must be up to date before the call.
void SurfaceRoutingModule::CellFluxesPass(double dt)
{
    if (active == 0) return;
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const sr_flow::CellExchange e = CellExchange(r, c, dt);
            qIn[r][c] = e.qIn;
            qOut[r][c] = e.qOut;
        }
    });
}

// What neighbour k sends in the direction opposite to k is what arrives here from k. Directions
// that leave the raster or the catchment are not written at all, so the caller has to pass arrays
// set to 0 and false.
void SurfaceRoutingModule::NeighbourInflows(int r, int c, double inflow[9], bool valid[9]) const
{
    for (int k = 1; k <= 8; ++k) {
        const int rr = r + sr_terrain::RowOffset[k], cc = c + sr_terrain::ColumnOffset[k];
        if (rr < 1 || rr > nrows || cc < 1 || cc > ncols || zoneGrid[rr][cc] == nodata) continue;
        valid[k] = true;
        inflow[k] = fluxesStack[rr][cc][sr_terrain::Opposite(k)];
    }
}

sr_flow::CellExchange SurfaceRoutingModule::CellExchange(int r, int c, double dt) const
{
    double inflow[9] = {};
    bool valid[9] = {};
    NeighbourInflows(r, c, inflow, valid);
    return sr_flow::ComputeCellFluxes(inflow, valid, fluxesStack[r][c], dt);
}

// The smallest limit over the own cells. It covers this process only, so a step for the whole
// catchment needs the minimum over all processes. 1e36 stands for no limit and comes back when the
// module is inactive or has no own cells.
double SurfaceRoutingModule::MaxStableSubStep(int)
{
    double t = 1e36;
    if (active == 0) return t;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            if (OwnCatchmentCell(r, c))
                t = std::min(t, sr_flow::MaxStableSubStep(flowPathMethod, cellsize, velocityStack[r][c],
                                                          weightsStack[r][c]));
    return t;
}

// With releaseEntries the statistics are finished and the grid table gives up its entries; without
// it only memory is freed. After a failed set-up it runs twice, from the constructor and from the
// destructor, so the list is cleared and the pointers are set to null to keep the second run from
// freeing again.
void SurfaceRoutingModule::ReleaseAll(bool releaseEntries)
{
    for (std::unique_ptr<ZonalStatistic>& s : statistics) {
        if (s && releaseEntries) s->Finish();
        s.reset();
    }
    for (OwnedGrid& g : owned) {
        if (g.index < 0) continue;  // an input grid stays with the run
        if (g.index > 0 && releaseEntries && gridMemory) ReleaseGrid(g.index);
        if (g.stack) free_3_d_matrix(g.stack, g.first, g.last);
        if (g.grid) free_matrix(g.grid, g.first, g.last, 1, ncols, nrows);
    }
    owned.clear();
    // These two grids are not listed in owned and are null when the set-up stopped before making
    // them.
    if (residueCover) free_matrix(residueCover, firstRow, lastRow, 1, ncols, nrows);
    if (stemDiameter) free_matrix(stemDiameter, firstRow, lastRow, 1, ncols, nrows);
    residueCover = stemDiameter = nullptr;
}

void SurfaceRoutingModule::SetDumpOptions(bool mode, bool closeAfter, bool repairAfter, long maxFiles)
{
    dumpMode = mode;
    closeAfterDump = closeAfter;
    repairAfterDump = repairAfter;
    maxDumpFiles = maxFiles;
}

// Keeps the pointer, not a copy, so the array must outlive its use in EndTimeStep, which reads it
// as [tracer][subbasin]. An inactive module ignores the call.
void SurfaceRoutingModule::SetBaseflowArray(double** baseflow)
{
    if (active > 0) QBb = baseflow;
}

void SurfaceRoutingModule::SetKelsqd(double* constants)
{
    if (active > 0) kelsqd = constants;
}

void SurfaceRoutingModule::SetKelsqi(double* constants)
{
    if (active > 0) kelsqi = constants;
}

// Finds the table entry by comparing pointers. A grid taken from the input or unknown to the
// module is passed over silently. The call has to be made on every process alike, since neighbours
// trade rows.
void SurfaceRoutingModule::ExchangeGrid(double** grid)
{
    for (const OwnedGrid& g : owned)
        if (g.index > 0 && !g.stack && g.grid == grid) MPIHaloExchange(g.index, nullptr);
}

// The same for a stack, whose levels are exchanged together; a null stack must not be passed, as
// plain grids carry null here.
void SurfaceRoutingModule::ExchangeStack(double*** stack)
{
    for (const OwnedGrid& g : owned)
        if (g.index > 0 && g.stack == stack) MPIHaloExchangeStack(g.index, nullptr);
}
