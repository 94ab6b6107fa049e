// The cost of the failure agreement that ends every collective phase (each time step among
// them) when no process fails, beside a barrier of the same processes (scripts/bench starts
// it on 2). Only rank 0 prints.
#include <benchmark/benchmark.h>
#include <mpi.h>
#include <vector>

#include "framework/rank_zero.h"

namespace {

constexpr int Iterations = 20000;  // the same on every process: each call is collective

void PhaseAgreement(benchmark::State& state)
{
    for (auto _ : state) RunCollectivePhase(nullptr, [] {});
}

void Barrier(benchmark::State& state)
{
    for (auto _ : state) MPI_Barrier(MPI_COMM_WORLD);
}

BENCHMARK(PhaseAgreement)->Iterations(Iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Barrier)->Iterations(Iterations)->Unit(benchmark::kMicrosecond);

// Swallows the results of the processes other than rank 0.
class SilentReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    OpenFailureChannel();
    benchmark::Initialize(&argc, argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank == 0) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        SilentReporter silent;
        benchmark::RunSpecifiedBenchmarks(&silent);
    }
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
