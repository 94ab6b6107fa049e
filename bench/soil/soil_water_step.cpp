// One water step of one soil column (loam, no heat, table in the lower third) for 10, 20
// and 30 layers: an hour of input at a fifth of the saturated conductivity, uptake and base
// flow. Reports the passes of the layer-flux iteration per step and the time per layer and pass.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_cell_step.h"
#include "soil/column/soil_column.h"

namespace {

void WaterStep(benchmark::State& bench)
{
    const int L = static_cast<int>(bench.range(0));
    const double dz = 3.0 / L;
    SoilEntry soil;
    soil.ReadSoilBlock(nullptr,
                       "1 loam { method = MultipleHorizons; layers = " + std::to_string(L) +
                           "; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                           "thickness = " +
                           std::to_string(dz) + "; }");
    SoilColumnArrays start(L);
    start.z[0] = 100.0;
    const int G = 2 * L / 3;
    for (int k = 1; k <= L; ++k) {
        start.d[k] = dz;
        start.z[k] = start.z[k - 1] - dz;
        start.thetaSat[k] = soil.theta_sat[k];
        start.thetaRes[k] = soil.theta_res[k];
        start.theta[k] = k > G ? soil.theta_sat[k] : 0.25;
    }
    WaterStepState initial;
    initial.groundwaterLevel = G;
    initial.groundwaterDistance = start.z[G] + dz / 2 - start.z[0];
    LayerFluxSettings settings;
    settings.drainageDensity = 0.005;
    settings.slope = 0.1;
    VegetationLayerStep vegetation;
    vegetation.demand.cover = 0.8;
    vegetation.potentialTranspiration = 0.2;
    vegetation.rootDepth = 0.6;
    WaterStepForcing forcing;
    forcing.vegetation = &vegetation;
    forcing.vegetationLayers = 1;
    forcing.input = 7.2;  // mm per hour: 2e-6 m/s
    forcing.potentialEvaporation = 0.05;
    forcing.baseflowRate = 1e-8;
    std::vector<double> work(WaterStepWorkSize(L, 1)), uptake(2);
    SoilColumnArrays c = start;
    WaterStepState state = initial;
    long passes = 0, steps = 0;
    for (auto _ : bench) {
        const WaterStepTerms t =
            SoilWaterStep(soil, settings, forcing, 3600.0, c, state, work.data(), uptake.data());
        benchmark::DoNotOptimize(t.directflow);
        passes += t.passes;
        ++steps;
        // Start again from the same column so that every step does comparable work.
        if (steps % 24 == 0) {
            c = start;
            state = initial;
        }
    }
    bench.counters["passes_per_step"] = static_cast<double>(passes) / steps;
    bench.counters["ns_per_layer_pass"] = benchmark::Counter(
        static_cast<double>(passes) * L, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WaterStep)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
