#pragma once
// A small raster with the grids the soil model looks up, standing in for the land-use
// parameter grids, evapotranspiration and the settings object, a soil table of one type and
// a control file whose [unsatzon_model] section is made of replaceable lines.
#include <omp.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/tables/irrigation_table.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"
#include "support/error_code.h"
#include "support/module_fixture.h"

namespace soiltest {

constexpr double Nodata = -9999.0;

using Grid = kelvotest::Grid;

// Runs in a directory while it lives (the per-process log "modell_%d.log" that the set-up
// appends to is then the test's own).
using WorkingDirectory = kelvotest::WorkingDirectory;

// Sets the number of OpenMP threads while it lives; the previous number comes back however the
// test ends, so that a failing test leaves no thread count to the tests after it.
class OmpThreads {
public:
    explicit OmpThreads(int threads) : previous(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~OmpThreads() { omp_set_num_threads(previous); }
    OmpThreads(const OmpThreads&) = delete;
    OmpThreads& operator=(const OmpThreads&) = delete;

private:
    int previous;
};

// The lines of [unsatzon_model], in the order they are read.
struct Section {
    std::string active = "1", interval = "60", method = "2", surface = "0", pond = "0", drainage = "0",
                clay = "0", claySat = "0", ini = "2";
    std::vector<std::string> statistics = std::vector<std::string>(16, "");  // "name code", empty: defaults
    std::vector<std::string> gridNames = std::vector<std::string>(24, "");   // empty: "gridN.asc"
    std::string control = "0 0";
    std::vector<std::string> pointFiles = {"qbottom.txt", "theta.txt", "hhyd.txt",
                                           "other.txt",   "etr.txt",   "interflow.txt"};
    std::string codes = "1 2";
    std::vector<std::string> table = {"1 1", "1 1", "1 1", "0.5 0.5", "2 2", "0.1 0.1"};
    std::string readCode = "0", storage = "store.txt";
    std::string method3 = "30 s\nsubsteps.stat 0\nsubsteps.asc\n0\n";
    std::string extra;  // further sections appended

    std::string Text() const
    {
        std::string t = "[unsatzon_model]\n";
        for (const std::string* v : {&active, &interval, &method, &surface, &pond, &drainage, &clay, &claySat, &ini})
            t += *v + " value\n";
        for (int i = 0; i < 16; ++i)
            t += (statistics[i].empty() ? "stat" + std::to_string(i) + ".txt 0" : statistics[i]) + " statistic\n";
        for (int i = 0; i < 24; ++i)
            t += (gridNames[i].empty() ? "grid" + std::to_string(i) + ".asc" : gridNames[i]) + "\n0 write code\n";
        t += control + " control point\n";
        for (const std::string& f : pointFiles) t += f + " file\n";
        t += codes + " codes\n";
        for (const std::string& l : table) t += l + " parameter\n";
        t += readCode + " read code\n" + storage + " storage\n";
        if (method == "3") t += method3;
        return t + extra + "[end]\nlast line\n";
    }
};

// Sections used by several tests.
inline std::string HeatSection(const std::string& shortest = "60", const std::string& longest = "1800")
{
    return "[heat_transfer]\n1 on\n1 method\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n"
           "1940\n2090\n334000\n1000\n1.22\n0.5\n" +
           shortest + "\n" + longest + "\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stack\n0\nthaw.asc\n0\n";
}

// A snow type of the layered snow with the given number of layers.
inline std::string SnowType(int code, int layers)
{
    return std::to_string(code) + " snow { method = MultipleHorizons; layers = " + std::to_string(layers) +
           "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 5; Par_n = 2; thickness = 0.1; "
           "DryDensity = 300; }\n";
}

inline std::string LayeredSnowSection(const std::string& onOff = "1")
{
    std::string t = "[LayeredSnowModel]\n" + onOff + " switch\n1 method\n500\n600\n-1.5 offset\n0.2\n0.08\n1\n0\n";
    for (const char* stack : {"swes", "swel", "tsnow", "thsnow", "hhsnow", "hgsnow", "qsnow", "dsnow", "rhosnow"})
        t += std::string(stack) + ".stack\n0\n";
    return t + "upper.asc\n0\n";
}

// A soil type of L layers of thickness dz (m), loam parameters.
inline std::string LoamBlock(int L, double dz = 0.2)
{
    return "1 loam { method = MultipleHorizons; layers = " + std::to_string(L) +
           "; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = " +
           std::to_string(dz) + "; }";
}

// rows x columns cells of zones 1 (left half) and 2 (right half); cell (1,1) lies outside
// the catchment. The settings are those of one process owning every row. The run works in its
// own directory while it lives.
class SoilRun : public kelvotest::ModuleRaster {
public:
    explicit SoilRun(int rows = 2, int columns = 4, int layers = 10)
        : ModuleRaster({rows, columns, 100.0, Nodata, 2})
    {
        Add("[elevation_model]", 1000.0, 2);
        double** soilZones = Add("zonegrid_soilmodel", 1.0, 3)->cells;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) soilZones[r][c] = zones->cells[r][c];
        zones->cells[1][1] = soilZones[1][1] = Nodata;
        for (const char* id : {"landuse1", "root_depth1", "vegetation_coverage_degree1", "leaf_area_index1",
                               "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "RoughnessLength1",
                               "pot_transpiration0", "pot_transpiration1", "real_transpiration0",
                               "real_transpiration1", "SurfaceEvaporationResistance", "albedo",
                               "potential_evaporation", "real_evaporation", "slope_angle", "soil_types"})
            Add(id, 1.0);
        SetSoil(LoamBlock(layers));
    }

    void SetSoil(const std::string& block)
    {
        soils.assign(2, SoilEntry{});
        soils[1].ReadSoilBlock(nullptr, block);
        soils[0].code = 1;
        settings.soilTable = soils.data();
    }

    // The identifiers of the grid memory from entry `from` on, in entry order.
    std::vector<std::string> Identifiers(int from) const
    {
        std::vector<std::string> ids;
        GridMemoryTable& t = const_cast<GridMemoryTable&>(table);
        for (int i = from; i < GridMemoryTable::GridMemorySize && t.entries()[i].identifier; ++i)
            ids.push_back(*t.entries()[i].identifier);
        return ids;
    }

    std::unique_ptr<SoilModule> Module(const std::string& controlText, int& code)
    {
        WriteControlFile(controlText);
        return std::make_unique<SoilModule>(code, &capture.log, &registry, StatisticRegistry::Capacity,
                                            "unsatzon_model", settings, byOwner, byRank, links, 1);
    }
    std::unique_ptr<SoilModule> Module(const Section& section, int& code)
    {
        return Module(section.Text(), code);
    }

    WorkingDirectory here{capture.dir.path()};  // the per-process log and other relative files land here
    std::vector<SoilEntry> soils;
    LinkCellTable byOwner, byRank;
    std::vector<RiverLink> links;
};

}  // namespace soiltest
