#pragma once
// Water of the snow layers that lie on a soil column: ice and liquid water per layer, the
// liquid water the pack holds, compaction and merging of thin layers, and the water released
// at the bottom of the pack.

struct SoilEntry;

// The properties of the snow layers (snow type 1) and the constants SnowLayerWater needs.
struct SnowLayerProperties {
    int S = 0;                        // snow layers
    const SoilEntry* snowType = nullptr;  // thickness, dry density, van Genuchten n, m, alpha per layer 1..S
    double holdingCapacity = 0.1;     // liquid water held, fraction of the ice
    double freezingFactor = 1.22;     // dTModFactor, m of suction per K
    double cIce = 2090.0;             // J/(kg K), ice at 0 degC
    double cWater = 4187.0;           // J/(kg K)
};

// Column arrays of the snow layers: layer j (1 the top, S on the ground) at column index j - S;
// the pointers address column index 0. Stack arrays: snow level j at index j (1..S).
struct SnowLayerState {
    double* ice;        // mm per level (stack), in: the ice of the last step
    double* liquid;     // mm per level (stack)
    double* density;    // relative to water per level (stack)
    double* theta;      // water content (ice and liquid) per column index
    const double* thetaSat;
    double* d;          // thickness, m
    double* liquidFraction;  // of the layer water
    double* T;          // degC
};

// Splits each layer's water 1000 * theta * d (mm) into ice and liquid by its liquid fraction;
// a layer of at most 0.05 mm ice vanishes (its water is released, the layers above move down
// and the top position is refilled by splitting the layer below it when that is thicker than
// snow type 1's first layer); liquid water above the holding capacity and then above the pore
// space is released, and a layer whose liquid water was capped takes the temperature at which
// the freezing curve gives its new liquid fraction. Then layers lighter than 0.8 of their dry
// density are compacted to it, and a layer thinner than a quarter of its nominal thickness
// takes in the layer above. Returns the released water in mm; layers without snow hold
// NoHeatValue in density, d, T and theta and 0 ice and liquid.
double SnowLayerWater(const SnowLayerProperties& p, const SnowLayerState& s);
