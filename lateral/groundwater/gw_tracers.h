#pragma once
// Tracers carried in the aquifer layers: the decay of radioactive tracers at the start of a
// sub-step and the mixing of each cell's water with the water that flowed in during it.
#include "framework/zonal_statistic.h"
#include "lateral/groundwater/gw_solvers.h"

// The concentration grids of one tracer around layer i.
struct GwTracerLayer {
    double** above = nullptr;  // layer i-1, null for the first layer
    double** own = nullptr;    // layer i
    double** below = nullptr;  // layer i+1, null for the last layer
    double** mixed = nullptr;  // written: the concentration after the sub-step
};

// Multiplies the concentration of the computed cells of row r by factor.
void DecayTracerRow(const GwCellSelection& cells, double** concentration, double factor, int r);

// Mixes row r of layer i after a sub-step of dt seconds: the stored water at the start of the
// sub-step and every inflow carry the concentration of their upstream side; a cell that holds
// no water gets 0. Each new concentration is added to the cell's zone record of the statistic
// (zoneIndex maps zone codes to records; none without a statistic): with cell weights w,
// sx += c w, n += w H, RelCellSum += w; without, sx += c, n += H, RelCellSum += H (H the water
// volume after the inflows [m3]).
void MixTracerRow(const GwCellSelection& cells, const GwLayerView& layer, double dt,
                  const GwTracerLayer& tracer, double** weights, const int* zoneIndex, ZonalStatistic* statistic,
                  int r);
