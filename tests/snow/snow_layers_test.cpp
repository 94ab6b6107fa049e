// Moving snow into and out of the layer stacks of one cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "snow/snow_layers.h"

namespace {
namespace snow_layers_test {

namespace {

constexpr double E = EmptySnowLayer;

// One cell's column of N layers, levels 0..N, with its own storage.
struct Column {
    explicit Column(int layers, bool heat = false)
        : solid(layers + 1, 0.0), liquid(layers + 1, 0.0), thickness(layers + 1, E), density(layers + 1, E),
          temperature(layers + 1, E), upper(layers + 1), heat(heat)
    {
    }
    // Layer i with solid and liquid water [mm], thickness [m] and temperature [degC].
    void Set(int i, double s, double l, double t, double T = -5.0)
    {
        solid[i] = s;
        liquid[i] = l;
        thickness[i] = t;
        density[i] = (s + l) / (t * 1000.0);
        temperature[i] = T;
    }
    SnowLayerColumn View()
    {
        return {solid.data(), liquid.data(), thickness.data(), density.data(), heat ? temperature.data() : nullptr,
                &upper};
    }
    double Layers() const { return std::accumulate(solid.begin() + 1, solid.end(), 0.0); }
    std::vector<double> solid, liquid, thickness, density, temperature;
    double upper;
    bool heat;
};

// Three layers of at most 0.1 m each, snow added at 200 kg/m3: 20 mm per layer.
SnowLayerTable ThreeLayers()
{
    SnowLayerTable table;
    table.layers = 3;
    table.maxThickness = {0.0, 0.1, 0.1, 0.1};
    table.density = {0.0, 200.0, 200.0, 200.0};
    return table;
}

TEST(SnowLayers, AddingAndRemovingSnowKeepsTheColumnSumAndMovesTheTop)
{
    const SnowLayerTable table = ThreeLayers();
    struct Case {
        const char* name;
        std::vector<double> solid;  // layers 1..3 before; 0 empty
        double weight, amount;
        std::vector<double> expected;  // layers 1..3 after
        double upper;                  // top index after
        double liquidZero;             // level 0 of the liquid stack after
    };
    const std::vector<Case> cases = {
        {"new snow fills the lowest layer first", {0, 0, 0}, 1.0, 15.0, {0, 0, 15}, 3, 0},
        {"new snow spills into the layers above", {0, 0, 0}, 1.0, 50.0, {10, 20, 20}, 1, 0},
        {"full layers 2..N: all of the rest into layer 1", {0, 20, 20}, 0.5, 400.0, {200, 20, 20}, 1, 0},
        {"the weight scales the amount", {0, 0, 10}, 0.25, 20.0, {0, 0, 15}, 3, 0},
        {"nothing added: only the top index is bounded", {0, 0, 0}, 1.0, 0.0, {0, 0, 0}, 3, 0},
        {"removing part of the top layer", {0, 12, 20}, 1.0, -5.0, {0, 7, 20}, 2, 0},
        {"removing exactly the top layer", {0, 12, 20}, 1.0, -12.0, {0, 0, 20}, 3, 0.5},
        {"removing into the next layer", {0, 12, 20}, 2.0, -8.0, {0, 0, 16}, 3, 0.5},
        {"removing more than the column", {5, 12, 20}, 1.0, -100.0, {0, 0, 0}, 4, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column column(3);
        column.upper = 4;
        for (int i = 3; i >= 1; --i)
            if (c.solid[i - 1] > 0) {
                // Each layer holds 0.5 mm of liquid water, its solid water at 200 kg/m3.
                column.Set(i, c.solid[i - 1], 0.5, c.solid[i - 1] / 200.0);
                column.upper = i;
            }
        const double before = column.Layers();
        AddToSnowLayers(table, column.View(), c.weight, c.amount, -3.0, 0.0);
        for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(column.solid[i], c.expected[i - 1]) << "layer " << i;
        EXPECT_EQ(column.upper, c.upper);
        EXPECT_DOUBLE_EQ(column.liquid[0], c.liquidZero);
        EXPECT_DOUBLE_EQ(column.solid[0], column.Layers());
        // The column changes by weight * amount, or loses all it holds.
        const double change = std::max(c.weight * c.amount, -before);
        EXPECT_NEAR(column.Layers() - before, change, 1e-12);
        for (int i = 1; i <= 3; ++i)
            if (column.solid[i] == 0.0) {
                EXPECT_EQ(column.thickness[i], E);
                EXPECT_EQ(column.density[i], E);
            }
    }
}

TEST(SnowLayers, NewSnowSetsThicknessDensityAndTemperature)
{
    const SnowLayerTable table = ThreeLayers();
    Column column(3, true);
    column.upper = 4;
    // +2 degC with an offset of -1 K enters at min(1, 0) = 0 degC.
    AddToSnowLayers(table, column.View(), 1.0, 10.0, 2.0, -1.0);
    EXPECT_DOUBLE_EQ(column.thickness[3], 10.0 / 200.0);
    EXPECT_DOUBLE_EQ(column.density[3], 10.0 / (0.05 * 1000.0));
    EXPECT_DOUBLE_EQ(column.temperature[3], 0.0);
    // Colder snow mixes by mass: 10 mm at 0 degC and 5 mm at -6 degC give -2 degC.
    AddToSnowLayers(table, column.View(), 1.0, 5.0, -5.0, -1.0);
    EXPECT_DOUBLE_EQ(column.temperature[3], -2.0);
    EXPECT_DOUBLE_EQ(column.thickness[3], 0.075);
    // Removal empties the layer and its temperature.
    AddToSnowLayers(table, column.View(), 1.0, -15.0, -5.0, -1.0);
    EXPECT_EQ(column.temperature[3], E);
    EXPECT_EQ(column.upper, 4);
}

TEST(SnowLayers, InconsistentColumnsAreFound)
{
    struct Case {
        std::vector<double> solid, liquid;  // layers 1..4
        int gap, liquidOnly;
    };
    for (const Case& c : {Case{{0, 0, 3, 4}, {0, 0, 0, 0}, 0, 0}, Case{{0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
                          Case{{0, 3, 4, 0}, {0, 0, 0, 0}, 3, 0}, Case{{2, 0, 0, 0}, {0, 1, 0, 0}, 1, 2},
                          Case{{0, 0, 0, 5}, {0, 0, 0, 1}, 0, 0}}) {
        Column column(4);
        for (int i = 1; i <= 4; ++i) column.solid[i] = c.solid[i - 1], column.liquid[i] = c.liquid[i - 1];
        int gap = -1, liquid = -1;
        EXPECT_EQ(FindSnowLayerInconsistency(column.View(), 4, gap, liquid), c.gap > 0 || c.liquidOnly > 0);
        EXPECT_EQ(gap, c.gap);
        EXPECT_EQ(liquid, c.liquidOnly);
    }
}

}  // namespace

}  // namespace snow_layers_test
}  // namespace
