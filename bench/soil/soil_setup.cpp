// Set-up of the soil model on 2000 x 2000 cells and 20 layers (cold start): its grids and
// stacks, the equilibrium profile of every column, the groundwater level and the start-of-run
// soil water. Needs about 4 GB of memory; one iteration.
#include <benchmark/benchmark.h>

#include <string>

#include <mpi.h>

#include "soil_bench_raster.h"

namespace {

constexpr int Side = 2000;
constexpr int Layers = 20;

void SoilSetUp(benchmark::State& state)
{
    SoilBenchRaster raster(Side, Layers);
    for (auto _ : state) {
        int code = 0;
        SoilModule module(code, &raster.log, &raster.registry, 200, "unsatzon_model", raster.settings,
                          raster.byOwner, raster.byRank, raster.links, 1);
        if (code != 0) {
            state.SkipWithError(("construction failed with code " + std::to_string(code)).c_str());
            return;
        }
        benchmark::DoNotOptimize(module.grids.theta.stack[Side][Side][Layers]);
    }
    state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(Side) * Side,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(SoilSetUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
