// Snow layers carried on a soil column through its water and heat steps: the water of soil,
// pack and pond is kept in every water step and over a sub-step, the input enters at the top of
// the pack, and the pack's release fills soil layers 1 and 2 before the rest overflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_snow_column.h"
#include "soil/column/soil_substep.h"
#include "soil_fixture.h"

namespace {
namespace soil_snow_substep_test {

namespace {

// A loam column of L layers of 0.1 m under S snow layers of a snow type of 0.1 m layers, with
// the snow stacks of the cell (levels 0..S), its heat column and the inputs of the sub-step.
struct SnowColumn {
    SnowColumn(int L, int S)
        : L(L), S(S), w(L, 1, S), h(S, L), layers(S, L), solid(S + 1, 0.0), liquid(S + 1, 0.0),
          density(S + 1, NoHeatValue), thickness(S + 1, NoHeatValue), temperature(S + 1, NoHeatValue)
    {
        heat.heatSwitch = 1;
        heat.method = 11;
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, 0.1));
        snow.ReadSoilBlock(nullptr, "1 snow { method = MultipleHorizons; layers = " + std::to_string(S) +
                                        "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 5; Par_n = 2; "
                                        "thickness = 0.1; DryDensity = 300; }");
        CompleteForHeatTransfer(soil, heat);
        CompleteForHeatTransfer(snow, heat);
        SoilColumnArrays& c = w.c;
        c.z[0] = 100.0;
        for (int k = 0; k <= L; ++k) {
            c.d[k] = soil.thickness[k];
            if (k > 0) c.z[k] = c.z[k - 1] - c.d[k];
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            layers.porosity[k] = soil.theta_sat[k];
            layers.lamDry[k] = soil.DryThermalConduct[k];
            layers.factors[k + S] = MakeConductivityFactors(soil.theta_sat[k], soil.DryThermalConduct[k], heat.dTModLamWat);
        }
        for (int j = 0; j <= S; ++j) {
            const int k = j - S;
            c.d[k] = snow.thickness[j];
            c.thetaSat[k] = snow.theta_sat[j];
            c.thetaRes[k] = snow.theta_res[j];
            if (j > 0) {
                layers.porosity[k] = snow.theta_sat[j];
                layers.lamDry[k] = snow.DryThermalConduct[j];
                layers.factors[j] = MakeConductivityFactors(snow.theta_sat[j], snow.DryThermalConduct[j], heat.dTModLamWat);
            }
        }
        in.soil = &soil;
        in.snow = &snow;
        in.heat = &heat;
        in.layers = layers.Properties();
        in.d = c.d.data();
        in.theta = c.theta.data();
        in.thetaRes = c.thetaRes.data();
        cell.column = &h;
        cell.inputs = &in;
        cell.stepSeconds = 3600.0;
        pack.properties = SnowLayerProperties{S, &snow, 0.1, heat.dTModFactor, heat.dTModCIce0, heat.dTModCWater};
        pack.state = SnowLayerState{solid.data(), liquid.data(), density.data(), c.theta.data(), c.thetaSat.data(),
                                    c.d.data(), h.liquid, h.T};
    }
    // Snow on levels top..S (solid, liquid mm), the soil at theta, temperatures of soil and pack.
    void Load(int top, const std::vector<double>& ice, const std::vector<double>& water, double thetaSoil,
              double Tsoil, double Tsnow, int groundwaterLayer)
    {
        SoilColumnArrays& c = w.c;
        for (int j = 1; j <= S; ++j) {
            solid[j] = j >= top ? ice[j] : 0.0;
            liquid[j] = j >= top ? water[j] : 0.0;
            density[j] = thickness[j] = temperature[j] = NoHeatValue;
            h.T[j - S] = j >= top ? Tsnow : NoHeatValue;
        }
        for (int k = 1; k <= L; ++k) {
            c.theta[k] = k >= groundwaterLayer ? soil.theta_sat[k] : thetaSoil;
            h.T[k] = Tsoil;
        }
        EnterSnowLayers(S, snow, SnowStacksOfCell{solid.data(), liquid.data(), density.data(), thickness.data(),
                                                  temperature.data()},
                        c.d.data(), c.theta.data(), h.T);
        pack.top = SnowTopIndex(S, solid.data());
        SnowLayerElevations(pack.top, c);
        state.groundwaterLevel = groundwaterLayer;
        state.groundwaterDistance = c.z[groundwaterLayer - 1] - c.z[0];
        state.ponding = 0.0;
    }
    double SoilWater() const  // mm
    {
        double s = 0.0;
        for (int k = 1; k <= L; ++k) s += 1000.0 * w.c.theta[k] * w.c.d[k];
        return s;
    }
    double SnowWater() const  // mm
    {
        double s = 0.0;
        for (int j = 1; j <= S; ++j) s += solid[j] + liquid[j];
        return s;
    }
    ColumnLayerTypes Types() const { return ColumnLayerTypes(soil, &snow, S, 0.002); }
    int L, S;
    HeatTransferParameters heat;
    SoilEntry soil, snow;
    SoilCellWork w;
    HeatColumn h;
    HeatLayerColumn layers;
    std::vector<double> solid, liquid, density, thickness, temperature;
    HeatCellInputs in;
    SubStepHeat cell;
    SnowLayersInColumn pack;
    WaterStepState state;
};

struct RandomPack {
    int top;
    std::vector<double> ice, water;
};

RandomPack MakePack(int S, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomPack p{1 + static_cast<int>(unit(random) * S), std::vector<double>(S + 1), std::vector<double>(S + 1)};
    for (int j = 1; j <= S; ++j) {
        // Some nearly empty layers that vanish, the others 3 to 40 mm of ice.
        p.ice[j] = unit(random) < 0.1 ? 0.03 : 3.0 + 37.0 * unit(random);
        p.water[j] = p.ice[j] * 0.2 * unit(random);
    }
    return p;
}

TEST(SnowLayersInTheColumn, EveryWaterStepOfRandomPacksKeepsSoilSnowAndPondWater)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int withLayers = 0, overflowed = 0, lateral = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SnowColumn col(8, 5);
        const RandomPack p = MakePack(5, random);
        col.Load(p.top, p.ice, p.water, 0.1 + 0.3 * unit(random), 1.0, trial % 5 == 0 ? 0.0 : -3.0 * unit(random), 5 + trial % 4);
        withLayers += col.pack.top < 1;
        VegetationLayerStep veg;
        veg.demand.cover = 0.5;
        veg.potentialTranspiration = 0.05 * unit(random);
        veg.rootDepth = 0.3;
        WaterStepForcing f;
        f.vegetation = &veg;
        f.vegetationLayers = 1;
        f.input = 20.0 * unit(random);
        f.potentialEvaporation = 0.05 * unit(random);
        f.baseflowRate = 1e-7 * unit(random);
        f.maxPonding = trial % 3 == 0 ? 3.0 : 0.0;
        LayerFluxSettings s;
        s.drainageDensity = 0.01;
        s.slope = 0.3;
        std::vector<double> work(WaterStepWorkSize(8, 1)), uptake(2);
        const ColumnLayerTypes types = col.Types();
        for (int step = 0; step < 3; ++step) {
            HeatProperties(col.h, col.in, col.pack.top, col.h.T);  // the liquid fractions of the pack
            const double soilBefore = col.SoilWater(), snowBefore = col.SnowWater(), pondBefore = col.state.ponding;
            const WaterStepTerms t =
                SoilWaterStep(types, s, f, 600.0, col.w.c, col.state, work.data(), uptake.data(), &col.pack);
            const double change =
                col.SoilWater() - soilBefore + col.SnowWater() - snowBefore + col.state.ponding - pondBefore;
            const double outputs = t.directflow + t.interflow + t.baseflow + t.evaporation + t.transpiration +
                                   t.snowOverflow;
            ASSERT_NEAR(change, f.input - outputs, 1e-9 * std::max(1.0, snowBefore + soilBefore))
                << "trial " << trial << " step " << step << " overflow " << t.snowOverflow << " lateral "
                << t.snowLateral;
            // Level 0 of the stacks is emptied and the top index follows the ice.
            ASSERT_EQ(col.solid[0], 0.0);
            ASSERT_EQ(col.pack.top, SnowTopIndex(5, col.solid.data()));
            overflowed += t.snowOverflow > 0.0;
            lateral += t.snowLateral > 0.0;
        }
    }
    // The cases the balance went through.
    EXPECT_GT(withLayers, 50);
    EXPECT_GT(overflowed, 10);
    EXPECT_GT(lateral, 10);
}

// Water released by the pack fills soil layer 1, then layer 2, up to saturation; the rest
// overflows. A saturated soil under a melting pack passes all released water on.
TEST(SnowLayersInTheColumn, ReleasedWaterFillsTheFirstTwoSoilLayersThenOverflows)
{
    SnowColumn col(6, 3);
    std::vector<double> ice = {0, 20, 20, 20}, water = {0, 15, 15, 15};  // 15 mm each, 2 mm held
    col.Load(1, ice, water, 0.3, 1.0, 0.0, 4);
    for (int k = -2; k <= 0; ++k) col.h.liquid[k] = 15.0 / 35.0;  // liquid fraction of the pack
    const double room = 1000.0 * (col.soil.theta_sat[1] - 0.3) * 0.1 + 1000.0 * (col.soil.theta_sat[2] - 0.3) * 0.1;
    SnowLayersInColumn& pack = col.pack;
    const double released = SnowLayerWater(pack.properties, pack.state);
    EXPECT_NEAR(released, 3 * (15.0 - 2.0), 1e-9);  // liquid above 0.1 of the ice
    const double overflow = PourSnowWater(released, 6, col.w.c.theta.data(), col.w.c.thetaSat.data(), col.w.c.d.data());
    EXPECT_NEAR(overflow, released - room, 1e-9);
    EXPECT_DOUBLE_EQ(col.w.c.theta[1], col.soil.theta_sat[1]);
    EXPECT_DOUBLE_EQ(col.w.c.theta[2], col.soil.theta_sat[2]);
    EXPECT_EQ(col.w.c.theta[3], 0.3);
}

// Over a whole sub-step with heat steps (air above freezing, so the pack melts) the water of
// soil, pack and pond is kept, the overflow of the pack is booked as direct flow and as
// infiltration excess, and the column's top follows the pack.
TEST(SnowLayersInTheColumn, ASubStepWithHeatStepsKeepsTheWaterAndBooksTheOverflow)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int withOverflow = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SnowColumn col(8, 5);
        const RandomPack p = MakePack(5, random);
        col.Load(p.top, p.ice, p.water, 0.2 + 0.2 * unit(random), 0.5, -0.5 * unit(random), 6);
        col.in.surface.airTemperature = -2.0 + 10.0 * unit(random);
        col.in.lowerTemperature = 2.0;
        VegetationLayerStep veg;
        veg.demand.cover = 1.0;
        veg.potentialTranspiration = 0.05;
        veg.rootDepth = 0.3;
        SubStepInput sub;
        sub.vegetation = &veg;
        sub.vegetationLayers = 1;
        sub.input = 10.0 * unit(random);
        sub.potentialEvaporation = 0.02;
        sub.maxPonding = trial % 2 ? 2.0 : 0.0;
        sub.computedBaseflow = false;
        sub.baseflowRate = 0.0;
        sub.heat = &col.cell;
        sub.snow = &col.pack;
        SubStepControl control;
        control.subStep = 3600.0;
        SubStepState state;
        state.groundwaterLevel = col.state.groundwaterLevel;
        state.groundwaterDistance = col.state.groundwaterDistance;
        const double before = col.SoilWater() + col.SnowWater();
        std::vector<double> uptake(2);
        std::vector<IterationNote> notes;
        const SubStepResult r =
            SoilColumnSubStep(col.Types(), control, sub, col.w, state, uptake.data(), notes, -9999.0);
        const double change = col.SoilWater() + col.SnowWater() + state.ponding - before;
        const double outputs = r.directflow + r.interflow + r.baseflow + r.evaporation + r.transpiration;
        ASSERT_NEAR(change, sub.input - outputs, 1e-9 * std::max(1.0, before)) << "trial " << trial;
        EXPECT_GE(r.infiltrationExcess, r.snowOverflow - 1e-12);
        EXPECT_GE(r.snowOverflow, r.snowOverflowUnderInflow);
        EXPECT_EQ(col.pack.top, SnowTopIndex(5, col.solid.data()));
        withOverflow += r.snowOverflow > 0.0;
    }
    EXPECT_GT(withOverflow, 5);
}

// The dynamic method counts the snow layers from the top of the pack: without input a wet snow
// layer drains at the relative conductivity of its water content, with heat transfer at most of
// the larger of 0.5 and its liquid fraction.
TEST(SnowLayersInTheColumn, TheDynamicStepsFollowTheSnowLayersAndTheirLiquidWater)
{
    SnowColumn col(4, 2);
    SoilColumnArrays& c = col.w.c;
    for (int k = 1; k <= 4; ++k) c.theta[k] = 0.2;
    c.d[0] = 0.02;  // snow layer 2 on the ground, the top of the column
    c.theta[0] = 0.8;
    std::vector<double> liquid(8, 0.1);
    const double* lf = liquid.data() + 2;
    const ColumnLayerTypes types = col.Types();
    auto expected = [&](double theta) {
        const double tau = 0.02 / (1e-4 * col.snow.RelativeConductivity(2, theta, 1.0));
        return static_cast<int>(std::ceil(3600.0 / std::max(30.0, std::min(3600.0, tau))));
    };
    EXPECT_EQ(ChooseWaterSteps(true, 3600.0, 30.0, 0.0, 1, 3.0, types, c, 0).waterSteps, expected(0.8));
    EXPECT_EQ(ChooseWaterSteps(true, 3600.0, 30.0, 0.0, 1, 3.0, types, c, 0, lf).waterSteps, expected(0.5));
    EXPECT_LT(expected(0.5), expected(0.8));
    // With input the snow layer drains at its saturated conductivity: 0.02 m / 1e-4 m/s = 200 s.
    EXPECT_EQ(ChooseWaterSteps(true, 3600.0, 30.0, 1.0, 1, 3.0, types, c, 0, lf).waterSteps, 18);
}

}  // namespace

}  // namespace soil_snow_substep_test
}  // namespace
