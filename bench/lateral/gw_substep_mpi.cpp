// Time of one whole groundwater sub-step of two layers on a 1000 x 1000 raster, over-relaxation
// (to convergence) and line method, on however many processes the program is started with:
// the rows are split in blocks and the halo rows exchanged between neighbouring blocks.
#include <benchmark/benchmark.h>

#include <mpi.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "lateral/groundwater/gw_substep.h"
#include "tests/lateral/gw_domain.h"

namespace {

// Builds one two-layer groundwater case per process and times RunSubStep on it with either method.
// Each process holds the whole raster with the same starting values, but its stack names only its
// own block of rows, and Case::Exchange fetches the neighbours' border rows. BM_SubStep passes
// that exchange and a global maximum to the solver as callbacks, so the processes must make
// matching calls in the same order. Both methods share the one case.
constexpr int Size = 1000;

struct Case {
    int rank = 0, size = 1, first = 1, last = Size;
    GwTestLayer upper{Size, Size, 20.0, 98.0, 0.2}, lower{Size, Size, 20.0, 100.0, 1e-3};
    GwTestGrid elevation{Size, Size, 100.0}, distance{Size, Size, -2.0}, baseflow{Size, Size, 0.0},
        kolmation{Size, Size, 1e-7}, leakage1{Size, Size, 0.0}, leakage2{Size, Size, 0.0};
    GwStack stack;
    Case()
    {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        // Integer division leaves no gap or overlap between blocks: with 3 processes they are rows
        // 1 to 333, 334 to 666 and 667 to 1000.
        first = 1 + rank * Size / size;
        last = (rank + 1) * Size / size;
        for (GwTestLayer* l : {&upper, &lower}) {
            for (int r = 1; r <= Size; ++r)
                for (int c = 1; c <= Size; ++c) {
                    l->kx.Rows()[r][c] = 1e-4 * (1.0 + 0.5 * std::sin(0.1 * r + 0.2 * c));
                    l->ky.Rows()[r][c] = 1e-4 * (1.0 + 0.5 * std::cos(0.2 * r + 0.1 * c));
                }
        }
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) distance.Rows()[r][c] = -2.0 - 0.5 * std::sin(0.03 * r * c);
        upper.upperLimit.Fill(100.0);
        upper.thickness.Fill(5.0);
        lower.upperLimit.Fill(95.0);
        lower.thickness.Fill(10.0);
        lower.fixedFlux.Rows()[Size / 2][Size / 2] = -2.5e-6;
        lower.view.firstStorage = upper.storage.Rows();
        upper.view.leakageBelow = leakage1.Rows();
        lower.view.leakageAbove = leakage1.Rows();
        lower.view.leakageBelow = leakage2.Rows();
        stack.cells = upper.cells;
        // Layers count from 1, so entry 0 is an empty view. The list copies the views, so their
        // storage and leakage pointers have to be set before this line.
        stack.layers = {GwLayerView{}, upper.view, lower.view};
        stack.kolmation = {nullptr, kolmation.Rows()};
        stack.leakage = {nullptr, leakage1.Rows(), leakage2.Rows()};
        stack.soil.elevation = elevation.Rows();
        stack.soil.groundwaterDistance = distance.Rows();
        stack.soil.baseflow = baseflow.Rows();
        stack.firstRow = first;
        stack.lastRow = last;
    }
    // The rows beside the block from the neighbouring blocks.
    void Exchange(double** grid) const
    {
        // Room for a send and a receive with each of two neighbours. None of these calls blocks,
        // so neighbours sending to each other cannot deadlock. The + 1 below skips column 0, as
        // columns run from 1 to Size. A single process posts nothing and waits for zero requests.
        MPI_Request requests[4];
        int n = 0;
        if (rank > 0) {
            MPI_Isend(grid[first] + 1, Size, MPI_DOUBLE, rank - 1, 0, MPI_COMM_WORLD, &requests[n++]);
            MPI_Irecv(grid[first - 1] + 1, Size, MPI_DOUBLE, rank - 1, 0, MPI_COMM_WORLD, &requests[n++]);
        }
        if (rank < size - 1) {
            MPI_Isend(grid[last] + 1, Size, MPI_DOUBLE, rank + 1, 0, MPI_COMM_WORLD, &requests[n++]);
            MPI_Irecv(grid[last + 1] + 1, Size, MPI_DOUBLE, rank + 1, 0, MPI_COMM_WORLD, &requests[n++]);
        }
        MPI_Waitall(n, requests, MPI_STATUSES_IGNORE);
    }
};

// Builds the case on the first call, which must come after MPI_Init because the constructor asks
// for the rank. It is never deleted, and grid changes made by one run carry over to the next.
Case& TheCase()
{
    static Case* c = new Case;
    return *c;
}

// Argument: the method (1 over-relaxation to 1e-6 m, 2 line method).
void BM_SubStep(benchmark::State& state)
{
    omp_set_num_threads(1);
    Case& c = TheCase();
    GwSolveSettings settings;
    settings.method = static_cast<int>(state.range(0));
    settings.maxIter = 200;
    settings.maxErrorAllowed = 1e-6;
    settings.sweep.dt = settings.method == 1 ? 3600.0 : 60.0;
    settings.sweep.sorFactor = 1.5;
    GwCollectives collectives;
    collectives.exchange = [&c](double** grid) { c.Exchange(grid); };
    // Every process receives the same maximum, so a stopping test based on it comes out alike on
    // all of them.
    collectives.maximum = [](double value) {
        double global = value;
        MPI_Allreduce(&value, &global, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        return global;
    };
    int sweeps = 0;
    for (auto _ : state) {
        const GwSubStepFigures f = RunSubStep(c.stack, settings, collectives);
        sweeps = f.sweeps[1] + f.sweeps[2];
    }
    state.counters["sweeps"] = sweeps;
    state.counters["processes"] = c.size;
}
// The fixed count keeps the processes in step: if each chose its own from its timings, one could
// wait forever in a collective call.
BENCHMARK(BM_SubStep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // Every process runs the benchmark; rank 0 reports.
    if (rank != 0) {
        // ReportContext has to return true, since false makes the library run no benchmarks, and
        // rank 0 would then wait for this process.
        struct Null : benchmark::BenchmarkReporter {
            bool ReportContext(const Context&) override { return true; }
            void ReportRuns(const std::vector<Run>&) override {}
        } none;
        benchmark::RunSpecifiedBenchmarks(&none);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    MPI_Finalize();
    return 0;
}
