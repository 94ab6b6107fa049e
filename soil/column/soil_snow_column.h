#pragma once
// The snow pack of a cell entering and leaving its soil column: the snow layers that join the
// column, its top index, the water the pack releases into the soil and the totals written
// back to the snow model. Stack arrays: snow level j at index j (0 the totals, 1 the top
// layer, S on the ground); column arrays: the pointers address column index 0 (snow layer j at
// j - S, soil layer k at k).

struct SoilEntry;

// Top index of the column: with ice on level S, -b for the b levels S-1, S-2, ... that hold ice
// without interruption (at most S - 1); without ice on level S, 1 (no snow layer in the column).
int SnowTopIndex(int S, const double* solid /* mm per level */);

// The snow stacks of one cell at the start of its column step.
struct SnowStacksOfCell {
    double* solid;        // mm
    double* liquid;       // mm
    double* density;      // relative to water; <= -9999 unknown
    double* thickness;    // m; <= -9999 unknown
    double* temperature;  // degC
};

// Levels holding ice join the column (thickness from the density, the density from the snow
// type's dry density where unknown, both written back; water content from the water over the
// thickness; an unknown temperature from the layer below, at most 0 degC); the others are
// emptied. Returns the uppermost level holding ice, S + 1 without one.
int EnterSnowLayers(int S, const SoilEntry& snowType, const SnowStacksOfCell& stacks, double* d, double* theta,
                    double* T);

// Pours water (mm) released by the snow pack into soil layers 1 and 2 (of L) up to their pore
// space (theta grows by the water taken / (1000 d)); returns what they cannot take (mm).
double PourSnowWater(double water, int L, double* theta, const double* thetaSat, const double* d);

struct SnowPackTotals {
    double solid = 0.0;   // mm
    double liquid = 0.0;  // mm
    double melt = 0.0;    // mm, the decrease of the pack's water in the step
};

// Level 0 of the solid and liquid stacks becomes the sum of levels 1..S, the top index the
// smallest level holding ice (unchanged without one); the melt is what the pack lost against
// oldTotal (mm), not below 0.
SnowPackTotals WriteBackSnowPack(int S, double* solid, double* liquid, double* upperIndex, double oldTotal);
