#pragma once
// A snow module ready to step: every input grid of every method on a small raster, a land-use
// table whose albedo is 0.2 in January, and helpers to set one cell's state and forcing.
#include <memory>
#include <string>
#include <vector>

#include "setup/tables/landuse_entry.h"
#include "snow/snow_fixture.h"

namespace snowtest {

// Grass with the albedo 0.20 from day 1.
inline const char* const GrassBlock =
    "1 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; }\n";

class SteppingRun : public SnowRun {
public:
    SteppingRun(int rows = 3, int columns = 4) : SnowRun(rows, columns)
    {
        AllMethodInputs();
        Added("landuse1")->Fill(1.0);
        Added("deposition_index")->Fill(0.0);
        Add("vapor_pressure", 6.0);
        Add("temperature_night", -2.0);
        Add("snow_evaporation", 0.0);
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].ReadLanduseBlock(&capture.log, GrassBlock, "VariableDayCount");
        settings.landuseTable = landuse.data();
        settings.latitude = 47.0;
        settings.longitude = 11.0;
        settings.referenceMeridian = 15.0;
    }

    // Makes the module with the section and binds its inputs; fails the test on an error.
    SnowModule& Start(const Section& section)
    {
        int code = -1;
        module = Make(section, code);
        if (code != 0 || !module) throw std::runtime_error("snow module: code " + std::to_string(code));
        module->SetInputGrid(false);
        return *module;
    }

    void Cell(int r, int c, double solid, double liquid, double temperature, double precipitation)
    {
        module->snowstorage_solid.grid[r][c] = solid;
        module->snowstorage_liquid.grid[r][c] = liquid;
        (*this)["temperature"][r][c] = temperature;
        (*this)["precipitation"][r][c] = precipitation;
    }

    void Step(long hour = 12, long day = 15, long month = 1, long year = 2020)
    {
        module->ComputeTimeStep(hour, day, month, year);
    }

    std::vector<LanduseEntry> landuse;
    std::unique_ptr<SnowModule> module;
};

}  // namespace snowtest
