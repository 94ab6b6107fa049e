// Start-up steps 6 to 8 of the grids that describe the catchment: the zone grid, the
// elevation model and the river links read in full size on rank 0 and handed out after the
// domain decomposition; every other standard grid read or filled by all processes; and the
// release of all grids of the settings object at the end of the run.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"
#include "framework/grid_memory.h"
#include "framework/input_origin.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/value_range.h"
#include "framework/zone_ranking.h"
#include "setup/model_settings.h"
#include "setup/grid_value_ranges.h"
#include "setup/standard_grids.h"

namespace standard_grids {

namespace {

constexpr int ZoneEntry = 1;
constexpr int ElevationEntry = 2;
constexpr int GridContentError = 22;
constexpr const char* RiverLinks = "river_links";

// The listed entry of "river_links" among the standard grids; 0 when none is listed.
int RiverLinksEntry(const ModelSettings& settings)
{
    for (int k = 3; k <= settings.settingsGridCount + 2; ++k)
        if (settings.gridMemory[k].identifier == RiverLinks) return k;
    return 0;
}

// Elevations that land on the earth can have, m: the shore of the Dead Sea lies at -430 m, the
// highest summit below 9000 m (the range of station altitudes). A value beyond is no elevation
// but another nodata sentinel than the header names (-32768, 65535, -3.4e38 in many elevation
// models), which would run the cell at the temperature limit.
const ValueRange ElevationRange = ValueRange::Within(-500.0, 9000.0);

// Rank 0: every cell of the catchment (a zone value) must have an elevation; the first one
// without (nodata, a value that was no finite number or lies outside ElevationRange) is
// refused, naming its row and column.
void RequireCatchmentElevations(const ModelSettings& settings)
{
    double** zones = settings.gridMemory[ZoneEntry].grid;
    double** elevation = settings.gridMemory[ElevationEntry].grid;
    if (!zones || !elevation) return;
    const double nodata = settings.nodata;
    for (int r = 1; r <= settings.nrows; ++r)
        for (int c = 1; c <= settings.ncols; ++c) {
            if (!(zones[r][c] > nodata)) continue;
            const double z = elevation[r][c];
            if (z != nodata && ElevationRange.Admits(z)) continue;
            RefuseValue(settings.log, FilePlace(settings.gridMemory[ElevationEntry].fileName.value_or(""), 0),
                        "the elevation of row " + std::to_string(r) + ", column " + std::to_string(c) +
                            " inside the catchment",
                        z == nodata ? "nodata" : ValueText(z), "an elevation, m, " + ElevationRange.Text(),
                        GridContentError);
        }
}

// The grids read on rank 0 in full size, in their order of distribution.
std::vector<int> CatchmentEntries(const ModelSettings& settings)
{
    std::vector<int> entries{ZoneEntry, ElevationEntry};
    if (const int links = RiverLinksEntry(settings)) entries.push_back(links);
    return entries;
}

const StandardGridControl& ControlOf(const ModelSettings& settings, int index)
{
    return settings.standardGrids[static_cast<std::size_t>(index)];
}

// Registers the grid of an entry under its file name and identifier; the write code waits
// until every process holds the grid.
void Register(ModelSettings& settings, int index, double** grid, int writeCode, ModelSettings::HeldRows rows,
              const std::string& fileName)
{
    const std::string identifier = settings.gridMemory[index].identifier.value_or("");
    settings.RegisterGrid(index, fileName.c_str(), grid, nullptr, 0, identifier.c_str(), writeCode, rows.first,
                          rows.last);
}

// Rank 0: the zone grid without and the others with a report of filled cells.
void ReadFullSize(ModelSettings& settings, int index)
{
    GridEntry& entry = settings.gridMemory[index];
    const std::string fileName = entry.fileName.value_or("");
    double** grid = nullptr;
    const InputOrigin origin(settings, standard_grids::GridOrigin(settings, index));
    settings.ReadGrid(fileName.c_str(), grid, 0, true, true, ControlOf(settings, index).defaultValue,
                      index != ZoneEntry, true, true, true);
    Register(settings, index, grid, 0, {1, settings.nrows}, fileName);
}

double** FilledGrid(ModelSettings& settings, ModelSettings::HeldRows rows, double value)
{
    double** grid = settings.matrix(rows.first, rows.last, 1, settings.ncols, settings.nrows);
    for (int r = rows.first; r <= rows.last; ++r) std::fill(grid[r] + 1, grid[r] + settings.ncols + 1, value);
    return grid;
}

void KeepValuesAsCreated(ModelSettings& settings, int index, ModelSettings::HeldRows rows)
{
    StandardGridControl& control = settings.standardGrids[static_cast<std::size_t>(index)];
    double** grid = settings.gridMemory[index].grid;
    const std::size_t width = static_cast<std::size_t>(settings.ncols);
    control.savedFirstRow = rows.first;
    control.savedValues.resize(static_cast<std::size_t>(rows.last - rows.first + 1) * width);
    for (int r = rows.first; r <= rows.last; ++r)
        std::copy(grid[r] + 1, grid[r] + 1 + width,
                  control.savedValues.begin() + static_cast<std::ptrdiff_t>((r - rows.first) * width));
}

void CreateStandardGrid(ModelSettings& settings, int index)
{
    GridEntry& entry = settings.gridMemory[index];
    const StandardGridControl& control = ControlOf(settings, index);
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    const int writeCode = control.writeCode;
    if (entry.readcode < 1) {
        const std::string identifier = entry.identifier.value_or("");
        Register(settings, index, ZoneFilledGrid(settings, control.defaultValue), writeCode, rows, identifier);
        settings.MPIHaloExchange(index, nullptr);
    } else {
        const std::string fileName = entry.fileName.value_or("");
        double** grid = nullptr;
        const InputOrigin origin(settings, standard_grids::GridOrigin(settings, index));
        settings.ReadGrid(fileName.c_str(), grid, entry.fillcode, true, true, control.defaultValue, true, true, false,
                          true);
        Register(settings, index, grid, writeCode, rows, fileName);
    }
    CheckDocumentedGridRange(settings, index,
                             entry.readcode < 1 ? SectionPlace("[standard_grids]") + " (defaultValue)"
                                                : FilePlace(entry.fileName.value_or(""), 0));
    if (!control.persistent) KeepValuesAsCreated(settings, index, rows);
}

}  // namespace

std::string GridOrigin(const ModelSettings& settings, int index)
{
    if (index == ZoneEntry) return "the zone grid of [zone_grid]";
    if (index == ElevationEntry) return "the elevation model of [elevation_model]";
    return "the grid " + settings.gridMemory[index].identifier.value_or("") + " of [standard_grids]";
}

double** ZoneFilledGrid(ModelSettings& settings, double value)
{
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    double** grid = settings.matrix(rows.first, rows.last, 1, settings.ncols, settings.nrows);
    double** zones = settings.gridMemory[ZoneEntry].grid;
    const double nodata = settings.nodata;
    const int ncols = settings.ncols;
#pragma omp parallel for schedule(runtime)
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = zones[r][c] > nodata ? value : nodata;
    return grid;
}

void ReadCatchmentGrids(ModelSettings& settings)
{
    int columns = 0, rows = 0;
    double geometry[4] = {};
    OnRankZero(settings.mpiRank, settings.mpiSize, [&] {
        settings.ReadZoneGridHeader(columns, rows, geometry[0], geometry[1], geometry[2], geometry[3]);
    });
    int counts[2] = {columns, rows};
    MPI_Bcast(counts, 2, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(geometry, 4, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    settings.ncols = counts[0];
    settings.nrows = counts[1];
    settings.xllcorner = geometry[0];
    settings.yllcorner = geometry[1];
    settings.cellsize = geometry[2];
    settings.nodata = geometry[3];

    OnRankZero(settings.mpiRank, settings.mpiSize, [&] {
        for (int index : CatchmentEntries(settings)) ReadFullSize(settings, index);
        RequireCatchmentElevations(settings);
    });
    settings.MakeMPIRegions(settings.CellsPerProcess, settings.HaloSendList, settings.HaloReceiveList,
                            settings.firstRow, settings.lastRow);
}

void DistributeCatchmentGrids(ModelSettings& settings)
{
    settings.RankZones(settings.gridMemory, settings.RelCellArea, settings.ncols, settings.nrows, settings.nodata);
    OnRankZero(settings.mpiRank, settings.mpiSize, [&] {
        settings.WriteGrid("MPIRegions_0", settings.MPIRegions, settings.WriteAsciiGrids, settings.WriteDoubleGrids,
                           settings.WriteNetcdfGrids);
    });
    const std::vector<int> entries = CatchmentEntries(settings);
    if (settings.mpiRank != 0)
        for (int index : entries) {
            const ModelSettings::HeldRows rows = settings.SettingsRows();
            Register(settings, index, FilledGrid(settings, rows, settings.nodata), 0, rows,
                     settings.gridMemory[index].fileName.value_or(""));
        }
    for (int index : entries) {
        settings.MPIScatterGrid(index, nullptr);
        settings.MPIHaloExchange(index, nullptr);
    }
    // The river links take their write code once every process holds them, so that an output
    // at registration finds all processes.
    const int links = RiverLinksEntry(settings);
    const int writeCode = links ? settings.standardGrids[static_cast<std::size_t>(links)].writeCode : 0;
    if (writeCode != 0) {
        const GridEntry& entry = settings.gridMemory[links];
        const ModelSettings::HeldRows rows{static_cast<int>(entry.firstRow), static_cast<int>(entry.lastRow)};
        Register(settings, links, entry.grid, writeCode, rows, entry.fileName.value_or(""));
    }
}

void CreateStandardGrids(ModelSettings& settings)
{
    MPI_Barrier(MPI_COMM_WORLD);
    for (int index = 3; index <= settings.settingsGridCount + 2; ++index) {
        const GridEntry& entry = settings.gridMemory[index];
        if (entry.grid || entry.identifier == RiverLinks) continue;
        CreateStandardGrid(settings, index);
    }
    if (settings.log) *settings.log << "before reading variable grids" << settings.mpiRank << "[end-entry]";
    MPI_Barrier(MPI_COMM_WORLD);
    settings.ReadVariableGrids();
}

void ReleaseGrids(ModelSettings& settings)
{
    settings.CloseGridStatistics();
    std::set<double**> released;
    for (int index = 1; index <= settings.settingsGridCount + 2 && index < GridMemoryTable::GridMemorySize; ++index) {
        GridEntry& entry = settings.gridMemory[index];
        // "MPIHelper" rows are wider than the raster's (its run lists).
        const long columns = entry.grid == settings.MPIHelper ? mpi_distribution::HelperColumns(settings.ncols)
                                                               : settings.ncols;
        if (entry.grid && released.insert(entry.grid).second)
            settings.free_matrix(entry.grid, entry.firstRow, entry.lastRow, 1, columns, settings.nrows);
        if (entry.stack) settings.free_3_d_matrix(entry.stack, entry.firstRow, entry.lastRow);
        settings.ReleaseGrid(index);
        entry.outname.reset();
        entry.outnameOwned = 0;
    }
    settings.MPIRegions = settings.MPIHelper = settings.MPIHalo = nullptr;
    settings.soilStorageGrid = nullptr;
    settings.standardGrids.clear();
    settings.variableGridReadFlags.clear();
    settings.variableGridCount = settings.firstVariableGridIndex = 0;
    settings.statisticCells.reset();
    settings.zoneRecords.clear();
    settings.zoneCodes.clear();
    settings.columnRanges.reset();
    settings.zoneTable = nullptr;
    settings.zoneIndexOfCode = nullptr;
    settings.rowColumnRanges = nullptr;
    settings.regionRecords.clear();
    settings.regionCodes.clear();
    settings.regionTable = nullptr;
    settings.regionIndexOfCode = nullptr;
    settings.settingsGridCount = 0;
}

}  // namespace standard_grids
