#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/zonal_statistic.h"
#include "framework/zone_record.h"

// The concentration statistic and grid of one tracer in one layer of a module that keeps
// its tracers per layer (groundwater).
struct StatisticLayer {
    std::vector<ZoneRecord> zoneRecords;        // 0..zoneCount, borrowed by the statistic
    std::unique_ptr<ZonalStatistic> statistic;  // the layer's concentration statistic
    std::string statisticFileName;
    std::string gridFileName;
    int gridIndex = 0;        // grid-memory index of the concentration grid
    double** grid = nullptr;  // concentration grid, freed by the module that made it
};

// A module's statistics and grids of one tracer. The sub-model base makes the zone records,
// the statistic, the names and the storage and flux grids (SubModel::InitTracers) and
// releases them (SubModel::FreeStatisticItems); the fields after them are bound and
// released by the modules that use them.
struct StatisticItem {
    std::vector<ZoneRecord> zoneRecords;        // 0..zoneCount, borrowed by the statistic
    std::unique_ptr<ZonalStatistic> statistic;  // concentration statistic of the tracer
    std::string statisticFileName;              // with the output directory in front
    std::string gridFileName;                   // file of the storage (and flux) grid
    int storageIndex = 0;                       // grid-memory index of the storage grid
    int fluxIndex = 0;                          // grid-memory index of the flux grid
    double** storageGrid = nullptr;             // concentration in storage, rows 1..nrows
    double** fluxGrid = nullptr;                // concentration of the outflow, rows 1..nrows

    double** inputFluxGrid = nullptr;      // borrowed: concentration of the water coming in
    double** siltingUpFluxGrid = nullptr;  // borrowed: outflow of the silting-up model, or none
    double*** storageStack = nullptr;      // per-layer tracer storage of the soil model
    std::vector<StatisticLayer> layers;    // per-layer items 1..L of groundwater, 0 unused
};
