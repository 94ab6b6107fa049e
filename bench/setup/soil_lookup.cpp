// Cost of the per-cell soil lookups: water content from suction and relative conductivity.
#include <benchmark/benchmark.h>

#include <vector>

#include "setup/tables/soil_entry.h"

namespace {

// The block defines 10 layers, which is why the benchmarks below ask for layers 1 to 10.
SoilEntry Loam()
{
    SoilEntry soil;
    soil.ReadSoilBlock(nullptr,
                       "1 loam { method = MultipleHorizons; layers = 10; ksat = 1e-5; theta_sat = 0.43; "
                       "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1; }");
    return soil;
}

// Arguments spread over the whole table range, visited in a scrambled order.
std::vector<double> Spread(double low, double high)
{
    std::vector<double> values(1024);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // 617 is odd and so shares no factor with 1024: every k from 0 to 1023 comes up exactly
        // once, in the order 0, 617, 210 and so on. The value high itself is never reached.
        const std::size_t k = (i * 617) % values.size();
        values[i] = low + (high - low) * static_cast<double>(k) / static_cast<double>(values.size());
    }
    return values;
}

void ThetaFromSuction(benchmark::State& state)
{
    const SoilEntry soil = Loam();
    const std::vector<double> suctions = Spread(0.0, 160.0);
    std::size_t i = 0;
    for (auto _ : state) {
        // The layer changes with each call, running from 1 to 10 and back to 1.
        benchmark::DoNotOptimize(
            soil.ThetaFromSuction(1 + static_cast<int>(i % 10), suctions[i % suctions.size()]));
        ++i;
    }
}
BENCHMARK(ThetaFromSuction);

void RelativeConductivity(benchmark::State& state)
{
    const SoilEntry soil = Loam();
    // The range reaches slightly below theta_res (0.078) and above theta_sat (0.43), so arguments
    // beyond both ends are timed too.
    const std::vector<double> water = Spread(0.07, 0.44);
    std::size_t i = 0;
    for (auto _ : state) {
        const double theta = water[i % water.size()];
        benchmark::DoNotOptimize(soil.RelativeConductivity(1 + static_cast<int>(i % 10), theta, theta));
        ++i;
    }
}
BENCHMARK(RelativeConductivity);

}  // namespace

BENCHMARK_MAIN();
