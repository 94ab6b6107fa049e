#pragma once
// The groundwater table inside one soil column, as plain functions of explicit inputs.
// Column arrays are indexed by layer (1 = top); z[k] is the elevation [m] of the lower boundary
// of layer k (z[0] the ground surface), d thicknesses [m], water contents in m3/m3.

struct SoilEntry;

// Groundwater terms of the column, read by GroundwaterLevelChangeVolume.
struct GroundwaterExchange {
    double baseflow = 0.0;          // m/s, drained from the groundwater
    double extraction = 0.0;        // m/s, X[0]: taken from the groundwater below the column
    double riverInfiltration = 0.0;  // m/s, from the river into the groundwater
    double riverExfiltration = 0.0;  // m/s, from the groundwater into the river
};

// Recharge of the groundwater over a step of dt seconds [mm; negative: capillary rise] when the
// table moved from layer oldLayer at elevation oldTable [m] to newLayer at newTable. X holds
// the per-layer extraction rates [m/s], q the boundary fluxes [m/s] (positive upwards). Once
// the column is coupled to an external table the result is the flux into the groundwater
// layer. River terms count only with the groundwater model active.
double GroundwaterLevelChangeVolume(bool coupled, bool groundwaterModelActive, int oldLayer, int newLayer,
                                   double oldTable, double newTable, double dt, const double* z,
                                   const double* theta, const double* thetaSat, const double* theta0,
                                   const double* X, const double* d, const double* q,
                                   const GroundwaterExchange& exchange);

// Result of moving a column's table to an external table.
struct TableAdjustment {
    int layer;       // new groundwater layer
    double table;    // new table elevation [m] (the lowest boundary when the external one lies below)
    double balance;  // mm, water added to the column (negative: released)
};

// Moves the table of a column of the soil type from layer `layer` at elevation `table` to the
// external elevation `external` [m], draining the specific yield (theta_sat - theta at 3.45 m
// suction) of the layers it falls through or saturating the layers it rises into. theta
// changes in place; layer 1 is never filled above saturation.
TableAdjustment AdjustToGroundwaterTable(const SoilEntry& soil, int layer, double table, double external,
                                         const double* z, const double* d, double* theta);

// Drainable pore volume [mm] below the table in layer `layer`: the specific yield of the
// layers from the groundwater layer to the second-to-last one.
double DrainablePoreVolume(const SoilEntry& soil, int layer, const double* d);
