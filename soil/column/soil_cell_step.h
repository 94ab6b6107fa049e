#pragma once
// One water step of one soil column without heat, rivers or tracers, as a plain function of
// explicit inputs: snowmelt share, silting-up, input and pond, macropores, uptake of every
// vegetation layer and soil evaporation, exchange with the groundwater below, the water the
// snow layers release, the layer-flux iteration over snow and soil layers, the new table and
// the surface runoff. Amounts in mm per water step, rates in m/s.
#include "soil/column/soil_root_zone.h"
#include "soil/column/soil_snow_layers.h"
#include "soil/column/soil_water_flux.h"

struct SoilEntry;
struct SoilColumnArrays;
struct RiverCell;
struct TracerCell;

// One vegetation layer of the cell in the water step.
struct VegetationLayerStep {
    bool present = true;                  // land use above nodata
    RootZoneDemand demand;                // root distribution, stress parameters and cover
    double potentialTranspiration = 0.0;  // mm
    double rootDepth = 0.0;               // m
};

struct WaterStepForcing {
    double input = 0.0;                               // mm offered to the column
    double potentialEvaporation = 0.0;                // mm
    const VegetationLayerStep* vegetation = nullptr;  // layers 1..vegetationLayers at [0..V-1]
    int vegetationLayers = 0;
    double snowRunoffShare = 0.0;            // share of the input running off at once (lying snow)
    double siltingUp = 0.0;                  // mm
    bool siltingUpToSurfaceStorage = false;  // else it joins the direct flow
    double baseflowRate = 0.0;               // m/s leaving at the base (negative: entering)
    double maxPonding = 0.0;                 // mm, 0 or below: no pond
    bool macropores = true;
    double maxError = 1e-5;
    double maxIterations = 100.0;
    const RiverCell* river = nullptr;  // with the groundwater model: the cell's river exchange
    bool coupledToExternalTable = false;  // the recharge is then the flux into the groundwater layer
    TracerCell* tracers = nullptr;  // the cell's tracers, null without tracers
};

// The snow layers of the cell lying on the column (layered snow): their stacks and column
// arrays (SnowLayerState, its liquid fractions and temperatures those of the heat column) and
// the column's top index t, which follows the pack from one water step to the next.
struct SnowLayersInColumn {
    SnowLayerProperties properties;
    SnowLayerState state;
    int top = 1;  // t: 1 without a snow layer in the column, -b with b + 1 of them
};

// What survives the water step besides the column's water contents.
struct WaterStepState {
    int groundwaterLevel = 1;        // layer holding the table
    double groundwaterDistance = 0;  // m, table minus surface elevation
    double ponding = 0.0;            // mm
};

// Terms of the water step, mm.
struct WaterStepTerms {
    double offered = 0.0;  // handed to the soil: the input, with a pond plus its content less uptake
    double directflow = 0.0, interflow = 0.0, baseflow = 0.0, drainage = 0.0;
    double transpiration = 0.0, evaporation = 0.0, macropore = 0.0;
    double infiltrationExcess = 0.0, totalInfiltration = 0.0, recharge = 0.0;
    double riverInfiltration = 0.0, riverExfiltration = 0.0;
    double maxRootDepth = 0.0;              // m, deepest root depth of the present vegetation layers
    double oldTable = 0.0, newTable = 0.0;  // m, table elevation before and after the step
    double Theta = 0.0;                     // water content standing for the groundwater layer
    int passes = 0;
    double largestChange = 0.0;
    // Layered snow: water the snow layers released that soil layers 1 and 2 could not take,
    // and the lateral flow out of the snow layers (both already in directflow or the pond
    // where stated below), mm.
    double snowOverflow = 0.0;  // not in directflow: the caller books it
    double snowLateral = 0.0;   // in directflow, or in the pond when there is one
    double surfaceFlux = 0.0;   // m/s through the soil surface (q_0) after the iteration
    // For the dump: root layers of the last vegetation layer, LayerHeads' mean suction (m) and
    // the rate offered to infiltration (m/s).
    int rootLayers = 0;
    double meanSuction = 0.0, inputRate = 0.0;
};

// Work space of SoilWaterStep in doubles.
inline int WaterStepWorkSize(int L, int V)
{
    return 9 * (L + 1) + V;
}

// The extraction per layer 0..L of the last water step in work (m/s; level 0 the soil
// evaporation, levels 1..L transpiration and evaporation taken from each layer).
inline const double* WaterStepExtraction(const double* work)
{
    return work;
}

// Advances the column by one water step of dt seconds. work holds WaterStepWorkSize(L, V)
// doubles; layerUptake[1..V] receives the real transpiration of each vegetation layer (mm).
// With snow (its layers in c at -S+1..0, layer properties of types), the input enters at the
// top of the pack; before and after the iteration the snow layers release water (poured into
// soil layers 1 and 2 before it, what they cannot take and the release after it being the
// overflow), and the macropores stay shut while the cell holds snow.
WaterStepTerms SoilWaterStep(const ColumnLayerTypes& types, const LayerFluxSettings& settings,
                             const WaterStepForcing& forcing, double dt, SoilColumnArrays& c,
                             WaterStepState& state, double* work, double* layerUptake,
                             SnowLayersInColumn* snow = nullptr);

// Elevations of the lower boundaries of the snow layers t..0 from their thicknesses, upwards
// from the ground z[0]; z[t - 1] the top of the pack.
void SnowLayerElevations(int t, SoilColumnArrays& c);

// Makes the snow layers' state after a release: level 0 of the stacks emptied, the top index
// recounted and the elevations of the occupied layers redone.
void SettleSnowLayers(SnowLayersInColumn& snow, SoilColumnArrays& c);

// Water and heat steps of a sub-step.
struct StepCounts {
    int waterSteps;        // n_w
    int heatSteps;         // n_h
    int heatPerWaterStep;  // r
};

// Chooses the water steps of a sub-step of subStep seconds: one with the fixed method;
// with the dynamic method as many as the fastest-draining layer from the top down to the
// groundwater layer needs (its thickness over its conductivity; saturated conductivity when
// the cell receives input), each at least minStep [s] long. heatSteps is the count the heat
// evaluation asked for (1 without heat transfer); the two counts are then made to fit.
// The layers are those from the column's top index t down (snow layers with t < 1). With heat
// transfer (liquid: the liquid fractions of the layers) the water content of a draining layer
// counts up to the larger of its liquid fraction and 0.5.
StepCounts ChooseWaterSteps(bool dynamic, double subStep, double minStep, double input, int heatSteps,
                            double groundwaterLevel, const ColumnLayerTypes& types, const SoilColumnArrays& c,
                            int t = 1, const double* liquid = nullptr);
