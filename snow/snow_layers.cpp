// Moving snow into and out of the layer stacks of one cell of the layered snow.
#include "snow/snow_layers.h"

#include <algorithm>

#include "setup/tables/soil_entry.h"

// Keeps the solid snow of a cell in layers 1 to N that fill from the bottom up and empty from the
// top down. The table gives the room of each layer and the density of new snow; a column holds
// pointers, so changes go straight into the stacks behind them. AddToSnowLayers chooses filling or
// emptying by the sign of the amount, then renews the sum on level 0 and the top index. The
// consistency check only reads a column.
SnowLayerTable SnowLayerTableFromEntry(const SoilEntry& entry)
{
    SnowLayerTable table;
    table.layers = entry.LayerCount;
    table.maxThickness.assign(static_cast<std::size_t>(table.layers) + 1, 0.0);
    table.density.assign(static_cast<std::size_t>(table.layers) + 1, 0.0);
    for (int i = 1; i <= table.layers; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (k < entry.thickness.size()) table.maxThickness[k] = entry.thickness[k];
        if (k < entry.DryDensity.size()) table.density[k] = entry.DryDensity[k];
    }
    return table;
}

namespace {

bool Empty(double thickness) { return thickness == EmptySnowLayer; }

// Adds a > 0 mm from layer start upwards; returns the last layer filled.
int AddSnow(const SnowLayerTable& table, const SnowLayerColumn& s, int start, double a, double newSnowTemperature)
{
    int e = start;
    while (true) {
        double l = a;
        if (e > 1) {
            const double free = Empty(s.thickness[e]) ? table.maxThickness[e]
                                                      : table.maxThickness[e] - s.thickness[e];
            // Metres times kg/m3 give mm of water: 0.2 m free at 100 kg/m3 takes 20 mm. A full
            // layer gives 0 and is passed over.
            const double capacity = free * table.density[e];  // mm
            if (!(capacity > 0.0)) {
                --e;
                continue;
            }
            l = std::min(a, capacity);
        }
        const double before = s.solid[e];
        if (s.temperature) {
            const double old = Empty(s.thickness[e]) ? 0.0 : s.temperature[e];
            // Weighted by solid mass: 10 mm at -4 and 10 mm at 0 degC give -2. Needs the old mass
            // and thickness, so it runs before both change.
            s.temperature[e] = (old * before + newSnowTemperature * l) / (before + l);
        }
        s.solid[e] = before + l;
        s.thickness[e] = l / table.density[e] + (Empty(s.thickness[e]) ? 0.0 : s.thickness[e]);
        s.density[e] = s.thickness[e] > 0.0 ? (s.solid[e] + s.liquid[e]) / (s.thickness[e] * 1000.0) : 0.0;
        a -= l;
        if (!(a > 0.0) || e == 1) return e;
        --e;
    }
}

// Removes b > 0 mm from layer start downwards; returns the new top index (N + 1 when empty).
int RemoveSnow(int layers, const SnowLayerColumn& s, int start, double b)
{
    int e = start;
    while (b > 0.0 && e <= layers) {
        // A layer holding exactly b is emptied too. With 5 and 10 mm in layers 1 and 2 and b = 8,
        // layer 1 goes and layer 2 keeps 7 mm.
        if (s.solid[e] > b) {
            s.solid[e] -= b;
            // The density stays as it was, so the thickness shrinks with the mass.
            s.thickness[e] = (s.solid[e] + s.liquid[e]) / (s.density[e] * 1000.0);
            return e;
        }
        s.liquid[0] += s.liquid[e];
        b -= s.solid[e];
        s.solid[e] = 0.0;
        s.liquid[e] = 0.0;
        s.thickness[e] = EmptySnowLayer;
        s.density[e] = EmptySnowLayer;
        if (s.temperature) s.temperature[e] = EmptySnowLayer;
        ++e;
    }
    return e;
}

}  // namespace

void AddToSnowLayers(const SnowLayerTable& table, const SnowLayerColumn& s, double weight, double amount,
                     double airTemperature, double freshSnowOffset)
{
    const int N = table.layers;
    if (N < 1) return;
    const int top = static_cast<int>(*s.upperIndex);
    // An empty column has top N + 1, so filling starts at the bottom layer N.
    int newTop = std::min(N, top);
    if (amount >= 0.0) {
        const double a = weight * amount;
        if (a > 0.0) newTop = AddSnow(table, s, newTop, a, std::min(airTemperature + freshSnowOffset, 0.0));
    } else {
        newTop = RemoveSnow(N, s, std::max(1, top), -amount * weight);
    }
    double sum = 0.0;
    for (int i = 1; i <= N; ++i) sum += s.solid[i];
    s.solid[0] = sum;
    *s.upperIndex = newTop;
}

bool FindSnowLayerInconsistency(const SnowLayerColumn& s, int layers, int& gapLayer, int& liquidLayer)
{
    gapLayer = 0;
    liquidLayer = 0;
    for (int i = 1; i < layers; ++i) {
        // Snow of 5, 0 and 3 mm gives gapLayer 1; later hits do not replace the first.
        if (gapLayer == 0 && s.solid[i] > 0.0 && !(s.solid[i + 1] > 0.0)) gapLayer = i;
        if (liquidLayer == 0 && s.liquid[i] > 0.0 && !(s.solid[i] > 0.0)) liquidLayer = i;
    }
    return gapLayer > 0 || liquidLayer > 0;
}
