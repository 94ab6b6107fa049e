// Scatter, gather and halo exchange of a 2000 x 2000 grid over the processes of the run
// (scripts/bench starts it on 2), beside a memcpy of the same bytes as the machine's
// memory bandwidth. Each process owns a block of whole rows, the highest rank the first.
// Only rank 0 prints.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mpi.h>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/halo_segment.h"
#include "framework/model_object.h"

namespace {

constexpr int Size = 2000;  // rows and columns
constexpr int Iterations = 40;

// Rows first..last, columns 0..Size, freed with the object.
struct Grid {
    Grid(MemoryHandling& memory, int first, int last) : memory(memory), first(first), last(last)
    {
        values = memory.matrix(first, last, 1, Size, Size);
    }
    ~Grid() { memory.free_matrix(values, first, last, 1, Size, Size); }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    MemoryHandling& memory;
    int first, last;
    double** values;
};

// The split of this process and the grids it holds.
class Split {
public:
    Split()
    {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        object.ncols = object.nrows = Size;
        object.mpiRank = rank;
        object.mpiSize = size;
        object.gridMemory = table.entries();
        object.firstRow = FirstRow(rank);
        object.lastRow = LastRow(rank);
        const int held0 = rank == 0 ? 1 : std::max(object.firstRow - 1, 1);
        const int held1 = rank == 0 ? Size : std::min(object.lastRow + 1, Size);
        regions = std::make_unique<Grid>(object, held0, held1);
        helper = std::make_unique<Grid>(object, held0, held1);
        grid = std::make_unique<Grid>(object, held0, held1);
        for (int r = held0; r <= held1; ++r)
            for (int c = 1; c <= Size; ++c) {
                regions->values[r][c] = OwnerOfRow(r);
                grid->values[r][c] = r + 0.001 * c;
            }
        for (int r = rank == 0 ? 1 : object.firstRow; r <= (rank == 0 ? Size : object.lastRow); ++r) {
            helper->values[r][1] = rank == 0 ? OwnerOfRow(r) : 1;
            helper->values[r][2] = Size;
        }
        object.MPIRegions = regions->values;
        object.MPIHelper = helper->values;
        auto receives = std::make_shared<std::vector<HaloSegment>>();
        auto sends = std::make_shared<std::vector<HaloSegment>>();
        if (object.firstRow > 1) receives->push_back({object.firstRow - 1, 1, Size, rank + 1});
        if (object.lastRow < Size) receives->push_back({object.lastRow + 1, 1, Size, rank - 1});
        if (object.lastRow < Size) sends->push_back({object.lastRow, 1, Size, rank - 1});
        if (object.firstRow > 1) sends->push_back({object.firstRow, 1, Size, rank + 1});
        object.HaloReceiveList = receives;
        object.HaloSendList = sends;
    }

    // Rows of process p: blocks of whole rows, the highest rank at the top.
    int FirstRow(int p) const { return (size - 1 - p) * Size / size + 1; }
    int LastRow(int p) const { return (size - p) * Size / size; }
    int OwnerOfRow(int r) const
    {
        for (int p = 0; p < size; ++p)
            if (r >= FirstRow(p) && r <= LastRow(p)) return p;
        return 0;
    }
    // Bytes that a scatter or gather moves: every cell not owned by rank 0.
    double StripBytes() const { return 8.0 * (Size - (LastRow(0) - FirstRow(0) + 1)) * Size; }
    // Bytes that a halo exchange moves: one row each way across every boundary.
    double HaloBytes() const { return 8.0 * 2 * (size - 1) * Size; }

    int rank = 0, size = 1;
    GridMemoryTable table;
    ModelObject object;
    std::unique_ptr<Grid> regions, helper, grid;
};

Split* split = nullptr;

// Times one collective operation from a common start until every process is done.
template <typename Operation>
void TimeCollective(benchmark::State& state, double bytes, Operation operation)
{
    for (auto _ : state) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double start = MPI_Wtime();
        operation();
        MPI_Barrier(MPI_COMM_WORLD);
        state.SetIterationTime(MPI_Wtime() - start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void ScatterGrid(benchmark::State& state)
{
    TimeCollective(state, split->StripBytes(), [] { split->object.MPIScatterGrid(0, split->grid->values); });
}

void GatherGrid(benchmark::State& state)
{
    TimeCollective(state, split->StripBytes(), [] { split->object.MPIGatherGrid(0, split->grid->values); });
}

void HaloExchange(benchmark::State& state)
{
    TimeCollective(state, split->HaloBytes(), [] { split->object.MPIHaloExchange(0, split->grid->values); });
}

// The machine's copy bandwidth on as many bytes as a scatter moves.
void MemcpyOfTheScatteredBytes(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(split->StripBytes());
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        const double start = MPI_Wtime();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(MPI_Wtime() - start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(ScatterGrid)->Iterations(Iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GatherGrid)->Iterations(Iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HaloExchange)->Iterations(20 * Iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyOfTheScatteredBytes)->Iterations(Iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    {
        Split shared;
        split = &shared;
        if (shared.rank == 0) {
            benchmark::RunSpecifiedBenchmarks();
        } else {
            SilentReporter silent;
            benchmark::RunSpecifiedBenchmarks(&silent);
        }
        split = nullptr;
    }
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
