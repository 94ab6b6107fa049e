// The exchange of river cells around the cell loop of one sub-step: 50 river links of 100
// cells each (5000 river cells) down the columns of a 100 x 100 raster of 20 soil layers,
// split by rows over the processes, every link owned by one process in turn and crossing
// the rows of all. Times ExchangeRiverCellsBefore and ExchangeRiverCellsAfter together (the
// cells there and back, the river table broadcast and its infiltration reduced); run it on
// 4 processes by hand: mpirun -np 4 build-bench/bench/bench_soil_river_cells_mpi
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <mpi.h>

#include "soil_bench_raster.h"

namespace {

constexpr int Side = 100, Layers = 20, Links = 50;

int Rank()
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int Size()
{
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

int Holder(int r)
{
    return std::min(Size() - 1, (r - 1) * Size() / Side);
}

void RiverCellExchange(benchmark::State& state)
{
    SoilBenchRaster raster(Side, Layers);
    const int rank = Rank(), size = Size();
    double** regions = raster.NewGrid(0.0);
    double** links = raster.NewGrid(-9999.0);
    for (int r = 1; r <= Side; ++r)
        for (int c = 1; c <= Side; ++c) {
            regions[r][c] = Holder(r);
            if (c <= Links) links[r][c] = c <= Side / 2 ? 1.0 : 2.0;
        }
    raster.Add("MPIRegions", regions);
    raster.Add("river_links", links);
    raster.Add("river_depth", raster.NewGrid(0.5));
    raster.Add("river_width", raster.NewGrid(5.0));
    raster.Add("kolmation", raster.NewGrid(1e-6));
    RiverLinks river;
    for (int k = 0; k < Links; ++k) {
        RiverLink& link = river.links.emplace_back(k + 1, k % size);
        for (int r = 1; r <= Side; ++r)
            link.AddCell(LinkCell{r, k + 1, k + 1, Holder(r), link.owner, 0.0, r - 1});
    }
    river.BuildTables(rank, size);
    raster.settings.firstRow = Side + 1;
    raster.settings.lastRow = 0;
    for (int r = 1; r <= Side; ++r)
        if (Holder(r) == rank) {
            raster.settings.firstRow = std::min(raster.settings.firstRow, r);
            raster.settings.lastRow = r;
        }
    // The raster's control file with re-infiltration (surface water interaction 2), one per process.
    std::string text;
    {
        std::ifstream in(raster.settings.controlFile);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text.replace(text.find("\n60\n2\n0\n"), 8, "\n60\n2\n2\n");
    raster.settings.controlFile = "/tmp/bench_soil_river_cells_" + std::to_string(rank) + ".ini";
    std::ofstream(raster.settings.controlFile) << text;

    int code = 0;
    SoilModule module(code, &raster.log, &raster.registry, 200, "unsatzon_model", raster.settings,
                      river.LinkCellsByLinkOwner, river.LinkCellsByRegionRank, river.links, 1);
    int error = code;
    if (code == 0) {
        module.SetInputGrid(1);
        module.groundwaterSwitch = 1;
        module.InitTracers(error, 0, nullptr, &raster.registry, 200);
    }
    int failed = error != 0, anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (anyFailed) {
        state.SkipWithError("set-up failed");
        return;
    }
    const long R = module.prepareMPIReinfiltration();
    for (auto _ : state) {
        module.ExchangeRiverCellsBefore();
        module.ExchangeRiverCellsAfter();
    }
    state.counters["record_doubles"] = static_cast<double>(R);
    state.counters["river_cells_here"] = module.riverCells.count;
    state.counters["per_river_cell"] = benchmark::Counter(
        Side * Links, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(RiverCellExchange)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    // Every process runs the benchmark; rank 0 reports.
    if (Rank() != 0) {
        struct Null : benchmark::BenchmarkReporter {
            bool ReportContext(const Context&) override { return true; }
            void ReportRuns(const std::vector<Run>&) override {}
        } none;
        benchmark::RunSpecifiedBenchmarks(&none);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
