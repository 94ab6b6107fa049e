#pragma once
// Grids of the layered snow on the soil columns: those linked from the snow model and the
// snow-layer stacks the soil model keeps (levels 0..S, level j the snow layer j, 1 the top).
#include "soil/soil_grids.h"

// Grids of the snow model, found by identifier; null when absent.
struct SnowModelGrids {
    double** surftemp = nullptr;              // K
    double** surftempOnGlacier = nullptr;     // K
    double** energyBalance = nullptr;         // W/m2
    double** energyBalanceOnGlacier = nullptr;  // W/m2
    double** rainFraction = nullptr;          // mm per step
    double** snowstorageSolid = nullptr;      // mm
    double** snowstorageLiquid = nullptr;     // mm
    double** snowStorageTotal = nullptr;      // mm
    double** meltFromSnowcover = nullptr;     // mm per step
};

struct SnowLayerGrids {
    SoilGrid theta;            // water content (ice and liquid)
    SoilGrid geodeticHeights;  // m, lower boundary of each layer; level 0 the top of layer 1
    SoilGrid hydraulicHeads;   // m
    SoilGrid solid;            // mm of ice; level 0 the sum
    SoilGrid liquid;           // mm of liquid water; level 0 the sum
    SoilGrid thickness;        // m; nodata until needed
    SoilGrid density;          // relative to water; nodata until needed
    SoilGrid temperature;      // degC, with heat transfer only
    SoilGrid qDown;            // water flux per layer boundary
    SoilGrid upperIndex;       // grid: uppermost layer holding snow, S + 1 for none
};
