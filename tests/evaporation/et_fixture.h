#pragma once
// A small raster with the grids the evapotranspiration module reads, standing in for the
// meteorological interpolators, the land-use parameter grids and the soil and snow models,
// and a control file with an "[evapotranspiration]" section made of replaceable values.
#include <memory>
#include <string>

#include "evaporation/evapotranspiration_module.h"
#include "framework/statistic_registry.h"
#include "support/error_code.h"
#include "support/module_fixture.h"

namespace ettest {

constexpr double Nodata = -9999.0;

using Grid = kelvotest::Grid;

// The values of the section, one line each, in the order the module reads them.
struct Section {
    std::string active = "1", interval = "60", method = "1";
    std::string PEC = "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.2";
    std::string fh = "0.20 0.21 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.20 0.20";
    std::string fk = "1.0";
    std::string etpGrid = "etp.asc", etpCode = "0", etpStat = "etp.stat 0";
    std::string etrGrid = "etr.asc", etrCode = "0", etrStat = "etr.stat 0";
    std::string evapGrid = "evap.asc", evapCode = "0", evapStat = "evap.stat 0";
    std::string realGrid = "evr.asc", realCode = "0", realStat = "evr.stat 0";
    std::string snowGrid = "snowev.asc", snowCode = "0", snowStat = "snowev.stat 0";
    std::string eipGrid = "eip.asc", eipCode = "0", eipStat = "eip.stat 0";
    std::string rgexStat = "rgex.stat 0";
    std::string r = "0.25 0.5 0.25 0.0";
    std::string CS = "0.072 -0.808 1.749 -0.239";
    std::string tau = "0.7 0.1";
    std::string H = "1000";
    std::string amplitude = "8 8 8 8 8 8 8 8 8 8 8 8";
    std::string share = "0.6 0.0";
    std::string cloudiness = "cloud.stat 0";
    std::string lake;  // a "[lake_model]" section appended when not empty

    std::string Text() const
    {
        std::string t = "[evapotranspiration]\n" + active + " active\n" + interval + " minutes\n" + method +
                         " method\n" + PEC + "\n" + fh + "\n" + fk + " fk\n";
        for (const std::string* v : {&etpGrid, &etpCode, &etpStat, &etrGrid, &etrCode, &etrStat, &evapGrid,
                                     &evapCode, &evapStat, &realGrid, &realCode, &realStat, &snowGrid, &snowCode,
                                     &snowStat, &eipGrid, &eipCode, &eipStat, &rgexStat})
            t += *v + " value\n";
        for (const std::string* v : {&r, &CS, &tau, &H, &amplitude, &share}) t += *v + " comment\n";
        t += cloudiness + "\n";
        if (!lake.empty()) t += lake;
        return t + "[end]\nlast line\n";
    }
};

// The run: a raster of rows x columns cells (zone 1, cell (1,1) outside the catchment), the
// grids by identifier, and the settings of a sub-model on one process.
class EtRun : public kelvotest::ModuleRaster {
public:
    EtRun(int rows = 2, int columns = 3) : ModuleRaster({rows, columns})
    {
        zones->cells[1][1] = Nodata;
        Add("[elevation_model]", 500.0, 2);
        settings.latitude = 40.0;
        settings.longitude = -105.0;
        settings.referenceMeridian = -105.0;
    }

    // The meteorological and land-use inputs of a Penman-Monteith run with L layers.
    void PenmanMonteithInputs(int L = 1, const std::string& radiationInput = "global_radiation")
    {
        Add("temperature", 20.0);
        Add("air_humidity", 0.5);
        Add("wind_speed", 2.0);
        Add(radiationInput, radiationInput == "sunshine_duration" ? 0.5 : 300.0);
        Add("albedo", 0.2);
        Add("landuse", 1.0);
        Add("SurfaceEvaporationResistance", 200.0);
        for (int k = 1; k <= L; ++k) {
            const std::string n = std::to_string(k);
            Add("landuse" + n, 1.0);
            Add("leaf_area_index" + n, 3.0);
            Add("root_depth" + n, 0.5);
            Add("vegetation_coverage_degree" + n, 1.0);
            Add("SurfaceCanopyResistance" + n, 60.0);
            Add("SurfaceIntercepResistance" + n, 20.0);
            Add("RoughnessLength" + n, 0.1);
        }
    }

    std::unique_ptr<EvapotranspirationModule> Module(const Section& section, int& code)
    {
        WriteControlFile(section.Text());
        return std::make_unique<EvapotranspirationModule>(code, &capture.log, &registry,
                                                          StatisticRegistry::Capacity, "evapotranspiration",
                                                          settings);
    }
};

}  // namespace ettest
