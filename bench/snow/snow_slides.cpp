// One slide pass of process 0 over a 2000 x 2000 raster: reset, slides in elevation order
// and settling, with snow in every cell and a quarter of the cells steep enough to slide,
// with the plan of the terrain kept as a run keeps it; and the making of that plan, once per
// run. Reported in ns per cell and step.
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cmath>
#include <vector>

#include "framework/memory_handling.h"
#include "snow/snow_slide_grids.h"
#include "snow/snow_slides.h"

namespace {

// Measures the slide code directly on hand-made grids, without a SnowModule. SlideRaster fills a
// SlideGrids with terrain, snow and the elevation order, and Raster() keeps one instance for both
// benchmarks. SlidePass builds a SlidePlan before its loop and times only Run, while
// SlidePlanOfTheTerrain times the building of the plan. Whatever a pass changes in the grids is
// still there for the next one.
constexpr int Size = 2000;
constexpr double Nodata = -9999.0;

struct SlideRaster {
    MemoryHandling memory;
    std::vector<double**> grids;
    SlideGrids g;

    // Allocates a grid and also records it in grids, from which the destructor frees it.
    double** Make(double value)
    {
        double** grid = memory.matrix(1, Size, 1, Size, Size);
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) grid[r][c] = value;
        grids.push_back(grid);
        return grid;
    }
    SlideRaster()
    {
        g.zone = Make(1.0);
        double** elevation = Make(0.0);
        g.total = Make(0.0);
        g.liquid = Make(0.0);
        g.solid = Make(0.0);
        // The loop variable is a reference to the pointer; a copy would leave g.fraction unset.
        for (double**& f : g.fraction) f = Make(0.25);
        g.slope = Make(0.0);
        g.maxDeposition = Make(0.0);
        g.orderRow = Make(0.0);
        g.orderColumn = Make(0.0);
        g.inputMass = Make(0.0);
        g.mobileMass = Make(0.0);
        g.deposition = Make(0.0);
        std::vector<CellElevationRecord> cells;
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) {
                if (c < 20) g.zone[r][c] = Nodata;
                // Columns 1 to 19 keep the zeros from Make and add no record to cells.
                if (g.zone[r][c] == Nodata) continue;
                elevation[r][c] = 3000.0 + 400.0 * std::sin(0.01 * r) * std::cos(0.013 * c) - 0.1 * r;
                g.total[r][c] = 200.0;
                g.liquid[r][c] = 10.0;
                g.solid[r][c] = 190.0;
                // The remainder is 0 when r + c is a multiple of 4, so a quarter of the cells get
                // 35 and the rest 20, on either side of the 30.0 in Parameters. Row 1, column 23
                // gives 76 and so 35.
                g.slope[r][c] = 20.0 + 15.0 * ((r * 7 + c * 3) % 4 == 0);
                g.maxDeposition[r][c] = MaxDeposition(g.slope[r][c], 55.0, 1.0);
                cells.push_back({r, c, elevation[r][c]});
            }
        const std::vector<CellElevationRecord> order = HighestFirst(cells);
        // The order is stored in scan order, not at the cell it describes: the first zone cell,
        // row 1 and column 20, holds the row and column of the highest cell. Both scans skip the
        // same Nodata cells, so i stays within order.
        std::size_t i = 0;
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c)
                if (g.zone[r][c] != Nodata) {
                    g.orderRow[r][c] = order[i].row;
                    g.orderColumn[r][c] = order[i++].column;
                }
    }
    ~SlideRaster()
    {
        for (double** grid : grids) memory.free_matrix(grid, 1, Size, 1, Size, Size);
    }
};

const SlideParameters Parameters{Size, Size, Nodata, 30.0, 0.01};

// Built on the first call and destroyed at program exit, after MPI_Finalize.
SlideRaster& Raster()
{
    static SlideRaster raster;
    return raster;
}

void PerCell(benchmark::State& state)
{
    // The rate divides by seconds and the inversion turns it into ns per cell: 10 passes give
    // 0.04, which over 0.2 s is 0.2, inverted 5 ns.
    state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(state.iterations()) * Size * Size * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SlidePass(benchmark::State& state)
{
    SlidePlan plan(Raster().g, Parameters);
    for (auto _ : state) {
        plan.Run(Raster().g, Parameters);
        // Makes the compiler treat the grid writes as observed, so they can't be dropped.
        benchmark::ClobberMemory();
    }
    PerCell(state);
}
BENCHMARK(SlidePass)->Unit(benchmark::kMillisecond)->Iterations(10);

void SlidePlanOfTheTerrain(benchmark::State& state)
{
    for (auto _ : state) {
        SlidePlan plan(Raster().g, Parameters);
        benchmark::DoNotOptimize(&plan);
    }
    PerCell(state);
}
BENCHMARK(SlidePlanOfTheTerrain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
