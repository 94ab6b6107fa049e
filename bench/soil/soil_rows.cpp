// The cell loop of one sub-step on 400 x 400 cells of 20 layers (fixed method) on 1 to 8
// threads, without heat and with the implicit heat transfer (method 11): time per cell, and the
// allocations made inside the loop once the per-thread work space exists (counted by a
// replaced global allocator; there should be none).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <mpi.h>

#include "soil_bench_raster.h"

// GCC takes the free of a pointer from the replaced operator new for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int Side = 400;
constexpr int Layers = 20;

// [heat_transfer] with method 11, heat steps of 1 to 30 minutes.
const std::string HeatSection =
    "[heat_transfer]\n1 on\n11 method\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n"
    "1940\n2090\n334000\n1000\n1.22\n0.5\n60\n1800\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stack\n0\n"
    "thaw.asc\n0\n";

void CellLoop(benchmark::State& state, SoilBenchRaster& raster)
{
    int code = 0;
    SoilModule module(code, &raster.log, &raster.registry, 200, "unsatzon_model", raster.settings,
                      raster.byOwner, raster.byRank, raster.links, 1);
    if (code != 0) {
        state.SkipWithError(("construction failed with code " + std::to_string(code)).c_str());
        return;
    }
    module.SetInputGrid(1);
    module.BeginTimeStep(0, 1, 6, 2020);  // first-step temperatures with heat transfer
    const int previous = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    module.ComputeSoilColumnsRows(0, 1, 6, 2020);  // makes the work space of every thread
    const long before = allocations.load();
    long hour = 1;
    for (auto _ : state) module.ComputeSoilColumnsRows(hour++ % 24, 1, 6, 2020);
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    state.counters["ns_per_cell"] =
        benchmark::Counter(static_cast<double>(Side) * Side,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    omp_set_num_threads(previous);
}

void SoilCellLoop(benchmark::State& state)
{
    static SoilBenchRaster raster(Side, Layers);
    CellLoop(state, raster);
}

void SoilCellLoopWithHeat(benchmark::State& state)
{
    static SoilBenchRaster raster(Side, Layers, HeatSection);
    CellLoop(state, raster);
}

}  // namespace

BENCHMARK(SoilCellLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoilCellLoopWithHeat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
