// The soil model's step on 400 x 400 cells of 20 layers on 1 and 8 threads: the cell loop of a
// sub-step alone, the whole sub-step (cell loop and the serial booking pass over the cells)
// and the end of the step (zone 1 through the linear storages into Qg, statistics, grids).
// The booking pass is the difference of the first two.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <string>

#include <mpi.h>

#include "soil_bench_raster.h"

namespace {

constexpr int Side = 400;
constexpr int Layers = 20;

enum class Part { CellLoop, SubStep, EndOfStep };

void SoilStep(benchmark::State& state, Part part)
{
    static SoilBenchRaster raster(Side, Layers);
    int code = 0;
    SoilModule module(code, &raster.log, &raster.registry, 200, "unsatzon_model", raster.settings,
                      raster.byOwner, raster.byRank, raster.links, 1);
    if (code == 0) module.InitTracers(code, 0, nullptr, nullptr, 0);
    if (code != 0) {
        state.SkipWithError(("set-up failed with code " + std::to_string(code)).c_str());
        return;
    }
    module.SetInputGrid(1);
    module.SetMode(1);
    const int previous = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    module.BeginTimeStep(0, 1, 6, 2020);
    module.RunTimeStep(0, 1, 6, 2020);  // makes the work space of every thread
    long hour = 1;
    for (auto _ : state) {
        const long h = hour++ % 24;
        switch (part) {
            case Part::CellLoop: module.ComputeSoilColumnsRows(h, 1, 6, 2020); break;
            case Part::SubStep: module.RunTimeStep(h, 1, 6, 2020); break;
            case Part::EndOfStep:
                module.EndTimeStep(h, 1, 6, 2020);
                module.BeginTimeStep(h, 1, 6, 2020);
                break;
        }
    }
    omp_set_num_threads(previous);
}

}  // namespace

BENCHMARK_CAPTURE(SoilStep, cell_loop, Part::CellLoop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SoilStep, sub_step, Part::SubStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SoilStep, end_of_step, Part::EndOfStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
