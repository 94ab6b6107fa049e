#pragma once
#include <vector>

struct SoilEntry;

// The snow types of the soil model's layered snow: per layer 1..N (1 the top slot) the
// largest thickness and the density with which snow is added. Index 0 is unused.
struct SnowLayerTable {
    int layers = 0;                   // N
    std::vector<double> maxThickness;  // m
    std::vector<double> density;       // kg/m3
};

// The table from the soil model's snow property entry: its layer count, its layer thicknesses
// as the largest thicknesses and its dry densities as the densities of new snow.
SnowLayerTable SnowLayerTableFromEntry(const SoilEntry& entry);

// The stacks of one cell, levels 0..N each (pointers into the soil model's stacks).
struct SnowLayerColumn {
    double* solid = nullptr;        // mm per layer; level 0 the sum of the layers
    double* liquid = nullptr;       // mm per layer; level 0 the water of emptied layers
    double* thickness = nullptr;    // m; -9999 for an empty layer
    double* density = nullptr;      // relative to water; -9999 for an empty layer
    double* temperature = nullptr;  // degC; -9999 for an empty layer; null without heat transfer
    double* upperIndex = nullptr;   // uppermost layer holding snow, N + 1 for none
};

constexpr double EmptySnowLayer = -9999.0;

// Changes the solid snow of one cell by weight * amount [mm]: a gain fills the layers from the
// top one holding snow upwards, each up to its largest thickness (layer 1 without limit), at
// min(airTemperature + freshSnowOffset, 0) degC; a loss empties the layers from the top down,
// their liquid water going to level 0 of the liquid stack. Level 0 of the solid stack becomes
// the sum of the layers and the top index the uppermost layer holding snow.
void AddToSnowLayers(const SnowLayerTable& table, const SnowLayerColumn& column, double weight,
                     double amount /* mm */, double airTemperature /* degC */,
                     double freshSnowOffset /* K */);

// Inconsistencies of a column of at least 2 layers: gapLayer the first layer i < N with solid
// water above 0 over an i + 1 without any, liquidLayer the first i < N with liquid water but no
// solid water; 0 where none. True when either exists.
bool FindSnowLayerInconsistency(const SnowLayerColumn& column, int layers, int& gapLayer, int& liquidLayer);
