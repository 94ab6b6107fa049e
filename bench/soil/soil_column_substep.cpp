// The whole sub-step of one soil column of 20 loam layers of 0.1 m: water only, with heat
// transfer (implicit, method 11) and with heat transfer under 5 snow layers of a cold pack.
// An hour of input at a fifth of the saturated conductivity; the column starts again from the
// same state every 24 sub-steps. Time per cell and sub-step; the water-only case is the
// reference for the ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_cell_step.h"
#include "soil/column/soil_snow_column.h"
#include "soil/column/soil_substep.h"

namespace {

// The soil block below spells out layers = 20, so the two must change together.
constexpr int L = 20;

// One column with S snow layers above L soil layers. The column arrays count soil from 1 to L and
// snow from 1 - S to 0, while the snow stacks and soil entries count from 1: with S = 5, snow
// layer j = 1 is k = -4 and j = 5 is k = 0. The inputs of the sub-step point into the object's own
// members, so it must stay at its address and is renewed by building another one.
struct Column {
    Column(int S, bool heatOn)
        : S(S), w(L, 1, S), h(S, L), layers(S, L), solid(S + 1, 0.0), liquid(S + 1, 0.0),
          density(S + 1, NoHeatValue), thickness(S + 1, NoHeatValue), temperature(S + 1, NoHeatValue)
    {
        heat.heatSwitch = 1;
        heat.method = 11;
        soil.ReadSoilBlock(nullptr, "1 loam { method = MultipleHorizons; layers = 20; ksat = 1e-5; theta_sat = 0.43; "
                                    "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1; }");
        CompleteForHeatTransfer(soil, heat);
        // With S = 0 the block is read with one layer, but in.snow and sub.snow stay null and it
        // takes no part.
        snow.ReadSoilBlock(nullptr, "1 snow { method = MultipleHorizons; layers = " + std::to_string(S > 0 ? S : 1) +
                                        "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 5; Par_n = 2; "
                                        "thickness = 0.1; DryDensity = 300; }");
        CompleteForHeatTransfer(snow, heat);
        SoilColumnArrays& c = w.c;
        c.z[0] = 100.0;
        const int G = 14;
        for (int k = 0; k <= L; ++k) {
            c.d[k] = soil.thickness[k];
            // Elevations fall from 100.0 at index 0 by one thickness per layer: 99.9 at k = 1 and
            // 98.0 at k = 20.
            if (k > 0) c.z[k] = c.z[k - 1] - c.d[k];
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            // Saturated from layer 14 down, to agree with the groundwater level set at the end.
            c.theta[k] = k >= G ? soil.theta_sat[k] : 0.25;
            layers.porosity[k] = soil.theta_sat[k];
            layers.lamDry[k] = soil.DryThermalConduct[k];
            // This array has k = -S at position 0, so the index is shifted; in the snow loop k + S
            // is just j.
            layers.factors[k + S] =
                MakeConductivityFactors(soil.theta_sat[k], soil.DryThermalConduct[k], heat.dTModLamWat);
            h.T[k] = k <= 5 ? -1.5 : 2.0;
        }
        // Has to follow the soil loop: index 0, which that loop fills from soil entry 0, is the
        // lowest snow layer when S > 0 and is overwritten here.
        for (int j = 1; j <= S; ++j) {
            const int k = j - S;
            c.thetaSat[k] = snow.theta_sat[j];
            c.thetaRes[k] = snow.theta_res[j];
            layers.porosity[k] = snow.theta_sat[j];
            layers.lamDry[k] = snow.DryThermalConduct[j];
            layers.factors[j] = MakeConductivityFactors(snow.theta_sat[j], snow.DryThermalConduct[j], heat.dTModLamWat);
            solid[j] = 20.0;
            liquid[j] = 1.0;
            temperature[j] = h.T[k] = -4.0;
        }
        // The loop above sets neither d nor theta of the snow layers. This call is given both
        // arrays together with the solid and liquid stacks, and comes before SnowLayerElevations,
        // which works on the same c.
        if (S > 0)
            EnterSnowLayers(S, snow, SnowStacksOfCell{solid.data(), liquid.data(), density.data(), thickness.data(),
                                                      temperature.data()},
                            c.d.data(), c.theta.data(), h.T);
        pack.top = SnowTopIndex(S, solid.data());
        SnowLayerElevations(pack.top, c);
        pack.properties = SnowLayerProperties{S, &snow, 0.1, heat.dTModFactor, heat.dTModCIce0, heat.dTModCWater};
        pack.state = SnowLayerState{solid.data(), liquid.data(), density.data(), c.theta.data(), c.thetaSat.data(),
                                    c.d.data(), h.liquid, h.T};
        in.soil = &soil;
        in.snow = S > 0 ? &snow : nullptr;
        in.heat = &heat;
        in.layers = layers.Properties();
        in.d = c.d.data();
        in.theta = c.theta.data();
        in.thetaRes = c.thetaRes.data();
        in.lowerTemperature = 3.0;
        in.surface.airTemperature = -8.0;
        in.surface.stepMinutes = 60.0;
        cell = SubStepHeat{&h, &in, 1, 3600.0};
        vegetation.demand.cover = 0.8;
        vegetation.potentialTranspiration = 0.2;
        vegetation.rootDepth = 0.6;
        sub.vegetation = &vegetation;
        sub.vegetationLayers = 1;
        sub.input = 7.2;  // mm per hour: 2e-6 m/s
        sub.potentialEvaporation = 0.05;
        sub.computedBaseflow = false;
        sub.baseflowRate = 1e-8;
        sub.settings.drainageDensity = 0.005;
        sub.settings.slope = 0.1;
        sub.heat = heatOn ? &cell : nullptr;
        sub.snow = S > 0 ? &pack : nullptr;
        state.groundwaterLevel = G;
        // Negative below the surface: z[13] - z[0] = 98.7 - 100.0 = -1.3, the lower edge of layer
        // 13.
        state.groundwaterDistance = c.z[G - 1] - c.z[0];
    }
    int S;
    HeatTransferParameters heat;
    SoilEntry soil, snow;
    SoilCellWork w;
    HeatColumn h;
    HeatLayerColumn layers;
    std::vector<double> solid, liquid, density, thickness, temperature;
    SnowLayersInColumn pack;
    HeatCellInputs in;
    SubStepHeat cell;
    VegetationLayerStep vegetation;
    SubStepInput sub;
    SubStepState state;
};

void ColumnSubStep(benchmark::State& bench)
{
    const int S = static_cast<int>(bench.range(0));
    const bool heatOn = bench.range(1) != 0;
    SubStepControl control;
    control.subStep = 3600.0;
    std::vector<double> uptake(2);
    std::vector<IterationNote> notes;
    auto column = std::make_unique<Column>(S, heatOn);
    long steps = 0, waterSteps = 0, heatSteps = 0;
    for (auto _ : bench) {
        // Made again in every iteration, as the column it is built from is replaced every 24
        // sub-steps; the time for it counts.
        const ColumnLayerTypes types(column->soil, S > 0 ? &column->snow : nullptr, S, 0.0);
        const SubStepResult r =
            SoilColumnSubStep(types, control, column->sub, column->w, column->state, uptake.data(), notes, -9999.0);
        benchmark::DoNotOptimize(r.directflow);
        waterSteps += r.waterSteps;
        heatSteps += r.heatSteps;
        notes.clear();
        // The rebuild parses the soil blocks again and is kept out of the time. Water,
        // temperatures and groundwater state live in Column, so one new object resets them
        // together.
        if (++steps % 24 == 0) {
            bench.PauseTiming();
            column = std::make_unique<Column>(S, heatOn);
            bench.ResumeTiming();
        }
    }
    // Mean number per sub-step: 48 water steps in 24 sub-steps give 2.
    bench.counters["water_steps"] = static_cast<double>(waterSteps) / steps;
    bench.counters["heat_steps"] = static_cast<double>(heatSteps) / steps;
}
BENCHMARK(ColumnSubStep)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({5, 1})
    ->ArgNames({"S", "heat"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
