#pragma once
// A small raster with the grids the snow module reads, standing in for the set-up, the
// meteorological interpolators, the evapotranspiration and interception models and the soil
// model's layered-snow stacks, and a control file with a "[snow_model]" section made of
// replaceable lines.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/statistic_registry.h"
#include "snow/snow_module.h"
#include "support/module_fixture.h"

namespace snowtest {

constexpr double Nodata = -9999.0;

using Grid = kelvotest::Grid;

// A stack over rows 1..rows, levels 0..levels, zeroed.
class Stack {
public:
    Stack(int rows, int columns, int levels) : rows(rows)
    {
        cells = memory.alloc_3_d_matrix(1, rows, 1, columns, levels, rows);
    }
    ~Stack() { memory.free_3_d_matrix(cells, 1, rows); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    double*** cells;

private:
    MemoryHandling memory;
    int rows;
};

// The lines of "[snow_model]" by their number in the reading order (1 the method); the section
// holds lines 1..41, and 42..63 for methods above 4. A line set to Drop is left out; a value
// that is empty or starts with "=" is the whole line, without the comment the others get.
struct Section {
    static constexpr const char* Drop = "<drop>";
    std::string active = "1", interval = "60";
    std::map<int, std::string> lines;

    explicit Section(int method = 3)
    {
        const char* defaults[] = {
            "",             "3",          "2",           "1",           "0",            "0.1",
            "0.05",         "1",          "2",           "0.5",         "0.01",         "0.5",
            "2",            "0.5",        "0.9",         "rain.asc",    "0",            "rain.stat 0",
            "snow.asc",     "0",          "snow.stat 0", "days.asc",    "0",            "days.stat 0",
            "age.asc",      "0",          "age.stat 0",  "albedo.stat 0", "outflow.asc", "0",
            "outflow.stat 0", "melt.asc", "0",           "melt.stat 0", "solid.asc",    "0",
            "liquid.asc",   "0",          "total.stat 0", "total.asc",  "0",            "0",
            "snowtemp.asc", "0",          "snowtemp.stat 0", "surftemp.asc", "0",       "surftemp.stat 0",
            "input.asc",    "0",          "input.stat 0", "mobile.asc", "0",            "mobile.stat 0",
            "deposition.asc", "0",        "deposition.stat 0", "55",    "1",            "30",
            "0.01",         "1",          "1",           "1"};
        for (int i = 1; i <= 63; ++i) lines[i] = defaults[i];
        lines[1] = std::to_string(method);
    }

    std::string Text(const std::string& after = "[ice_firn]\n0\n") const
    {
        std::string t = "[snow_model]\n" + active + " active\n" + interval + " minutes\n";
        const int last = std::stoi(lines.at(1)) > 4 ? 63 : 41;
        for (int i = 1; i <= last; ++i) {
            const std::string& v = lines.at(i);
            if (v == Drop) continue;
            // An empty value or one starting with "=" stands as the whole line.
            if (v.empty() || v[0] == '=')
                t += (v.empty() ? v : v.substr(1)) + "\n";
            else
                t += v + " line" + std::to_string(i) + "\n";
        }
        return t + after + "[end]\nlast line\n";
    }
};

// The run: a raster of rows x columns cells (zone 1, cell (1,1) outside the catchment), the
// grids by identifier, and the settings of a sub-model on one process.
class SnowRun : public kelvotest::ModuleRaster {
public:
    SnowRun(int rows = 3, int columns = 4) : ModuleRaster({rows, columns})
    {
        zones->cells[1][1] = Nodata;
        Add("[elevation_model]", 500.0, 2);
        Add("zonegrid_soilmodel", 1.0)->cells[1][1] = Nodata;
    }

    // Registers a stack of levels 0..levels.
    Stack* AddStack(const std::string& identifier, int levels)
    {
        const int index = FirstFree();
        stacks.push_back(std::make_unique<Stack>(rows, columns, levels));
        GridEntry& entry = table.entries()[index];
        entry.identifier = identifier;
        entry.fileName = identifier + ".stack";
        entry.stack = stacks.back()->cells;
        entry.levelCount = levels;
        entry.firstRow = 1;
        entry.lastRow = rows;
        return stacks.back().get();
    }

    // The grids every snow method reads.
    void CommonInputs()
    {
        Add("albedo", 0.6);
        Add("landuse1", 3.0);
        Add("precipitation", 2.0);
        Add("temperature", -1.0);
        Add("wind_speed", 2.0);
    }
    // The further grids of the slide, deposition-index and energy-balance methods.
    void AllMethodInputs()
    {
        CommonInputs();
        for (int k = 1; k <= 4; ++k) Add("slidefraction" + std::to_string(k), 0.25);
        Add("slope_angle", 20.0);
        Add("deposition_index", 1.0);
        Add("cloudiness", 0.5);
        Add("air_humidity", 0.7);
        Add("AspectCorrectedGlobalRadiation", 200.0);
    }

    std::unique_ptr<SnowModule> Make(const std::string& text, int& code, DiagnosticsLog* log = nullptr)
    {
        WriteControlFile(text);
        return std::make_unique<SnowModule>(code, log ? log : &capture.log, &registry,
                                            StatisticRegistry::Capacity, "snow_model", settings);
    }
    std::unique_ptr<SnowModule> Make(const Section& section, int& code) { return Make(section.Text(), code); }

    std::vector<std::unique_ptr<Stack>> stacks;
};

}  // namespace snowtest
