#pragma once
// A small raster for the fuzz targets of the meteorological sections: zone grid, elevation,
// cell weights, owner ranks, two region grids with their weights and the grids "a",
// "precipitation", "temperature" and "wind_speed"; a fresh working directory under /tmp.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/sub_model.h"
#include "framework/zone_record.h"

namespace fuzzraster {

constexpr int Rows = 4, Cols = 5, Grids = 12;
constexpr double Nodata = -9999.0;

struct Raster {
    Raster()
    {
        for (int r = 0; r <= Rows; ++r) ranges[r][0] = 1, ranges[r][1] = Cols;
        for (int i = 0; i < Grids; ++i) {
            grids[i] = memory.matrix(1, Rows, 1, Cols, Rows);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Cols; ++c) grids[i][r][c] = Value(i, r, c);
        }
        grids[0][1][1] = Nodata;
        rankOfCode[10] = 1, rankOfCode[20] = 2, rankOfCode[30] = 3;
    }
    static double Value(int grid, int r, int c)
    {
        switch (grid) {
            case 0:
                return 1.0;  // zone
            case 1:
                return 1000.0 + 150.0 * ((r * 7 + c * 3) % 5);  // elevation
            case 2:
                return 1.0;  // RelCellArea
            case 3:
                return 0.0;  // MPIRegions
            case 4:
                return c <= 2 ? 10.0 : c <= 4 ? 20.0 : 30.0;  // regions
            case 5:
                return 0.7;
            case 6:
                return c <= 2 ? 20.0 : 10.0;
            case 7:
                return 0.3;
            case 8:
                return 0.5 * (r + c);  // a
            case 9:
                return 2.0 * ((r * c) % 4) - 1.0;  // precipitation, one cell missing below
            case 10:
                return 3.0 - 2.0 * r;  // temperature
            default:
                return 0.7 * c;  // wind_speed
        }
    }
    void Register(GridMemoryTable& table) const
    {
        const char* names[Grids] = {"[zone_grid]",         "[elevation_model]",   "RelCellArea",
                                    "MPIRegions",          "regression_regions",  "regression_weights1",
                                    "regression_regions2", "regression_weights2", "a",
                                    "precipitation",       "temperature",         "wind_speed"};
        for (int i = 0; i < Grids; ++i) {
            GridEntry& entry = table.entries()[i + 1];
            entry.identifier = names[i];
            entry.fileName = names[i];
            entry.grid = grids[i];
            entry.firstRow = 1;
            entry.lastRow = Rows;
        }
    }
    // Settings of a run on this raster reading the control file path.
    SubModelSettings Settings(GridMemoryTable& table, const std::string& path, const std::string& directory)
    {
        Register(table);
        SubModelSettings s;
        s.controlFile = path;
        s.cellsize = 100.0;
        s.nodata = Nodata;
        s.gridMemory = table.entries();
        s.zoneIndexOfCode = zoneIndexOfCode;
        s.zoneTable = zones;
        s.zoneCount = 1;
        s.maxZoneCode = 1;
        s.ncols = Cols;
        s.nrows = Rows;
        s.firstRow = 1;
        s.lastRow = Rows;
        s.rowColumnRanges = ranges;
        s.regionCount = 3;
        s.maxRegionCode = 30;
        s.regionIndexOfCode = rankOfCode;
        s.DefaultOutputDirectory = directory.c_str();
        s.endDay = 2, s.endMonth = 1, s.endYear = 2000;
        return s;
    }
    MemoryHandling memory;
    double** grids[Grids] = {};
    int ranges[Rows + 1][2] = {};
    int zoneIndexOfCode[2] = {0, 1};
    ZoneRecord zones[2] = {{0, 0, 0, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    int rankOfCode[31] = {};
};

// A fresh directory under /tmp that becomes the working directory.
inline std::string WorkingDirectory(const char* prefix)
{
    std::string name = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(name.data()) || chdir(name.c_str()) != 0) std::abort();
    return name + "/";
}

}  // namespace fuzzraster
