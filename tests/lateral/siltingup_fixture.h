/*
 * Builds what the silting-up module needs to be constructed on its own. SuRun fills the grid,
 * land-use and soil tables and the settings that point to them; Section supplies the control-file
 * text, which Module writes out before it constructs the module. Tests may change cell values
 * between steps, as module and test share the same cells, but extra grids and settings must be in
 * place before Module is called. The run owns what the module points to and has to live longer.
 */
#pragma once
// A small raster with the grids the silting-up module reads (zones 1 and 2, cell (1,1) outside
// the catchment), a land-use table with a tilled field and a grass without tillage days, a
// soil table of one loam, and a control file with a "[SiltingUpModel]" section.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/statistic_registry.h"
#include "framework/zone_record.h"
#include "lateral/silting_up/siltingup.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/soil_entry.h"
#include "support/test_files.h"
#include "support/test_grid.h"
#include "support/test_log.h"

namespace sutest {

constexpr double Nodata = -9999.0;

using Grid = kelvotest::Grid;

inline std::string LanduseBlock(int code, const std::string& extra)
{
    return std::to_string(code) +
           " field method = VariableDayCount {\n"
           "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
           "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
           "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
           "  AltDep = 0 0 0 0; " +
           extra + " }\n";
}

// Method line and statements; the rest of the section is fixed.
struct Section {
    std::string head = "sdisp.txt 0\n";  // method 1 without a method line
    std::string writeCode = "0";
    std::string readCode = "0";
    std::string tail;  // parameters or the statement block
    std::string Text() const
    {
        // The order of the lines matters, as the section is read from top to bottom. The tail is
        // followed directly by [end], so a tail that is not empty has to finish with a line break.
        std::string t = "[SiltingUpModel]\n1 active\n60 minutes\n" + head + "qdsu.txt 0\n";
        for (const char* name : {"disp", "rp", "ekin", "tsbb", "qdsu"})
            t += std::string(name) + ".asc\n" + writeCode + "\n";
        return t + "1 2\n0.5 0.01\n" + readCode + "\n" + tail + "[end]\nlast line\n";
    }
};

class SuRun {
public:
    SuRun(int rows, int columns) : rows(rows), columns(columns)
    {
        zones = Add("[zone_grid]", 1.0, 1);
        Add("[elevation_model]", 500.0, 2);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) zones->cells[r][c] = c <= columns / 2 ? 1.0 : 2.0;
        // Set after the loop, which would otherwise put the cell back into zone 1.
        zones->cells[1][1] = Nodata;
        Add("landuse1", 1.0);
        Add("vegetation_coverage_degree1", 0.1);
        Add("soil_types", 1.0);
        Add("SurfStorSiltingUp", 0.0);
        Add("precipitation", 10.0);
        ranges = std::make_unique<int[][2]>(static_cast<std::size_t>(rows) + 1);
        // Row 1 also starts at column 1, so (1,1) is left out by its nodata zone and not by these
        // ranges.
        for (int r = 1; r <= rows; ++r) ranges[r][0] = 1, ranges[r][1] = columns;

        landuse.resize(3);
        // Element 0 is no land use: it carries 2, the number of blocks read below, and element 0
        // of the soil table carries 1 in the same way. Real entries therefore start at index 1.
        landuse[0].SetCode(2);
        landuse[1].ReadLanduseBlock(&capture.log,
                                    LanduseBlock(1, "SoilTillage = 100 250; SR_ResidCovrg = 0.1 0.2 0.3 0.1;"),
                                    "VariableDayCount");
        landuse[2].ReadLanduseBlock(&capture.log, LanduseBlock(2, ""), "VariableDayCount");
        soil.resize(2);
        soil[0].code = 1;
        soil[1].GrainSizeDist = {0.4, 0.4, 0.2, 0, 0, 0, 0};
        for (int i = 1; i <= 10; ++i) soil[1].SU_PAR[i] = i;

        // From here on the settings hold raw pointers into members of this object, so a run must
        // not be moved, nor these vectors resized, while they are in use.
        settings.cellsize = 100.0;
        settings.nodata = Nodata;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zoneTable;
        settings.zoneCount = 2;
        settings.maxZoneCode = 2;
        settings.ncols = columns;
        settings.nrows = rows;
        settings.firstRow = 1;
        settings.lastRow = rows;
        settings.rowColumnRanges = ranges.get();
        settings.DefaultOutputDirectory = directory.c_str();
        settings.InitialStateDirectory = directory.c_str();
        settings.landuseTable = landuse.data();
        settings.soilTable = soil.data();
    }

    Grid* Add(const std::string& identifier, double value, int index = 0)
    {
        if (index == 0) {
            // Index 0 asks for the first slot without an identifier, counted from 1. With slots 1
            // and 2 given by number, the constructor's other grids land in 3 to 7, in the order
            // they are added.
            index = 1;
            while (table.entries()[index].identifier) ++index;
        }
        grids.push_back(std::make_unique<Grid>(rows, columns, value));
        GridEntry& entry = table.entries()[index];
        entry.identifier = identifier;
        entry.fileName = identifier + ".asc";
        entry.grid = grids.back()->cells;
        entry.firstRow = 1;
        entry.lastRow = rows;
        byName[identifier] = grids.back().get();
        return grids.back().get();
    }
    // A name that was not added makes at() throw instead of creating an empty entry.
    double** operator[](const std::string& identifier) { return byName.at(identifier)->cells; }

    std::unique_ptr<siltingupclass> Module(const Section& section, int& code)
    {
        settings.controlFile = capture.dir.file("run.ini");
        kelvotest::WriteFile(settings.controlFile, section.Text());
        auto module = std::make_unique<siltingupclass>(code, &capture.log, &registry, StatisticRegistry::Capacity,
                                                       "SiltingUpModel", settings);
        // A failed construction skips these two calls but still returns the object, so callers
        // must look at the code before they run a step.
        if (code == 0) {
            module->SetInputGrid(0);
            module->SetMode(1);
        }
        return module;
    }

    int rows, columns;
    kelvotest::LogCapture capture;
    // Built from capture, which must therefore stay declared above it.
    std::string directory = capture.dir.path() + "/";
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<std::unique_ptr<Grid>> grids;
    std::map<std::string, Grid*> byName;
    Grid* zones = nullptr;
    std::unique_ptr<int[][2]> ranges;
    std::vector<landuse_entry> landuse;
    std::vector<soil_entry> soil;
    ZoneRecord zoneTable[3] = {{0, 0, 0, 1.0, 0}, {0, 0, 1, 0.5, 0}, {0, 0, 2, 0.5, 0}};
    // Leads from a zone code to its place in zoneTable; here both numbers are the same.
    std::vector<int> codeIndex = {0, 1, 2};
    SubModelSettings settings;
};

}  // namespace sutest
