// The set-up that the module tests share: a raster with its zone grid and column ranges, a grid
// memory into which grids are put by identifier, and the settings a sub-model is made with on
// that raster.
#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "framework/sub_model.h"
#include "framework/zone_record.h"
#include "support/mpi_world.h"
#include "support/test_files.h"
#include "support/test_grid.h"
#include "support/test_log.h"

namespace kelvotest {

// Puts grid into entry index of a grid memory under identifier, as a reader leaves an entry:
// file name identifier + ".asc", rows firstRow..lastRow held.
inline GridEntry& PutGrid(GridEntry* memory, int index, const std::string& identifier, double** grid,
                          long firstRow, long lastRow)
{
    GridEntry& entry = memory[index];
    entry.identifier = identifier;
    entry.fileName = identifier + ".asc";
    entry.grid = grid;
    entry.firstRow = firstRow;
    entry.lastRow = lastRow;
    return entry;
}

// The first entry of a grid memory under identifier, 0 when there is none.
inline int IndexOfGrid(const GridEntry* memory, const std::string& identifier)
{
    for (int i = 1; i < GridMemoryTable::GridMemorySize; ++i)
        if (memory[i].identifier == identifier) return i;
    return 0;
}

// The grid of the first entry of a grid memory under identifier, null when there is none.
inline double** GridOf(const GridEntry* memory, const std::string& identifier)
{
    const int index = IndexOfGrid(memory, identifier);
    return index > 0 ? memory[index].grid : nullptr;
}

// What a module test's raster looks like.
struct RasterShape {
    int rows = 2, columns = 3;
    double cellsize = 100.0;  // m
    double nodata = -9999.0;
    // 1: every cell in zone 1; 2: zones 1 (left half of the columns) and 2 (right half), each
    // half of the catchment. No other count.
    int zoneCount = 1;
};

// A raster of rows x columns cells that one process holds whole, for a module under test: the
// zone grid "[zone_grid]" in grid-memory entry 1, every column of every row (also of rows 0 and
// rows + 1) inside the catchment, the zone table (record 0 the catchment) with the rank of every
// zone code, a temporary directory with the diagnostics log, the control file and the output,
// and the settings of a sub-model on the raster. What a test's set-up has otherwise (cells
// outside the catchment, further settings) it changes after construction. The grids made here
// live as long as the raster.
class ModuleRaster {
public:
    explicit ModuleRaster(const RasterShape& shape = {})
        : rows(shape.rows), columns(shape.columns)
    {
        zones = Add("[zone_grid]", 1.0, 1);
        if (shape.zoneCount == 2) {
            for (int r = 1; r <= rows; ++r)
                for (int c = columns / 2 + 1; c <= columns; ++c) zones->cells[r][c] = 2.0;
            zoneTable = {{0, 0, 0, 1.0, 0}, {0, 0, 1, 0.5, 0}, {0, 0, 2, 0.5, 0}};
            codeIndex = {0, 1, 2};
        }
        ranges = std::make_unique<int[][2]>(static_cast<std::size_t>(rows) + 2);
        for (int r = 0; r <= rows + 1; ++r) ranges[r][0] = 1, ranges[r][1] = columns;

        settings.controlFile = capture.dir.file("run.ini");
        settings.cellsize = shape.cellsize;
        settings.nodata = shape.nodata;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zoneTable.data();
        settings.zoneCount = shape.zoneCount;
        settings.maxZoneCode = shape.zoneCount;
        settings.ncols = columns;
        settings.nrows = rows;
        settings.firstRow = 1;
        settings.lastRow = rows;
        settings.rowColumnRanges = ranges.get();
        settings.DefaultOutputDirectory = directory.c_str();
        settings.InitialStateDirectory = directory.c_str();
    }
    ModuleRaster(const ModuleRaster&) = delete;
    ModuleRaster& operator=(const ModuleRaster&) = delete;

    // A grid of one value under identifier in entry index, by default the first free one.
    Grid* Add(const std::string& identifier, double value, int index = 0)
    {
        grids.push_back(std::make_unique<Grid>(rows, columns, value));
        Put(identifier, grids.back()->cells, index);
        byName[identifier] = grids.back().get();
        return grids.back().get();
    }
    // The test's own grid of rows 1..rows under identifier in entry index, by default the first
    // free one.
    GridEntry& Put(const std::string& identifier, double** grid, int index = 0)
    {
        return PutGrid(table.entries(), index == 0 ? FirstFree() : index, identifier, grid, 1, rows);
    }
    // The grid that Add made under identifier.
    Grid* Added(const std::string& identifier) const { return byName.at(identifier); }
    double** operator[](const std::string& identifier) const { return Added(identifier)->cells; }
    // The first grid-memory entry without identifier.
    int FirstFree() { return ModelObject::FirstFreeEntry(table.entries()); }
    // Writes text as the control file of the settings.
    void WriteControlFile(const std::string& text) const { WriteFile(settings.controlFile, text); }

    // Deals the rows to the world's processes, row r to process owner(r): this
    // process's rows become those of the settings, and "MPIRegions" (in the first free entry)
    // holds every cell's process. Returns that grid.
    Grid* DealRows(const std::function<int(int)>& owner)
    {
        settings.firstRow = rows + 1;
        settings.lastRow = 0;
        for (int r = 1; r <= rows; ++r)
            if (owner(r) == WorldRank()) {
                settings.firstRow = std::min(settings.firstRow, r);
                settings.lastRow = r;
            }
        Grid* regions = Add("MPIRegions", 0.0);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) regions->cells[r][c] = owner(r);
        return regions;
    }

    int rows, columns;
    LogCapture capture;
    std::string directory = capture.dir.path() + "/";
    GridMemoryTable table;
    StatisticRegistry registry;
    Grid* zones = nullptr;
    std::unique_ptr<int[][2]> ranges;
    std::vector<ZoneRecord> zoneTable = {{0, 0, 0, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    std::vector<int> codeIndex = {0, 1};
    SubModelSettings settings;

private:
    std::vector<std::unique_ptr<Grid>> grids;
    std::map<std::string, Grid*> byName;
};

}  // namespace kelvotest
