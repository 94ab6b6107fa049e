#pragma once
// A small raster with the grids the silting-up module reads (zones 1 and 2, cell (1,1) outside
// the catchment), a land-use table with a tilled field and a grass without tillage days, a
// soil table of one loam, and a control file with a "[SiltingUpModel]" section.
#include <memory>
#include <string>
#include <vector>

#include "framework/statistic_registry.h"
#include "lateral/silting_up/silting_up_module.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/soil_entry.h"
#include "support/module_fixture.h"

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
        std::string t = "[SiltingUpModel]\n1 active\n60 minutes\n" + head + "qdsu.txt 0\n";
        for (const char* name : {"disp", "rp", "ekin", "tsbb", "qdsu"})
            t += std::string(name) + ".asc\n" + writeCode + "\n";
        return t + "1 2\n0.5 0.01\n" + readCode + "\n" + tail + "[end]\nlast line\n";
    }
};

class SuRun : public kelvotest::ModuleRaster {
public:
    SuRun(int rows, int columns) : ModuleRaster({rows, columns, 100.0, Nodata, 2})
    {
        Add("[elevation_model]", 500.0, 2);
        zones->cells[1][1] = Nodata;
        Add("landuse1", 1.0);
        Add("vegetation_coverage_degree1", 0.1);
        Add("soil_types", 1.0);
        Add("SurfStorSiltingUp", 0.0);
        Add("precipitation", 10.0);

        landuse.resize(3);
        landuse[0].SetCode(2);
        landuse[1].ReadLanduseBlock(&capture.log,
                                    LanduseBlock(1, "SoilTillage = 100 250; SR_ResidCovrg = 0.1 0.2 0.3 0.1;"),
                                    "VariableDayCount");
        landuse[2].ReadLanduseBlock(&capture.log, LanduseBlock(2, ""), "VariableDayCount");
        soil.resize(2);
        soil[0].code = 1;
        soil[1].GrainSizeDist = {0.4, 0.4, 0.2, 0, 0, 0, 0};
        for (int i = 1; i <= 10; ++i) soil[1].SU_PAR[i] = i;
        settings.landuseTable = landuse.data();
        settings.soilTable = soil.data();
    }

    std::unique_ptr<SiltingUpModule> Module(const Section& section, int& code)
    {
        WriteControlFile(section.Text());
        auto module = std::make_unique<SiltingUpModule>(code, &capture.log, &registry, StatisticRegistry::Capacity,
                                                        "SiltingUpModel", settings);
        if (code == 0) {
            module->SetInputGrid(0);
            module->SetMode(1);
        }
        return module;
    }

    std::vector<LanduseEntry> landuse;
    std::vector<SoilEntry> soil;
};

}  // namespace sutest
