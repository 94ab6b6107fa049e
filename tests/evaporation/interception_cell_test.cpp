/*
 * Tests the arithmetic of the interception storage on plain numbers, without building a module.
 * FillLayer splits the input of one layer into storage and throughfall, EvaporateStorage then
 * draws on the storage, and LayeredBalance passes water down through the layers and puts totals in
 * index 0. CarryTracer takes the LayerFilling from FillLayer and moves a tracer along with that
 * water. Fixed cases check single branches; seeded random trials check that water and tracer mass
 * are conserved.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/output_names.h"
#include "evaporation/interception_cell.h"
#include "evaporation/interception_section.h"

namespace {
namespace interception_cell_test {

namespace {

// One-cell rows of per-layer values: layer k's row is the address of values[k].
std::vector<double*> Rows(std::vector<double>& values)
{
    // The loop variable must be a reference, or the stored addresses would be those of a local
    // copy. The pointers lead into values, which must not be resized while they are in use; the
    // column index that goes with them is 0.
    std::vector<double*> rows;
    for (double& value : values) rows.push_back(&value);
    return rows;
}

TEST(InterceptionCapacity, FromIntercepCapOrFromTheMaximumWaterLayer)
{
    EXPECT_NEAR(InterceptionCapacity(-1.0, 3.0, 0.3), 0.9, 1e-15);
    EXPECT_NEAR(InterceptionCapacity(0.2, 3.0, 0.3), 0.6, 1e-15);
    EXPECT_EQ(InterceptionCapacity(0.0, 3.0, 0.3), 0.0);
}

TEST(FillLayer, CoverageDecidesWhatFallsThroughAndTheCapacityWhatDrips)
{
    // Full cover: nothing falls through until the storage is full.
    LayerFilling f = FillLayer(0.2, 0.5, 1.0, 1.0);
    EXPECT_EQ(f.direct, 0.0);
    EXPECT_EQ(f.throughfall, 0.0);
    EXPECT_DOUBLE_EQ(f.storage, 0.7);
    f = FillLayer(0.2, 2.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(f.throughfall, 1.2);
    EXPECT_EQ(f.storage, 1.0);
    // No cover: all falls through, the storage keeps what it had.
    f = FillLayer(0.4, 2.0, 0.0, 1.0);
    EXPECT_EQ(f.throughfall, 2.0);
    EXPECT_EQ(f.storage, 0.4);
}

// Digit 1 takes the smaller of storage and Pt and ignores Pi; digit 2 takes the smaller of storage
// and Pi. In the third case 1.0 evaporates while Pt is 0.4, so Pt stops at 0 instead of going
// negative.
TEST(EvaporateStorage, UnitsDigitChoosesWhichPotentialLimitsIt)
{
    struct Case {
        int digit;
        double storage, pt, pi;
        double evaporation, storageAfter, ptAfter;
    };
    const Case cases[] = {
        {1, 2.0, 0.5, 9.0, 0.5, 1.5, 0.0},  // limited by the transpiration, which it consumes
        {1, 0.3, 0.5, 0.0, 0.3, 0.0, 0.2},
        {2, 2.0, 0.4, 1.0, 1.0, 1.0, 0.0},  // limited by Pi, Pt reduced as far as it goes
        {2, 0.5, 2.0, 1.0, 0.5, 0.0, 1.5},
    };
    for (const Case& c : cases) {
        double storage = c.storage, pt = c.pt;
        const double e = EvaporateStorage(c.digit, storage, pt, c.pi);
        EXPECT_DOUBLE_EQ(e, c.evaporation);
        EXPECT_DOUBLE_EQ(storage, c.storageAfter);
        EXPECT_DOUBLE_EQ(pt, c.ptAfter);
    }
}

// The trials run through 2 to 4 layers and both digits. About one layer in five has no land use
// and starts empty; the others start within their capacity, since a storage above it would not be
// a valid state.
TEST(LayeredBalance, InputEqualsGroundThroughfallPlusStorageChangePlusEvaporation)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int layers = 2 + trial % 3;
        std::vector<LayerParameters> p(layers + 1);
        std::vector<double> storage(layers + 1), evaporation(layers + 1), throughfall(layers + 1),
            pt(layers + 1);
        double before = 0.0, ptTotal = 0.0;
        for (int k = 1; k <= layers; ++k) {
            p[k] = {unit(random) > 0.2, 2.0 * unit(random), unit(random), 0.5 * unit(random)};
            storage[k] = p[k].valid ? p[k].capacity * unit(random) : 0.0;
            before += storage[k];
            pt[k] = unit(random);
            ptTotal += pt[k];
        }
        pt[0] = ptTotal;
        const double input = 5.0 * unit(random);
        const int digit = 1 + trial % 2;
        LayeredBalance(digit, layers, input, p.data(), Rows(storage).data(), Rows(evaporation).data(),
                       Rows(throughfall).data(), Rows(pt).data(), 0);
        double after = 0.0, evaporated = 0.0, ptLeft = 0.0;
        for (int k = 1; k <= layers; ++k) {
            after += storage[k];
            evaporated += evaporation[k];
            ptLeft += pt[k];
        }
        ASSERT_NEAR(input, throughfall[0] + (after - before) + evaporated, 1e-12) << trial;
        ASSERT_NEAR(storage[0], after, 1e-12);
        ASSERT_NEAR(evaporation[0], evaporated, 1e-12);
        ASSERT_EQ(throughfall[0], throughfall[layers]);
        ASSERT_NEAR(pt[0], ptLeft, 1e-12);  // layer 0 loses what the layers lose
    }
}

// Of the 4.0 that reach layer 2, half falls through directly and half goes to the storage of
// capacity 1.0, which drips 1.0: 2.0 + 1.0 = 3.0. Zero potentials keep evaporation out of the sum.
TEST(LayeredBalance, LayerWithoutLandUsePassesItsInputOn)
{
    std::vector<LayerParameters> p(3);
    p[1] = {false, 0, 0, 0};
    p[2] = {true, 1.0, 0.5, 0.0};
    std::vector<double> s(3, 0.0), e(3), t(3), pt(3, 0.0);
    LayeredBalance(2, 2, 4.0, p.data(), Rows(s).data(), Rows(e).data(), Rows(t).data(), Rows(pt).data(), 0);
    EXPECT_EQ(t[1], 4.0);
    EXPECT_EQ(s[1], 0.0);
    EXPECT_EQ(e[1], 0.0);
    EXPECT_DOUBLE_EQ(s[2], 1.0);
    EXPECT_DOUBLE_EQ(t[0], 3.0);
}

// Here amount is a mass, concentration times water depth, while outflow is a concentration and
// must be multiplied by the throughfall before the two can be added.
TEST(CarryTracer, NonEvaporatingTracerKeepsItsMass)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const double capacity = 2.0 * unit(random), input = 4.0 * unit(random), coverage = unit(random);
        const double storage = capacity * unit(random), ci = 3.0 * unit(random);
        double amount = storage * 2.0 * unit(random), outflow = 0.0;
        const double before = amount;
        const LayerFilling f = FillLayer(storage, input, coverage, capacity);
        CarryTracer(f, capacity, false, 1.0, 1e9, ci, amount, outflow);
        ASSERT_NEAR(before + ci * input, amount + outflow * f.throughfall, 1e-12) << trial;
    }
}

TEST(CarryTracer, EvaporatingTracerMixesConcentrations)
{
    const LayerFilling f = FillLayer(1.0, 2.0, 0.5, 10.0);  // no overflow
    double stored = 4.0, outflow = 0.0;
    CarryTracer(f, 10.0, true, 1.0, 1e9, 1.0, stored, outflow);
    EXPECT_DOUBLE_EQ(stored, (4.0 * 1.0 + 1.0 * 1.0) / 2.0);
    EXPECT_EQ(outflow, 1.0);
}

// The last dot after the last slash marks the extension, so the dots of "../out" are left alone.
TEST(LayerFileName, LayerNumberGoesBeforeTheExtension)
{
    EXPECT_EQ(output_names::LayerFileName("storage.asc", 2), "storage_Layer_2.asc");
    EXPECT_EQ(output_names::LayerFileName("a.b.asc", 1), "a.b_Layer_1.asc");
    EXPECT_EQ(output_names::LayerFileName("storage", 3), "storage_Layer_3");
    EXPECT_EQ(output_names::LayerFileName("../out/storage", 1), "../out/storage_Layer_1");
}

}  // namespace

}  // namespace interception_cell_test
}  // namespace
