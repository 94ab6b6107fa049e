#pragma once
// Per-layer water operations of one soil column, as plain functions of explicit inputs.
// Arrays are the column's work arrays indexed by layer (1 = top soil layer, index 0 the soil
// surface); depths, thicknesses, elevations and heads in m, fluxes in m/s (positive upwards,
// q[k] crosses the lower boundary of layer k), water contents in m3/m3, time steps in s.

struct SoilEntry;

// Darcy flux [m/s] between two neighbouring layers of conductivity K [m/s] and heads [m], whose
// middles lie 1 / inverseSpacing [m] apart (half the sum of their thicknesses); negative
// (downward) when the upper head is the higher one.
double DarcyFlux(double K, double headUpper, double headLower, double inverseSpacing);

// Conductivity [m/s] across the boundary of two unsaturated layers from their relative
// conductivities r1, r2 and saturated conductivities ks1, ks2. The smaller relative value is
// lifted to the larger over maxratio (when positive); a relative value of exactly 0 takes the other one. The
// boundaries of the groundwater layer (harmonic = true) use the thickness-weighted harmonic
// mean (0 when both are 0), the others the larger of the two.
double BoundaryConductivity(double r1, double r2, double ks1, double ks2, double thickness1, double thickness2,
                            double maxratio, bool harmonic);

// Integral of value*thickness (mode 1, m for a water content) or mean of value/theta_sat
// (other modes) over the layers of the soil type between two depths [m] below the surface;
// lower 9999 means the whole profile (TotalThickness deep). nodata when lower <= 0 or upper <
// -1e-4; 1 for an empty interval.
double IntegrateOverDepth(const SoilEntry& soil, const double* value, int mode, double upper, double lower,
                          double nodata);

// New water contents of layers first..last from the start values theta0, the boundary fluxes
// q, interflow qi and river exchange rin (into) and rex (out of the layer) [m/s] over the
// step, rate[k] being the step over the thickness of layer k [s/m], clamped to 0..1; thetaI
// receives the averaged iterate for iteration n (from 1). Returns the largest change of
// theta; counter receives n - 3 from the fourth iteration on. With balanced, the new water
// contents are taken from there unclamped (the layer balance's, the same sums of the same fluxes).
double UpdateTheta(int first, int last, int n, const double* rate, const double* rin, const double* rex,
                   double* theta, double* thetaI, const double* theta0, const double* q, const double* qi,
                   int& counter, const double* balanced = nullptr);

// Macropore filling of a soil column for the inflow rate [m/s] (reduced by what the macropores
// take); x = 1000 * step length [s] turns a rate into mm. Layers from the macropore depth
// upwards are filled, theta raised and the per-layer macropore inflow [m/s] written to
// macroInflow[1..]; capacity[1..] is work space. Returns the water taken [mm].
double MacroporeInfiltration(double& inflow, const SoilEntry& soil, const double* d, double* capacity,
                             const double* thetaSat, double x, double* theta, double* macroInflow);

#include "soil/column/soil_column.h"
struct RiverCell;
struct RiverExchangeTotals;
struct RiverflowTableEntry;

// Cell values that the layer-flux iteration reads besides the column.
struct LayerFluxSettings {
    double dt = 3600.0;                // water step, s
    int groundwaterLayer = 1;          // G: layer holding the table
    double tableElevation = 0.0;       // m
    int clayLayer = -9999;             // clay layer index, -9999: none
    double kSatClay = 0.0;             // m/s
    double drainageDensity = 0.0;      // of the cell's subbasin, 1/m
    double slope = 0.0;                // tangens of the slope
    int drainageLevel = -1;            // drain layer, -1: no drainage
    double drainDistance = 1.0;        // m
    double cellSize = 1.0;             // m
    double thawDepth = -9999.0;        // permafrost thaw depth, m; at or below nodata: none
    double reducedKsat = 1e-9;         // m/s below the thaw depth
    double nodata = -9999.0;
    bool riverSaturationMode = false;  // groundwater model active, surface water interaction >= 2
    bool riverDryingMode = false;      // groundwater model active, surface water interaction >= 1
    const RiverCell* river = nullptr;  // the cell's river, when the groundwater model is active
    // Ice in the layers (heat transfer): the liquid fraction of the layer water over -S..L (null
    // without heat transfer) and the effect of ice on the water flow in snow and soil layers.
    const double* liquid = nullptr;
    double iceEffectSnow = 0.0, iceEffectSoil = 0.0;
};

// Ice factor of layer k, 1 - (1 - liquid fraction) * effect: 1 without heat transfer or without
// an effect of ice. Suctions are looked up at the factor times the water content, relative
// conductivities at water contents up to the factor.
inline double IceFactor(const LayerFluxSettings& s, int k)
{
    if (!s.liquid) return 1.0;
    return 1.0 - (1.0 - s.liquid[k]) * (k < 1 ? s.iceEffectSnow : s.iceEffectSoil);
}

// The values of layers top+1..L that stay the same over the water step of s.dt seconds
// (c.layer, c.stepRate): LayerHeads, CalcLayerFluxes, LimitedLayerFlux and BalanceLayers read
// them, IterateLayerFluxes takes them at its start.
void PrepareLayerStep(int top, const ColumnLayerTypes& soil, const LayerFluxSettings& s, SoilColumnArrays& c);

// Deepest layer reached from i0 when the layers below exchange water with a river.
int DeepestExchangingLayer(int i0, int L, const double* rin, const double* rex);

// Suctions psi0 (iteration 0 only) and heads H of the layers top+1 down to the deepest
// layer the heads need, with the groundwater table as a boundary. Returns the mean suction
// (m) of the last layer treated, 0 when none.
double LayerHeads(int top, int iteration, int R, const ColumnLayerTypes& soil, const LayerFluxSettings& s,
                  SoilColumnArrays& c);

// Boundary fluxes q (q[top] = -surfaceInflow [m/s]), interflow qi and drainage [m/s] of one
// pass; with a river (s.river) first its exchange rates rin, rex and their totals (river).
// Frozen ground below the permafrost thaw depth limits q[top], not the inflow: what the surface
// cannot pass stays on it as infiltration excess or pond. Snow layers (k <= 0) drain laterally by the
// snow drainage density without slope factor; no water rises from the soil into the snow.
void CalcLayerFluxes(int top, int R, const ColumnLayerTypes& soil, const LayerFluxSettings& s, double& surfaceInflow,
                     SoilColumnArrays& c, double& drainage, RiverExchangeTotals* river = nullptr);

// What the limit of one boundary hands to the next: the suction [m] of the layer below it at
// its new water content, when the boundary kept its flux (layer None: nothing).
struct LimitCarry {
    static constexpr int None = -1000000;  // below every snow layer index
    int layer = None;
    double suction = 0.0;
};

// q[k] corrected so that the heads across boundary k do not cross within the step; may
// change qi[k]. With carry, boundaries taken from the top down share a lookup.
double LimitedLayerFlux(int k, const ColumnLayerTypes& soil, const LayerFluxSettings& s, SoilColumnArrays& c,
                        LimitCarry* carry = nullptr);

// Removes over-saturation and over-drying of the layers by adjusting the boundary fluxes,
// interflow and river terms; at most passLimit passes. Returns true when the last pass changed
// nothing: c.thetaW then holds the new water contents of the final fluxes (before the clamp).
bool BalanceLayers(int top, int passLimit, int R, const ColumnLayerTypes& soil, const LayerFluxSettings& s,
                   SoilColumnArrays& c, double& riverInfiltration, double& riverExfiltration);

// The layers UpdateTheta treats: top+1 .. the returned index.
int LastUpdatedLayer(int R, int L, int groundwaterLayer, const double* rin, const double* rex);

struct IterationResult {
    int passes = 0;
    double largestChange = 0.0;
    double meanSuction = 0.0;  // m, of LayerHeads in the last pass
    const RiverflowTableEntry* riverSource = nullptr;  // river whose water entered the column
};

// The layer-flux iteration of one water step: theta0, thetaI and thetaW set to theta, then
// passes of LayerHeads, CalcLayerFluxes, BalanceLayers and UpdateTheta until the largest change
// is not above maxError (5 * maxError from pass 21) or maxIterations passes are done. The river
// totals [m/s] are those of the last pass after the layer balance.
IterationResult IterateLayerFluxes(int top, int R, const ColumnLayerTypes& soil, const LayerFluxSettings& s,
                                   double& surfaceInflow, double maxError, double maxIterations, SoilColumnArrays& c,
                                   double& drainage, double& riverInfiltration, double& riverExfiltration);
