// Set-up of the snow module with a slide method on a 2000 x 2000 raster on one process: the
// section, the state and slide grids, and on process 0 the deposition limit and the order of
// all cells by elevation.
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
#include "snow/snow_module.h"

namespace {

// Times how long a SnowModule takes to construct from a section on disk and a table of grids in
// memory. Raster writes the section and fills the grids once; its settings hold raw pointers into
// its own members, so it has to outlive the modules built from them. SlideMethodSetUp then makes a
// new module from the same settings in each iteration, and no time step is run. MPI is started
// before the benchmarks and finalized after them.
constexpr int Size = 2000;
constexpr double Nodata = -9999.0;

const char* Section =
    "[snow_model]\n1\n60\n6\n2\n1\n0\n0.1\n0.05\n1\n2\n0.5\n0.01\n0.5\n2\n0.5\n0.9\n"
    "rain.asc\n0\nrain.stat 0\nsnow.asc\n0\nsnow.stat 0\ndays.asc\n0\ndays.stat 0\nage.asc\n0\nage.stat 0\n"
    "albedo.stat 0\noutflow.asc\n0\noutflow.stat 0\nmelt.asc\n0\nmelt.stat 0\nsolid.asc\n0\nliquid.asc\n0\n"
    "total.stat 0\ntotal.asc\n0\n0\n"
    "snowtemp.asc\n0\nsnowtemp.stat 0\nsurftemp.asc\n0\nsurftemp.stat 0\ninput.asc\n0\ninput.stat 0\n"
    "mobile.asc\n0\nmobile.stat 0\ndeposition.asc\n0\ndeposition.stat 0\n55\n1\n30\n0.01\n1\n1\n1\n[end]\nx\n";

// The raster's grids: zones with a band outside the catchment along the edges, hills.
struct Raster {
    Raster()
    {
        control = "/tmp/kelvo_bench_snow_setup.ini";
        std::FILE* file = std::fopen(control.c_str(), "w");
        std::fputs(Section, file);
        std::fclose(file);
        // Rows count from 1, hence Size + 1 pairs; pair 0 keeps the zeros that make_unique gives
        // it.
        ranges = std::make_unique<int[][2]>(Size + 1);
        for (int r = 1; r <= Size; ++r) ranges[r][0] = 1, ranges[r][1] = Size;
        const char* ids[] = {"[zone_grid]", "[elevation_model]", "zonegrid_soilmodel", "albedo", "landuse1",
                             "slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4", "slope_angle",
                             "cloudiness"};
        // The table is filled from entry 1, and the same index picks the cell values below: 1 and
        // 3 are the zone grids, 2 the elevation, 10 the slope. Moving a name within ids would give
        // it another grid's values.
        int index = 1;
        for (const char* id : ids) {
            double** g = memory.matrix(1, Size, 1, Size, Size);
            grids.push_back(g);
            for (int r = 1; r <= Size; ++r)
                for (int c = 1; c <= Size; ++c) {
                    // Leaves rows 40 to 1970 and columns 25 to 1950 inside.
                    const bool outside = r < 40 || c < 25 || r > Size - 30 || c > Size - 50;
                    const double height = 1500.0 + 400.0 * std::sin(r / 97.0) * std::cos(c / 61.0);
                    // Heights run between 1100 and 1900, and the slope is their remainder by 60:
                    // 1500 gives 0, 1530 gives 30.
                    g[r][c] = index == 2 ? height : index == 10 ? std::fmod(height, 60.0) : 1.0;
                    if ((index == 1 || index == 3) && outside) g[r][c] = Nodata;
                }
            GridEntry& entry = table.entries()[index++];
            entry.identifier = id;
            entry.fileName = std::string(id) + ".asc";
            entry.grid = g;
            entry.firstRow = 1;
            entry.lastRow = Size;
        }
        settings.controlFile = control;
        settings.cellsize = 100.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zoneTable;
        settings.zoneCount = 1;
        settings.maxZoneCode = 1;
        settings.ncols = settings.nrows = Size;
        settings.firstRow = 1;
        settings.lastRow = Size;
        settings.rowColumnRanges = ranges.get();
        settings.DefaultOutputDirectory = "/tmp/";
    }
    // The bounds passed here must match those given to memory.matrix.
    ~Raster()
    {
        for (double** g : grids) memory.free_matrix(g, 1, Size, 1, Size, Size);
        std::remove(control.c_str());
    }
    MemoryHandling memory;
    std::string control;
    GridMemoryTable table;
    std::vector<double**> grids;
    std::unique_ptr<int[][2]> ranges;
    ZoneRecord zoneTable[2] = {{0, 0, 1, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    std::vector<int> codeIndex = {0, 1};
    SubModelSettings settings;
};

void SlideMethodSetUp(benchmark::State& state)
{
    Raster raster;
    StatisticRegistry registry;
    std::ostringstream quiet;
    DiagnosticsLog log("/tmp/kelvo_bench_snow_setup.xml", 0, &quiet);
    // The module is a local of the loop body, so its destruction is timed along with its
    // construction. Raster, registry and log are made before the loop and stay out of the time.
    for (auto _ : state) {
        int code = 0;
        SnowModule module(code, &log, &registry, StatisticRegistry::Capacity, "snow_model",
                          raster.settings);
        if (code != 0) state.SkipWithError(("construction failed: " + quiet.str()).c_str());
        benchmark::DoNotOptimize(module.elev_order_row.grid);
    }
    // Counts all 4,000,000 raster cells per iteration, those of the outside band included.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Size) * Size);
}
BENCHMARK(SlideMethodSetUp)->Unit(benchmark::kMillisecond);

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
