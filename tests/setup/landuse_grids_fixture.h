#pragma once
// A settings object on one process with a 2 x 3 raster, an albedo grid and a land-use grid,
// ready for the land-use parameter grids: land use 1 in column 1, 2 in columns 2 and 3;
// cell (2,3) lies outside the catchment. Data stamped 23 h end the day.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/test_log.h"

namespace landuse_grids_fixture {

constexpr double Nd = -9999.0;
using Values = std::function<double(int, int)>;

// A block entry of method VariableDayCount with samples on days 1, 120, 240 and 366: the
// cover reaches 1 and the roughness and root depth lie below their smallest grid values on
// day 120.
inline const char* const Grass =
    "1 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 0.005 0.04 0.02; VCF = 0.6 1.0 0.8 0.6; RootDepth = 0.3 0.004 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; }\n";

// Day and month of a day of the year, counted here with the Gregorian rule.
struct DayAndMonth {
    long day, month;
};
inline DayAndMonth DateOfDay(long year, int dayOfYear)
{
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long month = 1;
    while (dayOfYear > lengths[month - 1]) dayOfYear -= lengths[month++ - 1];
    return {dayOfYear, month};
}

class LanduseGrids {
public:
    static constexpr int Rows = 2, Cols = 3;
    LanduseGrids()
    {
        s.nrows = Rows;
        s.ncols = Cols;
        s.cellsize = 100.0;
        s.nodata = Nd;
        s.firstRow = 1;
        s.lastRow = Rows;
        s.mpiRank = 0;
        s.mpiSize = 1;
        s.timeShift = 1.0;  // data stamped 23 h end the day
        s.startDay = 30;
        s.startMonth = 4;
        s.startYear = 2019;  // day of year 120
        Add(1, "[zone_grid]", [](int r, int c) { return r == 2 && c == 3 ? Nd : 1.0; });
        elevation = Add(2, "[elevation_model]", [](int, int) { return 400.0; });
        albedo = Add(3, "albedo", [](int, int) { return 0.33; });
        landuse = Add(4, "landuse1", [](int, int c) { return c == 1 ? 1.0 : 2.0; });
        Layers(1);
        ranges.reset(new int[Rows + 1][2]{{0, -1}, {1, 3}, {1, 2}});
        s.rowColumnRanges = ranges.get();
        table.resize(3);
        table[0].code = 2;
        for (int l = 1; l <= 2; ++l) table[l].ReadLanduseBlock(&capture.log, Grass, "VariableDayCount");
        // Land use 2 keeps the albedo the user gave: character 8 is "0".
        table[2].SetParameterFlags(0xFE);
        s.landuseTable = table.data();
    }
    ~LanduseGrids()
    {
        GridEntry* entries = grids.entries();
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i) {
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, Cols, Rows);
            s.free_3_d_matrix(entries[i].stack, entries[i].firstRow, entries[i].lastRow);
        }
    }
    LanduseGrids(const LanduseGrids&) = delete;
    LanduseGrids& operator=(const LanduseGrids&) = delete;

    // Every one of the layers 1..count takes the land use of the land-use grid.
    void Layers(int count) { s.landuseLayers.assign(static_cast<std::size_t>(count) + 1, landuse); }
    // Entry l read anew from a block entry of the named method.
    void Use(int l, const std::string& block, const std::string& method)
    {
        table[l] = LanduseEntry();
        table[l].ReadLanduseBlock(&capture.log, block, method);
    }
    double** Add(int index, const char* identifier, const Values& value)
    {
        double** grid = s.matrix(1, Rows, 1, Cols, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c) grid[r][c] = value(r, c);
        s.RegisterGrid(index, identifier, grid, nullptr, 0, identifier, 0, 1, Rows);
        return grid;
    }
    // A grid registered in the first free entry, as a module after the start-up would.
    double** AddAfterStartUp(const char* identifier, const Values& value)
    {
        return Add(s.FirstFreeEntry(), identifier, value);
    }
    GridEntry& Entry(const char* identifier)
    {
        const int index = s.FindGrid(identifier, false);
        EXPECT_NE(index, 0) << identifier;
        return grids.entries()[index];
    }
    double At(const char* identifier, int r, int c)
    {
        const int index = s.FindGrid(identifier, false);
        EXPECT_NE(index, 0) << identifier;
        return index ? grids.entries()[index].grid[r][c] : 0.0;
    }
    // The last step of day dayOfYear of year, at 23 h.
    void EndOfDay(long year, int dayOfYear, int minutes = 1440, bool evapotranspirationActive = true)
    {
        const DayAndMonth date = DateOfDay(year, dayOfYear);
        s.UpdateLanduseParamsTheta(23, date.day, date.month, year, minutes, evapotranspirationActive, 999.0);
    }
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }
    bool InDiagnosticsFile(const std::string& text) const
    {
        return kelvotest::ReadFile(capture.log.FileName()).find(text) != std::string::npos;
    }

    kelvotest::LogCapture capture;
    GridMemoryTable grids;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings s{code, &capture.log, capture.dir.file("control.txt"), &registry, 10, 2, grids.entries()};
    std::unique_ptr<int[][2]> ranges;
    LanduseTable table;
    double** elevation = nullptr;
    double** albedo = nullptr;
    double** landuse = nullptr;
};

}  // namespace landuse_grids_fixture
