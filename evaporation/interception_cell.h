#pragma once
#include <algorithm>

// Interception of one cell and step as plain functions. Water in mm per step (storage in
// mm), coverage as a fraction 0..1. The functions of the balance are inline: the cell loop
// calls them for every cell and layer.

// Storage capacity [mm]: intercepCap (mm per unit LAI, negative when the land-use table
// gives none) times the leaf area index, else the leaf area index times the maximum water
// layer thickness of the section.
inline double InterceptionCapacity(double intercepCap, double leafAreaIndex, double maxWaterLayerThickness)
{
    return intercepCap >= 0.0 ? intercepCap * leafAreaIndex : leafAreaIndex * maxWaterLayerThickness;
}

// How the input of one layer was split, the quantities the tracers follow.
struct LayerFilling {
    double direct = 0;         // falling through the gaps, (1 - coverage) * input
    double storageBefore = 0;  // storage before the step's input
    double storageFilled = 0;  // storage after adding coverage * input, before the capacity cut
    double throughfall = 0;    // direct plus the overflow above the capacity
    double storage = 0;        // storage after the step's input, at most the capacity
};

// The input reaches the layer: part falls through, the rest fills the storage, the excess
// above the capacity drips through.
inline LayerFilling FillLayer(double storage, double input, double coverage, double capacity)
{
    LayerFilling f;
    f.direct = (1.0 - coverage) * input;
    f.storageBefore = storage;
    f.storageFilled = storage + coverage * input;
    f.throughfall = f.direct;
    f.storage = f.storageFilled;
    if (f.storage > capacity) {
        f.throughfall += f.storage - capacity;
        f.storage = capacity;
    }
    return f;
}

// Evaporation [mm] from storage by the units digit of the method: 1 within the potential
// transpiration, which it consumes; 2 within the potential interception evaporation, the
// potential transpiration reduced by as much as it holds. Updates both arguments.
inline double EvaporateStorage(int evaporationDigit, double& storage, double& potentialTranspiration,
                               double potentialInterceptionEvaporation)
{
    double evaporation;
    if (evaporationDigit == 1) {
        if (storage <= potentialTranspiration) {
            evaporation = storage;
            potentialTranspiration -= storage;
            storage = 0.0;
        } else {
            evaporation = potentialTranspiration;
            potentialTranspiration = 0.0;
            storage -= evaporation;
        }
        return evaporation;
    }
    if (storage <= potentialInterceptionEvaporation) {
        evaporation = storage;
        storage = 0.0;
    } else {
        evaporation = potentialInterceptionEvaporation;
        storage -= potentialInterceptionEvaporation;
    }
    potentialTranspiration -= std::min(potentialTranspiration, evaporation);
    return evaporation;
}

// Tracer through a layer's filling, given the concentration of the input; storedTracer is
// the amount in storage (non-evaporating tracer) or its concentration (evaporating tracer),
// outflowConcentration receives the concentration of the throughfall. decayFactor 1 for a
// stable tracer; maxConcentration bounds what the overflow takes of a non-evaporating tracer.
void CarryTracer(const LayerFilling& filling, double capacity, bool evaporating, double decayFactor,
                 double maxConcentration, double inputConcentration, double& storedTracer,
                 double& outflowConcentration);

// One vegetation layer of the layered balance: its land use valid, capacity, coverage and
// potential interception evaporation.
struct LayerParameters {
    bool valid = false;
    double capacity = 0;
    double coverage = 0;
    double potentialInterceptionEvaporation = 0;
};

// Layered balance of cell `column` over layers 1..layers, top down, with the input P of
// layer 1. The grids are given by their rows for layers 0..layers: storage (in/out),
// evaporation and throughfall (out), potential transpiration (in/out; each layer's
// evaporation is also taken from layer 0's). Layer 0 receives the sum of the layers'
// storages and evaporations and the last layer's throughfall. A layer without a valid land
// use passes its input on untouched.
inline void LayeredBalance(int evaporationDigit, int layers, double input, const LayerParameters* parameters,
                           double* const* storage, double* const* evaporation, double* const* throughfall,
                           double* const* potentialTranspiration, long column)
{
    const long c = column;
    double stored = 0.0, evaporated = 0.0, passed = input;
    for (int k = 1; k <= layers; ++k) {
        const LayerParameters& p = parameters[k];
        if (!p.valid) {
            storage[k][c] = evaporation[k][c] = 0.0;
            throughfall[k][c] = passed;
            continue;
        }
        const LayerFilling f = FillLayer(storage[k][c], passed, p.coverage, p.capacity);
        double s = f.storage;
        double& pt = potentialTranspiration[k][c];
        const double before = pt;
        const double e = EvaporateStorage(evaporationDigit, s, pt, p.potentialInterceptionEvaporation);
        potentialTranspiration[0][c] -= before - pt;
        storage[k][c] = s;
        evaporation[k][c] = e;
        throughfall[k][c] = f.throughfall;
        stored += s;
        evaporated += e;
        passed = f.throughfall;
    }
    storage[0][c] = stored;
    evaporation[0][c] = evaporated;
    throughfall[0][c] = passed;
}
