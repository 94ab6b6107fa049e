// The lake-cell exchange of the routing module on a 2000 x 2000 raster with 50,000 lake cells
// (a band of 25 columns through every row, so through the rows of every process) and 9
// tracers: each step process 0 gathers 6 + 9 grids of the lake cells and hands the ponding
// water back. scripts/bench starts it on 2 processes; run it by hand on others. Each process
// owns a block of whole rows; the grids the exchange reads share one raster. Only rank 0
// prints.
#include <benchmark/benchmark.h>

#include <mpi.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "framework/tracer_info.h"
#include "framework/zone_record.h"
#include "routing/routing_module.h"

namespace {

// Times one routing step across MPI processes, from a common start to the moment the slowest is
// done. Exchange builds the raster, the control file and the module on every process, and main
// keeps it alive between MPI_Init and MPI_Finalize. The benchmark function reaches it through a
// global pointer, as it receives nothing but its state. All processes run the same loop with the
// same number of steps, because barriers and exchange need each of them to take part.
constexpr int Size = 2000;
constexpr int Tracers = 9;
constexpr int FirstLakeColumn = 1000, LakeColumns = 25;
// Fixed rather than chosen by the library from measured times: processes that settled on different
// counts would leave one another waiting in a barrier.
constexpr int Iterations = 40;

struct Exchange {
    int rank = 0, size = 1;
    std::string folder;
    // A stream without a buffer drops everything written to it.
    std::ostream discard{nullptr};
    std::unique_ptr<DiagnosticsLog> log;
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<ZoneRecord> zones{{0, 0, 0, 400.0, 0}, {0, 0, 1.0, 1.0, 0}};
    std::vector<int> codeIndex{0, 1};
    // One element more than there are tracers, as they are numbered from 1.
    std::vector<TracerInfo> tracers = std::vector<TracerInfo>(Tracers + 1);
    std::vector<std::vector<double>> runoffData =
        std::vector<std::vector<double>>(Tracers + 1, std::vector<double>(2, 0.0));
    std::vector<double*> runoff;
    int ranges[Size + 1][2];
    std::string outputDirectory;
    MemoryHandling memory;
    double **lake = nullptr, **ponding = nullptr, **values = nullptr, **regions = nullptr;
    // Process 0 keeps the whole raster in memory and the others narrow this to their own block.
    // The rows each one works on are set apart from it in settings.firstRow and lastRow.
    int held0 = 1, held1 = Size;
    SubModelSettings settings;
    std::unique_ptr<RoutingModule> module;

    // Multiplying before dividing spreads the remainder and leaves no gap: with 3 processes the
    // blocks are 1 to 666, 667 to 1333 and 1334 to 2000.
    int FirstRow(int p) const { return p * Size / size + 1; }
    int LastRow(int p) const { return (p + 1) * Size / size; }
    int Owner(int r) const
    {
        // Ends for every row of the raster, since the last block reaches up to Size.
        int p = 0;
        while (r > LastRow(p)) ++p;
        return p;
    }

    Exchange()
    {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kelvo-bench-lakes-XXXXXX";
        folder = mkdtemp(pattern);
        // Makes the new folder the working directory, so that files named without a path, like
        // those in the control text, are resolved there.
        if (chdir(folder.c_str()) != 0) std::abort();
        log = std::make_unique<DiagnosticsLog>(folder + "/diag.xml", 0, &discard);
        if (rank != 0) {
            held0 = FirstRow(rank);
            held1 = LastRow(rank);
        }
        lake = memory.matrix(held0, held1, 1, Size, Size);
        ponding = memory.matrix(held0, held1, 1, Size, Size);
        values = memory.matrix(held0, held1, 1, Size, Size);
        regions = memory.matrix(held0, held1, 1, Size, Size);
        for (int r = held0; r <= held1; ++r)
            for (int c = 1; c <= Size; ++c) {
                const bool inLake = c >= FirstLakeColumn && c < FirstLakeColumn + LakeColumns;
                lake[r][c] = inLake ? 3.0 : -9999.0;
                ponding[r][c] = inLake ? 100.0 : 0.0;
                values[r][c] = 0.001 * c;
                // The owner has to follow the same block bounds as firstRow and lastRow below, so
                // both come from the same two functions.
                regions[r][c] = Owner(r);
            }
        // Several identifiers share the grid values, which saves memory; a write through one of
        // them would show in all the others.
        std::vector<std::pair<std::string, double**>> grids = {
            {"lake_codes", lake}, {"ponding_storage", ponding}, {"real_transpiration0", values},
            {"q_downext", values}, {"baseflow", values}, {"precipitation", values}, {"MPIRegions", regions}};
        for (int t = 1; t <= Tracers; ++t)
            grids.emplace_back("concstor_tracer_" + std::to_string(t) + "_unsatzon_model", values);
        int index = 0;
        for (const auto& [identifier, grid] : grids) {
            // Counts up before use, so entry 0 stays empty and the 7 + 9 grids take entries 1 to
            // 16.
            GridEntry& entry = table.entries()[++index];
            entry.identifier = entry.fileName = identifier;
            entry.grid = grid;
        }
        // Points into the rows of runoffData, which must not be resized from here on.
        for (auto& row : runoffData) runoff.push_back(row.data());
        std::ofstream control(folder + "/run.ini");
        control << "[output_interval]\n24\n0\n1\n\n[routing_model]\n1\n60\n50 5000 100 1\nqstat.txt 0\nnone.txt\n0\n0\n"
                   "TG 1 (A = 400, AF = 1)\nend\n[lake_model]\n1\n1\nx\ny\n0\n";
        // The stream lives until the end of the constructor, so it is closed by hand to get the
        // text onto disk before the module is built from it.
        control.close();
        settings.controlFile = folder + "/run.ini";
        settings.cellsize = 10.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones.data();
        settings.zoneCount = 1;
        settings.maxZoneCode = 1;
        settings.ncols = settings.nrows = Size;
        settings.firstRow = FirstRow(rank);
        settings.lastRow = LastRow(rank);
        for (auto& range : ranges) {
            range[0] = 1;
            range[1] = Size;
        }
        settings.rowColumnRanges = ranges;
        settings.startYear = 2001;
        settings.startMonth = 1;
        settings.startDay = 1;
        // A member and not a local, because settings keeps the bare character pointer.
        outputDirectory = folder + "/";
        settings.DefaultOutputDirectory = outputDirectory.c_str();
        settings.InitialStateDirectory = settings.DefaultOutputDirectory;
        int code = 0;
        module = std::make_unique<RoutingModule>(code, log.get(), &registry, StatisticRegistry::Capacity,
                                                 "routing_model", settings, Tracers, tracers.data(), 0);
        if (code != 0) std::abort();
        // The runoff link, the lake model, the connection to the grids and the mode are all set up
        // before the first RunTimeStep.
        module->SetQgLink(runoff.data());
        module->InitLakeModel(false);
        module->ConnectAndInitialize();
        module->SetMode(1);
    }
    ~Exchange()
    {
        // The module goes first, as the grid table it was given points to the matrices freed
        // below.
        module->DeleteModule();
        module.reset();
        // Needs the same bounds as the allocation, which is why held0 and held1 are kept.
        for (double** grid : {lake, ponding, values, regions}) memory.free_matrix(grid, held0, held1, 1, Size, Size);
        if (rank == 0) std::system(("rm -rf " + folder).c_str());
    }
};

Exchange* exchange = nullptr;

// One routing step of the module, from a common start until every process is done: the
// lake exchange and the routing of one subbasin without channels on process 0.
void LakeExchangeStep(benchmark::State& state)
{
    long step = 0;
    for (auto _ : state) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double start = MPI_Wtime();
        // The hour runs 1 to 23 and then 0, on an unchanged date.
        exchange->module->RunTimeStep(++step % 24, 1, 1, 2001);
        MPI_Barrier(MPI_COMM_WORLD);
        // The second barrier has passed by now, so the time includes waiting for the slowest
        // process.
        state.SetIterationTime(MPI_Wtime() - start);
    }
    state.counters["lake_cells"] = static_cast<double>(Size) * LakeColumns;
    state.counters["processes"] = exchange->size;
}
BENCHMARK(LakeExchangeStep)->Iterations(Iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

class SilentReporter : public benchmark::BenchmarkReporter {
public:
    // Returning false would keep the benchmarks from running on this process, and process 0 would
    // then wait for it in the first barrier.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    // Comes before the benchmark options are parsed, so that MPI sees the command line first.
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    {
        // The inner block destroys this object, and with it the module, before MPI_Finalize.
        Exchange shared;
        exchange = &shared;
        if (shared.rank == 0) {
            benchmark::RunSpecifiedBenchmarks();
        } else {
            SilentReporter silent;
            // The other processes have to run the steps too, with their report suppressed.
            benchmark::RunSpecifiedBenchmarks(&silent);
        }
        exchange = nullptr;
    }
    MPI_Finalize();
    return 0;
}
