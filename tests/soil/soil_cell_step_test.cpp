#include "soil/column/soil_cell_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"
#include "soil_fixture.h"

namespace {
namespace soil_cell_step_test {

namespace {

struct Cell {
    Cell(int L, double dz, int V = 2) : c(L), work(WaterStepWorkSize(L, V)), uptake(V + 1)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
        }
    }
    double Stored() const  // mm
    {
        double w = 0.0;
        for (int k = 1; k <= c.L; ++k) w += c.theta[k] * c.d[k];
        return 1000.0 * w;
    }
    SoilEntry soil;
    SoilColumnArrays c;
    std::vector<double> work;
    std::vector<double> uptake;
};

// Storage change of column and pond against every term the water step books.
struct Balance {
    double storage, input, directflow, interflow, baseflow, evaporation, transpiration;
    double Residual() const
    {
        return storage - (input - directflow - interflow - baseflow - evaporation - transpiration);
    }
    double Largest() const
    {
        return std::max({std::fabs(storage), input, std::fabs(directflow), interflow, std::fabs(baseflow),
                         evaporation, transpiration, 1e-9});
    }
};

TEST(SoilCellStep, EveryWaterStepOfRandomColumnsClosesTheWaterBalance)
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 1000; ++trial) {
        const int L = 6 + trial % 15;
        Cell cell(L, 0.05 + 0.25 * unit(random));
        WaterStepState state;
        state.groundwaterLevel = 2 + static_cast<int>(unit(random) * (L - 2));
        for (int k = 1; k <= L; ++k)
            cell.c.theta[k] = k > state.groundwaterLevel ? cell.soil.theta_sat[k]
                                                         : cell.soil.theta_res[k] + unit(random) * 0.35;
        const int G = state.groundwaterLevel;
        state.groundwaterDistance = cell.c.z[G] + 0.5 * cell.c.d[G] - cell.c.z[0];
        cell.soil.PMacroThresh = 1e-6;
        cell.soil.MacroCapacity = 1e-5;
        cell.soil.MacroDepth = 0.5;
        cell.soil.CapacityRedu = 0.5;
        LayerFluxSettings s;
        s.drainageDensity = unit(random) * 0.01;
        s.slope = unit(random);
        if (trial % 5 == 0) s.drainageLevel = 1 + trial % L;  // also at or below the table
        s.drainDistance = 10.0;
        s.cellSize = 100.0;
        // Two vegetation layers, the lower one sometimes absent (the upper one then evaporates
        // from the soil); roots reaching below the table draw on the groundwater layers.
        VegetationLayerStep veg[2];
        for (VegetationLayerStep& layer : veg) {
            layer.demand.rootDistribution = unit(random);
            layer.demand.cover = unit(random);
            layer.potentialTranspiration = 0.5 * unit(random);
            layer.rootDepth = 0.2 + 2.0 * unit(random);
        }
        veg[1].present = trial % 4 != 3;
        WaterStepForcing f;
        f.vegetation = veg;
        f.vegetationLayers = 2;
        const double dt = trial % 3 == 0 ? 3600.0 : 600.0;  // one or six water steps per hour
        f.input = trial % 4 == 0 ? 0.0 : 50.0 * unit(random) * unit(random);
        f.potentialEvaporation = 0.3 * unit(random);
        f.snowRunoffShare = trial % 6 == 2 ? unit(random) : 0.0;
        f.siltingUp = trial % 5 == 1 ? 3.0 * unit(random) : 0.0;
        f.siltingUpToSurfaceStorage = trial % 10 == 1;
        f.baseflowRate = trial % 7 == 0   ? -2e-4 * unit(random)
                         : trial % 7 == 1 ? 2e-4 * unit(random)
                                          : 1e-7 * unit(random);
        f.maxPonding = trial % 2 ? 0.0 : 5.0 * unit(random);
        f.macropores = trial % 3 != 1;
        for (int step = 0; step < (dt < 3600.0 ? 6 : 1); ++step) {
            const double storedBefore = cell.Stored(), pondBefore = state.ponding;
            const WaterStepTerms t =
                SoilWaterStep(cell.soil, s, f, dt, cell.c, state, cell.work.data(), cell.uptake.data());
            const Balance b{cell.Stored() - storedBefore + state.ponding - pondBefore,
                            f.input + f.siltingUp,
                            t.directflow,
                            t.interflow,
                            t.baseflow,
                            t.evaporation,
                            t.transpiration};
            ASSERT_NEAR(cell.uptake[1] + cell.uptake[2], t.transpiration, 1e-12) << trial;
            ASSERT_NEAR(b.Residual(), 0.0, 1e-9 * b.Largest())
                << "trial " << trial << " step " << step << " direct " << t.directflow << " inter "
                << t.interflow << " base " << t.baseflow << " passes " << t.passes;
            for (int k = 1; k <= L; ++k) ASSERT_GE(cell.c.theta[k], 0.0) << trial;
        }
    }
}

// Roots reaching 0.4 m (layers 1-4 of 0.1 m) into a column whose table lies in layer 1, the
// layers below it saturated, layer 5 0.3 m thick: layer 1's own uptake leaves it below its water
// content at 3.45 m, so the take of root layer 2 ends there; root layer 3 drains layers 2, 3 and
// 4 to that content and its take ends past the last root layer; root layer 4 then draws on
// layer 5, which becomes the groundwater layer. Its uptake there counts in the new table's
// estimate: the water content standing for layer 5 falls by what the uptake took from it once
// more (the estimate subtracts the groundwater layer's uptake from its content after the
// uptake). The water the takes move is the transpiration.
TEST(SoilCellStep, AnUptakeBelowTheRootLayersCountsInTheNewTable)
{
    const int L = 8;
    Cell cell(L, 0.1, 1);
    cell.c.d[5] = 0.3;
    for (int k = 5; k <= L; ++k) cell.c.z[k] = cell.c.z[k - 1] - cell.c.d[k];
    const double f = cell.soil.ThetaAt345(2);
    const double sat = cell.soil.theta_sat[5];
    cell.c.theta[1] = f;
    for (int k = 2; k <= L; ++k) cell.c.theta[k] = cell.soil.theta_sat[k];
    WaterStepState state;
    state.groundwaterLevel = 1;
    state.groundwaterDistance = -0.05;
    VegetationLayerStep plants;
    plants.rootDepth = 0.4;
    plants.demand.rootDistribution = -0.5;  // more weight on root layer 3 than on 4
    plants.demand.HReduDry = 5.0;           // no dry stress at 3.45 m of suction
    plants.demand.TReduWet = 1.0;           // nor wet stress
    plants.demand.LimitReduWet = 1.0;
    const double drainable = (sat - f) * 0.1 * 1000;  // mm above f in a layer of 0.1 m
    // Root layer 3 asks for more than three such layers' drainable water.
    plants.potentialTranspiration = 3.3 * drainable / 0.1557;
    WaterStepForcing forcing;
    forcing.vegetation = &plants;
    forcing.vegetationLayers = 1;
    forcing.macropores = false;
    const double dt = 600.0;
    const double storedBefore = cell.Stored();
    const WaterStepTerms t =
        SoilWaterStep(cell.soil, LayerFluxSettings{}, forcing, dt, cell.c, state, cell.work.data(), cell.uptake.data());
    ASSERT_EQ(t.rootLayers, 4);
    for (int k = 2; k <= 4; ++k) ASSERT_NEAR(cell.c.theta[k], f, 5e-3) << "layer " << k;
    ASSERT_EQ(state.groundwaterLevel, 5);
    const double taken = sat - cell.c.theta[5];  // by the uptake, to the iteration's rounding
    ASSERT_GT(taken, 0.05 * (sat - f));
    EXPECT_LE(t.Theta, std::max(cell.c.theta[5] - 0.9 * taken, cell.soil.ThetaAt345(5)));  // not below f
    const Balance b{cell.Stored() - storedBefore, 0.0, t.directflow, t.interflow, t.baseflow, t.evaporation,
                    t.transpiration};
    EXPECT_NEAR(b.Residual(), 0.0, 1e-9 * b.Largest());
}

TEST(SoilCellStep, APondOverflowsAboveItsCapacity)
{
    Cell cell(10, 0.1);
    for (int k = 1; k <= 10; ++k) cell.c.theta[k] = cell.soil.theta_sat[k];  // nothing infiltrates
    WaterStepState state;
    state.groundwaterLevel = 1;
    WaterStepForcing f;
    f.input = 12.0;
    f.maxPonding = 5.0;
    f.macropores = false;
    const WaterStepTerms t = SoilWaterStep(cell.soil, LayerFluxSettings{}, f, 3600.0, cell.c, state,
                                           cell.work.data(), cell.uptake.data());
    EXPECT_NEAR(state.ponding, 5.0, 1e-9);
    EXPECT_NEAR(t.directflow, 7.0, 1e-9);
}

}  // namespace

namespace {

TEST(SoilCellStep, WaterAndHeatStepsFollowTheMethodAndTheFastestLayer)
{
    Cell thick(10, 0.2), thin(10, 0.01);
    for (Cell* cell : {&thick, &thin})
        for (int k = 1; k <= 10; ++k) cell->c.theta[k] = 0.3;
    struct Case {
        bool dynamic;
        double minStep, input;
        int heat;
        Cell* cell;
        StepCounts expected;
    };
    const Case cases[] = {
        {false, 30, 1, 1, &thin, {1, 1, 1}},   // fixed: one water step
        {false, 30, 1, 2, &thin, {2, 2, 1}},   // two heat steps: two water steps
        {false, 30, 1, 5, &thin, {1, 6, 6}},   // five heat steps: one water step with six
        {true, 30, 1, 1, &thick, {1, 1, 1}},   // 0.2 m / 1e-5 m/s exceeds the hour
        {true, 30, 1, 1, &thin, {4, 4, 1}},    // 0.01 m / 1e-5 m/s = 1000 s
        {true, 7200, 1, 1, &thin, {1, 1, 1}},  // a minimum step above the sub-step
        {true, 30, 1, 20, &thin, {4, 24, 6}},  // more heat steps than twice the water steps
    };
    for (const Case& c : cases) {
        const StepCounts s =
            ChooseWaterSteps(c.dynamic, 3600.0, c.minStep, c.input, c.heat, 9.0, c.cell->soil, c.cell->c);
        EXPECT_EQ(s.waterSteps, c.expected.waterSteps) << c.dynamic << " " << c.minStep << " " << c.heat;
        EXPECT_EQ(s.heatSteps, c.expected.heatSteps) << c.dynamic << " " << c.minStep << " " << c.heat;
        EXPECT_EQ(s.heatPerWaterStep, c.expected.heatPerWaterStep)
            << c.dynamic << " " << c.minStep << " " << c.heat;
    }
    // Without input the relative conductivity of the dry layers lengthens the step.
    EXPECT_EQ(ChooseWaterSteps(true, 3600.0, 30.0, 0.0, 1, 9.0, thin.soil, thin.c).waterSteps, 1);
}

}  // namespace

namespace {

TEST(SoilCellStep, ALayerWithoutThicknessOrConductivitySetsNoStepLength)
{
    Cell cell(4, 0.2);
    for (int k = 1; k <= 4; ++k) cell.c.theta[k] = 0.3;
    cell.c.d[1] = 0.0;
    cell.soil.ksat[2] = 0.0;
    const StepCounts s = ChooseWaterSteps(true, 3600.0, 0.0, 1.0, 1, 4.0, cell.soil, cell.c);
    // Layer 3 (0.2 m at 1e-5 m/s) alone would allow the whole hour.
    EXPECT_EQ(s.waterSteps, 1);
}

}  // namespace

}  // namespace soil_cell_step_test
}  // namespace
