// One soil sub-step of the surface routing on a tilted V of 500 x 500 cells (two planes of
// 249 columns beside a channel column, 20 m cells), rain of 1.8 mm on a wet surface, for
// methods 2 and 6. Reported per soil sub-step: the surface sub-steps, milliseconds per
// sub-step, nanoseconds per own cell and sub-step and head sweeps per sub-step (method 6).
// Run under mpiexec -np N to see what the halo exchanges and reductions cost: with N
// processes the time per own cell grows by their share.
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "lateral/sr_v_catchment.h"

namespace {

void SoilSubStep(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/kelvo-bench-XXXXXX";
    std::string dir;
    if (kelvotest::WorldRank() == 0) dir = mkdtemp(pattern);
    char shared[64] = {};
    std::snprintf(shared, sizeof shared, "%s", dir.c_str());
    MPI_Bcast(shared, sizeof shared, MPI_CHAR, 0, MPI_COMM_WORLD);
    kelvotest::VCatchment v(shared, true, 249, 500);
    if (!v.Start(method)) {
        state.SkipWithError("module not built");
        return;
    }
    for (int warm = 0; warm < 2; ++warm) v.Step(1.8);  // a wet surface
    const long sweeps0 = v.module->HeadSweeps();
    long subSteps = 0;
    for (auto _ : state) {
        v.Step(1.8);
        subSteps += v.module->LastSubStepCount();
    }
    const double cells = 500.0 * 499 / kelvotest::WorldSize();
    state.counters["substeps_per_soil_substep"] = static_cast<double>(subSteps) / state.iterations();
    state.counters["ms_per_substep"] =
        benchmark::Counter(static_cast<double>(subSteps) / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_cell_substep"] = benchmark::Counter(
        static_cast<double>(subSteps) * cells / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sweeps_per_substep"] =
        subSteps ? static_cast<double>(v.module->HeadSweeps() - sweeps0) / subSteps : 0.0;
    v.module->CloseModule(false);
}

}  // namespace

BENCHMARK(SoilSubStep)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    MPI_Finalize();
}
