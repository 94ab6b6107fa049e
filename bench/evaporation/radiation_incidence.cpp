// Cost per cell of the incidence pass of one sub-interval on 2000 x 2000 cells, on 1 and 4
// threads, against a plain loop that takes one cosine per cell.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <omp.h>

#include "evaporation/radiation_cells.h"
#include "framework/memory_handling.h"

namespace {

constexpr int Size = 2000;

// Grids over rows 1..Size, released with the object.
struct Grids {
    Grids()
    {
        // std::ref lets the loop assign to the members themselves; a plain list would hold copies
        // and leave all three pointers null.
        for (double**& g : {std::ref(slope), std::ref(shadow), std::ref(sum)}) g = memory.matrix(1, Size, 1, Size, Size);
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) {
                // The remainder runs from 0 to 59, so slopes span 0 to 0.59; row 1, column 1 gives
                // 20 and thus 0.2.
                slope[r][c] = 0.01 * ((r * 7 + c * 13) % 60);
                // Integer division makes blocks of 40 cells, and every fifth block along a row or
                // column is 1.0: at row 1, columns 1 to 39 and 200 to 239.
                shadow[r][c] = (r / 40 + c / 40) % 5 == 0 ? 1.0 : 0.0;
            }
        cells.firstRow = 1;
        cells.lastRow = Size;
        cells.threaded = true;
        for (int r = 1; r <= Size; ++r) {
            // Starts are taken before the row's own entries are appended, so they index its first
            // run and first normal.
            cells.runStart.push_back(cells.runs.size());
            cells.otherStart.push_back(0);
            cells.cellStart.push_back(cells.normals.size());
            cells.runs.push_back({1, Size});
            for (int c = 1; c <= Size; ++c) cells.normals.push_back(NormalOfSlope(slope[r][c], 0.02 * (c % 300)));
        }
        // A closing entry after the last row gives that row an end too, making Size + 1 starts.
        cells.runStart.push_back(cells.runs.size());
        cells.otherStart.push_back(0);
        cells.cellStart.push_back(cells.normals.size());
    }
    ~Grids()
    {
        for (double** g : {slope, shadow, sum}) memory.free_matrix(g, 1, Size, 1, Size, Size);
    }
    MemoryHandling memory;
    double **slope = nullptr, **shadow = nullptr, **sum = nullptr;
    RadiationCells cells;
};

Grids& Shared()
{
    // Built on the first call, before the timed loop, then reused by both benchmarks, so sum keeps
    // growing across them.
    static Grids grids;
    return grids;
}

void IncidencePass(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Grids& g = Shared();
    const SunVector sun = SunDirection(2.6, 0.8);
    for (auto _ : state) {
        AddIncidence(g.cells, g.shadow, nullptr, sun, 250.0, g.sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}
// Wall-clock time is needed because the main thread's CPU time would leave out the work of the
// other threads.
BENCHMARK(IncidencePass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainLoopWithOneCosinePerCell(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Grids& g = Shared();
    for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
        // Threads divide whole rows, so no two add to the same cell of sum.
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) g.sum[r][c] += std::cos(g.slope[r][c] - 0.8) * 250.0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}
BENCHMARK(PlainLoopWithOneCosinePerCell)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
