// One soil sub-step of the surface routing on a tilted V of 500 x 500 cells (two planes of
// 249 columns beside a channel column, 20 m cells), rain of 1.8 mm on a wet surface, for
// methods 2 and 6. Reported per soil sub-step: the surface sub-steps, milliseconds per
// sub-step, nanoseconds per own cell and sub-step and head sweeps per sub-step (method 6).
// Run under mpiexec -np N to see what the halo exchanges and reductions cost: with N
// processes the time per own cell grows by their share. HeadSweep times method 6's parts of
// a sub-step apart on the same V, in CPU nanoseconds per own cell: the face coefficients, the
// halo exchange of head and headOld, one sweep of the heads (with its exchange between odd
// and even rows), the reduction of its change and the face fluxes and velocities.
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <time.h>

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

// A 500 x 500 V after two wet steps, with the face coefficients of its heads.
std::unique_ptr<kelvotest::VCatchment> WetV()
{
    char pattern[] = "/tmp/kelvo-bench-XXXXXX";
    std::string dir;
    if (kelvotest::WorldRank() == 0) dir = mkdtemp(pattern);
    char shared[64] = {};
    std::snprintf(shared, sizeof shared, "%s", dir.c_str());
    MPI_Bcast(shared, sizeof shared, MPI_CHAR, 0, MPI_COMM_WORLD);
    auto v = std::make_unique<kelvotest::VCatchment>(shared, true, 249, 500);
    if (!v->Start(6)) return nullptr;
    for (int warm = 0; warm < 2; ++warm) v->Step(1.8);
    v->module->PrepareIteration();
    return v;
}

// CPU time of the process (s).
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void HeadSweep(benchmark::State& state)
{
    std::unique_ptr<kelvotest::VCatchment> v = WetV();
    if (!v) {
        state.SkipWithError("module not built");
        return;
    }
    SurfaceRoutingModule& m = *v->module;
    const int headIndex = v->catchment->Index("SurfaceRoutingHead");
    const int oldIndex = v->catchment->Index("SurfaceRoutingHeadOld");
    double prepare = 0.0, halo = 0.0, sweep = 0.0, reduction = 0.0, update = 0.0;  // s
    long sweeps = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        m.PrepareIteration();
        const double t1 = CpuSeconds();
        m.MPIHaloExchange(headIndex, nullptr);
        m.MPIHaloExchange(oldIndex, nullptr);
        const double t2 = CpuSeconds();
        const double own = m.IterateHead(1, 10.0);
        const double t3 = CpuSeconds();
        double change = 0.0;
        MPI_Allreduce(&own, &change, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        const double t4 = CpuSeconds();
        m.UpdateVelocityAndFluxes();
        const double t5 = CpuSeconds();
        benchmark::DoNotOptimize(change);
        prepare += t1 - t0;
        halo += t2 - t1;
        sweep += t3 - t2;
        reduction += t4 - t3;
        update += t5 - t4;
        ++sweeps;
    }
    const double scale = 1e9 / sweeps / (500.0 * 499 / kelvotest::WorldSize());
    state.counters["ns_per_cell_prepare"] = prepare * scale;
    state.counters["ns_per_cell_halo"] = halo * scale;
    state.counters["ns_per_cell_sweep"] = sweep * scale;
    state.counters["ns_per_cell_reduction"] = reduction * scale;
    state.counters["ns_per_cell_fluxes"] = update * scale;
    m.CloseModule(false);
}

}  // namespace

// A fixed count: every process must make the same collective calls.
BENCHMARK(HeadSweep)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(SoilSubStep)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    MPI_Finalize();
}
