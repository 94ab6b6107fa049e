#pragma once
// The row passes of the groundwater model around the head solution: leakage between layers,
// transmissivities, Darcy fluxes and the water-balance error. Each works on one row of the
// own rows and writes only that row.
#include "lateral/groundwater/gw_solvers.h"

// Thickness reductions of the first layer: frozen soil [m] (used when given) or the thaw
// depth [m]; null grids reduce nothing.
struct GwThicknessReduction {
    double** frozenSoil = nullptr;
    double** thawDepth = nullptr;
    double frozenDepthScaling = 1.0;
};

// leakage[r][c] from the lower into the upper layer [m/s], kolmation [1/s].
void ComputeLeakageRow(const GwCellSelection& cells, const GwLayerView& upper,
                       const GwLayerView& lower, double** kolmation, double** leakage, int r);

// tx and ty of one layer in row r; reduction only for the first layer (else null).
void ComputeTransmissivitiesRow(const GwCellSelection& cells, const GwLayerView& layer,
                                const GwThicknessReduction* reduction, int r);

// flowX and flowY of one layer in row r [m/s].
void ComputeFlowsRow(const GwCellSelection& cells, const GwLayerView& layer, int r);

// balance of one layer in row r [mm] after a sub-step of dt seconds.
void ComputeBalanceRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r);
