// The snow model's end of step on a 2000 x 2000 raster with slides (method 8), split by blocks
// of rows over the processes of the run (scripts/bench runs it on 1 and 3 processes): the whole
// end of step, and each of its costly phases timed apart with the same set-up: the gathers of
// the snow storages to process 0 with the scatters of the storages and slide grids, the slide
// pass of process 0 (also in ns per cell of the raster), and the statistics of the own cells
// with their completion. In ms per step of process 0.
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/statistic_registry.h"
#include "setup/tables/landuse_entry.h"
#include "snow/snow_module.h"
#include "support/mpi_helper_row.h"

namespace {

constexpr int Size = 2000;
constexpr double Nodata = -9999.0;

std::string SectionText()
{
    return "[snow_model]\n1\n60\n8\n0\n0.5\n0\n0.1\n0.05\n3\n2\n0.5\n0.01\n0.5\n2\n0.4\n0.85\n"
           "rain.asc\n0\nrain.stat 2001\nsnow.asc\n0\nsnow.stat 2001\ndays.asc\n0\ndays.stat "
           "2001\nage.asc\n0\n"
           "age.stat 2001\nalbedo.stat 2001\noutflow.asc\n0\noutflow.stat 2001\nmelt.asc\n0\nmelt.stat 2001\n"
           "solid.asc\n0\nliquid.asc\n0\ntotal.stat 2001\ntotal.asc\n0\n0\n"
           "snowtemp.asc\n0\nsnowtemp.stat 0\nsurftemp.asc\n0\nsurftemp.stat 0\ninput.asc\n0\ninput.stat "
           "2001\n"
           "mobile.asc\n0\nmobile.stat 2001\ndeposition.asc\n0\ndeposition.stat "
           "2001\n55\n1\n30\n0.01\n1\n1\n1\n"
           "[end]\nx\n";
}

int Owner(int row, int size)
{
    return static_cast<int>(static_cast<long>(row - 1) * size / Size);
}

bool Outside(int r, int c)
{
    return r < 40 || c < 25 || r > Size - 30 || c > Size - 50;
}

// The raster's grids, over every row on process 0 and the own rows elsewhere, with the regions
// and helper grids of a split by blocks of rows.
struct Raster {
    Raster() : log("/tmp/kelvo_bench_snow_end_step.xml", 0, &quiet)
    {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        first = Size + 1;
        last = 0;
        for (int r = 1; r <= Size; ++r)
            if (Owner(r, size) == rank) {
                if (first > Size) first = r;
                last = r;
            }
        control = "/tmp/kelvo_bench_snow_end_step_" + std::to_string(rank) + ".ini";
        std::FILE* file = std::fopen(control.c_str(), "w");
        std::fputs(SectionText().c_str(), file);
        std::fclose(file);
        ranges = std::make_unique<int[][2]>(Size + 1);
        for (int r = 1; r <= Size; ++r) ranges[r][0] = 1, ranges[r][1] = Size;
        const long gridFirst = rank == 0 ? 1 : first, gridLast = rank == 0 ? Size : last;
        const char* ids[] = {"[zone_grid]",    "[elevation_model]", "zonegrid_soilmodel", "albedo",
                             "landuse1",       "slidefraction1",    "slidefraction2",     "slidefraction3",
                             "slidefraction4", "slope_angle",       "precipitation",      "temperature",
                             "MPIRegions",     "MPIHelper"};
        int index = 1;
        for (const char* id : ids) {
            const std::string name = id;
            const bool helper = name == "MPIHelper";
            double** g = memory.matrix(gridFirst, gridLast, helper ? 0 : 1, Size + 2, Size);
            grids.push_back({g, gridFirst, gridLast, helper ? 0 : 1});
            for (long r = gridFirst; r <= gridLast; ++r) {
                for (int c = 1; c <= Size; ++c) {
                    const double height = 1500.0 + 400.0 * std::sin(r / 97.0) * std::cos(c / 61.0);
                    double v = 1.0;
                    if (name == "[elevation_model]") v = height;
                    if (name == "slope_angle") v = std::fmod(height, 60.0);
                    if (name == "slidefraction1" || name == "slidefraction4") v = 0.3;
                    if (name == "slidefraction2" || name == "slidefraction3") v = 0.2;
                    if (name == "temperature") v = -3.0;
                    if (name == "precipitation") v = 0.0;
                    if (name == "MPIRegions")
                        v = Outside(static_cast<int>(r), c) ? Nodata : Owner(static_cast<int>(r), size);
                    if ((name == "[zone_grid]" || name == "zonegrid_soilmodel") &&
                        Outside(static_cast<int>(r), c))
                        v = Nodata;
                    g[r][c] = v;
                }
                if (helper)
                    kelvotest::FillMpiHelperRow(g[r], Size, rank, Nodata, [&](int c) {
                        return Outside(static_cast<int>(r), c) ? -1 : Owner(static_cast<int>(r), size);
                    });
            }
            GridEntry& entry = table.entries()[index++];
            entry.identifier = id;
            entry.fileName = name + ".asc";
            entry.grid = g;
            entry.firstRow = gridFirst;
            entry.lastRow = gridLast;
        }
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].ReadLanduseBlock(&log, Grass, "VariableDayCount");
        settings.landuseTable = landuse.data();
        settings.latitude = 47.0;
        settings.longitude = 11.0;
        settings.referenceMeridian = 15.0;
        settings.controlFile = control;
        settings.cellsize = 100.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zoneTable;
        settings.zoneCount = 1;
        settings.maxZoneCode = 1;
        settings.ncols = settings.nrows = Size;
        settings.firstRow = first;
        settings.lastRow = last;
        settings.rowColumnRanges = ranges.get();
        settings.DefaultOutputDirectory = "/tmp/";
    }
    ~Raster()
    {
        module.reset();
        for (const Held& g : grids)
            memory.free_matrix(g.grid, g.first, g.last, g.firstColumn, Size + 2, Size);
        std::remove(control.c_str());
    }

    static constexpr const char* Grass =
        "1 grass method = VariableDayCount {\n"
        "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
        "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
        "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
        "  AltDep = 0 0 0 0; }\n";
    struct Held {
        double** grid;
        long first, last;
        int firstColumn;
    };

    int rank = 0, size = 1, first = 1, last = Size;
    std::ostringstream quiet;
    DiagnosticsLog log;
    MemoryHandling memory;
    std::string control;
    GridMemoryTable table;
    std::vector<Held> grids;
    std::unique_ptr<int[][2]> ranges;
    ZoneRecord zoneTable[2] = {{0, 0, 1, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    std::vector<int> codeIndex = {0, 1};
    std::vector<LanduseEntry> landuse;
    SubModelSettings settings;
    StatisticRegistry registry;
    std::unique_ptr<SnowModule> module;
};

// The raster with its snow module, made once for all the benchmarks; a first end of step
// makes what the slides keep between steps, so that the timed steps are steps of a run.
struct Run {
    Raster raster;
    int code = 0;
    int hour = 0;
    Run()
    {
        raster.module = std::make_unique<SnowModule>(
            code, &raster.log, &raster.registry, StatisticRegistry::Capacity, "snow_model", raster.settings);
        if (code != 0) return;
        raster.module->SetInputGrid(false);
        SnowModule& m = *raster.module;
        for (int r = raster.first; r <= raster.last; ++r)
            for (int c = 1; c <= Size; ++c)
                if (m.snowstorage_solid.grid[r][c] != Nodata) {
                    m.snowstorage_solid.grid[r][c] = 150.0 + 50.0 * std::sin(c / 50.0);
                    m.snowstorage_liquid.grid[r][c] = 5.0;
                    m.snow_storage_total.grid[r][c] = m.snowstorage_solid.grid[r][c] + 5.0;
                }
        Step();
    }
    void Step()
    {
        raster.module->EndTimeStep(hour % 24 + 1, 15 + hour / 24 % 10, 1, 2021);
        ++hour;
    }
};

Run& TheRun()
{
    static Run run;
    return run;
}

// Times body per step; false (and the benchmark skipped) when the module could not be made.
template <typename Body>
bool Time(benchmark::State& state, Body body)
{
    Run& run = TheRun();
    if (run.code != 0) {
        state.SkipWithError(("construction failed: " + run.raster.quiet.str()).c_str());
        return false;
    }
    for (auto _ : state) body(run);
    state.counters["processes"] = run.raster.size;
    return true;
}

void PerCell(benchmark::State& state)
{
    state.counters["ns_per_cell"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Size * Size * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EndTimeStep(benchmark::State& state)
{
    if (Time(state, [](Run& run) { run.Step(); })) PerCell(state);
}

void SlideGathersAndScatters(benchmark::State& state)
{
    Time(state, [](Run& run) {
        run.raster.module->GatherSlideGrids();
        run.raster.module->ScatterSlideGrids();
    });
}

// Process 0 alone works here; the others wait in the next collective phase.
void SlidePass(benchmark::State& state)
{
    if (Time(state, [](Run& run) { run.raster.module->SlidePass(); })) PerCell(state);
}

void Statistics(benchmark::State& state)
{
    Time(state, [](Run& run) {
        run.raster.module->AddStepStatistics();
        run.raster.module->CompleteStepStatistics();
        run.raster.module->CompleteFirnStatistic();
    });
}

BENCHMARK(EndTimeStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SlideGathersAndScatters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SlidePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Statistics)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class SilentReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    benchmark::Initialize(&argc, argv);
    // Every process runs the benchmark (the end of step is collective); process 0 reports.
    if (rank == 0) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        SilentReporter silent;
        benchmark::RunSpecifiedBenchmarks(&silent);
    }
    benchmark::Shutdown();
    TheRun().raster.module.reset();
    MPI_Finalize();
    return 0;
}
