#pragma once
// One water step of one soil column without snow, heat, rivers or tracers, as a plain function
// of explicit inputs: snowmelt share, silting-up, input and pond, macropores, uptake of every
// vegetation layer and soil evaporation, exchange with the groundwater below, the layer-flux
// iteration, the new table and the surface runoff. Amounts in mm per water step, rates in m/s.
#include "soil/soil_root_zone.h"
#include "soil/soil_water_flux.h"

struct soil_entry;
struct SoilColumnArrays;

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
    double maxRootDepth = 0.0;              // m, deepest root depth of the present vegetation layers
    double oldTable = 0.0, newTable = 0.0;  // m, table elevation before and after the step
    double Theta = 0.0;                     // water content standing for the groundwater layer
    int passes = 0;
    double largestChange = 0.0;
};

// Work space of SoilWaterStep in doubles.
inline int WaterStepWorkSize(int L, int V)
{
    return 9 * (L + 1) + V;
}

// The extraction per layer 0..L of the last water step in work (m/s; level 0 the soil
// evaporation, levels 1..L transpiration and evaporation taken from each layer).
inline const double* WaterStepExtraction(const double* work, int L)
{
    return work + 2 * (L + 1);
}

// Advances the column by one water step of dt seconds. work holds WaterStepWorkSize(L, V)
// doubles; layerUptake[1..V] receives the real transpiration of each vegetation layer (mm).
WaterStepTerms SoilWaterStep(const soil_entry& soil, const LayerFluxSettings& settings,
                             const WaterStepForcing& forcing, double dt, SoilColumnArrays& c,
                             WaterStepState& state, double* work, double* layerUptake);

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
StepCounts ChooseWaterSteps(bool dynamic, double subStep, double minStep, double input, int heatSteps,
                            double groundwaterLevel, const soil_entry& soil, const SoilColumnArrays& c);
